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

// A device context or GDI object of our own, deleted when it goes.
template <typename Handle, BOOL(WINAPI *release)(Handle)> struct Owned {
  Handle handle;
  explicit Owned(Handle made) : handle(made) {}
  ~Owned() {
    if (handle != nullptr) {
      release(handle);
    }
  }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
};

typedef Owned<HDC, DeleteDC> MemoryDc;
typedef Owned<HGDIOBJ, DeleteObject> GdiObject;

// A top-down 32-bit DIB section; null, with bits null, when it cannot be
// made.
static HBITMAP create_dib_section(HDC dc, int width, int height, void **bits) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  *bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
  if (bitmap == nullptr) {
    *bits = nullptr;
  }
  return bitmap;
}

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
  MemoryDc memory(CreateCompatibleDC(source));
  if (memory.handle == nullptr) {
    return empty_shot();
  }
  void *bits = nullptr;
  GdiObject section(create_dib_section(memory.handle, width, height, &bits));
  if (section.handle == nullptr || bits == nullptr) {
    return empty_shot();
  }
  Selection selected(memory.handle, section.handle);
  BitBlt(memory.handle, 0, 0, width, height, source, 0, 0, SRCCOPY);
  GdiFlush();
  Screenshot shot = {width, height, {}};
  shot.rgb.resize(static_cast<size_t>(width) * height);
  memcpy(shot.rgb.data(), bits, shot.rgb.size() * 4);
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
