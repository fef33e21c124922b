// Switching MXCSR around the geometry, and the two guarded geometry calls.
#include "fp_env.h"

// The compiler does not know that MXCSR orders floating-point arithmetic.
// The "memory" clobber and volatile keep it from moving loads, stores and
// calls across these two instructions, and the arithmetic itself lives in
// layout.cpp, another translation unit, so it cannot be inlined in here and
// scheduled around them.
uint32_t read_mxcsr() {
  uint32_t value = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(value) : : "memory");
  return value;
}

void write_mxcsr(uint32_t value) {
  __asm__ __volatile__("ldmxcsr %0" : : "m"(value) : "memory");
}

ViewLayout guarded_compute_layout(int32_t client_width, int32_t client_height,
                                  int32_t source_width, int32_t source_height,
                                  int32_t display_width,
                                  int32_t display_height) {
  ModuleFpEnvironment environment;
  return compute_layout(client_width, client_height, source_width,
                        source_height, display_width, display_height);
}

bool guarded_map_view_point(uint32_t packed_position, const ViewRect &view_area,
                            int32_t display_width, int32_t display_height,
                            ImagePoint *point) {
  ModuleFpEnvironment environment;
  return map_view_point(packed_position, view_area, display_width,
                        display_height, point);
}
