// Alternating blocks of calls, each after one settling call.
#include "lanes.h"

#include <chrono>

// Calls timed per block; one more call before them lets the caches settle
// into the routine's own state, which the other routine's block disturbed.
static const int BLOCK_CALLS = 8;

static void run_block(Lane *lane) {
  lane->routine(lane->calls++);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < BLOCK_CALLS; i++) {
    lane->routine(lane->calls++);
  }
  benchmark::ClobberMemory();
  std::chrono::duration<double, std::nano> spent =
      std::chrono::steady_clock::now() - start;
  lane->nanoseconds += spent.count();
}

double lane_ns(const benchmark::State &state, const Lane &lane) {
  return lane.nanoseconds / (static_cast<double>(state.iterations()) *
                             static_cast<double>(BLOCK_CALLS));
}

// Each iteration starts one lane further on, so that every lane takes each
// place in the turn equally often; a lane that always ran first would
// always follow the previous iteration's last lane and no other.
void run_interleaved(benchmark::State &state, std::vector<Lane> &lanes) {
  size_t first = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < lanes.size(); i++) {
      run_block(&lanes[(first + i) % lanes.size()]);
    }
    first = (first + 1) % lanes.size();
  }
  for (const Lane &lane : lanes) {
    state.counters[lane.name + "_ns"] = lane_ns(state, lane);
  }
}
