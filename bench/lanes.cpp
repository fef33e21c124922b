// Alternating blocks of calls, each after one settling call.
#include "lanes.h"

#include <algorithm>
#include <chrono>
#include <ctype.h>
#include <numeric>
#include <random>

// Calls timed per block; one more call before them lets the caches settle
// into the routine's own state, which the other routine's block disturbed.
// Short blocks, many of them: the system takes the processor away from
// fewer of them, and the median passes over those.
static const int BLOCK_CALLS = 4;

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
  auto middle = blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 2);
  std::nth_element(blocks.begin(), middle, blocks.end());
  return *middle;
}

// Each iteration takes the lanes in a new order, so that every lane
// follows every other about equally often: a lane that always came after
// the same one would always meet the caches as that one left them.
void run_interleaved(benchmark::State &state, std::vector<Lane> &lanes) {
  std::vector<size_t> order(lanes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::mt19937 shuffler(12345);
  for (auto _ : state) {
    std::shuffle(order.begin(), order.end(), shuffler);
    for (size_t lane : order) {
      run_block(&lanes[lane]);
    }
  }
  for (Lane &lane : lanes) {
    lane.per_call_ns = median_block(lane.blocks);
    state.counters[lane.name + "_ns"] = lane.per_call_ns;
  }
}

std::string counter_name(const char *words) {
  std::string name;
  for (const char *c = words; *c != '\0'; c++) {
    name += *c == ' ' ? '_' : static_cast<char>(tolower(*c));
  }
  return name;
}
