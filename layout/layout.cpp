// Side-by-side layout of the two images and the pointer-to-pixel mapping.
// The arithmetic itself lives in layout_arithmetic.h, shared with the
// module's floating-point guard.
#include "layout.h"

#include "layout_arithmetic.h"

// Thin wrappers that expand the inline arithmetic of layout_arithmetic for plain calls:
// compute_layout passes its six sizes straight through, map_view_point copies the mapped point out
// only when it falls inside the view area, and pack_image_point builds the packed word back from
// an image point.
int32_t trunc_to_int(double value) {
  return layout_arithmetic::truncate(value);
}

ViewLayout compute_layout(int32_t client_width, int32_t client_height,
                          int32_t source_width, int32_t source_height,
                          int32_t display_width, int32_t display_height) {
  return layout_arithmetic::layout(client_width, client_height, source_width,
                                   source_height, display_width,
                                   display_height);
}

// Empty when either extent is zero or negative, so left 10 with right 10 counts as empty.
bool margin_is_empty(const Margin &margin) {
  return margin.right <= margin.left || margin.bottom <= margin.top;
}

bool map_view_point(uint32_t packed_position, const ViewRect &view_area,
                    int32_t display_width, int32_t display_height,
                    ImagePoint *point) {
  layout_arithmetic::MappedPoint mapped = layout_arithmetic::map_point(
      packed_position, view_area, display_width, display_height);
  // Outside the view area *point is left as the caller had it.
  if (mapped.inside) {
    *point = mapped.point;
  }
  return mapped.inside;
}

uint32_t pack_image_point(ImagePoint point) {
  uint32_t x = static_cast<uint32_t>(static_cast<int32_t>(point.x));
  uint32_t y = static_cast<uint32_t>(static_cast<int32_t>(point.y));
  // Each int16 is sign-extended through int32 first, so x 3, y 2 gives 131075, and x -1, y 0 wraps
  // to 0xFFFFFFFF.
  return y * 65536u + x;
}
