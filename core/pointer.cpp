// Finding the partner filters and sending them left-button pointer events
// over the displayed image, in display-image pixels.
#include "pointer.h"

#include "fp_env.h"

Partners partners = {nullptr, nullptr};

// "Vantiq(改" (no closing parenthesis) and "Orrelin改".
const char VANTIQ_NAME[] = "Vantiq(\x89\xfc";
const char ORRELIN_NAME[] = "Orrelin\x89\xfc";

// Every record up to the first null is compared with both names, so the
// last match in the host's list wins. The service is looked up anew for
// each record, since each call may re-enter the plug-in.
void find_partners(FilterTable *filter) {
  partners.vantiq_window = nullptr;
  partners.orrelin_window = nullptr;
  for (int32_t index = 0;; index++) {
    FilterTable *record = filter->services->filter_at(index);
    if (record == nullptr) {
      return;
    }
    if (lstrcmpA(record->name_text, VANTIQ_NAME) == 0) {
      partners.vantiq_window = record->tool_window;
    }
    if (lstrcmpA(record->name_text, ORRELIN_NAME) == 0) {
      partners.orrelin_window = record->tool_window;
    }
  }
}

static UINT forwarded_message(UINT message) {
  if (message == WM_LBUTTONDOWN) {
    return FWD_MOUSE_DOWN;
  }
  if (message == WM_LBUTTONUP) {
    return FWD_MOUSE_UP;
  }
  return FWD_MOUSE_MOVE;
}

static void send_if_visible(HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  if (window != nullptr && IsWindowVisible(window)) {
    SendMessageA(window, message, wparam, lparam);
  }
}

// A send may re-enter the plug-in, so everything the second send needs is
// held in locals, and only orrelin_window is read after the first send
// returns.
void forward_pointer(UINT message, WPARAM wparam, LPARAM lparam) {
  ImagePoint point;
  const BITMAPINFOHEADER &display = view_state.display_header.bmiHeader;
  if (!guarded_map_view_point(static_cast<uint32_t>(lparam),
                              view_state.view_area, display.biWidth,
                              display.biHeight, &point)) {
    return;
  }
  const UINT sent = forwarded_message(message);
  const LPARAM packed =
      static_cast<LPARAM>(static_cast<int32_t>(pack_image_point(point)));
  send_if_visible(partners.vantiq_window, sent, wparam, packed);
  send_if_visible(partners.orrelin_window, sent, wparam, packed);
}

bool handle_pointer_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
  case WM_MOUSEMOVE:
    if ((wparam & MK_LBUTTON) != 0) {
      forward_pointer(message, wparam, lparam);
    }
    return true;
  case WM_LBUTTONDOWN:
  case WM_LBUTTONUP:
    forward_pointer(message, wparam, lparam);
    return true;
  default:
    return false;
  }
}
