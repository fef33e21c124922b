// Runs the fuzz target over kept inputs, for builds without libFuzzer:
// every file named on the command line, or inside a directory named there.
// A name under which no input is found fails: a corpus gone missing or
// emptied would otherwise pass as replayed.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static bool run_file(const std::string &path) {
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  int c;
  while ((c = fgetc(file)) != EOF) {
    bytes.push_back(static_cast<uint8_t>(c));
  }
  fclose(file);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

static bool run_path(const std::string &path, int *count) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    fprintf(stderr, "no such input: %s\n", path.c_str());
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    (*count)++;
    return run_file(path);
  }
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) {
    fprintf(stderr, "cannot read the folder %s\n", path.c_str());
    return false;
  }
  bool ok = true;
  while (struct dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") {
      std::string inner = path;
      inner += "/";
      inner += name;
      ok = run_path(inner, count) && ok;
    }
  }
  closedir(dir);
  return ok;
}

int main(int argc, char **argv) {
  int count = 0;
  bool ok = argc > 1;
  for (int i = 1; i < argc; i++) {
    int before = count;
    ok = run_path(argv[i], &count) && ok;
    if (count == before) {
      fprintf(stderr, "no inputs in %s\n", argv[i]);
      ok = false;
    }
  }
  printf("replayed %d inputs\n", count);
  return ok ? 0 : 1;
}
