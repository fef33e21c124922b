// The window-callback rows shared by the host-96 and host-97 modules.
#include "core/buffers.h"
#include "core/render.h"
#include "legacy.h"

int legacy_window_message(UINT message, EditHandle edit, FilterTable *filter) {
  switch (message) {
  case WM_PAINT:
    render_view(filter, edit);
    return 0;
  case MSG_RESET:
    // Buffers are made whether the tool window shows or not.
    view_state.last_frame = -1;
    ensure_buffers(filter);
    return 1;
  case MSG_RELEASE:
    release_buffers();
    render_view(filter, edit);
    return 0;
  case MSG_PREPARE:
    ensure_buffers(filter);
    return 0;
  default:
    return 0;
  }
}
