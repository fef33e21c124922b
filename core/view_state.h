// The module-wide state that outlives a callback, and the four callbacks
// every module registers with the host.
#pragma once

#include <stdint.h>

#include "host.h"
#include "layout/layout.h"

// Every member starts as the module starts: buffers absent, headers zero,
// no frame cached, nothing drawn yet.
struct ViewState {
  unsigned char *source_buffer = nullptr;
  unsigned char *display_buffer = nullptr;
  // Bytes committed for each buffer; 0 while it is absent. The capture and
  // the renderer bound every access by these.
  uint32_t source_capacity = 0;
  uint32_t display_capacity = 0;
  // Counts every allocation and release of either buffer, so that a caller
  // can tell whether the pair changed while the host had control, even
  // when a new block lands at the address of one just freed.
  uint32_t buffer_generation = 0;
  BITMAPINFO source_header = {};
  BITMAPINFO display_header = {};
  int32_t last_frame = -1;
  int edit_open = 0;
  HWND own_window = nullptr;
  ViewRect view_area = {};
  // The context render_view draws with, while it draws. Kept for observers
  // only (a debugger, the tests): the drawing itself uses its own local, so
  // that a re-entry cannot change the context under it.
  HDC paint_dc = nullptr;
};

extern ViewState view_state;

// The one record every module starts with: buffers absent, no frame.
ViewState initial_view_state();

// Callbacks registered in the filter table. Each module links exactly one
// variant of each.
int HOST_CALL on_process(FilterTable *filter, FrameProcInfo *info);
int HOST_CALL on_init(FilterTable *filter);
int HOST_CALL on_exit(FilterTable *filter);
int HOST_CALL on_window_message(HWND window, UINT message, WPARAM wparam,
                                LPARAM lparam, EditHandle edit,
                                FilterTable *filter);

// The module's information text, defined once per module.
extern const char info_text[];
