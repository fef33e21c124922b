// The whole frame on the real platform: on_process of the real module
// against the floor, the least a host must do for the same frame, timed in
// alternating blocks in one process.
//   conformance_host.exe --time-frames MODULE.auf
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emulation.h"
#include "layout/layout.h"
#include "pixels.h"
#include "runtime/block_copy.h"
#include "timing_host.h"

// About the tool window a user keeps beside the video.
static const int CLIENT_WIDTH = 960;
static const int CLIENT_HEIGHT = 540;

static const int FRAME_SIZES[][2] = {{640, 480}, {1920, 1080}, {3840, 2160}};

static const int REPETITIONS = 10;
static const int BLOCK_FRAMES = 8;
static const int COPY_BLOCK_CALLS = 4;

// The brush index the module fills its margins with: COLOR_ACTIVEBORDER + 1.
static const intptr_t BACKGROUND_BRUSH = COLOR_ACTIVEBORDER + 1;

// --- the copies a host has
// ----------------------------------------------------

static void crt_memcpy(void *to, const void *from, size_t count) {
  memcpy(to, from, count);
}

struct NamedCopy {
  const char *name;
  HostCopy copy;
};

// The C runtime's memcpy is the one a statically linked program of this
// toolchain imports from msvcrt.dll, so under Wine it is Wine's; the others
// are every way the modules themselves can copy.
static std::vector<NamedCopy> host_copies() {
  std::vector<NamedCopy> copies = {{"msvcrt memcpy", crt_memcpy}};
  for (CopyMethod method : COPY_METHODS) {
    copies.push_back({copy_method_name(method), forced_copy(method)});
  }
  return copies;
}

// --- buffers
// ------------------------------------------------------------------

// Committed the way the module commits its buffers, and written once, so
// that no page is first touched while a block is timed.
struct FloorBuffer {
  unsigned char *bytes = nullptr;
  explicit FloorBuffer(size_t size)
      : bytes(static_cast<unsigned char *>(
            VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE))) {
    if (bytes != nullptr) {
      memset(bytes, 0x5A, size);
    }
  }
  ~FloorBuffer() {
    if (bytes != nullptr) {
      VirtualFree(bytes, 0, MEM_RELEASE);
    }
  }
  FloorBuffer(const FloorBuffer &) = delete;
  FloorBuffer &operator=(const FloorBuffer &) = delete;
};

// A window's device context, held for one scope.
struct WindowDc {
  HWND window;
  HDC dc;
  explicit WindowDc(HWND w) : window(w), dc(GetDC(w)) {}
  ~WindowDc() { ReleaseDC(window, dc); }
  WindowDc(const WindowDc &) = delete;
  WindowDc &operator=(const WindowDc &) = delete;
};

// --- the two sides
// ------------------------------------------------------------

struct FrameSetup {
  TimedModule *module;
  size_t bytes;
  unsigned char *floor_source;
  unsigned char *floor_display;
  BITMAPINFO header;
  ViewLayout layout;
  // A point inside the displayed image, in its top-left quadrant.
  int fence_x;
  int fence_y;
};

static RECT rect_of(const Margin &margin) {
  RECT rect = {margin.left, margin.top, margin.right, margin.bottom};
  return rect;
}

static void stretch(HDC dc, const ViewRect &area, const unsigned char *bits,
                    const BITMAPINFO &header) {
  StretchDIBits(dc, area.x, area.y, area.width, area.height, 0, 0,
                header.bmiHeader.biWidth, header.bmiHeader.biHeight, bits,
                &header, DIB_RGB_COLORS, SRCCOPY);
}

// The same copies and the same drawing calls with the same rectangles as
// the module's frame, and nothing else.
static void floor_frame(FrameSetup &setup, bool new_frame) {
  const TimingScenario &s = timing_scenario;
  if (new_frame) {
    s.copy(setup.floor_source, s.source.pixels, setup.bytes);
  }
  s.copy(setup.floor_display, s.display.pixels, setup.bytes);
  RECT client;
  GetClientRect(setup.module->window, &client);
  WindowDc held(setup.module->window);
  SetStretchBltMode(held.dc, COLORONCOLOR);
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  HBRUSH background = reinterpret_cast<HBRUSH>(BACKGROUND_BRUSH);
  for (int32_t i = 0; i < setup.layout.margin_count; i++) {
    RECT margin = rect_of(setup.layout.margins[i]);
    FillRect(held.dc, &margin, background);
  }
  stretch(held.dc, setup.layout.source_rect, setup.floor_source, setup.header);
  stretch(held.dc, setup.layout.display_rect, setup.floor_display,
          setup.header);
}

