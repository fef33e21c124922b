// Sets up the Tandemis module in the simulated host for the benchmarks.
#include "simulated_module.h"

#include <malloc.h>
#include <string.h>

#include "core/registration.h"
#include "core/view_state.h"
#include "sim/sim.h"

const FrameSize FRAME_SIZES[3] = {{640, 480}, {1920, 1080}, {3840, 2160}};

// A typical tool window; with drawing off its size changes only the layout.
static const int32_t CLIENT_WIDTH = 800;
static const int32_t CLIENT_HEIGHT = 300;
static const uint8_t PATTERN_SEED = 7;

// Two frame numbers taken in turn: every call sees a frame it has not
// fetched last, as when the user steps through the video.
int32_t alternate_frame(uint64_t call) {
  return FIRST_FRAME + static_cast<int32_t>(call & 1);
}

static BenchModule current = {};
static bool started = false;

static void stop_module() {
  if (!started) {
    return;
  }
  current.host.record.on_exit(&current.host.record);
  sim_host_release(&current.host);
  started = false;
}

static const uintptr_t PAGE = 4096;
static const uintptr_t NEAR_DISTANCE = 16;

static void place_near_source(BenchModule *module) {
  module->near_source_storage.assign(module->image_bytes + 2 * PAGE, 0);
  uintptr_t base =
      reinterpret_cast<uintptr_t>(module->near_source_storage.data());
  uintptr_t wanted =
      (reinterpret_cast<uintptr_t>(view_state.display_buffer) - NEAR_DISTANCE) &
      (PAGE - 1);
  uintptr_t start = ((base + PAGE - 1) & ~(PAGE - 1)) + wanted;
  unsigned char *near = reinterpret_cast<unsigned char *>(start);
  memcpy(near, module->host.display.data, module->image_bytes);
  module->near_source = near;
}

static void start_module(FrameSize size) {
  sim_reset();
  sim_set_drawing(false);
  view_state = initial_view_state();
  current.size = size;
  current.window = sim_create_window(CLIENT_WIDTH, CLIENT_HEIGHT);
  current.host = SimHost();
  current.host.frame_mem_width = size.width;
  current.host.frame_mem_height = size.height;
  sim_host_install(&current.host, GetFilterTable(), current.window);
  FilterTable *record = &current.host.record;
  record->on_init(record);
  reset_capture(current);
  sim_host_set_frame(&current.host, size.width, size.height, size.width,
                     size.height, PATTERN_SEED);
  current.image_bytes = 3 * static_cast<size_t>(size.width) * size.height;
  // The host makes a frame's source image ready the first time it is asked
  // for; both frames the benchmarks alternate between are asked for here,
  // so that no timed fetch pays for that.
  sim_host_prepared_source(&current.host, alternate_frame(0));
  sim_host_prepared_source(&current.host, alternate_frame(1));
  place_near_source(&current);
  started = true;
}

BenchModule &bench_module(FrameSize size) {
  if (!started || current.size.width != size.width ||
      current.size.height != size.height) {
    stop_module();
    start_module(size);
  }
  return current;
}

// Below this size glibc serves blocks from its heap; above it each block
// is mapped on its own. Setting it also stops glibc from raising it after
// a large block is freed, which would move later frames into the heap at
// placements that depend on the order the benchmarks ran in.
static const int MMAP_THRESHOLD = 128 * 1024;

void fix_allocator_placement() { mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD); }

void reset_capture(BenchModule &module) {
  FilterTable *record = &module.host.record;
  record->on_window_message(module.window, MSG_RESET, 0, 0, sim_edit_handle(),
                            record);
}

void process_frame(BenchModule &module, int32_t frame) {
  module.host.frame = frame;
  module.host.record.on_process(&module.host.record, &module.host.info);
}

static bool header_is(const BITMAPINFO &header, FrameSize size) {
  return header.bmiHeader.biWidth == size.width &&
         header.bmiHeader.biHeight == size.height;
}

void check_capture(benchmark::State &state, BenchModule &module,
                   int32_t frame) {
  size_t bytes = module.image_bytes;
  memset(view_state.source_buffer, 0, bytes);
  memset(view_state.display_buffer, 0, bytes);
  reset_capture(module);
  process_frame(module, frame);
  bool captured =
      view_state.last_frame == frame &&
      header_is(view_state.source_header, module.size) &&
      header_is(view_state.display_header, module.size) &&
      memcmp(view_state.display_buffer, module.host.display.data, bytes) == 0 &&
      memcmp(view_state.source_buffer,
             sim_host_prepared_source(&module.host, frame), bytes) == 0;
  if (!captured) {
    state.SkipWithError("on_process did not capture the frame");
  }
}

void check_copy(benchmark::State &state, CopyRoutine copy,
                unsigned char *destination, const unsigned char *source,
                size_t count) {
  memset(destination, 0, count);
  copy(destination, source, count);
  if (memcmp(destination, source, count) != 0) {
    state.SkipWithError("the copy differs from its source");
  }
}

void trim_call_log(uint64_t iteration) {
  if ((iteration & 7) == 7) {
    sim_clear_calls();
  }
}

std::string size_name(FrameSize size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}
