// Cache leaves whose sizes do not fit a size_t of 32 bits, and some not
// even one of 64: what a virtual machine may report. The copy must read
// the largest size it can hold, never a product that wrapped to some small
// cache. Shared by the native tests and the i686 check the old-processor
// stage runs, where size_t has 32 bits.
#pragma once

#include <stdint.h>

#include "runtime/processor.h"

struct CacheSizeCase {
  const char *name;
  uint32_t max_leaf;     // leaf 0 eax
  uint32_t vendor[3];    // leaf 0 ebx, edx, ecx
  uint32_t leaf;         // the cache leaf answered at subleaf 0
  CpuidRegisters answer; // its answer, or leaf 0x80000006's
  uint64_t true_bytes;   // the size reported, computed without wrapping
};

// Leaf 4 (or 0x8000001D): type and level in eax; ways, partitions and line
// size in ebx, sets in ecx, each stored less one.
inline CpuidRegisters listed_cache(uint32_t ways, uint32_t partitions,
                                   uint32_t line, uint32_t sets_less_one) {
  return {3u | 3u << 5, (ways - 1) << 22 | (partitions - 1) << 12 | (line - 1),
          sets_less_one, 0};
}

static const uint32_t CACHE_INTEL[3] = {0x756e6547, 0x49656e69, 0x6c65746e};
static const uint32_t CACHE_AMD[3] = {0x68747541, 0x69746e65, 0x444d4163};
static const uint64_t CACHE_GIB = uint64_t{1} << 30;

static const CacheSizeCase CACHE_SIZE_CASES[] = {
    // 16 ways of 64-byte lines in 6 Mi sets: 6 GiB, 2 GiB once wrapped.
    {"6 GiB listed",
     0x0d,
     {CACHE_INTEL[0], CACHE_INTEL[1], CACHE_INTEL[2]},
     4,
     listed_cache(16, 1, 64, 6u * 1024 * 1024 - 1),
     6 * CACHE_GIB},
    // Every field at its largest: 2^64 bytes, 0 once wrapped even in 64
    // bits.
    {"every field at its largest",
     0x0d,
     {CACHE_INTEL[0], CACHE_INTEL[1], CACHE_INTEL[2]},
     4,
     listed_cache(1024, 1024, 4096, 0xFFFFFFFFu),
     UINT64_MAX},
    // The older AMD leaf's L3 field at its largest: 16383 x 512 KiB.
    {"AMD L3 of 16383 x 512 KiB",
     0x0d,
     {CACHE_AMD[0], CACHE_AMD[1], CACHE_AMD[2]},
     0x80000006,
     {0, 0, 0, 0x3FFFu << 18},
     uint64_t{16383} * 512 * 1024},
};

// The case the next read answers for.
inline const CacheSizeCase *&answered_cache_case() {
  static const CacheSizeCase *current = nullptr;
  return current;
}

inline CpuidRegisters answer_cache_case(uint32_t leaf, uint32_t subleaf) {
  const CacheSizeCase &c = *answered_cache_case();
  if (leaf == 0) {
    return {c.max_leaf, c.vendor[0], c.vendor[2], c.vendor[1]};
  }
  if (leaf == 0x80000000u) {
    return {c.leaf, 0, 0, 0};
  }
  if (leaf == c.leaf && subleaf == 0) {
    return c.answer;
  }
  return {0, 0, 0, 0};
}

// The size the copy must read: the true size where a size_t holds it, the
// largest a size_t holds where not.
inline size_t expected_cache_bytes(const CacheSizeCase &c) {
  return c.true_bytes > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(c.true_bytes);
}

inline size_t read_cache_case(const CacheSizeCase &c) {
  answered_cache_case() = &c;
  return read_processor(answer_cache_case).last_level_cache;
}
