// on_window_message for hosts of version 98 and later.
#include "core/buffers.h"
#include "core/pointer.h"
#include "core/render.h"
#include "core/window_message.h"

// MSG_RESET and MSG_VISIBILITY: the next capture fetches the source anew,
// and a shown window gets both buffers.
static bool prepare_if_shown(FilterTable *filter) {
  view_state.last_frame = -1;
  if (filter->services->filter_window_shown(filter) == 0) {
    return false;
  }
  ensure_buffers(filter);
  return true;
}

int HOST_CALL on_window_message(HWND /*window*/, UINT message, WPARAM wparam,
                                LPARAM lparam, EditHandle edit,
                                FilterTable *filter) {
  if (handle_pointer_message(message, wparam, lparam)) {
    return 0;
  }
  if (handle_paint_or_release(message, edit, filter)) {
    return 0;
  }
  switch (message) {
  case MSG_REDRAW:
    render_view(filter, edit);
    return 0;
  case MSG_RESET:
    return prepare_if_shown(filter) ? 1 : 0;
  case MSG_VISIBILITY:
    if (prepare_if_shown(filter)) {
      return 1;
    }
    release_buffers();
    return 0;
  default:
    return 0;
  }
}
