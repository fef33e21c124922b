// The simulated Win32 platform: deterministic, observable, and strict about
// every access a real system would fault on.
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <utility>

#include "sim.h"
#include "sim_pool.h"

// pixels holds width*height row-major colours only when a framebuffer is kept, and is empty
// otherwise, in which case drawing into the window is dropped. When proc is set, it answers
// SendMessageA.
struct SimWindow {
  int id;
  int32_t width;
  int32_t height;
  bool visible;
  bool fail_client_rect;
  std::vector<uint32_t> pixels;
  SimWindowProc proc;
};

// stretch_mode starts at 0, which is not COLORONCOLOR, so StretchDIBits refuses a DC that has not
// gone through SetStretchBltMode.
struct SimDc {
  int id;
  SimWindow *window;
  int stretch_mode;
};

// Host images share this map so that the range checks cover them, but they are never freed,
// counted or found by id as blocks.
struct Block {
  int id;
  uint64_t size;
  bool host_image;
};

// The whole of the simulation's state; sim_reset replaces it in one assignment. The next_*
// counters start each kind of handle at its own base, so sim_id gives the same numbers from run to
// run.
struct Platform {
  std::vector<SimWindow *> windows;
  std::vector<SimDc *> dcs;
  std::map<const unsigned char *, Block> blocks;
  std::vector<SimCall> calls;
  int next_dc_id = 101;
  int next_block_id = 1001;
  int next_host_image_id = 5001;
  int alloc_countdown = 0;
  bool fail_all_allocs = false;
  uint64_t alloc_limit = 1ull << 30;
  bool drawing = true;
  void (*call_observer)(const SimCall &) = nullptr;
};

static Platform platform;
// It is never in platform.windows, so every entry point treats it as gone: GetClientRect fails,
// GetDC returns null and sim_id reports -1.
static SimWindow destroyed_window = {-1, 0, 0, false, false, {}, nullptr};

static void default_failure(const char *reason) {
  fprintf(stderr, "simulated platform: %s\n", reason);
  abort();
}

static void (*failure_handler)(const char *) = default_failure;

void sim_set_failure_handler(void (*handler)(const char *reason)) {
  failure_handler = handler != nullptr ? handler : default_failure;
}

// If the handler returns, the caller carries on, which is why each failure below is followed by a
// fallback return or by normal processing.
void sim_fail(const char *reason) { failure_handler(reason); }

static void fail(const char *reason) { sim_fail(reason); }

// --- lifecycle ------------------------------------------------------------

void sim_reset() {
  for (SimDc *dc : platform.dcs) {
    delete dc;
  }
  for (SimWindow *window : platform.windows) {
    delete window;
  }
  // Blocks the modules still hold are given back so that the pool forgets them. Host images belong
  // to the host and are left alone.
  for (auto &entry : platform.blocks) {
    if (!entry.second.host_image) {
      sim_pool_give_back(const_cast<unsigned char *>(entry.first));
    }
  }
  platform = Platform();
  // Rewinding after the give-backs drops their quarantine entries along with the rest.
  sim_pool_rewind();
  sim_reset_processor();
}

// --- windows --------------------------------------------------------------

static bool is_window(HWND window) {
  for (SimWindow *known : platform.windows) {
    if (known == window) {
      return true;
    }
  }
  return false;
}

HWND sim_create_window(int32_t client_width, int32_t client_height,
                       bool visible) {
  SimWindow *window = new SimWindow();
  // Ids count from 1 in creation order and are taken before the push, so the first window gets 1.
  window->id = static_cast<int>(platform.windows.size()) + 1;
  window->visible = visible;
  platform.windows.push_back(window);
  sim_set_client_size(window, client_width, client_height);
  return window;
}

// Framebuffers are kept for modest sizes only, and only while drawing is
// on; other clients are measured but not painted.
static const int64_t MAX_FRAMEBUFFER_PIXELS = 4096LL * 4096;

void sim_set_client_size(HWND window, int32_t client_width,
                         int32_t client_height) {
  window->width = client_width;
  window->height = client_height;
  // The area is computed in 64 bits. For example, 5000 x 4000 gives 20,000,000 pixels, which is
  // over the 16,777,216 limit, so that window is measured but gets no framebuffer. A resize
  // discards what was painted.
  int64_t area = static_cast<int64_t>(client_width) * client_height;
  bool keep = platform.drawing && client_width > 0 && client_height > 0 &&
              area <= MAX_FRAMEBUFFER_PIXELS;
  window->pixels.assign(keep ? static_cast<size_t>(area) : 0, SIM_UNPAINTED);
}

