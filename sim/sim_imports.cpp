// Stand-ins with the system's calling convention for the functions the
// modules import; each hands its call to the simulated platform.
#include "sim_imports.h"

#include "module_imports.h"
#include "platform.h"

// The system's convention on 32-bit x86: the callee removes its arguments.
#define SYSTEM_CALL __attribute__((stdcall))

static BOOL SYSTEM_CALL get_client_rect(HWND window, RECT *rect) {
  return GetClientRect(window, rect);
}

static HDC SYSTEM_CALL get_dc(HWND window) { return GetDC(window); }

static int SYSTEM_CALL release_dc(HWND window, HDC dc) {
  return ReleaseDC(window, dc);
}

static int SYSTEM_CALL fill_rect(HDC dc, const RECT *rect, HBRUSH brush) {
  return FillRect(dc, rect, brush);
}

static BOOL SYSTEM_CALL is_window_visible(HWND window) {
  return IsWindowVisible(window);
}

static LRESULT SYSTEM_CALL send_message_a(HWND window, UINT message,
                                          WPARAM wparam, LPARAM lparam) {
  return SendMessageA(window, message, wparam, lparam);
}

static int SYSTEM_CALL set_stretch_blt_mode(HDC dc, int mode) {
  return SetStretchBltMode(dc, mode);
}

static int SYSTEM_CALL stretch_dibits(HDC dc, int x_dest, int y_dest,
                                      int dest_width, int dest_height,
                                      int x_src, int y_src, int src_width,
                                      int src_height, const void *bits,
                                      const BITMAPINFO *info, UINT usage,
                                      DWORD rop) {
  return StretchDIBits(dc, x_dest, y_dest, dest_width, dest_height, x_src,
                       y_src, src_width, src_height, bits, info, usage, rop);
}

static LPVOID SYSTEM_CALL virtual_alloc(LPVOID address, SIZE_T size, DWORD type,
                                        DWORD protect) {
  return VirtualAlloc(address, size, type, protect);
}

static BOOL SYSTEM_CALL virtual_free(LPVOID address, SIZE_T size, DWORD type) {
  return VirtualFree(address, size, type);
}

// The result is whatever the simulated lstrcmpA returns, which logs the call without its strings.
static int SYSTEM_CALL lstrcmp_a(const char *first, const char *second) {
  return lstrcmpA(first, second);
}

// In the order of MODULE_IMPORTS.
static void *const STAND_INS[] = {
    reinterpret_cast<void *>(get_client_rect),
    reinterpret_cast<void *>(get_dc),
    reinterpret_cast<void *>(release_dc),
    reinterpret_cast<void *>(fill_rect),
    reinterpret_cast<void *>(is_window_visible),
    reinterpret_cast<void *>(send_message_a),
    reinterpret_cast<void *>(set_stretch_blt_mode),
    reinterpret_cast<void *>(stretch_dibits),
    reinterpret_cast<void *>(virtual_alloc),
    reinterpret_cast<void *>(virtual_free),
    reinterpret_cast<void *>(lstrcmp_a),
};

void *sim_import(const char *dll, const char *function) {
  return module_import_answer(STAND_INS, dll, function);
}
