// Frame capture: one on_process body for every module, and the two pieces
// each module links in its own variant of.
#pragma once

#include "view_state.h"

// Brings the source image of frame, bytes long, into source_buffer and
// marks it fetched (mark_source_fetched). Called only for an image that
// fits source_capacity. A pair released by a re-entry during the host call
// leaves what the re-entry left. From the host's own writer in the newest
// host's module, from an image pointer to copy in the legacy ones.
void fetch_source_image(FilterTable *filter, EditHandle edit, int32_t frame,
                        const FrameProcInfo &info, int64_t bytes);

// The image the right half shows, width x height x 3 bytes, or null: the
// host's displayed image, or the legacy hosts' image being processed.
const unsigned char *displayed_image(FilterTable *filter, EditHandle edit,
                                     const FrameProcInfo &info);

// source_buffer now holds frame's source image of this size.
void mark_source_fetched(int32_t frame, int32_t width, int32_t height);