void sim_set_visible(HWND window, bool visible) { window->visible = visible; }

void sim_set_window_proc(HWND window, SimWindowProc proc) {
  window->proc = std::move(proc);
}

void sim_fail_client_rect(HWND window, bool fail_it) {
  window->fail_client_rect = fail_it;
}

HWND sim_destroyed_window() { return &destroyed_window; }

static bool has_framebuffer(const SimWindow *window) {
  return !window->pixels.empty();
}

uint32_t sim_pixel(HWND window, int32_t x, int32_t y) {
  // Reading outside the client area, or from a window without a framebuffer, is a test error
  // rather than a blank pixel.
  if (!has_framebuffer(window) || x < 0 || y < 0 || x >= window->width ||
      y >= window->height) {
    fail("sim_pixel outside the framebuffer");
    return 0;
  }
  return window->pixels[static_cast<size_t>(y) * window->width + x];
}

static const uint32_t ACTIVE_BORDER_COLOUR = 0x3366CC;

uint32_t sim_background_colour() { return ACTIVE_BORDER_COLOUR; }

bool sim_save_ppm(HWND window, const std::string &path) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  // The rows are written top first, and each colour is split into bytes taken from bits 16, 8 and
  // 0.
  fprintf(file, "P6\n%d %d\n255\n", window->width, window->height);
  for (uint32_t pixel : window->pixels) {
    unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                            static_cast<unsigned char>(pixel >> 8),
                            static_cast<unsigned char>(pixel)};
    fwrite(rgb, 1, 3, file);
  }
  return fclose(file) == 0;
}

// --- call log -------------------------------------------------------------

void sim_log(const std::string &name, std::vector<int64_t> args) {
  // Every entry point logs first, so the observer sees each call before the simulated function
  // acts on it.
  platform.calls.push_back(SimCall{name, std::move(args)});
  if (platform.call_observer != nullptr) {
    platform.call_observer(platform.calls.back());
  }
}

void sim_set_call_observer(void (*observer)(const SimCall &call)) {
  platform.call_observer = observer;
}

const std::vector<SimCall> &sim_calls() { return platform.calls; }

void sim_clear_calls() { platform.calls.clear(); }

std::vector<std::string> sim_call_lines() {
  std::vector<std::string> lines;
  for (const SimCall &call : platform.calls) {
    std::string line = call.name + "(";
    for (size_t i = 0; i < call.args.size(); i++) {
      line += (i == 0 ? "" : ", ") + std::to_string(call.args[i]);
    }
    // For example, "ReleaseDC(1, 101)".
    lines.push_back(line + ")");
  }
  return lines;
}

std::vector<std::string> sim_call_names() {
  std::vector<std::string> names;
  for (const SimCall &call : platform.calls) {
    names.push_back(call.name);
  }
  return names;
}

int sim_count_calls(const std::string &name) {
  int count = 0;
  for (const SimCall &call : platform.calls) {
    count += call.name == name ? 1 : 0;
  }
  return count;
}

// Handles become small numbers: 0 for null, the id of a known window, DC or block (a block only by
// its start address), and -1 for anything else, such as a freed block or the destroyed window.
int64_t sim_id(const void *handle) {
  if (handle == nullptr) {
    return 0;
  }
  for (SimWindow *window : platform.windows) {
    if (window == handle) {
      return window->id;
    }
  }
  for (SimDc *dc : platform.dcs) {
    if (dc == handle) {
      return dc->id;
    }
  }
  auto found = platform.blocks.find(static_cast<const unsigned char *>(handle));
  if (found != platform.blocks.end()) {
    return found->second.id;
  }
  return -1;
}

// --- memory ---------------------------------------------------------------

void sim_fail_alloc_at(int n) { platform.alloc_countdown = n; }

void sim_fail_all_allocs(bool fail_them) {
  platform.fail_all_allocs = fail_them;
}

void sim_set_alloc_limit(uint64_t bytes) { platform.alloc_limit = bytes; }

