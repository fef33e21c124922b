// What the block copy reads from CPUID and which method it chooses, from
// the answers of a few processors written out as tables.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include "runtime/block_copy.h"

namespace {

struct Answer {
  uint32_t leaf;
  uint32_t subleaf;
  CpuidRegisters registers;
};

const uint32_t SSE2 = 1u << 26;
const uint32_t ERMS = 1u << 9;
const uint32_t FSRM = 1u << 4;
const uint32_t TOPOLOGY_EXT = 1u << 22;

// The vendor string in the order CPUID leaf 0 returns it: ebx, edx, ecx.
const uint32_t INTEL_B = 0x756e6547, INTEL_D = 0x49656e69,
               INTEL_C = 0x6c65746e; // "GenuineIntel"
const uint32_t AMD_B = 0x68747541, AMD_D = 0x69746e65,
               AMD_C = 0x444d4163; // "AuthenticAMD"
const uint32_t VIA_B = 0x746e6543, VIA_D = 0x48727561,
               VIA_C = 0x736c7561; // "CentaurHauls"

const size_t KIB = 1024;
const size_t MIB = 1024 * KIB;

// One cache of Intel's leaf 4 or AMD's leaf 0x8000001D.
CpuidRegisters cache(uint32_t type, uint32_t level, uint32_t ways,
                     uint32_t line, uint32_t sets) {
  return {type | level << 5, (ways - 1) << 22 | (line - 1), sets - 1, 0};
}

const uint32_t DATA = 1, INSTRUCTIONS = 2, UNIFIED = 3;

// A recent Intel server part: fast string moves, 30 MiB of L3.
const Answer INTEL_XEON[] = {
    {0, 0, {0x1b, INTEL_B, INTEL_C, INTEL_D}},
    {1, 0, {0x000806F8, 0, 0, SSE2}},
    {4, 0, cache(DATA, 1, 12, 64, 64)},
    {4, 1, cache(INSTRUCTIONS, 1, 8, 64, 64)},
    {4, 2, cache(UNIFIED, 2, 16, 64, 2048)},
    {4, 3, cache(UNIFIED, 3, 12, 64, 40960)},
    {7, 0, {0, ERMS, 0, FSRM}},
};

// The machine these figures were taken on: a virtual machine that
// announces the AMD cache leaf but leaves it empty, and reports 1016 x
// 512 KiB of L3 in the older leaf.
const Answer AMD_ZEN5_VM[] = {
    {0, 0, {0x0d, AMD_B, AMD_C, AMD_D}},
    {1, 0, {0x00B00F21, 0, 0, SSE2}},
    {7, 0, {0, ERMS, 0, FSRM}},
    {0x80000000, 0, {0x80000021, 0, 0, 0}},
    {0x80000001, 0, {0, 0, TOPOLOGY_EXT, 0}},
    {0x80000006, 0, {0, 0, 0x04006140, 0x0FE09140}},
};

// The earlier benchmark machine: no fast string moves reported, 8 MiB of
// L3 listed in leaf 0x8000001D.
const Answer AMD_ZEN1[] = {
    {0, 0, {0x0d, AMD_B, AMD_C, AMD_D}},
    {1, 0, {0x00800F12, 0, 0, SSE2}},
    {0x80000000, 0, {0x8000001F, 0, 0, 0}},
    {0x80000001, 0, {0, 0, TOPOLOGY_EXT, 0}},
    {0x80000006, 0, {0, 0, 0x02006140, 0x00209140}},
    {0x8000001D, 0, cache(DATA, 1, 8, 64, 64)},
    {0x8000001D, 1, cache(INSTRUCTIONS, 1, 4, 64, 256)},
    {0x8000001D, 2, cache(UNIFIED, 2, 8, 64, 1024)},
    {0x8000001D, 3, cache(UNIFIED, 3, 16, 64, 8192)},
};

// An old part whose highest leaf is 2: leaf 7 must not be read, though
// this table would answer it.
const Answer PENTIUM_4[] = {
    {0, 0, {0x02, INTEL_B, INTEL_C, INTEL_D}},
    {1, 0, {0x00000F29, 0, 0, SSE2}},
    {4, 0, cache(UNIFIED, 2, 8, 64, 1024)},
    {7, 0, {0, ERMS, 0, FSRM}},
};

// Another vendor with fast string moves and no cache leaf we read.
const Answer OTHER_VENDOR[] = {
    {0, 0, {0x0d, VIA_B, VIA_C, VIA_D}},
    {1, 0, {0x000006F2, 0, 0, SSE2}},
    {4, 0, cache(UNIFIED, 2, 16, 64, 2048)},
    {7, 0, {0, ERMS, 0, 0}},
};

const Answer *answers = nullptr;
size_t answer_count = 0;

CpuidRegisters from_table(uint32_t leaf, uint32_t subleaf) {
  for (size_t i = 0; i < answer_count; i++) {
    if (answers[i].leaf == leaf && answers[i].subleaf == subleaf) {
      return answers[i].registers;
    }
  }
  return {0, 0, 0, 0};
}

template <size_t N> ProcessorFacts read_table(const Answer (&table)[N]) {
  answers = table;
  answer_count = N;
  return read_processor(from_table);
}

// A leaf that never reports the end of its list: reading stops all the
// same, with the size it lists.
CpuidRegisters endless_caches(uint32_t leaf, uint32_t subleaf) {
  if (leaf == 0) {
    return {0x0d, INTEL_B, INTEL_C, INTEL_D};
  }
  return leaf == 4 ? cache(UNIFIED, 3, 16, 64, 4096)
                   : from_table(leaf, subleaf);
}

struct FactsCase {
  const char *name;
  ProcessorFacts (*read)();
  const char *vendor;
  uint32_t family, model;
  bool erms, fsrm;
  size_t last_level_cache;
  size_t threshold;
};

const FactsCase FACTS_CASES[] = {
    {"Intel Xeon", [] { return read_table(INTEL_XEON); }, "GenuineIntel", 6,
     0x8F, true, true, 30 * MIB, 7680 * KIB},
    {"AMD Zen 5 VM", [] { return read_table(AMD_ZEN5_VM); }, "AuthenticAMD", 26,
     2, true, true, size_t{1016} * 512 * KIB, size_t{254} * 512 * KIB},
    {"AMD Zen 1", [] { return read_table(AMD_ZEN1); }, "AuthenticAMD", 23, 1,
     false, false, 8 * MIB, 2 * MIB},
    {"Pentium 4", [] { return read_table(PENTIUM_4); }, "GenuineIntel", 15, 2,
     false, false, 0, 2 * MIB},
    {"other vendor", [] { return read_table(OTHER_VENDOR); }, "CentaurHauls", 6,
     0xF, true, false, 0, 2 * MIB},
    {"endless cache list",
     [] {
       answer_count = 0;
       return read_processor(endless_caches);
     },
     "GenuineIntel", 0, 0, false, false, 4 * MIB, 1 * MIB},
};

TEST(CopyChoice, ReadsTheProcessor) {
  for (const FactsCase &c : FACTS_CASES) {
    SCOPED_TRACE(c.name);
    ProcessorFacts facts = c.read();
    EXPECT_STREQ(c.vendor, facts.vendor);
    EXPECT_EQ(c.family, facts.family);
    EXPECT_EQ(c.model, facts.model);
    EXPECT_EQ(c.erms, facts.erms);
    EXPECT_EQ(c.fsrm, facts.fsrm);
    EXPECT_EQ(c.last_level_cache, facts.last_level_cache);
    EXPECT_EQ(c.threshold, streaming_threshold(facts));
  }
}

const size_t FRAME_640 = size_t{640} * 480 * 3;
const size_t FRAME_1080 = size_t{1920} * 1080 * 3;
const size_t FRAME_2160 = size_t{3840} * 2160 * 3;

struct ChoiceCase {
  const char *name;
  ProcessorFacts (*read)();
  size_t count;
  uintptr_t destination_ahead; // bytes ahead of the source within a page
  CopyMethod expected;
};

const ChoiceCase CHOICE_CASES[] = {
    {"Xeon 640x480", [] { return read_table(INTEL_XEON); }, FRAME_640, 0,
     COPY_STRING_MOVE},
    {"Xeon 1080p", [] { return read_table(INTEL_XEON); }, FRAME_1080, 0,
     COPY_STRING_MOVE},
    {"Xeon 4K", [] { return read_table(INTEL_XEON); }, FRAME_2160, 0,
     COPY_SSE2_STREAMING},
    {"Xeon 4K, destination 16 ahead", [] { return read_table(INTEL_XEON); },
     FRAME_2160, 16, COPY_STRING_MOVE},
    {"Xeon 4K, destination 256 ahead", [] { return read_table(INTEL_XEON); },
     FRAME_2160, 256, COPY_SSE2_STREAMING},
    {"Zen 5 VM 4K", [] { return read_table(AMD_ZEN5_VM); }, FRAME_2160, 0,
     COPY_STRING_MOVE},
    {"Zen 1 640x480", [] { return read_table(AMD_ZEN1); }, FRAME_640, 0,
     COPY_SSE2_CACHED},
    {"Zen 1 at the threshold", [] { return read_table(AMD_ZEN1); }, 2 * MIB, 0,
     COPY_SSE2_CACHED},
    {"Zen 1 just above", [] { return read_table(AMD_ZEN1); }, 2 * MIB + 1, 0,
     COPY_SSE2_STREAMING},
    {"Zen 1 1080p, destination 255 ahead", [] { return read_table(AMD_ZEN1); },
     FRAME_1080, 255, COPY_SSE2_CACHED},
    {"Pentium 4 short", [] { return read_table(PENTIUM_4); }, 44, 0,
     COPY_SSE2_CACHED},
    {"Pentium 4 4K", [] { return read_table(PENTIUM_4); }, FRAME_2160, 0,
     COPY_SSE2_STREAMING},
    {"other vendor short", [] { return read_table(OTHER_VENDOR); }, 44, 0,
     COPY_STRING_MOVE},
};

TEST(CopyChoice, ChoosesTheMethod) {
  // Only the placement is looked at, never the bytes.
  static const unsigned char area[3 * 4096] = {};
  for (const ChoiceCase &c : CHOICE_CASES) {
    SCOPED_TRACE(c.name);
    ProcessorFacts facts = c.read();
    const void *from = area;
    const void *to = area + 4096 + c.destination_ahead;
    EXPECT_STREQ(
        copy_method_name(c.expected),
        copy_method_name(choose_copy_method(facts, to, from, c.count)));
  }
}

// The module asks the processor it runs on: here, whatever the test runs
// on must at least name a vendor and report SSE2, which x86-64 always has.
TEST(CopyChoice, ReadsThisProcessorOnce) {
  const ProcessorFacts &first = copy_processor();
  EXPECT_EQ(12u, strlen(first.vendor));
  EXPECT_TRUE(first.sse2);
  EXPECT_EQ(&first, &copy_processor());
}

} // namespace
