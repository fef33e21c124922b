// Where the newest host's module takes its two images from: the host writes
// the source image into source_buffer and hands out the displayed image.
#include "core/capture.h"
#include "core/image_header.h"

// The host writes without being told the size, so it is asked only when the
// image fits. The fetch counts only if the buffers are still the ones it was
// asked with: a re-entry may have released the pair and made a new one that
// holds nothing yet.
void fetch_source_image(FilterTable *filter, EditHandle edit, int32_t frame,
                        const FrameProcInfo &info) {
  unsigned char *destination = view_state.source_buffer;
  uint32_t generation = view_state.buffer_generation;
  int32_t width = info.source_width;
  int32_t height = info.source_height;
  int64_t bytes = packed_image_bytes(width, height);
  if (bytes < 0 || bytes > view_state.source_capacity) {
    mark_source_missing();
    return;
  }
  if (destination == nullptr) {
    return;
  }
  filter->services->source_image(edit, frame, destination, 0);
  if (view_state.buffer_generation != generation) {
    return;
  }
  mark_source_fetched(frame, width, height);
}

const unsigned char *displayed_image(FilterTable *filter, EditHandle edit,
                                     const FrameProcInfo & /*info*/) {
  return static_cast<const unsigned char *>(
      filter->services->display_image(edit, 0));
}
