// Makes the module see a system that does not enable SSE: the one SSE
// instruction of its probe becomes ud2, which faults as an SSE instruction
// does there.
#pragma once

#include <stdint.h>

#include <string>

#include "pe_image.h"

// Finds gated_sse_probe in the linker map, checks that the routine has the
// expected shape and patches it; probe_rva receives the patched address.
bool patch_probe(const char *map_path, PeImage *image, uint32_t *probe_rva,
                 std::string *error);
