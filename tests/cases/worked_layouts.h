// The layouts worked out by hand, the one table every checker reads: the
// unit tests, the render-path tests, the floating-point guard tests, the
// old-processor stage, the Wine stage and the benchmark. The modules never
// include it. Plain C++ without the C++ library, so that the static no-SSE
// i686 loader and the mingw conformance host take it as they are.
#pragma once

#include <stdint.h>

#include "layout/layout.h"

struct WorkedLayout {
  const char *name;
  int32_t client_width, client_height;
  int32_t source_width, source_height;
  int32_t display_width, display_height;
  ViewRect source_rect;
  ViewRect display_rect;
  // compute_layout's margins, in the order the renderer fills them.
  int32_t margin_count;
  Margin margins[MAX_MARGINS];
  // The column an odd width leaves beside a width-limited display image,
  // filled after the margins; all zero where there is none.
  Margin odd_column;
};

// Worked from the ratios: the left half divides by the double ratio, the
// right half by its single-precision rounding (rd32), which is what makes
// equal images come out one pixel apart in several rows.
// clang-format off
static const WorkedLayout WORKED_LAYOUTS[] = {
    // Equal ratios: both halves width-limited; 400 / rd32 is just below 300.
    {"equal_ratios_width_limited", 800, 300, 640, 480, 320, 240, {0, 0, 400, 300}, {400, 0, 400, 299}, 4, {{0, 0, 400, 0}, {0, 300, 400, 300}, {400, 0, 800, 0}, {400, 299, 800, 300}}, {0, 0, 0, 0}},
    // Both halves height-limited; the images meet at x = 480.
    {"both_height_limited", 960, 300, 640, 480, 720, 480, {80, 0, 400, 300}, {480, 0, 450, 300}, 2, {{0, 0, 80, 300}, {930, 0, 960, 300}}, {0, 0, 0, 0}},
    // An odd remainder of 267 rows: 133 above, 134 below.
    {"odd_remainder_of_rows", 640, 480, 720, 480, 720, 480, {0, 133, 320, 213}, {320, 133, 320, 213}, 4, {{0, 0, 320, 133}, {0, 346, 320, 480}, {320, 0, 640, 133}, {320, 346, 640, 480}}, {0, 0, 0, 0}},
    // Identical images, 330 wide on the left but 329 on the right.
    {"identical_images_one_column_apart", 700, 270, 352, 288, 352, 288, {20, 0, 330, 270}, {350, 0, 329, 270}, 2, {{0, 0, 20, 270}, {679, 0, 700, 270}}, {0, 0, 0, 0}},
    // Odd client width: the right margins reach 801, and the right half is
    // one column wider than its width-limited image.
    {"odd_client_width", 801, 400, 320, 240, 320, 240, {0, 50, 400, 300}, {400, 50, 400, 299}, 4, {{0, 0, 400, 50}, {0, 350, 400, 400}, {400, 0, 801, 50}, {400, 349, 801, 400}}, {800, 50, 801, 349}},
    // No frame captured yet: both headers zero.
    {"both_headers_zero", 800, 300, 0, 0, 0, 0, {0, 150, 400, 0}, {400, 150, 400, 0}, 4, {{0, 0, 400, 150}, {0, 150, 400, 300}, {400, 0, 800, 150}, {400, 150, 800, 300}}, {0, 0, 0, 0}},
    // Only the display header zero.
    {"display_header_zero", 800, 300, 640, 480, 0, 0, {0, 0, 400, 300}, {400, 150, 400, 0}, 4, {{0, 0, 400, 0}, {0, 300, 400, 300}, {400, 0, 800, 150}, {400, 150, 800, 300}}, {0, 0, 0, 0}},
    // Zero client height: the images shrink to nothing at the middle.
    {"zero_client_height", 800, 0, 640, 480, 320, 240, {400, 0, 0, 0}, {400, 0, 0, 0}, 2, {{0, 0, 400, 0}, {400, 0, 800, 0}}, {0, 0, 0, 0}},
    // Zero client width: both halves and all four margins empty.
    {"zero_client_width", 0, 300, 640, 480, 320, 240, {0, 150, 0, 0}, {0, 150, 0, 0}, 4, {{0, 0, 0, 150}, {0, 150, 0, 300}, {0, 0, 0, 150}, {0, 150, 0, 300}}, {0, 0, 0, 0}},
    // Small client. The left half divides in double, 55 / 1.2222222222222223
    // = 44.99999..., so 44 rows at (50 - 44) / 2 = 3; the right divides by
    // rd32 = 1.2222222089767456, giving 45.0000005, so 45 rows at 2: the
    // right image comes out one row taller.
    {"small_client_right_row_taller", 110, 50, 352, 288, 352, 288, {0, 3, 55, 44}, {55, 2, 55, 45}, 4, {{0, 0, 55, 3}, {0, 47, 55, 50}, {55, 0, 110, 2}, {55, 47, 110, 50}}, {0, 0, 0, 0}},
};
// clang-format on

static const int WORKED_LAYOUT_COUNT =
    static_cast<int>(sizeof(WORKED_LAYOUTS) / sizeof(WORKED_LAYOUTS[0]));

// The row of that name; a name not in the table stops the test program, so
// a renamed row cannot silently select another.
inline const WorkedLayout &worked_layout_named(const char *name) {
  for (const WorkedLayout &layout : WORKED_LAYOUTS) {
    const char *a = layout.name;
    const char *b = name;
    while (*a != '\0' && *a == *b) {
      a++;
      b++;
    }
    if (*a == *b) {
      return layout;
    }
  }
  __builtin_trap();
}

// The rectangles the renderer fills, in order: the margins, then the odd
// column where there is one. Returns how many; fills has room for five.
inline int worked_fills(const WorkedLayout &layout,
                        Margin fills[MAX_MARGINS + 1]) {
  int count = 0;
  for (int i = 0; i < layout.margin_count; i++) {
    fills[count++] = layout.margins[i];
  }
  const Margin &odd = layout.odd_column;
  if (odd.right > odd.left && odd.bottom > odd.top) {
    fills[count++] = odd;
  }
  return count;
}
