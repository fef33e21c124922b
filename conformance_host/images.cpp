// Building host images in guarded memory.
#include "images.h"

#include "guarded.h"

// Rows follow the order of the Palette enum and columns the order of the Quadrant enum, so
// palette_colour indexes it directly; each palette before PALETTE_COUNT needs a row here.
static const uint32_t PALETTES[PALETTE_COUNT][4] = {
    {0xC04010, 0x40C010, 0x808010, 0x2020A0},
    {0xC040F0, 0x40C0F0, 0x8080F0, 0xF0F0D0},
    {0x60E060, 0xE06060, 0x6060E0, 0xE0E060},
    {0x30A0A0, 0xA030A0, 0xA0A030, 0x505090},
};

uint32_t palette_colour(Palette palette, Quadrant quadrant) {
  return PALETTES[palette][quadrant];
}

struct QuadrantShape {
  int32_t width;
  int32_t height;
  Palette palette;
};

// The image splits at half the width and height, rounded down: for width 5, columns 0 and 1 are
// left and columns 2 to 4 are right.
static uint32_t quadrant_colour(int32_t x, int32_t y, void *context) {
  const QuadrantShape *shape = static_cast<const QuadrantShape *>(context);
  bool left = x < shape->width / 2;
  bool top = y < shape->height / 2;
  Quadrant quadrant =
      top ? (left ? TOP_LEFT : TOP_RIGHT) : (left ? BOTTOM_LEFT : BOTTOM_RIGHT);
  return palette_colour(shape->palette, quadrant);
}

// Rows are stored bottom-up, so row y from the top lies height-1-y rows into the buffer; in a 4x3
// image, pixel (1,0) starts at byte (2*4+1)*3 = 27.
static size_t offset_of(const HostImage &image, int32_t x, int32_t y) {
  size_t row_from_bottom = static_cast<size_t>(image.height - 1 - y);
  return (row_from_bottom * image.width + x) * 3;
}

HostImage make_image(int32_t width, int32_t height,
                     uint32_t (*colour)(int32_t, int32_t, void *),
                     void *context) {
  size_t bytes = static_cast<size_t>(width) * height * 3;
  HostImage image = {width, height, guarded_alloc(bytes)};
  for (int32_t y = 0; y < height; y++) {
    for (int32_t x = 0; x < width; x++) {
      uint32_t rgb = colour(x, y, context);
      unsigned char *pixel = image.pixels + offset_of(image, x, y);
      // Bytes are stored blue, green, red, starting with the low byte of 0x00RRGGBB.
      pixel[0] = static_cast<unsigned char>(rgb);
      pixel[1] = static_cast<unsigned char>(rgb >> 8);
      pixel[2] = static_cast<unsigned char>(rgb >> 16);
    }
  }
  return image;
}

HostImage make_quadrant_image(int32_t width, int32_t height, Palette palette) {
  // shape only has to outlive make_image, which reads it through context during its loops.
  QuadrantShape shape = {width, height, palette};
  return make_image(width, height, quadrant_colour, &shape);
}

// Resetting to an empty HostImage leaves pixels null, so freeing twice skips guarded_free the
// second time.
void free_image(HostImage *image) {
  if (image->pixels != nullptr) {
    guarded_free(image->pixels);
  }
  *image = HostImage();
}

uint32_t image_pixel(const HostImage &image, int32_t x, int32_t y) {
  const unsigned char *pixel = image.pixels + offset_of(image, x, y);
  // Rebuilds 0x00RRGGBB from the blue, green, red bytes that make_image wrote.
  return pixel[0] | (pixel[1] << 8) | (pixel[2] << 16);
}