static void module_frame(FrameSetup &setup, bool new_frame) {
  if (new_frame) {
    timing_scenario.frame++;
  }
  process_timed_frame(*setup.module);
}

// Reading a pixel waits until the display server has drawn everything
// asked of it before, so that no drawing is billed to the next block.
static uint32_t fence(const FrameSetup &setup) {
  WindowDc held(setup.module->window);
  return rgb_of(GetPixel(held.dc, setup.fence_x, setup.fence_y));
}

// --- timing
// -------------------------------------------------------------------

static double now_us() {
  static LARGE_INTEGER frequency = {};
  if (frequency.QuadPart == 0) {
    QueryPerformanceFrequency(&frequency);
  }
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1e6 /
         static_cast<double>(frequency.QuadPart);
}

static double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle]
                                : (values[middle - 1] + values[middle]) / 2;
}

typedef void (*SideFrame)(FrameSetup &setup, bool new_frame);

// One settling frame, then BLOCK_FRAMES timed between two fences.
static double time_block(FrameSetup &setup, SideFrame side, bool new_frame) {
  side(setup, new_frame);
  fence(setup);
  double start = now_us();
  for (int i = 0; i < BLOCK_FRAMES; i++) {
    side(setup, new_frame);
  }
  fence(setup);
  return (now_us() - start) / BLOCK_FRAMES;
}

struct SideTimes {
  std::vector<double> module_us;
  std::vector<double> floor_us;
  std::vector<double> ratios;
};

// Module and floor take turns, each going first in every other repetition.
static SideTimes time_sides(FrameSetup &setup, bool new_frame) {
  SideTimes times;
  for (int repetition = 0; repetition < REPETITIONS; repetition++) {
    double module_us = 0;
    double floor_us = 0;
    if (repetition % 2 == 0) {
      module_us = time_block(setup, module_frame, new_frame);
      floor_us = time_block(setup, floor_frame, new_frame);
    } else {
      floor_us = time_block(setup, floor_frame, new_frame);
      module_us = time_block(setup, module_frame, new_frame);
    }
    times.module_us.push_back(module_us);
    times.floor_us.push_back(floor_us);
    times.ratios.push_back(module_us / floor_us);
  }
  return times;
}

// The fastest of the host's copies for this size, each timed in turn on
// the floor's own buffers.
static HostCopy fastest_host_copy(const FrameSetup &setup, const char **name) {
  const std::vector<NamedCopy> copies = host_copies();
  const size_t count = copies.size();
  std::vector<std::vector<double>> spent(count);
  for (int repetition = 0; repetition < REPETITIONS; repetition++) {
    for (size_t i = 0; i < count; i++) {
      HostCopy copy = copies[i].copy;
      copy(setup.floor_display, timing_scenario.display.pixels, setup.bytes);
      double start = now_us();
      for (int call = 0; call < COPY_BLOCK_CALLS; call++) {
        copy(setup.floor_display, timing_scenario.display.pixels, setup.bytes);
      }
      spent[i].push_back((now_us() - start) / COPY_BLOCK_CALLS);
    }
  }
  size_t best = 0;
  printf("  host copies of %u bytes:", static_cast<unsigned>(setup.bytes));
  for (size_t i = 0; i < count; i++) {
    printf(" %s %.1f us%s", copies[i].name, median(spent[i]),
           i + 1 < count ? "," : "\n");
    if (median(spent[i]) < median(spent[best])) {
      best = i;
    }
  }
  *name = copies[best].name;
  return copies[best].copy;
}

// --- one frame size
// -------------------------------------------------------------

static void describe_images(FrameSetup &setup, int width, int height) {
  memset(&setup.header, 0, sizeof(setup.header));
  setup.header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  setup.header.bmiHeader.biWidth = width;
  setup.header.bmiHeader.biHeight = height;
  setup.header.bmiHeader.biPlanes = 1;
  setup.header.bmiHeader.biBitCount = 24;
  setup.header.bmiHeader.biCompression = BI_RGB;
  setup.layout =
      compute_layout(CLIENT_WIDTH, CLIENT_HEIGHT, width, height, width, height);
  const ViewRect &shown = setup.layout.display_rect;
  setup.fence_x = shown.x + shown.width / 4;
  setup.fence_y = shown.y + shown.height / 4;
}

