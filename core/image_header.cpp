// Image sizes and headers, bounded so that no size can wrap.
#include "image_header.h"

#include "runtime/block_copy.h"

static const uint64_t MAX_IMAGE_BYTES = INT32_MAX;

// Sizes are multiplied unsigned: a row of up to 3 x (2^31 - 1) + 3 bytes
// times up to 2^31 - 1 rows stays below 2^64, where a signed 64-bit product
// would overflow.
int64_t dib_bytes(int32_t width, int32_t height) {
  if (width < 0 || height < 0) {
    return -1;
  }
  uint64_t row =
      (3 * static_cast<uint64_t>(width) + 3) & ~static_cast<uint64_t>(3);
  uint64_t total = row * static_cast<uint64_t>(height);
  return total > MAX_IMAGE_BYTES ? -1 : static_cast<int64_t>(total);
}

int64_t packed_image_bytes(int32_t width, int32_t height) {
  if (width < 0 || height < 0) {
    return -1;
  }
  uint64_t total =
      3 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  return total > MAX_IMAGE_BYTES ? -1 : static_cast<int64_t>(total);
}

void fill_image_header(BITMAPINFO *header, int32_t width, int32_t height) {
  block_fill(header, 0, sizeof(*header));
  header->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header->bmiHeader.biWidth = width;
  header->bmiHeader.biHeight = height;
  header->bmiHeader.biPlanes = 1;
  header->bmiHeader.biBitCount = 24;
  header->bmiHeader.biCompression = BI_RGB;
}
