// Frame capture: one on_process body for every module, and the two pieces
// each module links in its own variant of.
#pragma once

#include "view_state.h"

// Brings the source image of frame into source_buffer and marks it fetched
// (mark_source_fetched). An image larger than source_capacity (0 while the
// buffer is absent) is not asked for and marks the source missing
// (mark_source_missing). A pair released by a re-entry during the host
// call leaves what the re-entry left. From the host's own writer in
// the newest host's module, from an image pointer to copy in the legacy
// ones.
void fetch_source_image(FilterTable *filter, EditHandle edit, int32_t frame,
                        const FrameProcInfo &info);

// The image the right half shows, width x height x 3 bytes, or null: the
// host's displayed image, or the legacy hosts' image being processed.
const unsigned char *displayed_image(FilterTable *filter, EditHandle edit,
                                     const FrameProcInfo &info);

// source_buffer now holds frame's source image of this size.
void mark_source_fetched(int32_t frame, int32_t width, int32_t height);

// source_buffer holds no image of the current frame: the left half shows
// background, and no frame counts as cached.
void mark_source_missing();
