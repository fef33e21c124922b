// Only dirent.h and sys/stat.h, which both Linux and mingw provide. A
// 32-bit program asks for 64-bit file facts: on a file system whose inode
// numbers pass 32 bits the narrow readdir fails at the first entry.
#define _FILE_OFFSET_BITS 64

#include "input_files.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

// Reads the whole file in binary mode and appends it only when reading succeeds. An empty file
// still appends an input with no bytes, so it counts as an input.
static bool read_file(const std::string &path, std::vector<KeptInput> *inputs) {
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  KeptInput input;
  input.name = path;
  int c;
  while ((c = fgetc(file)) != EOF) {
    input.bytes.push_back(static_cast<uint8_t>(c));
  }
  // Checked before fclose, since EOF from fgetc alone does not tell the end of the file from a
  // read error.
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  inputs->push_back(input);
  return true;
}

// The names inside a folder, "." and ".." left out, sorted by their bytes.
static bool folder_entries(const std::string &path,
                           std::vector<std::string> *names) {
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) {
    fprintf(stderr, "cannot read the folder %s\n", path.c_str());
    return false;
  }
  // readdir returns null both at the end and on error, so errno is cleared before each call and
  // only a nonzero errno afterwards means failure.
  errno = 0;
  while (struct dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names->push_back(name);
    }
    errno = 0;
  }
  bool failed = errno != 0;
  closedir(dir);
  if (failed) {
    fprintf(stderr, "cannot read the folder %s to its end\n", path.c_str());
    return false;
  }
  // Sorting the std::string names orders them by their bytes, so the result does not depend on the
  // order the file system lists entries in.
  std::sort(names->begin(), names->end());
  return true;
}

static bool read_path(const std::string &path, std::vector<KeptInput> *inputs) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    fprintf(stderr, "no such input: %s\n", path.c_str());
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    return read_file(path, inputs);
  }
  std::vector<std::string> names;
  if (!folder_entries(path, &names)) {
    return false;
  }
  bool ok = true;
  for (const std::string &name : names) {
    std::string inner = path;
    inner += "/";
    inner += name;
    // The recursive read comes first so that a failure does not short-circuit the entries after
    // it; every entry is still read and reported.
    ok = read_path(inner, inputs) && ok;
  }
  return ok;
}

bool read_kept_inputs(const std::vector<std::string> &paths,
                      std::vector<KeptInput> *inputs) {
  bool ok = true;
  for (const std::string &path : paths) {
    size_t before = inputs->size();
    ok = read_path(path, inputs) && ok;
    // A path that adds nothing, such as a folder holding only empty folders, counts as a failure
    // even when read_path succeeded.
    if (inputs->size() == before) {
      fprintf(stderr, "no inputs in %s\n", path.c_str());
      ok = false;
    }
  }
  return ok;
}

// Copies each input's bytes in the order read, leaving out the names.
std::vector<std::vector<uint8_t>>
kept_bytes(const std::vector<KeptInput> &inputs) {
  std::vector<std::vector<uint8_t>> bytes;
  bytes.reserve(inputs.size());
  for (const KeptInput &input : inputs) {
    bytes.push_back(input.bytes);
  }
  return bytes;
}
