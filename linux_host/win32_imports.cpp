// Recording stand-ins for the system functions the modules import.
#include "win32_imports.h"

#include <sys/mman.h>

#include <map>
#include <string.h>

#include "address.h"
#include "call_log.h"
#include "sim/module_imports.h"

#define WINAPI __attribute__((stdcall))

// GetClientRect and IsWindowVisible answer from this, so its fields must be set before the module
// makes those calls.
Win32World world;

// Blocks handed out by VirtualAlloc, by address: their sizes.
static std::map<uint32_t, uint32_t> allocations;

static const uint32_t MEM_COMMIT = 0x1000;
static const uint32_t MEM_RELEASE = 0x8000;
static const uint32_t PAGE_READWRITE = 0x04;
static const uint32_t BITMAPINFO_BYTES = 44;

static int WINAPI get_client_rect(uint32_t window, int32_t *rect) {
  log_call("GetClientRect", {window});
  // Left and top are 0, so right and bottom are the client size.
  rect[0] = 0;
  rect[1] = 0;
  rect[2] = world.client_width;
  rect[3] = world.client_height;
  return 1;
}

static uint32_t WINAPI get_dc(uint32_t window) {
  log_call("GetDC", {window});
  return FAKE_DC;
}

static int WINAPI release_dc(uint32_t window, uint32_t dc) {
  log_call("ReleaseDC", {window, dc});
  return 1;
}

static int WINAPI fill_rect(uint32_t dc, const int32_t *rect, uint32_t brush) {
  log_call("FillRect",
           {dc, static_cast<uint32_t>(rect[0]), static_cast<uint32_t>(rect[1]),
            static_cast<uint32_t>(rect[2]), static_cast<uint32_t>(rect[3]),
            brush});
  return 1;
}

static int WINAPI is_window_visible(uint32_t window) {
  log_call("IsWindowVisible", {window});
  // Only the first window_count entries are searched; any other window reads as hidden.
  for (uint32_t i = 0; i < world.window_count; i++) {
    if (world.visible_windows[i] == window) {
      return 1;
    }
  }
  return 0;
}

static int32_t WINAPI send_message_a(uint32_t window, uint32_t message,
                                     uint32_t wparam, uint32_t lparam) {
  log_call("SendMessageA", {window, message, wparam, lparam});
  return 0;
}

static int WINAPI set_stretch_blt_mode(uint32_t dc, int mode) {
  log_call("SetStretchBltMode", {dc, static_cast<uint32_t>(mode)});
  return 1;
}

// The pixels are copied as the image's width x height x 3 bytes, as many as
// the host's image has, and only from a block the module holds.
static void keep_pixels(Call *call, const unsigned char *bits,
                        const unsigned char *header) {
  call->header.assign(header, header + BITMAPINFO_BYTES);
  int32_t width = 0;
  int32_t height = 0;
  memcpy(&width, header + 4, 4);
  memcpy(&height, header + 8, 4);
  // A zero or negative width or height keeps the header alone, with no pixels.
  if (width <= 0 || height <= 0) {
    return;
  }
  // The product is taken in 64 bits so it cannot wrap: 640x480 gives 3 * 640 * 480 = 921600 bytes.
  uint64_t bytes =
      3ull * static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  // A bits pointer outside every held block gets a size of 0, so no pixels are kept.
  if (bytes <= allocation_size(address_of(bits))) {
    call->pixels.assign(bits, bits + bytes);
  }
}

static int WINAPI stretch_dibits(uint32_t dc, int x, int y, int width,
                                 int height, int source_x, int source_y,
                                 int source_width, int source_height,
                                 const unsigned char *bits,
                                 const unsigned char *header, uint32_t usage,
                                 uint32_t rop) {
  log_call("StretchDIBits",
           {dc, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
            static_cast<uint32_t>(width), static_cast<uint32_t>(height),
            static_cast<uint32_t>(source_x), static_cast<uint32_t>(source_y),
            static_cast<uint32_t>(source_width),
            static_cast<uint32_t>(source_height), address_of(bits),
            address_of(header), usage, rop});
  // log_call has already run, so last_call() is this call's own record.
  keep_pixels(&last_call(), bits, header);
  return height;
}

static void *WINAPI virtual_alloc(void *address, uint32_t size, uint32_t type,
                                  uint32_t protect) {
  log_call("VirtualAlloc", {address_of(address), size, type, protect});
  // Only a new committed read-write block at no chosen address is served; any other request is
  // still logged but returns null.
  if (address != nullptr || size == 0 || type != MEM_COMMIT ||
      protect != PAGE_READWRITE) {
    return nullptr;
  }
  void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    return nullptr;
  }
  // The size is kept by start address for VirtualFree and allocation_size.
  allocations[address_of(block)] = size;
  return block;
}

static int WINAPI virtual_free(void *address, uint32_t size, uint32_t type) {
  log_call("VirtualFree", {address_of(address), size, type});
  auto found = allocations.find(address_of(address));
  // Only a block's start address, released whole with size 0 and MEM_RELEASE, is freed; an inner
  // or unknown address returns 0 and changes nothing.
  if (found == allocations.end() || size != 0 || type != MEM_RELEASE) {
    return 0;
  }
  munmap(address, found->second);
  allocations.erase(found);
  return 1;
}

// Only equality matters to the modules; the order is plain byte order here.
static int WINAPI lstrcmp_a(const char *first, const char *second) {
  log_call("lstrcmpA", {address_of(first), address_of(second)});
  int order = strcmp(first, second);
  // Any ordering from strcmp comes back as exactly -1, 0 or 1.
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

uint32_t allocation_size(uint32_t address) {
  // upper_bound finds the first block that starts after address, so the block before it is the
  // only one that can contain address.
  auto found = allocations.upper_bound(address);
  if (found == allocations.begin()) {
    return 0;
  }
  --found;
  uint32_t offset = address - found->first;
  // For a block at 0x1000 of 0x2000 bytes, address 0x1800 gives an offset of 0x800 and an answer
  // of 0x1800; address 0x3000 gives an offset of 0x2000, which is not below the size, so the
  // answer is 0.
  return offset < found->second ? found->second - offset : 0;
}

// In the order of MODULE_IMPORTS.
static void *const RECORDING_FUNCTIONS[] = {
    reinterpret_cast<void *>(get_client_rect),
    reinterpret_cast<void *>(get_dc),
    reinterpret_cast<void *>(release_dc),
    reinterpret_cast<void *>(fill_rect),
    reinterpret_cast<void *>(is_window_visible),
    reinterpret_cast<void *>(send_message_a),
    reinterpret_cast<void *>(set_stretch_blt_mode),
    reinterpret_cast<void *>(stretch_dibits),
    reinterpret_cast<void *>(virtual_alloc),
    reinterpret_cast<void *>(virtual_free),
    reinterpret_cast<void *>(lstrcmp_a),
};

void *resolve_import(const char *dll, const char *function) {
  return module_import_answer(RECORDING_FUNCTIONS, dll, function);
}
