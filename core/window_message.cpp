// The paint and release rows, shared by every module's window callback.
#include "window_message.h"

#include "buffers.h"
#include "render.h"

bool handle_paint_or_release(UINT message, EditHandle edit,
                             FilterTable *filter) {
  switch (message) {
  case WM_PAINT:
    render_view(filter, edit);
    return true;
  case MSG_RELEASE:
    release_buffers();
    render_view(filter, edit);
    return true;
  default:
    return false;
  }
}
