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

// A memory device context compatible with another, deleted when it goes.
struct MemoryDc {
  HDC dc;
  explicit MemoryDc(HDC compatible_with)
      : dc(CreateCompatibleDC(compatible_with)) {}
  ~MemoryDc() {
    if (dc != nullptr) {
      DeleteDC(dc);
    }
  }
  MemoryDc(const MemoryDc &) = delete;
  MemoryDc &operator=(const MemoryDc &) = delete;
};

// A top-down 32-bit DIB section and its bits, deleted when it goes.
struct DibSection {
  HBITMAP bitmap = nullptr;
  void *bits = nullptr;
  DibSection(HDC dc, int width, int height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) {
      bits = nullptr;
    }
  }
  ~DibSection() {
    if (bitmap != nullptr) {
      DeleteObject(bitmap);
    }
  }
  DibSection(const DibSection &) = delete;
  DibSection &operator=(const DibSection &) = delete;
};

// An object selected into a device context, the previous one put back when
// it goes: a DIB section must not be deleted while selected.
struct Selection {
  HDC dc;
  HGDIOBJ previous;
  Selection(HDC into, HGDIOBJ object)
      : dc(into), previous(SelectObject(into, object)) {}
  ~Selection() {
    if (previous != nullptr && previous != HGDI_ERROR) {
      SelectObject(dc, previous);
    }
  }
  Selection(const Selection &) = delete;
  Selection &operator=(const Selection &) = delete;
};

// A window's device context, released when it goes.
struct WindowDc {
  HWND window;
  HDC dc;
  WindowDc(HWND of, HDC got) : window(of), dc(got) {}
  ~WindowDc() {
    if (dc != nullptr) {
      ReleaseDC(window, dc);
    }
  }
  WindowDc(const WindowDc &) = delete;
  WindowDc &operator=(const WindowDc &) = delete;
};

static Screenshot empty_shot() {
  Screenshot shot = {0, 0, {}};
  return shot;
}

// When the pixels cannot be read the screenshot is empty, and every pixel
// of it reads as NO_PIXEL.
static Screenshot copy_from(HDC source, int width, int height) {
  if (source == nullptr || width <= 0 || height <= 0) {
    return empty_shot();
  }
  MemoryDc memory(source);
  if (memory.dc == nullptr) {
    return empty_shot();
  }
  DibSection section(memory.dc, width, height);
  if (section.bits == nullptr) {
    return empty_shot();
  }
  Selection selected(memory.dc, section.bitmap);
  BitBlt(memory.dc, 0, 0, width, height, source, 0, 0, SRCCOPY);
  GdiFlush();
  Screenshot shot = {width, height, {}};
  shot.rgb.resize(static_cast<size_t>(width) * height);
  memcpy(shot.rgb.data(), section.bits, shot.rgb.size() * 4);
  for (uint32_t &pixel : shot.rgb) {
    pixel &= 0x00FFFFFF;
  }
  return shot;
}

Screenshot read_client(HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  WindowDc dc(window, GetDC(window));
  return copy_from(dc.dc, client.right, client.bottom);
}

Screenshot read_window(HWND window) {
  RECT frame = {};
  GetWindowRect(window, &frame);
  WindowDc dc(window, GetWindowDC(window));
  return copy_from(dc.dc, frame.right - frame.left, frame.bottom - frame.top);
}
