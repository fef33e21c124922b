// The module's own floating-point environment around the layout and pointer
// arithmetic, whatever environment the host's thread runs with.
#pragma once

#include <stdint.h>

#include "layout/layout.h"

// Round to nearest, every exception masked, flush-to-zero and
// denormals-are-zero off, no flag raised: the environment the layout's
// IEEE results are defined in.
static const uint32_t MODULE_MXCSR = 0x1F80;

uint32_t read_mxcsr();
void write_mxcsr(uint32_t value);

// Loads MODULE_MXCSR for its lifetime and puts back the host's register,
// flags included, when it ends. Only pure arithmetic may run inside it:
// every call into the host or the platform happens in the host's own
// environment.
class ModuleFpEnvironment {
public:
  ModuleFpEnvironment() : host_mxcsr_(read_mxcsr()) {
    write_mxcsr(MODULE_MXCSR);
  }
  ~ModuleFpEnvironment() { write_mxcsr(host_mxcsr_); }
  ModuleFpEnvironment(const ModuleFpEnvironment &) = delete;
  ModuleFpEnvironment &operator=(const ModuleFpEnvironment &) = delete;

private:
  uint32_t host_mxcsr_;
};

// compute_layout and map_view_point, run in the module's environment.
ViewLayout guarded_compute_layout(int32_t client_width, int32_t client_height,
                                  int32_t source_width, int32_t source_height,
                                  int32_t display_width,
                                  int32_t display_height);
bool guarded_map_view_point(uint32_t packed_position, const ViewRect &view_area,
                            int32_t display_width, int32_t display_height,
                            ImagePoint *point);
