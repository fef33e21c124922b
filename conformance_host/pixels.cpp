// Copies a window's pixels into a 32-bit top-down bitmap.
#include "pixels.h"

#include <string.h>

uint32_t rgb_of(COLORREF colour) {
  return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) |
         GetBValue(colour);
}

COLORREF colorref_of(uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

static Screenshot copy_from(HDC source, int width, int height) {
  Screenshot shot = {width, height, {}};
  if (width <= 0 || height <= 0) {
    shot.width = width < 0 ? 0 : width;
    shot.height = height < 0 ? 0 : height;
    return shot;
  }
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HDC memory = CreateCompatibleDC(source);
  HBITMAP bitmap =
      CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
  GdiFlush();
  shot.rgb.resize(static_cast<size_t>(width) * height);
  memcpy(shot.rgb.data(), bits, shot.rgb.size() * 4);
  for (uint32_t &pixel : shot.rgb) {
    pixel &= 0x00FFFFFF;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return shot;
}

Screenshot read_client(HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  HDC dc = GetDC(window);
  Screenshot shot = copy_from(dc, client.right, client.bottom);
  ReleaseDC(window, dc);
  return shot;
}

Screenshot read_window(HWND window) {
  RECT frame = {};
  GetWindowRect(window, &frame);
  HDC dc = GetWindowDC(window);
  Screenshot shot =
      copy_from(dc, frame.right - frame.left, frame.bottom - frame.top);
  ReleaseDC(window, dc);
  return shot;
}
