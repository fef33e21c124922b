// The pair of image buffers: source_buffer and display_buffer.
#pragma once

#include "view_state.h"

// Makes sure both buffers exist. Each module links one variant: sized from
// the host's frame memory, or of a fixed capacity for the legacy hosts.
void ensure_buffers(FilterTable *filter);

// Frees whichever buffers exist; each pointer is null afterwards.
void release_buffers();

// Commits each absent buffer with capacity bytes. A failed allocation
// leaves that buffer absent; a present buffer is never touched.
void allocate_missing_buffers(uint32_t capacity);
