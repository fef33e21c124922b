// block_copy as chosen, and each of its methods forced, beside memcpy and
// rep movsb, in alternating blocks of calls, at each frame size and for two
// placements of the source.
#include <benchmark/benchmark.h>
#include <string.h>

#include "bench_suite.h"
#include "core/view_state.h"
#include "lanes.h"
#include "runtime/block_copy.h"
#include "simulated_module.h"

static void memcpy_copy(void *to, const void *from, size_t count) {
  memcpy(to, from, count);
}

struct CopyLane {
  std::string name;
  CopyRoutine copy;
};

// memcpy first and block_copy last, where the ratios below look for them,
// and every method forced in between.
static std::vector<CopyLane> copy_lanes() {
  std::vector<CopyLane> lanes = {{"memcpy", memcpy_copy}};
  for (CopyMethod method : COPY_METHODS) {
    lanes.push_back(
        {counter_name(copy_method_name(method)), forced_copy(method)});
  }
  lanes.push_back({"block_copy", block_copy});
  return lanes;
}

static double per_call_ns(const std::vector<Lane> &lanes,
                          const char *method_name) {
  std::string name = counter_name(method_name);
  for (const Lane &lane : lanes) {
    if (lane.name == name) {
      return lane.per_call_ns;
    }
  }
  return 0;
}

// The displayed image as the host hands it over, page aligned, or its copy
// 16 bytes behind display_buffer within a page.
static const unsigned char *source_of(const BenchModule &module, bool near) {
  return near ? module.near_source : module.host.display.data;
}

static void copies(benchmark::State &state, FrameSize size, bool near) {
  BenchModule &module = bench_module(size);
  reset_capture(module);
  unsigned char *to = view_state.display_buffer;
  const unsigned char *from = source_of(module, near);
  size_t count = module.image_bytes;
  const std::vector<CopyLane> copy_lanes_here = copy_lanes();
  std::vector<Lane> lanes;
  for (const CopyLane &copy_lane : copy_lanes_here) {
    Lane lane;
    lane.name = copy_lane.name;
    CopyRoutine copy = copy_lane.copy;
    lane.routine = [=](uint64_t /*call*/) { copy(to, from, count); };
    lanes.push_back(lane);
  }
  run_interleaved(state, lanes);
  double memcpy_ns = lanes[0].per_call_ns;
  double best_ns = std::min(
      memcpy_ns, per_call_ns(lanes, copy_method_name(COPY_STRING_MOVE)));
  for (const Lane &lane : lanes) {
    state.counters[lane.name + "_vs_memcpy"] = lane.per_call_ns / memcpy_ns;
  }
  state.counters["block_copy_vs_best"] = lanes.back().per_call_ns / best_ns;
  state.counters["chosen_method"] =
      static_cast<double>(block_copy_method(to, from, count));
  for (const CopyLane &copy_lane : copy_lanes_here) {
    check_copy(state, copy_lane.copy, to, from, count);
  }
}

void register_copy_benchmarks() {
  for (bool near : {false, true}) {
    for (const FrameSize &size : FRAME_SIZES) {
      std::string name = std::string("copies/") +
                         (near ? "near_source/" : "aligned/") + size_name(size);
      benchmark::RegisterBenchmark(name.c_str(), copies, size, near)
          ->Unit(benchmark::kMillisecond);
    }
  }
}
