// Several routines timed in alternating blocks of calls: on a shared machine
// the memory bandwidth left to us changes from second to second, and
// blocks a few milliseconds apart see the same share of it, where two
// benchmarks run a minute apart may not.
#pragma once

#include <benchmark/benchmark.h>
#include <functional>
#include <stdint.h>
#include <string>
#include <vector>

struct Lane {
  // Names the lane's counter: NAME_ns, the nanoseconds per call.
  std::string name;
  // One call of the routine; the argument counts the lane's own calls.
  std::function<void(uint64_t call)> routine;
  uint64_t calls = 0;
  // Nanoseconds per call in each block timed.
  std::vector<double> blocks;
  // The median of blocks, once run_interleaved is done.
  double per_call_ns = 0;
};

// Runs one block of every lane per benchmark iteration, in turn, and sets
// each lane's per_call_ns and its NAME_ns counter.
void run_interleaved(benchmark::State &state, std::vector<Lane> &lanes);

// A name as a lane and its counters take it: lower case, its words joined
// by underscores ("SSE2 cached stores" gives "sse2_cached_stores").
std::string counter_name(const char *words);
