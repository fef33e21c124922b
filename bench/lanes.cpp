// Alternating blocks of calls, each after one settling call.
#include "lanes.h"

#include <algorithm>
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
  lane->blocks.push_back(spent.count() / BLOCK_CALLS);
}

// The median block: a block in which the system took the processor away
// for a while moves it no more than any other block.
static double median_block(std::vector<double> blocks) {
  if (blocks.empty()) {
    return 0;
  }
  size_t middle = blocks.size() / 2;
  std::nth_element(blocks.begin(), blocks.begin() + middle, blocks.end());
  return blocks[middle];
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
  for (Lane &lane : lanes) {
    lane.per_call_ns = median_block(lane.blocks);
    state.counters[lane.name + "_ns"] = lane.per_call_ns;
  }
}
