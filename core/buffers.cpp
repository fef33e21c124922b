// Allocation and release of the image buffer pair, and the exit callback.
#include "buffers.h"

static void allocate_buffer(unsigned char **buffer, uint32_t *capacity_of,
                            uint32_t capacity) {
  if (*buffer != nullptr) {
    return;
  }
  void *block = VirtualAlloc(nullptr, capacity, MEM_COMMIT, PAGE_READWRITE);
  *buffer = static_cast<unsigned char *>(block);
  *capacity_of = block == nullptr ? 0 : capacity;
  if (block != nullptr) {
    view_state.buffer_generation++;
  }
}

void allocate_missing_buffers(uint32_t capacity) {
  allocate_buffer(&view_state.source_buffer, &view_state.source_capacity,
                  capacity);
  allocate_buffer(&view_state.display_buffer, &view_state.display_capacity,
                  capacity);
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

static void free_buffer(unsigned char **buffer, uint32_t *capacity_of) {
  if (*buffer == nullptr) {
    return;
  }
  if (held_by_host(*buffer)) {
    release_held(*buffer);
  } else {
    VirtualFree(*buffer, 0, MEM_RELEASE);
  }
  *buffer = nullptr;
  *capacity_of = 0;
  view_state.buffer_generation++;
}

void release_buffers() {
  free_buffer(&view_state.source_buffer, &view_state.source_capacity);
  free_buffer(&view_state.display_buffer, &view_state.display_capacity);
}

int HOST_CALL on_exit(FilterTable * /*filter*/) {
  release_buffers();
  return 1;
}
