// on_process next to the bare copies it cannot avoid, in alternating blocks
// of calls.
#include <benchmark/benchmark.h>
#include <string.h>

#include "bench_suite.h"
#include "core/view_state.h"
#include "lanes.h"
#include "simulated_module.h"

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

struct Pair {
  const char *name;
  Routine measured;
  Routine floor;
};

static const Pair PAIRS[] = {
    {"on_process/same_frame", on_process_same_frame, memcpy_display},
    {"on_process/new_frame", on_process_new_frame, memcpy_source_and_display},
};

// Reports measured_ns and memcpy_ns per call and their ratio; the
// benchmark's own time covers both lanes and the settling calls.
static void paired(benchmark::State &state, FrameSize size, Pair pair) {
  BenchModule &module = bench_module(size);
  reset_capture(module);
  std::vector<Lane> lanes(2);
  lanes[0].name = "measured";
  lanes[0].routine = [&](uint64_t call) { pair.measured(module, call); };
  lanes[1].name = "memcpy";
  lanes[1].routine = [&](uint64_t call) { pair.floor(module, call); };
  run_interleaved(state, lanes);
  state.counters["ratio"] = lanes[0].per_call_ns / lanes[1].per_call_ns;
  check_capture(state, module, FIRST_FRAME);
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
