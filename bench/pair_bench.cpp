// Each measurement next to memcpy, in alternating blocks of calls: on a
// shared machine the memory bandwidth left to us changes from second to
// second, and blocks a few milliseconds apart see the same share of it,
// where two benchmarks run a minute apart may not.
#include <benchmark/benchmark.h>
#include <chrono>
#include <string.h>

#include "bench_module.h"
#include "bench_suite.h"
#include "core/block_copy.h"
#include "core/view_state.h"

// One call of a measured routine; call counts the routine's own calls.
typedef void (*Routine)(BenchModule &module, uint64_t call);

static void on_process_same_frame(BenchModule &module, uint64_t call) {
  process_frame(module, FIRST_FRAME);
  trim_call_log(call);
}

static void on_process_new_frame(BenchModule &module, uint64_t call) {
  process_frame(module, alternate_frame(call));
  trim_call_log(call);
}

static void memcpy_display(BenchModule &module, uint64_t /*call*/) {
  memcpy(view_state.display_buffer, module.host.display.data,
         module.image_bytes);
}

// What a new frame moves at the least: the host's prepared source image
// into source_buffer and the displayed image into display_buffer.
static void memcpy_source_and_display(BenchModule &module, uint64_t call) {
  memcpy(view_state.source_buffer,
         sim_host_prepared_source(&module.host, alternate_frame(call)),
         module.image_bytes);
  memcpy_display(module, call);
}

static void block_copy_display(BenchModule &module, uint64_t /*call*/) {
  block_copy(view_state.display_buffer, module.host.display.data,
             module.image_bytes);
}

// The string-move instruction, which copies a whole block by itself: the
// alternative to the SSE2 loops of block_copy.
static void string_move(void *to, const void *from, size_t count) {
  asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
}

static void rep_movsb_display(BenchModule &module, uint64_t /*call*/) {
  string_move(view_state.display_buffer, module.host.display.data,
              module.image_bytes);
}

// From the copy of the displayed image that sits 16 bytes behind
// display_buffer within a page.
static void memcpy_near(BenchModule &module, uint64_t /*call*/) {
  memcpy(view_state.display_buffer, module.near_source, module.image_bytes);
}

static void block_copy_near(BenchModule &module, uint64_t /*call*/) {
  block_copy(view_state.display_buffer, module.near_source, module.image_bytes);
}

// After the timing: marks the benchmark failed unless the routine measured
// does its work.
typedef void (*Check)(benchmark::State &state, BenchModule &module);

static void check_on_process(benchmark::State &state, BenchModule &module) {
  check_capture(state, module, FIRST_FRAME);
}

static void check_block_copy(benchmark::State &state, BenchModule &module) {
  check_copy(state, block_copy, view_state.display_buffer,
             module.host.display.data, module.image_bytes);
}

static void check_string_move(benchmark::State &state, BenchModule &module) {
  check_copy(state, string_move, view_state.display_buffer,
             module.host.display.data, module.image_bytes);
}

static void check_block_copy_near(benchmark::State &state,
                                  BenchModule &module) {
  check_copy(state, block_copy, view_state.display_buffer, module.near_source,
             module.image_bytes);
}

struct Pair {
  const char *name;
  Routine measured;
  Routine floor;
  Check check;
};

static const Pair PAIRS[] = {
    {"on_process/same_frame", on_process_same_frame, memcpy_display,
     check_on_process},
    {"on_process/new_frame", on_process_new_frame, memcpy_source_and_display,
     check_on_process},
    {"block_copy/display", block_copy_display, memcpy_display,
     check_block_copy},
    {"rep_movsb/display", rep_movsb_display, memcpy_display, check_string_move},
    {"block_copy/near_source", block_copy_near, memcpy_near,
     check_block_copy_near},
};

// Calls timed per block; one more call before them lets the caches settle
// into the routine's own state, which the other routine's block disturbed.
static const int BLOCK_CALLS = 8;

struct Lane {
  Routine routine;
  uint64_t calls = 0;
  double nanoseconds = 0;
};

static void run_block(BenchModule &module, Lane *lane) {
  lane->routine(module, lane->calls++);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < BLOCK_CALLS; i++) {
    lane->routine(module, lane->calls++);
  }
  benchmark::ClobberMemory();
  std::chrono::duration<double, std::nano> spent =
      std::chrono::steady_clock::now() - start;
  lane->nanoseconds += spent.count();
}

// Reports measured_ns and memcpy_ns per call and their ratio; the
// benchmark's own time covers both lanes and the settling calls.
static void paired(benchmark::State &state, FrameSize size, Pair pair) {
  BenchModule &module = bench_module(size);
  reset_capture(module);
  Lane measured = {pair.measured};
  Lane floor = {pair.floor};
  for (auto _ : state) {
    run_block(module, &measured);
    run_block(module, &floor);
  }
  double timed_calls = static_cast<double>(state.iterations()) * BLOCK_CALLS;
  state.counters["measured_ns"] = measured.nanoseconds / timed_calls;
  state.counters["memcpy_ns"] = floor.nanoseconds / timed_calls;
  state.counters["ratio"] = measured.nanoseconds / floor.nanoseconds;
  pair.check(state, module);
}

void register_pair_benchmarks() {
  for (const Pair &pair : PAIRS) {
    for (const FrameSize &size : FRAME_SIZES) {
      std::string name = std::string(pair.name) + "/" + size_name(size);
      benchmark::RegisterBenchmark(name.c_str(), paired, size, pair)
          ->Unit(benchmark::kMillisecond);
    }
  }
}
