// The capture steps every module shares: the gates and the display copy.
#include "block_copy.h"
#include "capture.h"
#include "render.h"

// Asks in order: the edit must be open, both buffers must exist, and only then is the host asked
// for consent; a missing buffer skips active_query.
bool capture_gates_pass(FilterTable *filter, EditHandle edit) {
  HostServices *services = filter->services;
  if (services->edit_is_open(edit) == 0) {
    return false;
  }
  if (view_state.source_buffer == nullptr ||
      view_state.display_buffer == nullptr) {
    return false;
  }
  return services->active_query(edit) != 0;
}

void capture_display_image(const unsigned char *image, int32_t width,
                           int32_t height) {
  // packed_image_bytes gives -1 for a bad size, so a negative, too-large or null image leaves an
  // empty header instead of a copy.
  int64_t bytes = packed_image_bytes(width, height);
  if (image == nullptr || bytes < 0 || bytes > view_state.display_capacity) {
    fill_image_header(&view_state.display_header, 0, 0);
    return;
  }
  block_copy(view_state.display_buffer, image, static_cast<size_t>(bytes));
  fill_image_header(&view_state.display_header, width, height);
}
