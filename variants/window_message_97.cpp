// on_window_message for host version 97: the legacy rows plus forwarding.
#include "core/pointer.h"
#include "legacy.h"

int HOST_CALL on_window_message(HWND /*window*/, UINT message, WPARAM wparam,
                                LPARAM lparam, EditHandle edit,
                                FilterTable *filter) {
  if (handle_pointer_message(message, wparam, lparam)) {
    return 0;
  }
  return legacy_window_message(message, edit, filter);
}
