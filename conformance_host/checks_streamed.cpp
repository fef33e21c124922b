// The newest host's module streams a large displayed image past the caches,
// and only there, on a processor with fast string moves, asks the system
// whether SSE may run: its probe runs one SSE instruction under an
// exception frame of its own. This check watches the module's own probe,
// found in the module's linker map, with a breakpoint: it must run once in
// a load, no later than the first copy that streams, and the frames must
// arrive whole. The thunk checks the exception chain after every call, so
// a probe that leaves its frame linked shows here too.
#include <stdio.h>

#include <string>

#include "checks.h"
#include "code_breakpoint.h"
#include "emulation.h"
#include "module_map.h"
#include "pixels.h"
#include "platform_hooks.h"
#include "report.h"
#include "runtime/block_copy.h"

static const char PROBE_SYMBOL[] = "gated_sse_probe";

// A row of 1920 pixels; 32 such rows are 45 whole pages, so an image of a
// multiple of 32 rows starts on a page boundary as the module's buffers do,
// and the copy's loads never run just behind its own stores, which would
// keep it from streaming.
static const int STREAMED_WIDTH = 1920;
static const int ROW_STEP = 32;
static const int LEAST_ROWS = 1088;
static const int SMALL_WIDTH = 64;
static const int SMALL_HEIGHT = 48;
// The host's displayed and processed images and the module's two buffers.
static const int BLOCKS_PER_FRAME = 4;

static size_t image_bytes(int width, int height) {
  return size_t{3} * static_cast<size_t>(width) * static_cast<size_t>(height);
}

// The fewest rows, in steps of ROW_STEP, whose image lies above the
// streaming threshold of this processor as its CPUID reports it; 0 when no
// such image fits 32-bit sizes.
static int rows_to_stream(const ProcessorFacts &processor) {
  size_t threshold = streaming_threshold(processor);
  size_t row_bytes = image_bytes(STREAMED_WIDTH, 1);
  size_t rows = threshold / row_bytes + 1;
  rows = (rows + ROW_STEP - 1) / ROW_STEP * ROW_STEP;
  if (rows > static_cast<size_t>(INT32_MAX) / row_bytes) {
    return 0;
  }
  return rows < LEAST_ROWS ? LEAST_ROWS : static_cast<int>(rows);
}

// Address space reserved for a moment and given back.
class ReservedBlock {
public:
  explicit ReservedBlock(size_t bytes)
      : at(VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS)) {}
  ~ReservedBlock() {
    if (at != nullptr) {
      VirtualFree(at, 0, MEM_RELEASE);
    }
  }
  ReservedBlock(const ReservedBlock &) = delete;
  ReservedBlock &operator=(const ReservedBlock &) = delete;
  void *at;
};

// Whether the host's two images of this size and the module's two buffers
// find room in this process at once.
static bool frame_fits(size_t bytes) {
  ReservedBlock blocks[BLOCKS_PER_FRAME] = {
      ReservedBlock(bytes + 4096), ReservedBlock(bytes + 4096),
      ReservedBlock(bytes), ReservedBlock(bytes)};
  for (const ReservedBlock &block : blocks) {
    if (block.at == nullptr) {
      return false;
    }
  }
  return true;
}

static std::string describe_processor(const ProcessorFacts &processor) {
  char text[192];
  snprintf(text, sizeof(text),
           "%s, SSE2 %s, ERMS %s, FSRM %s, last-level cache %u KiB: copies "
           "above %u bytes stream",
           processor.vendor, processor.sse2 ? "yes" : "no",
           processor.erms ? "yes" : "no", processor.fsrm ? "yes" : "no",
           static_cast<unsigned>(processor.last_level_cache / 1024),
           static_cast<unsigned>(streaming_threshold(processor)));
  return text;
}

