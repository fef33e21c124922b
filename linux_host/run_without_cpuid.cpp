// The run on a processor without CPUID.
#include "run_without_cpuid.h"

#include "checks.h"
#include "exceptions.h"

namespace {

// One finder case: what names it in the check's message, bytes holds the instruction with the
// unused tail left zero, and cpuid is whether the finder must take it for CPUID.
struct InstructionCase {
  const char *what;
  unsigned char bytes[16];
  bool cpuid;
};

} // namespace

// clang-format off
static const InstructionCase INSTRUCTIONS[] = {
    {"cpuid", {0x0f, 0xa2}, true},
    {"operand-size cpuid", {0x66, 0x0f, 0xa2}, true},
    {"rep cpuid", {0xf3, 0x0f, 0xa2}, true},
    {"repne cpuid", {0xf2, 0x0f, 0xa2}, true},
    {"lock cpuid", {0xf0, 0x0f, 0xa2}, true},
    {"address-size cpuid", {0x67, 0x0f, 0xa2}, true},
    {"cpuid with every segment override",
     {0x26, 0x2e, 0x36, 0x3e, 0x64, 0x65, 0x0f, 0xa2}, true},
    {"cpuid behind thirteen prefixes",
     {0xf0, 0x66, 0x67, 0xf3, 0xf2, 0x26, 0x2e, 0x36, 0x3e, 0x64, 0x65, 0x66,
      0x67, 0x0f, 0xa2}, true},
    {"rdtsc, one byte off", {0x0f, 0x31}, false},
    {"cpuid's second byte alone", {0xa2, 0x00}, false},
    {"nop, then cpuid", {0x90, 0x0f, 0xa2}, false},
    {"operand-size nop, then cpuid", {0x66, 0x90, 0x0f, 0xa2}, false},
    {"fourteen prefixes: longer than any instruction",
     {0xf0, 0x66, 0x67, 0xf3, 0xf2, 0x26, 0x2e, 0x36, 0x3e, 0x64, 0x65, 0x66,
      0x67, 0x26, 0x0f, 0xa2}, false},
};
// clang-format on

// On the instruction with and without prefixes and on its near misses: a
// prefix the finder did not know would let the module run CPUID unseen.
static void check_cpuid_finder() {
  // Every case is checked, not just the first miss, so one run lists each prefix or near miss the
  // finder gets wrong.
  for (const InstructionCase &c : INSTRUCTIONS) {
    bool found = is_cpuid(c.bytes);
    check(found == c.cpuid,
          format("the loader's CPUID finder %s %s",
                 c.cpuid ? "finds" : "passes", c.what),
          found ? "taken for CPUID" : "not taken for CPUID");
  }
}

// start_replay_module calls this after mapping and before DLL_PROCESS_ATTACH, so the module's own
// start already runs on the processor without CPUID.
void start_run_without_cpuid() {
  check_cpuid_finder();
  model_processor_without_cpuid();
}

// Both counts must be above zero: a run where the module never touched the ID flag, or where
// nothing was stepped, fails even though no CPUID ran.
void check_run_without_cpuid() {
  uint32_t changes = id_flag_changes_undone();
  uint32_t steps = module_instructions_stepped();
  check(changes > 0 && steps > 0,
        format("the module tried the ID flag (%u changes undone) and ran no "
               "CPUID in any of its %u instructions stepped",
               changes, steps),
        format("%u changes of the ID flag undone, %u instructions stepped",
               changes, steps));
}