// Host images are left out, so only blocks that VirtualAlloc handed out and VirtualFree has not
// taken back are counted.
int sim_live_blocks() {
  int count = 0;
  for (auto &entry : platform.blocks) {
    count += entry.second.host_image ? 0 : 1;
  }
  return count;
}

uint64_t sim_live_bytes() {
  uint64_t bytes = 0;
  for (auto &entry : platform.blocks) {
    bytes += entry.second.host_image ? 0 : entry.second.size;
  }
  return bytes;
}

uint64_t sim_block_size(const void *address) {
  auto found =
      platform.blocks.find(static_cast<const unsigned char *>(address));
  if (found == platform.blocks.end() || found->second.host_image) {
    return 0;
  }
  return found->second.size;
}

const unsigned char *sim_block_with_id(int64_t id, uint64_t *size) {
  for (auto &entry : platform.blocks) {
    if (!entry.second.host_image && entry.second.id == id) {
      *size = entry.second.size;
      return entry.first;
    }
  }
  *size = 0;
  return nullptr;
}

bool sim_range_is_owned(const void *address, uint64_t bytes) {
  const unsigned char *start = static_cast<const unsigned char *>(address);
  // upper_bound finds the first block starting after start, so the one before it is the only block
  // that can contain start. For example, a 100-byte block at A owns 60 bytes from A+40 but not 61.
  // Comparing against size - offset keeps the sum from overflowing.
  auto after = platform.blocks.upper_bound(start);
  if (after == platform.blocks.begin()) {
    return false;
  }
  --after;
  uint64_t offset = static_cast<uint64_t>(start - after->first);
  return offset <= after->second.size && bytes <= after->second.size - offset;
}

void sim_register_host_image(const void *address, uint64_t bytes) {
  platform.blocks[static_cast<const unsigned char *>(address)] =
      Block{platform.next_host_image_id++, bytes, true};
}

void sim_unregister_host_image(const void *address) {
  platform.blocks.erase(static_cast<const unsigned char *>(address));
}

static bool alloc_should_fail(SIZE_T size) {
  // Every call spends the countdown, even one refused for its size. sim_fail_alloc_at(3) makes the
  // third allocation fail, after which the countdown stays at 0.
  if (platform.alloc_countdown > 0) {
    platform.alloc_countdown--;
    if (platform.alloc_countdown == 0) {
      return true;
    }
  }
  return platform.fail_all_allocs || size == 0 || size > platform.alloc_limit;
}

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  // Logged before any check, so refused and failed allocations still appear in the log.
  sim_log("VirtualAlloc",
          {sim_id(address), static_cast<int64_t>(size), type, protect});
  if (address != nullptr || type != MEM_COMMIT || protect != PAGE_READWRITE) {
    fail("VirtualAlloc called other than as (NULL, size, MEM_COMMIT, "
         "PAGE_READWRITE)");
  }
  if (alloc_should_fail(size)) {
    return nullptr;
  }
  // The pool is asked for zeroed bytes, matching freshly committed memory.
  unsigned char *block = sim_pool_take(size, true);
  platform.blocks[block] = Block{platform.next_block_id++, size, false};
  return block;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
  sim_log("VirtualFree", {sim_id(address), static_cast<int64_t>(size), type});
  // Host images are refused here, since no module allocated them.
  auto found = platform.blocks.find(static_cast<unsigned char *>(address));
  if (found == platform.blocks.end() || found->second.host_image) {
    fail("VirtualFree of a block that is not allocated (freed twice?)");
    return FALSE;
  }
  if (size != 0 || type != MEM_RELEASE) {
    fail("VirtualFree called other than as (block, 0, MEM_RELEASE)");
  }
  // The pool poisons the piece it is given back, so a later access through a stale pointer is
  // caught.
  sim_pool_give_back(const_cast<unsigned char *>(found->first));
  platform.blocks.erase(found);
  return TRUE;
}

// --- device contexts and drawing ------------------------------------------

int sim_open_dcs() { return static_cast<int>(platform.dcs.size()); }

void sim_set_drawing(bool enabled) { platform.drawing = enabled; }

static SimDc *live_dc(HDC dc) {
  for (SimDc *known : platform.dcs) {
    if (known == dc) {
      return known;
    }
  }
  return nullptr;
}

