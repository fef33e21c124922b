// The window-callback rows every module answers alike.
#pragma once

#include "view_state.h"

// WM_PAINT redraws the window; MSG_RELEASE frees both buffers and redraws,
// so that the window shows background at once. Returns true when message
// is one of these two (it has then been handled and the callback answers
// 0), false for any other message.
bool handle_paint_or_release(UINT message, EditHandle edit,
                             FilterTable *filter);
