// Where the module's SSE probe keeps its one SSE instruction, so that a run
// on a system that refuses SSE can tell the probe's fault from any other.
#pragma once

#include <stdint.h>

#include <string>

#include "pe_image.h"

// Finds gated_sse_probe in the linker map and checks that the routine has
// the expected shape; probe_rva receives the address of its SSE
// instruction. The module's bytes stay as they are.
bool find_probe(const char *map_path, const PeImage &image, uint32_t *probe_rva,
                std::string *error);
