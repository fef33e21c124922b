// The platform seam for native tests: our own declarations of the few Win32
// types, constants and functions the plug-in core uses. The implementations
// in sim_win32.cpp record every call and draw into per-window framebuffers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define HOST_CALL
#define WINAPI
#define TRUE 1
#define FALSE 0

typedef int BOOL;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int32_t LONG;
typedef uint8_t BYTE;
// WPARAM and LPARAM are pointer-sized, unsigned and signed, so a message argument can carry a
// pointer on either build width.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef size_t SIZE_T;
typedef void *LPVOID;

// Handles are pointers to types declared only by name here, so a window, device context or brush
// cannot be passed where another kind is expected without a cast.
struct SimWindow;
struct SimDc;
struct SimBrush;
typedef SimWindow *HWND;
typedef SimDc *HDC;
typedef SimBrush *HBRUSH;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// Each field is 4 or 2 bytes and falls at a multiple of its size, so the header is 40 bytes with
// no padding.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// 40 header bytes plus one 4-byte RGBQUAD make 44; the build stops if a field's size or order
// changes that layout.
static_assert(sizeof(BITMAPINFO) == 44, "a BITMAPINFO is 44 bytes");

enum : UINT {
  WM_PAINT = 0x000F,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
};

enum : DWORD {
  MK_LBUTTON = 0x0001,
  MEM_COMMIT = 0x1000,
  MEM_RELEASE = 0x8000,
  PAGE_READWRITE = 0x04,
  BI_RGB = 0,
  SRCCOPY = 0x00CC0020,
};

enum : int {
  COLORONCOLOR = 3,
  DIB_RGB_COLORS = 0,
  COLOR_ACTIVEBORDER = 10,
};

// These follow MODULE_IMPORTS in order, each with as many parameters as its argument_words there:
// StretchDIBits takes 13.
BOOL GetClientRect(HWND window, RECT *rect);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int FillRect(HDC dc, const RECT *rect, HBRUSH brush);
int SetStretchBltMode(HDC dc, int mode);
int StretchDIBits(HDC dc, int x_dest, int y_dest, int dest_width,
                  int dest_height, int x_src, int y_src, int src_width,
                  int src_height, const void *bits, const BITMAPINFO *info,
                  UINT usage, DWORD rop);
BOOL IsWindowVisible(HWND window);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type);
int lstrcmpA(const char *first, const char *second);
