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

static void free_buffer(unsigned char **buffer, uint32_t *capacity_of) {
  if (*buffer == nullptr) {
    return;
  }
  VirtualFree(*buffer, 0, MEM_RELEASE);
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
