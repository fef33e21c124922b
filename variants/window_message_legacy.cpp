// The window-callback rows shared by the host-96 and host-97 modules: the
// paint and release rows of every module, then reset and prepare.
#include "core/buffers.h"
#include "core/window_message.h"
#include "legacy.h"

int legacy_window_message(UINT message, EditHandle edit, FilterTable *filter) {
  if (handle_paint_or_release(message, edit, filter)) {
    return 0;
  }
  switch (message) {
  case MSG_RESET:
    // Buffers are made whether the tool window shows or not.
    view_state.last_frame = -1;
    ensure_buffers(filter);
    return 1;
  case MSG_PREPARE:
    ensure_buffers(filter);
    return 0;
  default:
    return 0;
  }
}
