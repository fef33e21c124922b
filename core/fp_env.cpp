// The x87 guard around the geometry: save the host's whole x87 state, load
// the module's control word, compute, load the host's state back.
#include "fp_env.h"

#include "layout/layout_arithmetic.h"

// `fnsave` leaves the unit initialised (empty stack, every tag free), so
// nothing the compiler keeps in an x87 register may live across it, nor
// across `frstor`; saying so makes it keep none there.
#define X87_STACK                                                              \
  "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

// The compiler does not know that the x87 state decides the arithmetic, so
// it is tied to the two asm statements through data: the inputs pass
// through the saving statement as if it changed them, so no arithmetic on
// them can start before it, and the results pass into the restoring one
// in memory, so all of it must be done before the host's state is back.
// The arithmetic is expanded inline in between: no call, no host service.
// The save image is only 4-byte aligned, which is all `fnsave` needs and
// all the host's stack gives.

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
