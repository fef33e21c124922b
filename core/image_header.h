// The sizes and headers of the 24-bit images the buffers hold.
#pragma once

#include "view_state.h"

// Bytes a width x height image needs as a bottom-up 24-bit DIB, whose rows
// are padded to 4 bytes; -1 when a size is negative or the total does not
// fit a signed 32-bit value.
int64_t dib_bytes(int32_t width, int32_t height);

// Bytes of width x height x 3 tightly packed pixels, with the same -1 rule.
int64_t packed_image_bytes(int32_t width, int32_t height);

// Sets every field of a 24-bit bottom-up image header.
void fill_image_header(BITMAPINFO *header, int32_t width, int32_t height);
