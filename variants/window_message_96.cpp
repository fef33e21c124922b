// on_window_message for host version 96: the legacy rows only; pointer
// messages fall to the row that does nothing.
#include "legacy.h"

int HOST_CALL on_window_message(HWND /*window*/, UINT message,
                                WPARAM /*wparam*/, LPARAM /*lparam*/,
                                EditHandle edit, FilterTable *filter) {
  return legacy_window_message(message, edit, filter);
}
