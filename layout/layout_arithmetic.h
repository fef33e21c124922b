// The floating-point part of the layout and of the pointer mapping, written
// once and expanded wherever it is used: in layout.cpp for the plain calls,
// and in the module's floating-point guard, which must hold every
// instruction of the arithmetic between saving and restoring the host's
// x87 state, with no call in between.
//
// Every double result is the one IEEE double arithmetic gives, as long as
// the x87 unit computes with 53-bit precision and rounds to nearest: each
// + - * / is then rounded once to a double's 53 bits. Only a result below
// the smallest normal double or above the largest finite one could still
// differ, since the x87 registers keep a wider exponent, and none arises
// here: the operands are 32-bit integers and quotients of them, so every
// finite quotient lies between 2^-31 and 2^31 in magnitude, every product
// of an integer and such a quotient below 2^62, and a zero divisor gives an
// infinity or a not-a-number, exactly as in double arithmetic.
#pragma once

#include <stdint.h>

#include "layout.h"

#define LAYOUT_INLINE static inline __attribute__((always_inline))

namespace layout_arithmetic {

static const double HALF_FACTOR = 0.5;

// The ends of the 32-bit range as doubles; both are exact.
static const double INT32_MAX_AS_DOUBLE = 2147483647.0;
static const double INT32_MIN_AS_DOUBLE = -2147483648.0;

LAYOUT_INLINE int32_t truncate(double value) {
  if (value != value) {
    return 0;
  }
  if (value >= INT32_MAX_AS_DOUBLE) {
    return INT32_MAX;
  }
  if (value <= INT32_MIN_AS_DOUBLE) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(value);
}

// A cast to float held in an x87 register keeps the double's bits; only a
// store to a float in memory rounds it. The empty asm makes the compiler
// believe the stored float may have changed, so it must store it and load
// it back, and it cannot see through the round trip.
LAYOUT_INLINE float round_to_float(double value) {
  float stored = static_cast<float>(value);
  __asm__("" : "+m"(stored));
  return stored;
}

LAYOUT_INLINE Margin make_margin(int32_t left, int32_t top, int32_t right,
                                 int32_t bottom) {
  Margin margin = {left, top, right, bottom};
  return margin;
}

LAYOUT_INLINE ViewRect make_rect(int32_t x, int32_t y, int32_t width,
                                 int32_t height) {
  ViewRect rect = {x, y, width, height};
  return rect;
}

LAYOUT_INLINE void add_margin(ViewLayout *layout, Margin margin) {
  layout->margins[layout->margin_count] = margin;
  layout->margin_count++;
}

// Left half: the source image ends at the middle line.
LAYOUT_INLINE void place_source(ViewLayout *layout, int32_t half,
                                int32_t height, double half_ratio,
                                double source_ratio) {
  if (half_ratio > source_ratio) {
    int32_t w = truncate(height * source_ratio);
    layout->source_rect = make_rect(half - w, 0, w, height);
    add_margin(layout, make_margin(0, 0, half - w, height));
    return;
  }
  int32_t h = truncate(half / source_ratio);
  int32_t top = (height - h) / 2;
  layout->source_rect = make_rect(0, top, half, h);
  add_margin(layout, make_margin(0, 0, half, top));
  add_margin(layout, make_margin(0, top + h, half, height));
}

// Right half: the display image starts at the middle line. Unlike the left
// half, the two ratios arrive rounded to single precision: they are
// compared as floats, and the display ratio scales the other extent as
// that float widened back to double, so the right image's extent can
// differ by a pixel from the left one's for the same sizes.
LAYOUT_INLINE void place_display(ViewLayout *layout, int32_t half,
                                 int32_t width, int32_t height,
                                 float half_ratio32, float display_ratio32) {
  if (half_ratio32 > display_ratio32) {
    int32_t w = truncate(height * static_cast<double>(display_ratio32));
    layout->display_rect = make_rect(half, 0, w, height);
    add_margin(layout, make_margin(half + w, 0, width, height));
    return;
  }
  int32_t h = truncate(half / static_cast<double>(display_ratio32));
  int32_t top = (height - h) / 2;
  layout->display_rect = make_rect(half, top, half, h);
  add_margin(layout, make_margin(half, 0, width, top));
  add_margin(layout, make_margin(half, top + h, width, height));
  if (width - half > half && h > 0) {
    layout->odd_column = make_margin(half + half, top, width, top + h);
  }
}

LAYOUT_INLINE ViewLayout layout(int32_t client_width, int32_t client_height,
                                int32_t source_width, int32_t source_height,
                                int32_t display_width, int32_t display_height) {
  ViewLayout result = {};
  int32_t half = client_width / 2;
  double source_ratio = static_cast<double>(source_width) / source_height;
  double display_ratio = static_cast<double>(display_width) / display_height;
  double half_ratio = (client_width * HALF_FACTOR) / client_height;
  place_source(&result, half, client_height, half_ratio, source_ratio);
  place_display(&result, half, client_width, client_height,
                round_to_float(half_ratio), round_to_float(display_ratio));
  return result;
}

LAYOUT_INLINE bool inside(int32_t position, int32_t start, int32_t extent) {
  return start <= position &&
         static_cast<int64_t>(position) < static_cast<int64_t>(start) + extent;
}

// The quotient is rounded to double before it scales the offset, so that
// 640 / 154 * 77 gives 319 and not 320.
LAYOUT_INLINE int16_t scale_offset(int32_t image_extent, int32_t area_extent,
                                   int32_t offset) {
  double factor = static_cast<double>(image_extent) / area_extent;
  int32_t pixel = truncate(factor * offset);
  return static_cast<int16_t>(static_cast<uint16_t>(pixel & 0xFFFF));
}

// Where a packed client position falls in the display image, if it falls
// inside view_area at all.
struct MappedPoint {
  bool inside;
  ImagePoint point;
};

LAYOUT_INLINE MappedPoint map_point(uint32_t packed_position,
                                    const ViewRect &view_area,
                                    int32_t display_width,
                                    int32_t display_height) {
  MappedPoint mapped = {false, {0, 0}};
  int32_t x = static_cast<int32_t>(packed_position & 0xFFFFu);
  int32_t y = static_cast<int32_t>(packed_position >> 16);
  if (!inside(x, view_area.x, view_area.width) ||
      !inside(y, view_area.y, view_area.height)) {
    return mapped;
  }
  mapped.inside = true;
  mapped.point.x =
      scale_offset(display_width, view_area.width, x - view_area.x);
  mapped.point.y =
      scale_offset(display_height, view_area.height, y - view_area.y);
  return mapped;
}

} // namespace layout_arithmetic
