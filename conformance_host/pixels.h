// Reading back what a window shows, pixel by pixel.
#pragma once

#include <stdint.h>

#include <vector>

#include "win32.h"

struct Screenshot {
  int width;
  int height;
  std::vector<uint32_t> rgb; // 0x00RRGGBB, rows from the top
};

// The client area as the window's device context holds it.
Screenshot read_client(HWND window);

// The whole window, frame and caption included.
Screenshot read_window(HWND window);

// What pixel_at gives outside the pixels read: no 0x00RRGGBB colour, so
// any comparison with an expected colour fails.
static const uint32_t NO_PIXEL = 0xFFFFFFFF;

inline uint32_t pixel_at(const Screenshot &shot, int x, int y) {
  if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) {
    return NO_PIXEL;
  }
  size_t at = static_cast<size_t>(y) * static_cast<size_t>(shot.width) +
              static_cast<size_t>(x);
  return at < shot.rgb.size() ? shot.rgb[at] : NO_PIXEL;
}

// 0x00RRGGBB of a COLORREF and back.
uint32_t rgb_of(COLORREF colour);
COLORREF colorref_of(uint32_t rgb);
