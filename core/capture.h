// Frame capture: one on_process body for every module, and the two pieces
// each module links in its own variant of.
#pragma once

#include "view_state.h"

// Brings the source image of frame into source_buffer and marks it fetched
// (mark_source_fetched), or leaves everything as it is when the image would
// not fit or the buffer is gone. From the host's own writer in the newest
// host's module, from an image pointer to copy in the legacy ones.
void fetch_source_image(FilterTable *filter, EditHandle edit, int32_t frame,
                        const FrameProcInfo &info);

// The image the right half shows, width x height x 3 bytes, or null: the
// host's displayed image, or the legacy hosts' image being processed.
const unsigned char *displayed_image(FilterTable *filter, EditHandle edit,
                                     const FrameProcInfo &info);

// source_buffer now holds frame's source image of this size.
void mark_source_fetched(int32_t frame, int32_t width, int32_t height);
