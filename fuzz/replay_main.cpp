// Runs the fuzz target over kept inputs, for builds without libFuzzer:
// every file named on the command line, or inside a directory named there.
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
    return false;
  }
  bool ok = true;
  while (struct dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") {
      ok = run_path(path + "/" + name, count) && ok;
    }
  }
  closedir(dir);
  return ok;
}

int main(int argc, char **argv) {
  int count = 0;
  bool ok = true;
  for (int i = 1; i < argc; i++) {
    ok = run_path(argv[i], &count) && ok;
  }
  printf("replayed %d inputs\n", count);
  return ok ? 0 : 1;
}
