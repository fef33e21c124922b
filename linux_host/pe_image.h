// A PE32 module mapped into this process the way the system's loader maps a
// library: headers and sections at their addresses, relocated for wherever
// it landed, its imports bound, its pages protected as its sections say.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct PeSection {
  uint32_t rva;
  uint32_t size;
  uint32_t characteristics;
};

struct PeImage {
  unsigned char *base;
  uint32_t size;
  uint32_t preferred_base;
  uint32_t entry_rva;
  uint32_t export_rva;
  uint32_t export_size;
  uint32_t relocations_applied;
  std::vector<PeSection> sections;
};

// The address of the function that answers dll!function, or null.
typedef void *(*ImportResolver)(const char *dll, const char *function);

// Maps, relocates and binds path; the pages stay writable until
// protect_image. On failure returns false with the reason in error.
bool map_image(const char *path, ImportResolver resolve, PeImage *image,
               std::string *error);

// Gives each section the protection its characteristics ask for, and the
// headers read-only.
bool protect_image(const PeImage &image, std::string *error);

// The address of the export named name, or null.
void *find_export(const PeImage &image, const char *name);

// True when rva .. rva + length lies inside the mapped image.
bool rva_in_image(const PeImage &image, uint32_t rva, uint32_t length);