static void clear_window(const FrameSetup &setup) {
  WindowDc held(setup.module->window);
  RECT all = {0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
  FillRect(held.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

// Both sides draw once, untimed, onto a black window, and must leave the
// displayed image's top-left colour at the fence point.
static bool both_sides_draw(FrameSetup &setup) {
  uint32_t expected = palette_colour(PALETTE_DISPLAY, TOP_LEFT);
  bool ok = true;
  for (SideFrame side : {module_frame, floor_frame}) {
    for (bool new_frame : {true, false}) {
      clear_window(setup);
      side(setup, new_frame);
      uint32_t seen = fence(setup);
      if (seen != expected) {
        printf("  %s, %s: the window shows 0x%06X at (%d, %d), expected "
               "0x%06X\n",
               side == module_frame ? "module" : "floor",
               new_frame ? "new frame" : "same frame", seen, setup.fence_x,
               setup.fence_y, expected);
        ok = false;
      }
    }
  }
  return ok;
}

static void print_row(const char *what, int width, int height,
                      const SideTimes &times) {
  double module_us = median(times.module_us);
  printf("| %dx%d %s | %.2f | %.2f | %.3f | %.1f |\n", width, height, what,
         module_us / 1000, median(times.floor_us) / 1000, median(times.ratios),
         1e6 / module_us);
}

static bool time_size(TimedModule &module, int width, int height) {
  size_t bytes = static_cast<size_t>(width) * height * 3;
  free_image(&timing_scenario.source);
  free_image(&timing_scenario.display);
  timing_scenario.source = make_quadrant_image(width, height, PALETTE_SOURCE);
  timing_scenario.display = make_quadrant_image(width, height, PALETTE_DISPLAY);
  timing_scenario.copy = crt_memcpy;
  reset_timed_module(module);
  FloorBuffer floor_source(bytes);
  FloorBuffer floor_display(bytes);
  if (floor_source.bytes == nullptr || floor_display.bytes == nullptr) {
    printf("  %dx%d: no memory for the floor's buffers\n", width, height);
    return false;
  }
  FrameSetup setup = {
      &module, bytes, floor_source.bytes, floor_display.bytes, {}, {}, 0, 0};
  describe_images(setup, width, height);
  printf("%dx%d:\n", width, height);
  if (!both_sides_draw(setup)) {
    return false;
  }
  if (under_emulation()) {
    char what[96];
    for (const char *frame : {"new frame", "same frame"}) {
      snprintf(what, sizeof what, "whole-frame timing at %dx%d, %s", width,
               height, frame);
      not_run_under_emulation(what);
    }
    return true;
  }
  const char *copy_name = nullptr;
  timing_scenario.copy = fastest_host_copy(setup, &copy_name);
  printf("  floor and source_image copy with: %s\n", copy_name);
  SideTimes new_frames = time_sides(setup, true);
  SideTimes same_frames = time_sides(setup, false);
  printf("| frame | on_process (ms) | floor (ms) | ratio | frames per second "
         "|\n|---|---:|---:|---:|---:|\n");
  print_row("new frame", width, height, new_frames);
  print_row("same frame", width, height, same_frames);
  return true;
}

int run_frame_timing(const std::string &module_path) {
  TimedModule module;
  if (!start_timed_module(&module, module_path, CLIENT_WIDTH, CLIENT_HEIGHT)) {
    fprintf(stderr, "time-frames: cannot start %s in a %dx%d window\n",
            module_path.c_str(), CLIENT_WIDTH, CLIENT_HEIGHT);
    stop_timed_module(&module);
    return 1;
  }
  printf("Whole-frame timing of %s, client %dx%d; medians of %d alternating "
         "blocks of %d frames after one settling frame\n",
         module_path.c_str(), CLIENT_WIDTH, CLIENT_HEIGHT, REPETITIONS,
         BLOCK_FRAMES);
  bool ok = true;
  for (const auto &size : FRAME_SIZES) {
    ok = time_size(module, size[0], size[1]) && ok;
  }
  stop_timed_module(&module);
  free_image(&timing_scenario.source);
  free_image(&timing_scenario.display);
  if (not_run_count() > 0) {
    printf("%d not run under emulation\n", not_run_count());
  }
  return ok ? 0 : 1;
}
