// The pair of image buffers: source_buffer and display_buffer.
#pragma once

#include "view_state.h"

// Makes sure both buffers exist. Each module links one variant: sized from
// the host's frame memory, or of a fixed capacity for the legacy hosts.
void ensure_buffers(FilterTable *filter);

// Frees whichever buffers exist; each pointer is null and each freed
// buffer's header empty afterwards, and so is view_area once the display
// buffer is freed. A buffer
// the host holds (see hand_to_host) is only given up here: it stays
// committed until the host has returned it.
void release_buffers();

// A block handed to the host to write into. The host may call back before
// it writes and have the pair released; the block must stay committed until
// the service returns. One record per service call, kept on the caller's
// stack; calls nest as the host's call backs do.
struct HostHeldBlock {
  unsigned char *block;
  // Released from the pair while the host held it: freed on return.
  bool released;
  HostHeldBlock *outer;
};

// Around the service call that is handed block: hand_to_host before it,
// take_back_from_host once it has returned, which frees the block if it was
// released meanwhile and no outer call still holds it.
void hand_to_host(HostHeldBlock *held, unsigned char *block);
void take_back_from_host(HostHeldBlock *held);

// Commits each absent buffer with capacity bytes. A new buffer is described
// as empty, like a freed one, and a new source buffer leaves no frame
// cached. A failed allocation leaves that buffer absent; a present buffer
// is never touched.
void allocate_missing_buffers(uint32_t capacity);
