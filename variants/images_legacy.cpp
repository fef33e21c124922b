// Where the legacy hosts' modules take their two images from: the source
// image arrives as a pointer to copy, the displayed image is the one being
// processed.
#include "core/capture.h"
#include "runtime/block_copy.h"

// A null image leaves source_buffer as it is, yet the frame counts as
// fetched. The buffer is taken after the host call: one released from
// inside it, or made smaller, is skipped.
void fetch_source_image(FilterTable *filter, EditHandle edit, int32_t frame,
                        const FrameProcInfo &info, int64_t bytes) {
  const void *image = filter->services->legacy_frame_image(edit, frame);
  if (view_state.source_buffer == nullptr ||
      bytes > view_state.source_capacity) {
    return;
  }
  if (image != nullptr) {
    block_copy(view_state.source_buffer, image, static_cast<size_t>(bytes));
  }
  mark_source_fetched(frame, info.source_width, info.source_height);
}

const unsigned char *displayed_image(FilterTable * /*filter*/,
                                     EditHandle /*edit*/,
                                     const FrameProcInfo &info) {
  return info.pixels;
}