BOOL GetClientRect(HWND window, RECT *rect) {
  sim_log("GetClientRect", {sim_id(window)});
  // An unknown window, or one set to fail, leaves *rect untouched.
  if (!is_window(window) || window->fail_client_rect) {
    return FALSE;
  }
  *rect = RECT{0, 0, window->width, window->height};
  return TRUE;
}

HDC GetDC(HWND window) {
  sim_log("GetDC", {sim_id(window)});
  // null is not a known window, so once the failure is reported the call returns null.
  if (window == nullptr) {
    fail("GetDC(NULL) would paint on the whole screen");
  }
  if (!is_window(window)) {
    return nullptr;
  }
  SimDc *dc = new SimDc{platform.next_dc_id++, window, 0};
  platform.dcs.push_back(dc);
  return dc;
}

int ReleaseDC(HWND window, HDC dc) {
  sim_log("ReleaseDC", {sim_id(window), sim_id(dc)});
  SimDc *known = live_dc(dc);
  // A release through the wrong window returns 0 and leaves the DC open and counted.
  if (known == nullptr || known->window != window) {
    return 0;
  }
  for (size_t i = 0; i < platform.dcs.size(); i++) {
    if (platform.dcs[i] == known) {
      platform.dcs.erase(platform.dcs.begin() + static_cast<long>(i));
      break;
    }
  }
  delete known;
  return 1;
}

static void put_pixel(SimWindow *window, int64_t x, int64_t y,
                      uint32_t colour) {
  if (!has_framebuffer(window) || x < 0 || y < 0 || x >= window->width ||
      y >= window->height) {
    return;
  }
  window->pixels[static_cast<size_t>(y * window->width + x)] = colour;
}

int FillRect(HDC dc, const RECT *rect, HBRUSH brush) {
  sim_log("FillRect", {sim_id(dc), rect->left, rect->top, rect->right,
                       rect->bottom, reinterpret_cast<intptr_t>(brush)});
  SimDc *known = live_dc(dc);
  if (known == nullptr) {
    return 0;
  }
  // COLOR_ACTIVEBORDER + 1 is the Win32 form of a system-colour brush. Because any other brush is
  // refused, every filled pixel takes ACTIVE_BORDER_COLOUR.
  if (reinterpret_cast<intptr_t>(brush) != COLOR_ACTIVEBORDER + 1) {
    fail("FillRect with a brush other than the active-border colour");
  }
  SimWindow *window = known->window;
  if (!platform.drawing || !has_framebuffer(window)) {
    return 1;
  }
  int64_t left = rect->left < 0 ? 0 : rect->left;
  int64_t top = rect->top < 0 ? 0 : rect->top;
  int64_t right = rect->right > window->width ? window->width : rect->right;
  int64_t bottom =
      rect->bottom > window->height ? window->height : rect->bottom;
  for (int64_t y = top; y < bottom; y++) {
    for (int64_t x = left; x < right; x++) {
      put_pixel(window, x, y, ACTIVE_BORDER_COLOUR);
    }
  }
  return 1;
}

int SetStretchBltMode(HDC dc, int mode) {
  sim_log("SetStretchBltMode", {sim_id(dc), mode});
  SimDc *known = live_dc(dc);
  if (known == nullptr) {
    return 0;
  }
  int previous = known->stretch_mode;
  known->stretch_mode = mode;
  // A DC whose mode was never set reports 1 rather than 0, because 0 is this function's failure
  // result.
  return previous == 0 ? 1 : previous;
}

// Rows of 24-bit pixels are padded to a multiple of 4 bytes: width 5 gives 15 bytes, which becomes
// 16.
static int64_t dib_row_bytes(int64_t width) { return (3 * width + 3) & ~3LL; }

// Nearest neighbour: destination pixel i of n takes source pixel
// floor((2i + 1) * m / 2n) of m.
static int64_t nearest(int64_t i, int64_t n, int64_t m) {
  // For example, 4 destination pixels drawn from 2 source pixels pick 0, 0, 1, 1.
  return ((2 * i + 1) * m) / (2 * n);
}

