// Pointer forwarding to the two partner filters.
#pragma once

#include "view_state.h"

// Tool windows of the partner filters, found once by name in on_init.
struct Partners {
  HWND vantiq_window;
  HWND orrelin_window;
};

extern Partners partners;

// The partner names as the host stores them: code page 932 bytes.
extern const char VANTIQ_NAME[];
extern const char ORRELIN_NAME[];

void find_partners(FilterTable *filter);

void forward_pointer(UINT message, WPARAM wparam, LPARAM lparam);

// The three pointer rows of the window callback. Returns true when message
// is one of them (it has then been handled), false for any other message.
bool handle_pointer_message(UINT message, WPARAM wparam, LPARAM lparam);
