// The images a run hands the module, made smaller in the runs that step
// every instruction, so that stepping the copies of each frame is cheap.
#pragma once

#include <stdint.h>

struct ImageSize {
  int32_t width;
  int32_t height;
};

// An image of width x height divided by the largest power of two up to
// most_divisor that divides both its extents, so that its ratio stays
// exactly the same: both extents' quotient is the same rational number, so
// the double the layout computes from them is the same, and so is every
// rectangle and margin. Where the pointer is mapped to an image pixel, the
// extents themselves count, and those points differ.
ImageSize reduced_image(int32_t width, int32_t height, int32_t most_divisor);
