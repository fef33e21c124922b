// What the block copy reads from CPUID and which method it chooses, from
// the answers of a few processors written out as tables, under a Windows
// that lets SSE run or not; and the same through the simulated processor
// and system.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <vector>

#include "runtime/block_copy.h"
#include "sim.h"
#include "tests/cases/cache_size_cases.h"

namespace {

struct Answer {
  uint32_t leaf;
  uint32_t subleaf;
  CpuidRegisters registers;
};

const uint32_t SSE2 = 1u << 26;
const uint32_t SSE = 1u << 25;
const uint32_t MMX = 1u << 23;
const uint32_t FPU_TSC_CX8 = 1u << 0 | 1u << 4 | 1u << 8;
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

// The first Pentium (P54C): highest leaf 1, no MMX, no SSE. Leaf 7 must
// not be read, though this table would answer it.
const Answer PENTIUM[] = {
    {0, 0, {0x01, INTEL_B, INTEL_C, INTEL_D}},
    {1, 0, {0x00000525, 0, 0, FPU_TSC_CX8}},
    {7, 0, {0, ERMS, 0, FSRM}},
};

// A Pentium II (Klamath): MMX, no SSE; caches only as leaf 2 descriptors.
const Answer PENTIUM_II[] = {
    {0, 0, {0x02, INTEL_B, INTEL_C, INTEL_D}},
    {1, 0, {0x00000633, 0, 0, FPU_TSC_CX8 | MMX}},
};

// A Pentium III (Coppermine): SSE but not SSE2.
const Answer PENTIUM_III[] = {
    {0, 0, {0x02, INTEL_B, INTEL_C, INTEL_D}},
    {1, 0, {0x00000683, 0, 0, FPU_TSC_CX8 | MMX | SSE}},
};

// Another vendor with fast string moves and no cache leaf we read.
const Answer OTHER_VENDOR[] = {
    {0, 0, {0x0d, VIA_B, VIA_C, VIA_D}},
    {1, 0, {0x000006F2, 0, 0, SSE2}},
    {4, 0, cache(UNIFIED, 2, 16, 64, 2048)},
    {7, 0, {0, ERMS, 0, 0}},
};

// A virtual machine that passes on fast short string moves but hides the
// enhanced ones: FSRM alone in leaf 7, with an 8 MiB L3.
const Answer FSRM_ONLY_VM[] = {
    {0, 0, {0x0d, INTEL_B, INTEL_C, INTEL_D}},
    {1, 0, {0x000A0671, 0, 0, SSE2}},
    {4, 0, cache(UNIFIED, 3, 16, 64, 8192)},
    {7, 0, {0, 0, 0, FSRM}},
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

// The answers the latest read_table or read_without_cpuid gave, for the
// signature read beside the facts.
CpuidQuery last_query = no_cpuid;

template <size_t N> ProcessorFacts read_table(const Answer (&table)[N]) {
  answers = table;
  answer_count = N;
  last_query = from_table;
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

// A processor without CPUID (a 486): the ID bit does not move, nothing is
// asked and every fact stays unknown.
ProcessorFacts read_without_cpuid() {
  last_query = no_cpuid;
  return read_processor(no_cpuid);
}

struct FactsCase {
  const char *name;
  ProcessorFacts (*read)();
  const char *vendor;
  uint32_t family, model;
  bool sse2, erms, fsrm;
  size_t last_level_cache;
  size_t threshold;
};

const FactsCase FACTS_CASES[] = {
    {"Intel Xeon", [] { return read_table(INTEL_XEON); }, "GenuineIntel", 6,
     0x8F, true, true, true, 30 * MIB, 7680 * KIB},
    {"AMD Zen 5 VM", [] { return read_table(AMD_ZEN5_VM); }, "AuthenticAMD", 26,
     2, true, true, true, size_t{1016} * 512 * KIB, size_t{254} * 512 * KIB},
    {"AMD Zen 1", [] { return read_table(AMD_ZEN1); }, "AuthenticAMD", 23, 1,
     true, false, false, 8 * MIB, 2 * MIB},
    {"Pentium 4", [] { return read_table(PENTIUM_4); }, "GenuineIntel", 15, 2,
     true, false, false, 0, 2 * MIB},
    {"Pentium", [] { return read_table(PENTIUM); }, "GenuineIntel", 5, 2, false,
     false, false, 0, 2 * MIB},
    {"Pentium II", [] { return read_table(PENTIUM_II); }, "GenuineIntel", 6, 3,
     false, false, false, 0, 2 * MIB},
    {"Pentium III", [] { return read_table(PENTIUM_III); }, "GenuineIntel", 6,
     8, false, false, false, 0, 2 * MIB},
    {"no CPUID", read_without_cpuid, "", 0, 0, false, false, false, 0, 2 * MIB},
    {"other vendor", [] { return read_table(OTHER_VENDOR); }, "CentaurHauls", 6,
     0xF, true, true, false, 0, 2 * MIB},
    {"FSRM only", [] { return read_table(FSRM_ONLY_VM); }, "GenuineIntel", 6,
     0xA7, true, false, true, 8 * MIB, 2 * MIB},
    {"endless cache list",
     [] {
       answer_count = 0;
       last_query = endless_caches;
       return read_processor(endless_caches);
     },
     "GenuineIntel", 0, 0, false, false, false, 4 * MIB, 1 * MIB},
};

TEST(CopyChoice, ReadsTheProcessor) {
  for (const FactsCase &c : FACTS_CASES) {
    SCOPED_TRACE(c.name);
    ProcessorFacts facts = c.read();
    EXPECT_STREQ(c.vendor, facts.vendor);
    ProcessorSignature signature = read_signature(last_query);
    EXPECT_EQ(c.family, signature.family);
    EXPECT_EQ(c.model, signature.model);
    EXPECT_EQ(c.sse2, facts.sse2);
    EXPECT_EQ(c.erms, facts.erms);
    EXPECT_EQ(c.fsrm, facts.fsrm);
    EXPECT_EQ(c.last_level_cache, facts.last_level_cache);
    EXPECT_EQ(c.threshold, streaming_threshold(facts));
  }
}

// Sizes that do not fit size_t read as the largest it holds, never as a
// product that wrapped (the same cases run on i686 in the old-processor
// stage, where 6 GiB does not fit either).
TEST(CopyChoice, CacheSizesSaturateInsteadOfWrapping) {
  for (const CacheSizeCase &c : CACHE_SIZE_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expected_cache_bytes(c), read_cache_case(c));
  }
}

const size_t FRAME_640 = size_t{640} * 480 * 3;
const size_t FRAME_1080 = size_t{1920} * 1080 * 3;
const size_t FRAME_2160 = size_t{3840} * 2160 * 3;

// The system's answer to "does SSE run?", and how often it was asked.
bool windows_answer = true;
int windows_questions = 0;

bool ask_windows() {
  windows_questions++;
  return windows_answer;
}

enum Windows { SSE_RUNS, SSE_FAULTS };

struct ChoiceCase {
  const char *name;
  ProcessorFacts (*read)();
  size_t count;
  uintptr_t destination_ahead; // bytes ahead of the source within a page
  Windows windows;
  CopyMethod expected;
};

ProcessorFacts xeon() { return read_table(INTEL_XEON); }
ProcessorFacts zen5_vm() { return read_table(AMD_ZEN5_VM); }
ProcessorFacts zen1() { return read_table(AMD_ZEN1); }
ProcessorFacts pentium_4() { return read_table(PENTIUM_4); }
ProcessorFacts pentium() { return read_table(PENTIUM); }
ProcessorFacts pentium_ii() { return read_table(PENTIUM_II); }
ProcessorFacts pentium_iii() { return read_table(PENTIUM_III); }
ProcessorFacts other_vendor() { return read_table(OTHER_VENDOR); }
ProcessorFacts fsrm_only() { return read_table(FSRM_ONLY_VM); }

const ChoiceCase CHOICE_CASES[] = {
    {"Xeon 640x480", xeon, FRAME_640, 0, SSE_RUNS, COPY_STRING_MOVE},
    {"Xeon 1080p", xeon, FRAME_1080, 0, SSE_RUNS, COPY_STRING_MOVE},
    {"Xeon 4K", xeon, FRAME_2160, 0, SSE_RUNS, COPY_SSE2_STREAMING},
    {"Xeon 4K, destination 16 ahead", xeon, FRAME_2160, 16, SSE_RUNS,
     COPY_STRING_MOVE},
    {"Xeon 4K, destination 256 ahead", xeon, FRAME_2160, 256, SSE_RUNS,
     COPY_SSE2_STREAMING},
    {"Zen 5 VM 4K", zen5_vm, FRAME_2160, 0, SSE_RUNS, COPY_STRING_MOVE},
    {"Zen 1 640x480", zen1, FRAME_640, 0, SSE_RUNS, COPY_SSE2_CACHED},
    {"Zen 1 at the threshold", zen1, 2 * MIB, 0, SSE_RUNS, COPY_SSE2_CACHED},
    {"Zen 1 just above", zen1, 2 * MIB + 1, 0, SSE_RUNS, COPY_SSE2_STREAMING},
    {"Zen 1 1080p, destination 255 ahead", zen1, FRAME_1080, 255, SSE_RUNS,
     COPY_SSE2_CACHED},
    {"Pentium 4 short", pentium_4, 44, 0, SSE_RUNS, COPY_SSE2_CACHED},
    {"Pentium 4 4K", pentium_4, FRAME_2160, 0, SSE_RUNS, COPY_SSE2_STREAMING},
    {"other vendor short", other_vendor, 44, 0, SSE_RUNS, COPY_STRING_MOVE},
    {"FSRM only 640x480", fsrm_only, FRAME_640, 0, SSE_RUNS, COPY_STRING_MOVE},
    {"FSRM only 1080p", fsrm_only, FRAME_1080, 0, SSE_RUNS,
     COPY_SSE2_STREAMING},
    // The stalling distance at the byte: 1 ahead stalls, 4095 ahead (one
    // behind within the page) does not, nor does a whole page ahead.
    {"Xeon 4K, destination 1 ahead", xeon, FRAME_2160, 1, SSE_RUNS,
     COPY_STRING_MOVE},
    {"Zen 1 1080p, destination 1 ahead", zen1, FRAME_1080, 1, SSE_RUNS,
     COPY_SSE2_CACHED},
    {"Zen 1 1080p, destination 4095 ahead", zen1, FRAME_1080, 4095, SSE_RUNS,
     COPY_SSE2_STREAMING},
    {"Zen 1 1080p, destination a page ahead", zen1, FRAME_1080, 4096, SSE_RUNS,
     COPY_SSE2_STREAMING},
    // Processors without SSE2, and one without CPUID: whole words at every
    // size, whatever Windows would say.
    {"Pentium short", pentium, 44, 0, SSE_RUNS, COPY_DWORD_MOVE},
    {"Pentium 4K", pentium, FRAME_2160, 0, SSE_RUNS, COPY_DWORD_MOVE},
    {"Pentium II 1080p", pentium_ii, FRAME_1080, 0, SSE_RUNS, COPY_DWORD_MOVE},
    {"Pentium II 4K", pentium_ii, FRAME_2160, 0, SSE_RUNS, COPY_DWORD_MOVE},
    {"Pentium III 640x480", pentium_iii, FRAME_640, 0, SSE_RUNS,
     COPY_DWORD_MOVE},
    {"Pentium III 4K", pentium_iii, FRAME_2160, 0, SSE_RUNS, COPY_DWORD_MOVE},
    {"no CPUID short", read_without_cpuid, 44, 0, SSE_RUNS, COPY_DWORD_MOVE},
    {"no CPUID 4K", read_without_cpuid, FRAME_2160, 0, SSE_RUNS,
     COPY_DWORD_MOVE},
    // SSE2 processors under a Windows where SSE faults: the fast block move
    // where the processor has one, else whole words.
    {"Xeon 4K, SSE faults", xeon, FRAME_2160, 0, SSE_FAULTS, COPY_STRING_MOVE},
    {"Zen 1 640x480, SSE faults", zen1, FRAME_640, 0, SSE_FAULTS,
     COPY_DWORD_MOVE},
    {"Zen 1 4K, SSE faults", zen1, FRAME_2160, 0, SSE_FAULTS, COPY_DWORD_MOVE},
    {"Pentium 4 short, SSE faults", pentium_4, 44, 0, SSE_FAULTS,
     COPY_DWORD_MOVE},
    {"Pentium 4 4K, SSE faults", pentium_4, FRAME_2160, 0, SSE_FAULTS,
     COPY_DWORD_MOVE},
};

bool is_sse2(CopyMethod method) {
  return method == COPY_SSE2_CACHED || method == COPY_SSE2_STREAMING;
}

// Windows is asked only when SSE2 is the choice left: never on a processor
// without it (running an SSE instruction there would fault whatever the
// system), never when the fast block move wins anyway.
TEST(CopyChoice, ChoosesTheMethod) {
  // Only the placement is looked at, never the bytes.
  static const unsigned char area[3 * 4096] = {};
  for (const ChoiceCase &c : CHOICE_CASES) {
    SCOPED_TRACE(c.name);
    ProcessorFacts facts = c.read();
    windows_answer = c.windows == SSE_RUNS;
    windows_questions = 0;
    const void *from = area;
    const void *to = area + 4096 + c.destination_ahead;
    CopyMethod chosen =
        choose_copy_method(facts, ask_windows, to, from, c.count);
    EXPECT_STREQ(copy_method_name(c.expected), copy_method_name(chosen));
    if (!facts.sse2) {
      EXPECT_EQ(0, windows_questions);
    }
    if (is_sse2(c.expected)) {
      EXPECT_EQ(1, windows_questions);
    }
  }
}

// The two fast-string flags each alone, together and neither, crossed with
// SSE2 not reported, reported but refused by Windows, and running; with an
// 8 MiB cache, whose streaming threshold is 2 MiB: a short copy, one of
// exactly 2 MiB, one a byte above, and one a byte above placed 16 bytes
// ahead of its source, where streaming stores stall. Each expectation is
// worked from the rule: stream above the threshold where SSE2 runs and the
// placement allows; else the processor's block move where either flag
// reports it fast; else SSE2 through the caches where it runs; else whole
// words. Windows is asked only when SSE2 is still the choice: reported,
// and either streaming or no fast block move to fall back on.
enum Sse2 { NO_SSE2, SSE2_REFUSED, SSE2_RUNS };

struct FlagCase {
  const char *name;
  bool erms, fsrm;
  Sse2 sse2;
  size_t count;
  uintptr_t destination_ahead;
  CopyMethod expected;
  bool windows_asked;
};

const size_t SHORT = 44;
const size_t AT_THRESHOLD = 2 * MIB;
const size_t ABOVE = 2 * MIB + 1;

const CopyMethod MOVSB = COPY_STRING_MOVE, MOVSD = COPY_DWORD_MOVE,
                 CACHED = COPY_SSE2_CACHED, STREAMING = COPY_SSE2_STREAMING;

// clang-format off
const FlagCase FLAG_CASES[] = {
    {"neither, SSE2 runs, short", false, false, SSE2_RUNS, SHORT, 0, CACHED, true},
    {"neither, SSE2 runs, at the threshold", false, false, SSE2_RUNS, AT_THRESHOLD, 0, CACHED, true},
    {"neither, SSE2 runs, a byte above", false, false, SSE2_RUNS, ABOVE, 0, STREAMING, true},
    {"neither, SSE2 runs, a byte above, stalling", false, false, SSE2_RUNS, ABOVE, 16, CACHED, true},
    {"neither, SSE2 refused, short", false, false, SSE2_REFUSED, SHORT, 0, MOVSD, true},
    {"neither, SSE2 refused, a byte above", false, false, SSE2_REFUSED, ABOVE, 0, MOVSD, true},
    {"neither, no SSE2, short", false, false, NO_SSE2, SHORT, 0, MOVSD, false},
    {"neither, no SSE2, a byte above", false, false, NO_SSE2, ABOVE, 0, MOVSD, false},

    {"ERMS alone, SSE2 runs, short", true, false, SSE2_RUNS, SHORT, 0, MOVSB, false},
    {"ERMS alone, SSE2 runs, at the threshold", true, false, SSE2_RUNS, AT_THRESHOLD, 0, MOVSB, false},
    {"ERMS alone, SSE2 runs, a byte above", true, false, SSE2_RUNS, ABOVE, 0, STREAMING, true},
    {"ERMS alone, SSE2 runs, a byte above, stalling", true, false, SSE2_RUNS, ABOVE, 16, MOVSB, false},
    {"ERMS alone, SSE2 refused, short", true, false, SSE2_REFUSED, SHORT, 0, MOVSB, false},
    {"ERMS alone, SSE2 refused, a byte above", true, false, SSE2_REFUSED, ABOVE, 0, MOVSB, true},
    {"ERMS alone, no SSE2, short", true, false, NO_SSE2, SHORT, 0, MOVSB, false},
    {"ERMS alone, no SSE2, a byte above", true, false, NO_SSE2, ABOVE, 0, MOVSB, false},

    {"FSRM alone, SSE2 runs, short", false, true, SSE2_RUNS, SHORT, 0, MOVSB, false},
    {"FSRM alone, SSE2 runs, at the threshold", false, true, SSE2_RUNS, AT_THRESHOLD, 0, MOVSB, false},
    {"FSRM alone, SSE2 runs, a byte above", false, true, SSE2_RUNS, ABOVE, 0, STREAMING, true},
    {"FSRM alone, SSE2 runs, a byte above, stalling", false, true, SSE2_RUNS, ABOVE, 16, MOVSB, false},
    {"FSRM alone, SSE2 refused, short", false, true, SSE2_REFUSED, SHORT, 0, MOVSB, false},
    {"FSRM alone, SSE2 refused, a byte above", false, true, SSE2_REFUSED, ABOVE, 0, MOVSB, true},
    {"FSRM alone, no SSE2, short", false, true, NO_SSE2, SHORT, 0, MOVSB, false},
    {"FSRM alone, no SSE2, a byte above", false, true, NO_SSE2, ABOVE, 0, MOVSB, false},

    {"both, SSE2 runs, short", true, true, SSE2_RUNS, SHORT, 0, MOVSB, false},
    {"both, SSE2 runs, at the threshold", true, true, SSE2_RUNS, AT_THRESHOLD, 0, MOVSB, false},
    {"both, SSE2 runs, a byte above", true, true, SSE2_RUNS, ABOVE, 0, STREAMING, true},
    {"both, SSE2 runs, a byte above, stalling", true, true, SSE2_RUNS, ABOVE, 16, MOVSB, false},
    {"both, SSE2 refused, short", true, true, SSE2_REFUSED, SHORT, 0, MOVSB, false},
    {"both, SSE2 refused, a byte above", true, true, SSE2_REFUSED, ABOVE, 0, MOVSB, true},
    {"both, no SSE2, short", true, true, NO_SSE2, SHORT, 0, MOVSB, false},
    {"both, no SSE2, a byte above", true, true, NO_SSE2, ABOVE, 0, MOVSB, false},
};
// clang-format on

TEST(CopyChoice, EachFastStringFlagAloneAndTogether) {
  static const unsigned char area[2 * 4096] = {};
  for (const FlagCase &c : FLAG_CASES) {
    SCOPED_TRACE(c.name);
    ProcessorFacts facts = {};
    facts.erms = c.erms;
    facts.fsrm = c.fsrm;
    facts.sse2 = c.sse2 != NO_SSE2;
    facts.last_level_cache = 8 * MIB;
    windows_answer = c.sse2 == SSE2_RUNS;
    windows_questions = 0;
    CopyMethod chosen = choose_copy_method(
        facts, ask_windows, area + 4096 + c.destination_ahead, area, c.count);
    EXPECT_STREQ(copy_method_name(c.expected), copy_method_name(chosen));
    EXPECT_EQ(c.windows_asked ? 1 : 0, windows_questions);
  }
}

// Every processor that reports SSE2, at sizes around every threshold and
// at placements either side of the stalling distance: under a Windows
// where SSE faults, never an SSE2 method.
TEST(CopyChoice, NeverSse2WhereWindowsRefusesSse) {
  static const unsigned char area[3 * 4096] = {};
  ProcessorFacts (*const processors[])() = {xeon, zen5_vm, zen1, pentium_4,
                                            other_vendor};
  const size_t counts[] = {
      0,           1,          44,         FRAME_640,
      2 * MIB + 1, FRAME_1080, FRAME_2160, size_t{1} << 30};
  const uintptr_t placements[] = {0, 16, 255, 256, 2048};
  windows_answer = false;
  for (ProcessorFacts (*read)() : processors) {
    ProcessorFacts facts = read();
    SCOPED_TRACE(facts.vendor);
    for (size_t count : counts) {
      for (uintptr_t ahead : placements) {
        CopyMethod chosen = choose_copy_method(
            facts, ask_windows, area + 4096 + ahead, area, count);
        EXPECT_FALSE(is_sse2(chosen))
            << copy_method_name(chosen) << ", " << count << " bytes, " << ahead
            << " ahead";
      }
    }
  }
}

// The module asks the processor it runs on: here, whatever the test runs
// on must at least name a vendor and report SSE2, which x86-64 always has.
TEST(CopyChoice, ReadsThisProcessorOnce) {
  sim_reset();
  forget_copy_environment();
  const ProcessorFacts &first = copy_processor();
  EXPECT_EQ(12u, strlen(first.vendor));
  EXPECT_TRUE(first.sse2);
  EXPECT_EQ(&first, &copy_processor());
}

// Far above any threshold, with a placement that streams: what block_copy
// itself takes there, and the bytes of a short copy that it really makes.
const size_t HUGE_COPY = size_t{1} << 40;

CopyMethod huge_copy_method() {
  static const unsigned char area[2 * 4096] = {};
  return block_copy_method(area + 4096, area, HUGE_COPY);
}

void expect_copies_bytes() {
  std::vector<unsigned char> source(1000), target(1000);
  for (size_t i = 0; i < source.size(); i++) {
    source[i] = static_cast<unsigned char>(i * 7 + 3);
  }
  block_copy(target.data(), source.data(), source.size());
  EXPECT_EQ(source, target);
}

struct SeamCase {
  const char *name;
  bool has_cpuid;
  bool windows_enables_sse;
  bool expect_sse2;
  int expected_questions;
};

// Through the simulated processor and system, as the modules meet them:
// without CPUID nothing is read and Windows is never asked; where SSE
// faults, Windows is asked once and SSE2 never taken; where it runs, the
// huge copy streams.
const SeamCase SEAM_CASES[] = {
    {"no CPUID", false, true, false, 0},
    {"Windows where SSE faults", true, false, false, 1},
    {"Windows where SSE runs", true, true, true, 1},
};

TEST(CopyChoice, LearnsProcessorAndWindowsOnce) {
  for (const SeamCase &c : SEAM_CASES) {
    SCOPED_TRACE(c.name);
    sim_reset();
    sim_set_processor_has_cpuid(c.has_cpuid);
    sim_set_os_enables_sse(c.windows_enables_sse);
    forget_copy_environment();
    EXPECT_EQ(c.has_cpuid, copy_processor().sse2);
    for (int copy = 0; copy < 3; copy++) {
      CopyMethod chosen = huge_copy_method();
      EXPECT_EQ(c.expect_sse2, is_sse2(chosen)) << copy_method_name(chosen);
      expect_copies_bytes();
    }
    EXPECT_EQ(c.expected_questions, sim_os_sse_questions());
  }
  sim_reset();
  forget_copy_environment();
}

} // namespace
