// ensure_buffers for hosts that report their frame memory size.
#include "core/buffers.h"
#include "core/image_header.h"

// Room for a frame-memory sized image as the renderer reads it: rows padded
// to 4 bytes. 0 when the host reports no usable size, so nothing is
// allocated.
static uint32_t frame_memory_capacity(const HostSysInfo &info) {
  if (info.frame_mem_width <= 0 || info.frame_mem_height <= 0) {
    return 0;
  }
  int64_t bytes = dib_bytes(info.frame_mem_width, info.frame_mem_height);
  return bytes < 0 ? 0 : static_cast<uint32_t>(bytes);
}

void ensure_buffers(FilterTable *filter) {
  // Cleared first: a host that leaves the record unfilled then yields no
  // buffers rather than sizes read from stack garbage.
  HostSysInfo info = {};
  filter->services->query_sys_info(nullptr, &info);
  uint32_t capacity = frame_memory_capacity(info);
  if (capacity == 0) {
    return;
  }
  allocate_missing_buffers(capacity);
}
