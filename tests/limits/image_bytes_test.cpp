// Byte counts of images whose sizes reach the ends of the 32-bit range:
// every product must be formed without overflow and rejected above 2^31 - 1.
#include <gtest/gtest.h>

#include "core/image_header.h"

struct ImageBytesCase {
  int32_t width;
  int32_t height;
  int64_t padded;
  int64_t packed;
};

static const ImageBytesCase IMAGE_BYTES_CASES[] = {
    {0, 0, 0, 0},
    {1, 1, 4, 3},
    {640, 480, 921600, 921600},
    {641, 3, 5772, 5769},
    {-1, 5, -1, -1},
    {5, -1, -1, -1},
    {INT32_MIN, INT32_MIN, -1, -1},
    {INT32_MAX, 0, 0, 0},
    {0, INT32_MAX, 0, 0},
    // The largest sizes below 2^31 - 1 and the smallest above it, each to
    // the byte: padded sizes come in steps of 4, so 2^31 - 4 is the last
    // and 2^31 the first refused; packed ones in steps of 3, so 2^31 - 2 is
    // the last and 2^31 + 1 the first refused.
    {1, 536870911, 2147483644, 1610612733},
    {1, 536870912, -1, 1610612736},
    {1, 715827882, -1, 2147483646},
    {715827882, 1, -1, 2147483646},
    {1, 715827883, -1, -1},
    {715827883, 1, -1, -1},
    {46341, 46341, -1, -1},
    {0x55555556, 2, -1, -1},
    // Signed 64-bit products of these overflow: (3 x (2^31 - 1) + 3) x
    // (2^31 - 1) is above 2^63.
    {INT32_MAX, INT32_MAX, -1, -1},
    {INT32_MAX - 1, INT32_MAX, -1, -1},
};

TEST(ImageBytes, PaddedAndPackedSizesWithoutOverflow) {
  for (const ImageBytesCase &c : IMAGE_BYTES_CASES) {
    EXPECT_EQ(c.padded, dib_bytes(c.width, c.height))
        << c.width << " x " << c.height;
    EXPECT_EQ(c.packed, packed_image_bytes(c.width, c.height))
        << c.width << " x " << c.height;
  }
}
