// Reads symbol addresses from the linker's map of a module.
#include "module_map.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char IMAGE_BASE_SYMBOL[] = "__image_base__";

bool map_readable(const std::string &path) {
  FILE *file = fopen(path.c_str(), "r");
  if (file == nullptr) {
    return false;
  }
  fclose(file);
  return true;
}

std::string map_path_of(const std::string &module_path) {
  size_t dot = module_path.rfind('.');
  std::string beside =
      (dot == std::string::npos ? module_path : module_path.substr(0, dot)) +
      ".map";
  const char *folder = getenv("DUOSCOPE_MAPS");
  if (map_readable(beside) || folder == nullptr) {
    return beside;
  }
  size_t slash = beside.find_last_of("/\\");
  return std::string(folder) + "/" +
         (slash == std::string::npos ? beside : beside.substr(slash + 1));
}

// A map line that defines a symbol reads "ADDRESS NAME" or, for a linker
// assignment, "ADDRESS NAME = VALUE"; both start with the address in hex.
static bool address_of_line(const char *line, const char *symbol,
                            uint32_t *address) {
  char first[32];
  char name[128];
  if (sscanf(line, " %31s %127s", first, name) != 2 ||
      strncmp(first, "0x", 2) != 0 || strcmp(name, symbol) != 0) {
    return false;
  }
  // Preferred addresses of a 32-bit image; the map prints them 64 bits wide.
  *address = static_cast<uint32_t>(strtoull(first, nullptr, 16));
  return true;
}

class OpenFile {
public:
  explicit OpenFile(const std::string &path) : file(fopen(path.c_str(), "r")) {}
  ~OpenFile() {
    if (file != nullptr) {
      fclose(file);
    }
  }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  FILE *file;
};

bool symbol_offset_in_map(const std::string &map_path, const char *symbol,
                          uint32_t *offset, std::string *error) {
  OpenFile map(map_path);
  if (map.file == nullptr) {
    *error = "no linker map " + map_path;
    return false;
  }
  uint32_t base = 0;
  uint32_t address = 0;
  bool base_found = false;
  bool symbol_found = false;
  char line[512];
  while (fgets(line, sizeof(line), map.file) != nullptr) {
    base_found = base_found || address_of_line(line, IMAGE_BASE_SYMBOL, &base);
    symbol_found = symbol_found || address_of_line(line, symbol, &address);
  }
  if (!base_found || !symbol_found || address < base) {
    *error = map_path + " gives no address of " + symbol + " in the image";
    return false;
  }
  *offset = address - base;
  return true;
}
