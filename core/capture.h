// Frame capture: one on_process body for every module, and the two pieces
// each module links in its own variant of.
#pragma once

#include "view_state.h"

// What on_process takes from the frame record. The host may change the
// record from inside any service it calls back from, so every size, pointer
// and byte count is read once, on entry, before the first service call, and
// only these copies are used afterwards: the copies are bounded and the
// headers filled by the sizes that were checked.
struct FrameRequest {
  EditHandle edit;
  int32_t width;
  int32_t height;
  int32_t source_width;
  int32_t source_height;
  const unsigned char *pixels;
  // Packed bytes of each image, -1 for a size that is negative or too large.
  int64_t display_bytes;
  int64_t source_bytes;
};

// Brings the source image of frame into source_buffer and marks it fetched
// (mark_source_fetched), or missing when it did not arrive there. Called
// only for an image that fits source_capacity. From the host's own writer
// in the newest host's module, from an image pointer to copy in the legacy
// ones.
void fetch_source_image(FilterTable *filter, int32_t frame,
                        const FrameRequest &request);

// The image the right half shows, request.display_bytes long, or null: the
// host's displayed image, or the legacy hosts' image being processed.
const unsigned char *displayed_image(FilterTable *filter,
                                     const FrameRequest &request);

// source_buffer now holds frame's source image of the requested size.
void mark_source_fetched(int32_t frame, const FrameRequest &request);

// No source image is described and no frame counts as fetched: the left
// half shows background and the next on_process asks again.
void mark_source_missing();
