// Built for the x87 unit like core/fp_env.cpp, but without its guard.
#include "unguarded_x87.h"

#include "layout/layout_arithmetic.h"

ViewLayout unguarded_x87_layout(int32_t client_width, int32_t client_height,
                                int32_t source_width, int32_t source_height,
                                int32_t display_width, int32_t display_height) {
  return layout_arithmetic::layout(client_width, client_height, source_width,
                                   source_height, display_width,
                                   display_height);
}