static void stretch_pixels(SimWindow *window, int x_dest, int y_dest,
                           int dest_width, int dest_height, int src_width,
                           int src_height, const unsigned char *bits,
                           int64_t image_height) {
  int64_t row_bytes = dib_row_bytes(src_width);
  for (int64_t dy = 0; dy < dest_height; dy++) {
    int64_t sy = nearest(dy, dest_height, src_height);
    // The image is stored bottom-up, so source row sy, counted from the top, lies at stored row
    // image_height - 1 - sy.
    const unsigned char *row = bits + (image_height - 1 - sy) * row_bytes;
    for (int64_t dx = 0; dx < dest_width; dx++) {
      const unsigned char *pixel = row + 3 * nearest(dx, dest_width, src_width);
      // Pixels are stored blue, green, red, and are repacked into the 0xRRGGBB form the
      // framebuffer holds.
      uint32_t colour = (static_cast<uint32_t>(pixel[2]) << 16) |
                        (static_cast<uint32_t>(pixel[1]) << 8) | pixel[0];
      put_pixel(window, x_dest + dx, y_dest + dy, colour);
    }
  }
}

int StretchDIBits(HDC dc, int x_dest, int y_dest, int dest_width,
                  int dest_height, int x_src, int y_src, int src_width,
                  int src_height, const void *bits, const BITMAPINFO *info,
                  UINT usage, DWORD rop) {
  sim_log("StretchDIBits",
          {sim_id(dc), x_dest, y_dest, dest_width, dest_height, x_src, y_src,
           src_width, src_height, sim_id(bits), info->bmiHeader.biWidth,
           info->bmiHeader.biHeight, usage, rop});
  SimDc *known = live_dc(dc);
  const BITMAPINFOHEADER &header = info->bmiHeader;
  // A header no capture has filled yet is all zero: the system rejects it
  // and draws nothing, which is what the renderer expects before the first
  // source fetch.
  BITMAPINFOHEADER never_filled = {};
  if (memcmp(&header, &never_filled, sizeof(header)) == 0 && src_width == 0 &&
      src_height == 0 && x_src == 0 && y_src == 0) {
    return 0;
  }
  // These checks run before the DC is looked at, so a bad header fails even on an unknown DC. The
  // bounds check below relies on whole-image calls with this layout.
  if (header.biSize != 40 || header.biBitCount != 24 || header.biPlanes != 1 ||
      header.biCompression != BI_RGB) {
    fail("StretchDIBits with a header that is not a 24-bit bottom-up DIB");
  }
  if (x_src != 0 || y_src != 0 || src_width != header.biWidth ||
      src_height != header.biHeight) {
    fail("StretchDIBits of part of an image");
  }
  if (header.biWidth < 0 || header.biHeight < 0) {
    fail("StretchDIBits of an image with a negative size");
    return 0;
  }
  int64_t bytes = dib_row_bytes(header.biWidth) * header.biHeight;
  // The read must lie inside one block or host image, and this is checked even when nothing will
  // be drawn. For example, a 5 x 2 image needs 32 bytes.
  if (bytes > 0 && !sim_range_is_owned(bits, static_cast<uint64_t>(bytes))) {
    fail("StretchDIBits would read outside an allocated block");
    return 0;
  }
  if (known == nullptr || dest_width <= 0 || dest_height <= 0 || bytes == 0) {
    return 0;
  }
  if (known->stretch_mode != COLORONCOLOR) {
    fail("StretchDIBits without COLORONCOLOR");
  }
  if (platform.drawing) {
    stretch_pixels(known->window, x_dest, y_dest, dest_width, dest_height,
                   src_width, src_height,
                   static_cast<const unsigned char *>(bits), header.biHeight);
  }
  // The destination height is returned as the number of lines drawn, whether or not drawing is on.
  return dest_height;
}

// --- partners -------------------------------------------------------------

BOOL IsWindowVisible(HWND window) {
  sim_log("IsWindowVisible", {sim_id(window)});
  // Unknown windows, including a destroyed one, are reported as hidden.
  return is_window(window) && window->visible ? TRUE : FALSE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  sim_log("SendMessageA",
          {sim_id(window), message, static_cast<int64_t>(wparam), lparam});
  // Only a known window with a proc installed answers; every other message gets 0.
  if (!is_window(window) || !window->proc) {
    return 0;
  }
  return window->proc(window, message, wparam, lparam);
}

int lstrcmpA(const char *first, const char *second) {
  sim_log("lstrcmpA", {});
  return strcmp(first, second);
}
