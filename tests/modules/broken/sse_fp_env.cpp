// A broken build for the module check: the geometry computed in SSE2 under
// an MXCSR guard, as the modules once did, so the guarded routines hold SSE
// instructions outside the gated_ routines. Built with -msse2
// -mfpmath=sse, so that layout.cpp computes in SSE2 too and no x87 code is
// left: the check must find the SSE instructions, and nothing else.
#include "core/fp_env.h"

static const uint32_t MODULE_MXCSR = 0x1F80;

static uint32_t swap_mxcsr(uint32_t value) {
  uint32_t previous = 0;
  __asm__ __volatile__("stmxcsr %0\n\t"
                       "ldmxcsr %1"
                       : "=m"(previous)
                       : "m"(value)
                       : "memory");
  return previous;
}

ViewLayout guarded_compute_layout(int32_t client_width, int32_t client_height,
                                  int32_t source_width, int32_t source_height,
                                  int32_t display_width,
                                  int32_t display_height) {
  uint32_t host = swap_mxcsr(MODULE_MXCSR);
  ViewLayout layout =
      compute_layout(client_width, client_height, source_width, source_height,
                     display_width, display_height);
  swap_mxcsr(host);
  return layout;
}

bool guarded_map_view_point(uint32_t packed_position, const ViewRect &view_area,
                            int32_t display_width, int32_t display_height,
                            ImagePoint *point) {
  uint32_t host = swap_mxcsr(MODULE_MXCSR);
  bool inside = map_view_point(packed_position, view_area, display_width,
                               display_height, point);
  swap_mxcsr(host);
  return inside;
}
