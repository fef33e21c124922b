// The images a run hands the module, made smaller in the run that steps
// every instruction, so that stepping the copies of each frame is cheap.
#pragma once

#include <stdint.h>

struct ImageSize {
  int32_t width;
  int32_t height;
};

// From now on each image is divided by the largest power of two up to most
// that divides both its extents, so that its ratio stays exactly the same:
// both extents' quotient is the same rational number, so the double the
// layout computes from them is the same, and so is every rectangle and
// margin. Where the pointer is mapped to an image pixel, the extents
// themselves count, and those points differ.
void reduce_images_by_up_to(int32_t most);

// The size the host hands out for an image of width x height.
ImageSize reduced_image(int32_t width, int32_t height);

// Whether images are being made smaller.
bool images_reduced();
