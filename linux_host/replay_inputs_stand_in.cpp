// The stand-in's reader and generator: plain, deterministic, and no more
// than the replay program needs to run until the shared ones land.
#define _FILE_OFFSET_BITS 64
#include "replay_inputs_stand_in.h"

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>

// Reads the whole file and appends one KeptInput named by its path; an empty file still adds an
// input, just one with no bytes.
static bool read_file(const std::string &path, std::vector<KeptInput> *inputs) {
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  KeptInput input{path, {}};
  int c;
  while ((c = fgetc(file)) != EOF) {
    input.bytes.push_back(static_cast<uint8_t>(c));
  }
  fclose(file);
  inputs->push_back(input);
  return true;
}

// A folder is walked recursively, its entries sorted by name so the order is the same on every
// run; a failing entry makes the result false, but the rest are still read.
static bool read_path(const std::string &path, std::vector<KeptInput> *inputs) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    fprintf(stderr, "no such input: %s\n", path.c_str());
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    return read_file(path, inputs);
  }
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) {
    fprintf(stderr, "cannot read the folder %s\n", path.c_str());
    return false;
  }
  std::vector<std::string> names;
  while (struct dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  bool ok = true;
  for (const std::string &name : names) {
    std::string inner = path;
    inner += "/";
    inner += name;
    // The call comes before `&& ok` so a failure earlier never skips reading this entry.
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
    // Checking the count catches a path that read without error but held no files, such as an
    // empty folder.
    if (inputs->size() == before) {
      fprintf(stderr, "no inputs in %s\n", path.c_str());
      ok = false;
    }
  }
  return ok;
}

// The state wraps modulo 2^32; only its upper 24 bits are returned.
static uint32_t next_random(uint32_t *state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

// A kept input with a few bytes changed, or fresh bytes.
std::vector<uint8_t>
generate_input(uint32_t seed, uint32_t index,
               const std::vector<std::vector<uint8_t>> &kept) {
  // Each (seed, index) pair gives its own start state, so one input can be remade alone; the first
  // output is thrown away.
  uint32_t state = seed * 2654435761u ^ (index + 1) * 40503u;
  next_random(&state);
  std::vector<uint8_t> bytes;
  // With no kept inputs, or one time in four, the result is 1 to 256 fresh bytes.
  if (kept.empty() || next_random(&state) % 4 == 0) {
    bytes.resize(1 + next_random(&state) % 256);
    for (uint8_t &byte : bytes) {
      byte = static_cast<uint8_t>(next_random(&state));
    }
    return bytes;
  }
  bytes = kept[next_random(&state) % kept.size()];
  // Otherwise 1 to 8 positions of a chosen kept input are overwritten, possibly one twice; an
  // empty kept input comes back unchanged.
  uint32_t changes = 1 + next_random(&state) % 8;
  for (uint32_t i = 0; i < changes && !bytes.empty(); i++) {
    bytes[next_random(&state) % bytes.size()] =
        static_cast<uint8_t>(next_random(&state));
  }
  return bytes;
}
