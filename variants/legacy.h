// Pieces shared by the modules for host versions 96 and 97.
#pragma once

#include "core/view_state.h"

// Capacity of each legacy buffer, whatever the images' sizes.
static const uint32_t LEGACY_BUFFER_BYTES = 0x176A00;

// The window-callback rows both legacy hosts answer: paint, reset, release
// and prepare. Every other message yields 0 and does nothing.
int legacy_window_message(UINT message, EditHandle edit, FilterTable *filter);
