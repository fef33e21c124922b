// Where the newest host's module takes its two images from: the host writes
// the source image into source_buffer and hands out the displayed image.
#include "core/capture.h"

// The fetch counts only if the buffers are still the ones the host was
// asked with: a re-entry may have released the pair and made a new one that
// holds nothing yet.
void fetch_source_image(FilterTable *filter, EditHandle edit, int32_t frame,
                        const FrameProcInfo &info, int64_t /*bytes*/) {
  unsigned char *destination = view_state.source_buffer;
  uint32_t generation = view_state.buffer_generation;
  if (destination == nullptr) {
    return;
  }
  filter->services->source_image(edit, frame, destination, 0);
  if (view_state.buffer_generation != generation) {
    return;
  }
  mark_source_fetched(frame, info.source_width, info.source_height);
}

const unsigned char *displayed_image(FilterTable *filter, EditHandle edit,
                                     const FrameProcInfo & /*info*/) {
  return static_cast<const unsigned char *>(
      filter->services->display_image(edit, 0));
}
