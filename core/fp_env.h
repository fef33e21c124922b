// The module's own floating-point environment around the layout and pointer
// arithmetic, whatever x87 state the host's thread runs with.
#pragma once

#include <stdint.h>

#include "layout/layout.h"

// 53-bit precision, rounding to nearest, all six exceptions masked: the
// x87 state in which the layout's arithmetic gives the results of IEEE
// double arithmetic.
static const uint16_t MODULE_X87_CONTROL_WORD = 0x027F;

// The image `fnsave` writes and `frstor` reads in 32-bit protected mode:
// control, status and tag words, the last instruction and operand
// pointers, and the eight 80-bit registers.
struct X87State {
  uint32_t words[27];
};
// fnsave stores 108 bytes whatever the type says: a smaller image lets it
// write past the end of the guard's stack slot.
static_assert(sizeof(X87State) == 108,
              "X87State holds all 108 bytes that fnsave writes");

// compute_layout and map_view_point, computed with the x87 unit in the
// module's state: the host's whole x87 state (control word, flags, tags,
// all eight registers, which may hold MMX data) is saved first and loaded
// back exactly afterwards. Nothing but the arithmetic runs in between, and
// MXCSR is neither read nor written.
ViewLayout guarded_compute_layout(int32_t client_width, int32_t client_height,
                                  int32_t source_width, int32_t source_height,
                                  int32_t display_width,
                                  int32_t display_height);
bool guarded_map_view_point(uint32_t packed_position, const ViewRect &view_area,
                            int32_t display_width, int32_t display_height,
                            ImagePoint *point);
