// Proves that a Wine prefix can run our 32-bit programs: loads USER32 and
// GDI32, and uses them the way the conformance host does.
#include <stdio.h>

#include "win32.h"

static const UINT PING = WM_APP + 1;
static const LRESULT PONG = 0x5EED;
static const int CLIENT_WIDTH = 200;
static const int CLIENT_HEIGHT = 100;
static const COLORREF MARK = RGB(0x12, 0x34, 0x56);

static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) {
  if (message == PING) {
    return PONG;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

static HWND create_window() {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "DuoscopePrefixCheck";
  if (RegisterClassA(&window_class) == 0) {
    return nullptr;
  }
  return CreateWindowExA(0, window_class.lpszClassName, "prefix check",
                         WS_POPUP | WS_VISIBLE, 0, 0, CLIENT_WIDTH,
                         CLIENT_HEIGHT, nullptr, nullptr,
                         window_class.hInstance, nullptr);
}

static bool client_has_size(HWND window) {
  RECT client = {};
  return GetClientRect(window, &client) != 0 && client.right == CLIENT_WIDTH &&
         client.bottom == CLIENT_HEIGHT;
}

// A window DC of a shown window reads back what was drawn into it.
static bool draws_and_reads_back(HWND window) {
  HDC dc = GetDC(window);
  if (dc == nullptr) {
    return false;
  }
  HBRUSH brush = CreateSolidBrush(MARK);
  RECT all = {0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
  FillRect(dc, &all, brush);
  COLORREF seen = GetPixel(dc, CLIENT_WIDTH / 2, CLIENT_HEIGHT / 2);
  DeleteObject(brush);
  ReleaseDC(window, dc);
  return seen == MARK;
}

static const char *first_failure() {
  HWND window = create_window();
  if (window == nullptr) {
    return "no window could be created";
  }
  const char *failure = nullptr;
  if (SendMessageA(window, PING, 0, 0) != PONG) {
    failure = "a window did not answer a message";
  } else if (!client_has_size(window)) {
    failure = "a window did not get the size it was created with";
  } else if (!draws_and_reads_back(window)) {
    failure = "drawing into a window could not be read back";
  }
  DestroyWindow(window);
  return failure;
}

int main() {
  // A missing system DLL stops the loader before main runs. A prefix whose
  // system programs are missing still loads the DLLs, but cannot run windows.
  const char *failure = first_failure();
  if (failure != nullptr) {
    printf("prefix check: %s\n", failure);
    return 1;
  }
  printf("prefix check: USER32 and GDI32 work\n");
  return 0;
}
