// Painting the tool window: both images side by side, or the background.
#pragma once

#include "view_state.h"

// The brush argument of every background fill: the system colour of active
// window borders, given as its index plus one.
static const int BACKGROUND_BRUSH = COLOR_ACTIVEBORDER + 1;

// filter may be null: the last answer of edit_is_open is used then.
void render_view(FilterTable *filter, EditHandle edit);

// Bytes a width x height image needs as a bottom-up 24-bit DIB, whose rows
// are padded to 4 bytes; -1 when a size is negative or the total does not
// fit a signed 32-bit value.
int64_t dib_bytes(int32_t width, int32_t height);

// Bytes of width x height x 3 tightly packed pixels, with the same -1 rule.
int64_t packed_image_bytes(int32_t width, int32_t height);

// Sets every field of a 24-bit bottom-up image header.
void fill_image_header(BITMAPINFO *header, int32_t width, int32_t height);