// The probe's address in the loaded module, from the map, checked to lie
// in the module's code.
static uintptr_t probe_address(const Module &module) {
  std::string map = map_path_of(module.path);
  if (!expect(map_readable(map), "no linker map %s", map.c_str())) {
    return 0;
  }
  // The linker drops a routine nothing calls: a module whose map holds no
  // probe never asks the system.
  uint32_t offset = 0;
  std::string error;
  bool found = symbol_offset_in_map(map, PROBE_SYMBOL, &offset, &error);
  if (!expect(found, "%s: the module never ran the SSE probe", error.c_str())) {
    return 0;
  }
  uintptr_t address = module.image_start + offset;
  MEMORY_BASIC_INFORMATION info = {};
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  VirtualQuery(reinterpret_cast<void *>(address), &info, sizeof(info));
  bool code =
      (info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ |
                       PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
  expect(address < module.image_end && code,
         "the map puts %s at offset 0x%X, not in the module's code",
         PROBE_SYMBOL, offset);
  return address < module.image_end && code ? address : 0;
}

static int drawn_count() {
  return static_cast<int>(count_calls(CALL_STRETCH_DIBITS));
}

// The last two images drawn: the source at its size, the displayed one at
// its size, and the right half showing the displayed image's colours.
static void expect_drawn(const Module &module, int width, int height) {
  const PlatformEvent *images[2] = {nullptr, nullptr};
  for (const PlatformEvent &event : platform_log) {
    if (event.call == CALL_STRETCH_DIBITS) {
      images[0] = images[1];
      images[1] = &event;
    }
  }
  bool sizes = images[0] != nullptr && images[0]->word[6] == SMALL_WIDTH &&
               images[0]->word[7] == SMALL_HEIGHT &&
               images[1]->word[6] == static_cast<uint32_t>(width) &&
               images[1]->word[7] == static_cast<uint32_t>(height);
  if (!expect(sizes,
              "the %dx%d source and %dx%d displayed images were not "
              "drawn (%d drawings)",
              SMALL_WIDTH, SMALL_HEIGHT, width, height, drawn_count())) {
    return;
  }
  Screenshot shot = read_client(module.tool_window);
  int x = static_cast<int>(images[1]->word[0] + images[1]->word[2] / 4);
  int y = static_cast<int>(images[1]->word[1] + images[1]->word[3] / 4);
  uint32_t seen = pixel_at(shot, x, y);
  uint32_t want = palette_colour(PALETTE_DISPLAY, TOP_LEFT);
  expect(seen == want,
         "the displayed image's top-left quarter shows 0x%06X at (%d, %d), "
         "not 0x%06X",
         seen, x, y, want);
}

static void process_and_count(Module &module, int32_t frame, int *hits) {
  scenario.frame = frame;
  clear_logs();
  process_frame(module);
  *hits = breakpoint_hits();
}

// With the breakpoint armed: a small displayed image, then two frames of
// the streamed size.
static void watch_probe(Module &module, const ProcessorFacts &processor,
                        int height) {
  uintptr_t address = probe_address(module);
  if (address == 0) {
    return;
  }
  CodeBreakpoint breakpoint(address);
  if (!expect(breakpoint.armed(), "no breakpoint could be written at %s",
              PROBE_SYMBOL)) {
    return;
  }
  int after_small = 0;
  int after_streamed = 0;
  int after_second = 0;
  set_images(SMALL_WIDTH, SMALL_HEIGHT, SMALL_WIDTH, SMALL_HEIGHT);
  process_and_count(module, 1, &after_small);
  set_images(SMALL_WIDTH, SMALL_HEIGHT, STREAMED_WIDTH, height);
  process_and_count(module, 2, &after_streamed);
  process_and_count(module, 3, &after_second);
  expect_drawn(module, STREAMED_WIDTH, height);
  // Fast string moves copy a small image without SSE, so without asking;
  // without them the first copy already asks. Either way once a load: a
  // probe run again, and one not run by the first streamed copy, are told
  // apart by their words.
  expect(after_second <= 1,
         "the SSE probe ran more than once in a load: %d times by the second "
         "streamed copy; the answer is learned once",
         after_second);
  if (after_second <= 1) {
    bool fast_strings = processor.erms || processor.fsrm;
    int small_expected = fast_strings ? 0 : 1;
    expect(after_small == small_expected,
           "the copy of %u bytes ran the SSE probe %d times, expected %d",
           static_cast<unsigned>(image_bytes(SMALL_WIDTH, SMALL_HEIGHT)),
           after_small, small_expected);
    expect(after_streamed == 1,
           "the module never ran the SSE probe up to its first streamed copy, "
           "of %u bytes, which takes SSE2",
           static_cast<unsigned>(image_bytes(STREAMED_WIDTH, height)));
  }
  expect(breakpoint_rearms() == breakpoint_hits(),
         "the breakpoint was written again after %d of %d hits",
         breakpoint_rearms(), breakpoint_hits());
}

void check_streamed_frame(const std::string &path) {
  const ProcessorFacts &processor = copy_processor();
  std::string facts = describe_processor(processor);
  int height = rows_to_stream(processor);
  std::string frame =
      std::to_string(STREAMED_WIDTH) + "x" + std::to_string(height);
  size_t bytes = image_bytes(STREAMED_WIDTH, height);
  if (!processor.sse2) {
    not_runnable_here(
        "the module's SSE probe on a streamed frame in " + file_name_of(path) +
        ": this processor reports no SSE2, so no copy asks (" + facts + ")");
    return;
  }
  if (height == 0 || !frame_fits(bytes)) {
    not_runnable_here("the module's SSE probe on a streamed frame in " +
                      file_name_of(path) + ": a frame of " + frame + " (" +
                      std::to_string(bytes >> 20) +
                      " MiB an image, four such blocks) does not fit this "
                      "32-bit process (" +
                      facts + ")");
    return;
  }
  Module module;
  begin_check("capture " + file_name_of(path) +
              ": the module's own SSE probe runs once, by its first copy of a "
              "displayed image of " +
              frame + ", above the streaming threshold");
  if (!expect(start_module(&module, path), "the module could not be loaded")) {
    end_check();
    return;
  }
  scenario.frame_mem_width = STREAMED_WIDTH;
  scenario.frame_mem_height = height;
  make_buffers_present(module);
  if (expect(live_allocations.size() == 2,
             "the module holds %u buffers for frame memory %s",
             static_cast<unsigned>(live_allocations.size()), frame.c_str())) {
    watch_probe(module, processor, height);
  }
  expect(stop_module(&module), "the module still holds memory");
  end_check();
  printf("    processor: %s\n", facts.c_str());
  // Without fast string moves the small copy already asks, so a streamed
  // copy that would take SSE2 without asking looks the same as one that
  // asks: that half of the rule cannot be seen on this processor.
  if (!processor.erms && !processor.fsrm) {
    not_runnable_here("whether the first streamed copy in " +
                      file_name_of(path) +
                      " asks the system itself: without fast string moves "
                      "the small copy asks first (" +
                      facts + ")");
  }
}
