// The probe patch.
#include "probe_patch.h"

#include "checks.h"

bool patch_probe(const char *map_path, PeImage * /*image*/,
                 uint32_t * /*probe_rva*/, std::string *error) {
  *error = format("%s: not written yet", map_path);
  return false;
}
