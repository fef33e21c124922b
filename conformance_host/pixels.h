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

inline uint32_t pixel_at(const Screenshot &shot, int x, int y) {
  return shot.rgb[static_cast<size_t>(y) * shot.width + x];
}

// 0x00RRGGBB of a COLORREF and back.
uint32_t rgb_of(COLORREF colour);
COLORREF colorref_of(uint32_t rgb);
