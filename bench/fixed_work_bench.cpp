// The plug-in's fixed work per frame: render_view alone, and the
// allocations over many frames.
#include <benchmark/benchmark.h>

#include "bench_suite.h"
#include "core/image_header.h"
#include "core/render.h"
#include "core/view_state.h"
#include "sim/sim.h"
#include "simulated_module.h"

// Processes FIRST_FRAME once before timing, so that render_view works on buffers and headers that
// already hold a captured frame; each timed iteration then draws the view and nothing else.
static void render_view_alone(benchmark::State &state, FrameSize size) {
  BenchModule &module = bench_module(size);
  reset_capture(module);
  process_frame(module, FIRST_FRAME);
  FilterTable *record = &module.host.record;
  uint64_t iteration = 0;
  for (auto _ : state) {
    render_view(record, sim_edit_handle());
    // The call log is emptied every eighth iteration (iterations 7, 15, 23 and so on), so the log
    // never grows long enough to add cache misses to render_view's time.
    trim_call_log(iteration++);
  }
}

// With LOG_CHUNK at 500, the 10000 frames make exactly 20 chunks, so the last chunk ends on the
// last frame and every frame's calls are counted.
static const int ALLOCATION_FRAMES = 10000;
static const int LOG_CHUNK = 500;

// Runs ALLOCATION_FRAMES frames, a new frame number every other one, and
// reports how often the platform's allocator was called and what stays
// committed; allocations happen only on the window messages before.
static void allocations(benchmark::State &state, FrameSize size) {
  BenchModule &module = bench_module(size);
  reset_capture(module);
  // Allocations made by this first capture are dropped by the sim_clear_calls at the top of the
  // loop, so only the steady state is counted.
  process_frame(module, FIRST_FRAME);
  uint64_t alloc_calls = 0;
  uint64_t free_calls = 0;
  for (auto _ : state) {
    sim_clear_calls();
    for (int frame = 0; frame < ALLOCATION_FRAMES; frame++) {
      // frame / 2 feeds 0, 0, 1, 1, 2, 2 and so on, and alternate_frame uses only the low bit, so
      // the frame number switches between FIRST_FRAME and FIRST_FRAME + 1 every second frame.
      process_frame(module, alternate_frame(static_cast<uint64_t>(frame / 2)));
      if ((frame + 1) % LOG_CHUNK == 0) {
        alloc_calls += static_cast<uint64_t>(sim_count_calls("VirtualAlloc"));
        free_calls += static_cast<uint64_t>(sim_count_calls("VirtualFree"));
        sim_clear_calls();
      }
    }
  }
  // The benchmark runs one iteration, so frames is 10000 and alloc_calls_per_frame is the
  // allocator calls over those 10000 frames.
  double frames = static_cast<double>(state.iterations()) * ALLOCATION_FRAMES;
  state.counters["frames"] = frames;
  state.counters["alloc_calls"] = static_cast<double>(alloc_calls);
  state.counters["free_calls"] = static_cast<double>(free_calls);
  state.counters["alloc_calls_per_frame"] =
      static_cast<double>(alloc_calls) / frames;
  state.counters["committed_bytes"] = static_cast<double>(sim_live_bytes());
  state.counters["committed_blocks"] = static_cast<double>(sim_live_blocks());
  // The capacities the plug-in holds, set against expected_bytes, two images of the frame's DIB
  // size, show whether the buffers are larger than one frame needs.
  state.counters["two_buffers_bytes"] = static_cast<double>(
      view_state.source_capacity + view_state.display_capacity);
  state.counters["expected_bytes"] =
      2.0 * static_cast<double>(dib_bytes(size.width, size.height));
}

// render_view is timed at every frame size in nanoseconds, while the allocation count runs only at
// the smallest size for a single iteration, since its counts do not vary between runs.
void register_fixed_work_benchmarks() {
  for (const FrameSize &size : FRAME_SIZES) {
    benchmark::RegisterBenchmark(("render_view/" + size_name(size)).c_str(),
                                 render_view_alone, size)
        ->UseRealTime()
        ->Unit(benchmark::kNanosecond);
  }
  benchmark::RegisterBenchmark(
      ("allocations/" + size_name(FRAME_SIZES[0])).c_str(), allocations,
      FRAME_SIZES[0])
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}
