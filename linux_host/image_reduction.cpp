// Smaller images with the same ratios.
#include "image_reduction.h"

ImageSize reduced_image(int32_t width, int32_t height, int32_t most_divisor) {
  int32_t divisor = 1;
  // Doubling stops at the first power above most_divisor or the first that fails to divide an
  // extent. 640x480 with 8 gives 80x60; a most_divisor of 1 keeps the size.
  while (divisor * 2 <= most_divisor && width % (divisor * 2) == 0 &&
         height % (divisor * 2) == 0) {
    divisor *= 2;
  }
  return ImageSize{width / divisor, height / divisor};
}
