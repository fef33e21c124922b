// Where the legacy hosts' modules take their two images from: the source
// image arrives as a pointer to copy, the displayed image is the one being
// processed.
#include "core/capture.h"
#include "runtime/block_copy.h"

// A null image is one that did not arrive: the source counts as missing,
// so that an earlier frame's bytes are not shown as this frame and the next
// on_process asks again. The buffer is taken after the host call: one
// released from inside it is skipped the same way, and one made again is
// filled like the first.
void fetch_source_image(FilterTable *filter, int32_t frame,
                        const FrameRequest &request) {
  const void *image = filter->services->legacy_frame_image(request.edit, frame);
  if (image == nullptr || view_state.source_buffer == nullptr ||
      request.source_bytes > view_state.source_capacity) {
    mark_source_missing();
    return;
  }
  block_copy(view_state.source_buffer, image,
             static_cast<size_t>(request.source_bytes));
  mark_source_fetched(frame, request);
}

const unsigned char *displayed_image(FilterTable * /*filter*/,
                                     const FrameRequest &request) {
  return request.pixels;
}
