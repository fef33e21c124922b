// Host images: bottom-up 24-bit pixels, width x height x 3 bytes with no row
// padding, each ending exactly at a guard page.
#pragma once

#include <stdint.h>

struct HostImage {
  int32_t width;
  int32_t height;
  unsigned char *pixels;
};

// Four solid quadrants of distinct colours; each palette uses colours no
// other palette, the background or black uses, so a screen pixel tells
// which image it came from and which corner.
enum Palette {
  PALETTE_SOURCE,
  PALETTE_DISPLAY,
  PALETTE_PROCESSING,
  PALETTE_SECOND_DISPLAY,
  PALETTE_COUNT,
};

enum Quadrant { TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT };

// 0x00RRGGBB of a quadrant of a palette.
uint32_t palette_colour(Palette palette, Quadrant quadrant);

HostImage make_quadrant_image(int32_t width, int32_t height, Palette palette);

// colour(x, y) gives 0x00RRGGBB for image column x and row y from the top.
HostImage make_image(int32_t width, int32_t height,
                     uint32_t (*colour)(int32_t x, int32_t y, void *context),
                     void *context);

void free_image(HostImage *image);

// The 0x00RRGGBB at column x, row y from the top of a host image.
uint32_t image_pixel(const HostImage &image, int32_t x, int32_t y);
