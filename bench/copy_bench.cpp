// The floors the capture is held against: the C library's memcpy of the
// same bytes between the same buffers, and the modules' block_copy beside it.
#include <benchmark/benchmark.h>
#include <string.h>

#include "bench_module.h"
#include "bench_suite.h"
#include "core/block_copy.h"
#include "core/view_state.h"

static const int WARM_UP_CALLS = 3;

static void c_library_copy(void *to, const void *from, size_t count) {
  memcpy(to, from, count);
}

// The string-move instruction, which copies a whole block by itself: the
// alternative to the SSE2 loops of block_copy, measured beside them.
static void string_move_copy(void *to, const void *from, size_t count) {
  asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
}

// The displayed image into display_buffer, as on_process copies it, from
// the host's image or from the copy of it that sits 16 bytes behind
// display_buffer within a page.
static void display_copy(benchmark::State &state, FrameSize size,
                         CopyRoutine copy, bool from_near_source) {
  BenchModule &module = bench_module(size);
  unsigned char *to = view_state.display_buffer;
  const unsigned char *from =
      from_near_source ? module.near_source : module.host.display.data;
  for (int i = 0; i < WARM_UP_CALLS; i++) {
    copy(to, from, module.image_bytes);
  }
  for (auto _ : state) {
    copy(to, from, module.image_bytes);
    benchmark::ClobberMemory();
  }
  check_copy(state, copy, to, from, module.image_bytes);
  state.SetBytesProcessed(state.iterations() * module.image_bytes);
}

static void memcpy_display(benchmark::State &state, FrameSize size) {
  display_copy(state, size, c_library_copy, false);
}

static void block_copy_display(benchmark::State &state, FrameSize size) {
  display_copy(state, size, block_copy, false);
}

static void string_move_display(benchmark::State &state, FrameSize size) {
  display_copy(state, size, string_move_copy, false);
}

static void memcpy_near(benchmark::State &state, FrameSize size) {
  display_copy(state, size, c_library_copy, true);
}

static void block_copy_near(benchmark::State &state, FrameSize size) {
  display_copy(state, size, block_copy, true);
}

// What a new frame moves at the least: the host's prepared source image
// into source_buffer and the displayed image into display_buffer, with the
// same frame numbers taken in turn as on_process/new_frame.
static void memcpy_source_and_display(benchmark::State &state, FrameSize size) {
  BenchModule &module = bench_module(size);
  size_t bytes = module.image_bytes;
  const unsigned char *display = module.host.display.data;
  uint64_t call = 0;
  auto copy_both = [&]() {
    int32_t frame = alternate_frame(call++);
    memcpy(view_state.source_buffer,
           sim_host_prepared_source(&module.host, frame), bytes);
    memcpy(view_state.display_buffer, display, bytes);
  };
  for (int i = 0; i < WARM_UP_CALLS; i++) {
    copy_both();
  }
  for (auto _ : state) {
    copy_both();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * bytes);
}

void register_copy_benchmarks() {
  for (const FrameSize &size : FRAME_SIZES) {
    std::string name = size_name(size);
    benchmark::RegisterBenchmark(("memcpy/display/" + name).c_str(),
                                 memcpy_display, size)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("memcpy/source_and_display/" + name).c_str(),
                                 memcpy_source_and_display, size)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("block_copy/display/" + name).c_str(),
                                 block_copy_display, size)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("rep_movsb/display/" + name).c_str(),
                                 string_move_display, size)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("memcpy/near_source/" + name).c_str(),
                                 memcpy_near, size)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("block_copy/near_source/" + name).c_str(),
                                 block_copy_near, size)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
}
