// Pieces shared by the modules for host versions 96 and 97.
#pragma once

#include "core/view_state.h"

// The older hosts report no frame-memory size, so each legacy buffer has
// one fixed capacity whatever the images' sizes: one 24-bit image of
// 512 x 999 pixels (1,534,464 bytes). 512 x 3 is a multiple of 4, so that
// image needs no row padding and fills the buffer exactly; larger images
// are not captured.
static const uint32_t LEGACY_IMAGE_WIDTH = 512;
static const uint32_t LEGACY_IMAGE_HEIGHT = 999;
static const uint32_t LEGACY_BUFFER_BYTES =
    LEGACY_IMAGE_WIDTH * LEGACY_IMAGE_HEIGHT * 3;

// The window-callback rows both legacy hosts answer: paint and release as
// every module does, reset and prepare as only they do. Every other message
// yields 0 and does nothing.
int legacy_window_message(UINT message, EditHandle edit, FilterTable *filter);
