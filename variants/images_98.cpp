// Where the newest host's module takes its two images from: the host writes
// the source image into source_buffer and hands out the displayed image.
#include "core/buffers.h"
#include "core/capture.h"

// The host writes into the buffer it is handed, possibly after calling back
// and having the pair released: the block stays committed until the write
// is done. The fetch counts only if the buffers are still the ones the host
// was asked with; a re-entry that released the pair, or made a new one that
// holds nothing yet, leaves the source missing.
void fetch_source_image(FilterTable *filter, int32_t frame,
                        const FrameRequest &request) {
  unsigned char *destination = view_state.source_buffer;
  uint32_t generation = view_state.buffer_generation;
  if (destination == nullptr) {
    mark_source_missing();
    return;
  }
  HostHeldBlock held;
  hand_to_host(&held, destination);
  filter->services->source_image(request.edit, frame, destination, 0);
  take_back_from_host(&held);
  if (view_state.buffer_generation != generation) {
    mark_source_missing();
    return;
  }
  mark_source_fetched(frame, request);
}

const unsigned char *displayed_image(FilterTable *filter,
                                     const FrameRequest &request) {
  return static_cast<const unsigned char *>(
      filter->services->display_image(request.edit, 0));
}
