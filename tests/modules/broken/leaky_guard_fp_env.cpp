// A broken build for the module check: the module's guard, but one that
// gives up on a client area with no height by returning between fnsave and
// frstor, which would leave the module's x87 state to the host. The check
// must find the return inside the guard, and nothing else.
#include "core/fp_env.h"

#include "layout/layout_arithmetic.h"

#define X87_STACK                                                              \
  "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

ViewLayout guarded_compute_layout(int32_t client_width, int32_t client_height,
                                  int32_t source_width, int32_t source_height,
                                  int32_t display_width,
                                  int32_t display_height) {
  X87State host;
  __asm__ __volatile__("fnsave %0\n\t"
                       "fldcw %7"
                       : "=m"(host), "+rm"(client_width), "+rm"(client_height),
                         "+rm"(source_width), "+rm"(source_height),
                         "+rm"(display_width), "+rm"(display_height)
                       : "m"(MODULE_X87_CONTROL_WORD)
                       : "memory", X87_STACK);
  if (client_height == 0) {
    return ViewLayout{};
  }
  ViewLayout layout =
      layout_arithmetic::layout(client_width, client_height, source_width,
                                source_height, display_width, display_height);
  __asm__ __volatile__("frstor %0"
                       :
                       : "m"(host), "m"(layout)
                       : "memory", X87_STACK);
  return layout;
}

bool guarded_map_view_point(uint32_t packed_position, const ViewRect &view_area,
                            int32_t display_width, int32_t display_height,
                            ImagePoint *point) {
  ViewRect area = view_area;
  X87State host;
  __asm__ __volatile__("fnsave %0\n\t"
                       "fldcw %5"
                       : "=m"(host), "+rm"(packed_position), "+m"(area),
                         "+rm"(display_width), "+rm"(display_height)
                       : "m"(MODULE_X87_CONTROL_WORD)
                       : "memory", X87_STACK);
  layout_arithmetic::MappedPoint mapped = layout_arithmetic::map_point(
      packed_position, area, display_width, display_height);
  __asm__ __volatile__("frstor %0"
                       :
                       : "m"(host), "m"(mapped)
                       : "memory", X87_STACK);
  if (mapped.inside) {
    *point = mapped.point;
  }
  return mapped.inside;
}
