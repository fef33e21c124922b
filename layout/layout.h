// Pure geometry of the tool window: where the two images go and how a
// pointer position maps back into display-image pixels. No platform types.
#pragma once

#include <stdint.h>

// An image rectangle or the view area: origin and extent in client pixels.
struct ViewRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// A background rectangle; right and bottom are exclusive.
struct Margin {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

enum { MAX_MARGINS = 4 };

struct ViewLayout {
  ViewRect source_rect;
  ViewRect display_rect;
  Margin margins[MAX_MARGINS];
  int32_t margin_count;
  // With an odd client width and a width-limited display image, the right
  // half is one column wider than the image and no margin covers that
  // column beside it. Empty in every other case.
  Margin odd_column;
};

struct ImagePoint {
  int16_t x;
  int16_t y;
};

// Truncates toward zero; a not-a-number gives 0 and values beyond the
// signed 32-bit range saturate instead of being undefined.
int32_t trunc_to_int(double value);

ViewLayout compute_layout(int32_t client_width, int32_t client_height,
                          int32_t source_width, int32_t source_height,
                          int32_t display_width, int32_t display_height);

bool margin_is_empty(const Margin &margin);

// Maps a packed client position (x in bits 0-15, y in bits 16-31, both
// unsigned) into display-image pixels. Returns false when the position lies
// outside view_area.
bool map_view_point(uint32_t packed_position, const ViewRect &view_area,
                    int32_t display_width, int32_t display_height,
                    ImagePoint *point);

// y' x 65536 + x' modulo 2^32, each coordinate sign-extended first.
uint32_t pack_image_point(ImagePoint point);
