// Allocation and release of the image buffer pair, and the exit callback.
#include "buffers.h"

#include "capture.h"
#include "image_header.h"

// A block just freed or just made holds no image of ours, so the header
// that described its buffer is emptied and its half shows background. For
// the display buffer view_area goes too: a press over a picture left on
// screen would otherwise be mapped into an image the pair no longer holds.
static void describe_no_display_image() {
  fill_image_header(&view_state.display_header, 0, 0);
  view_state.view_area = ViewRect();
}

// True when a block was made.
static bool allocate_buffer(unsigned char **buffer, uint32_t *capacity_of,
                            uint32_t capacity) {
  if (*buffer != nullptr) {
    return false;
  }
  void *block = VirtualAlloc(nullptr, capacity, MEM_COMMIT, PAGE_READWRITE);
  *buffer = static_cast<unsigned char *>(block);
  *capacity_of = block == nullptr ? 0 : capacity;
  if (block == nullptr) {
    return false;
  }
  view_state.buffer_generation++;
  return true;
}

void allocate_missing_buffers(uint32_t capacity) {
  if (allocate_buffer(&view_state.source_buffer, &view_state.source_capacity,
                      capacity)) {
    // The frame cached for the block before is not in this one: the next
    // on_process asks for the source again.
    mark_source_missing();
  }
  if (allocate_buffer(&view_state.display_buffer, &view_state.display_capacity,
                      capacity)) {
    describe_no_display_image();
  }
}

// The blocks the host holds now, innermost service call first.
static HostHeldBlock *held_blocks = nullptr;

void hand_to_host(HostHeldBlock *held, unsigned char *block) {
  held->block = block;
  held->released = false;
  held->outer = held_blocks;
  held_blocks = held;
}

static bool held_by_host(const unsigned char *block) {
  for (HostHeldBlock *held = held_blocks; held != nullptr; held = held->outer) {
    if (held->block == block) {
      return true;
    }
  }
  return false;
}

// Every call that holds block learns that it is no longer the pair's; the
// outermost of them frees it.
static void release_held(const unsigned char *block) {
  for (HostHeldBlock *held = held_blocks; held != nullptr; held = held->outer) {
    if (held->block == block) {
      held->released = true;
    }
  }
}

void take_back_from_host(HostHeldBlock *held) {
  held_blocks = held->outer;
  if (held->released && !held_by_host(held->block)) {
    VirtualFree(held->block, 0, MEM_RELEASE);
  }
}

// True when a block was given up.
static bool free_buffer(unsigned char **buffer, uint32_t *capacity_of) {
  if (*buffer == nullptr) {
    return false;
  }
  if (held_by_host(*buffer)) {
    release_held(*buffer);
  } else {
    VirtualFree(*buffer, 0, MEM_RELEASE);
  }
  *buffer = nullptr;
  *capacity_of = 0;
  view_state.buffer_generation++;
  return true;
}

void release_buffers() {
  if (free_buffer(&view_state.source_buffer, &view_state.source_capacity)) {
    fill_image_header(&view_state.source_header, 0, 0);
  }
  if (free_buffer(&view_state.display_buffer, &view_state.display_capacity)) {
    describe_no_display_image();
  }
}

int HOST_CALL on_exit(FilterTable * /*filter*/) {
  release_buffers();
  return 1;
}
