// The conformance host checks itself: each host state the thunk hands a
// callback must reach it as named, and each rule the thunk and the host's side
// enforce is broken once by a callee written for the purpose, and must be
// reported.
#include <string.h>

#include "checked_call.h"
#include "checks.h"
#include "emulation.h"
#include "report.h"

// Each callee is run through call_checked. Given {77, 5}, callee_keeps_convention must answer 77
// and cause no violation, and each other callee must cause the violation its FAULTY entry names.
extern "C" void callee_keeps_convention();
extern "C" void callee_clobbers_ebx();
extern "C" void callee_clobbers_esi();
extern "C" void callee_clobbers_edi();
extern "C" void callee_clobbers_ebp();
extern "C" void callee_pops_arguments();
extern "C" void callee_changes_precision();
extern "C" void callee_changes_rounding();
extern "C" void callee_leaves_x87_value();
extern "C" void callee_sets_direction();
extern "C" void callee_raises_x87_flag();
extern "C" void callee_clobbers_x87_register();
extern "C" void callee_leaves_mmx_state();
extern "C" void callee_pops_host_value();
extern "C" void callee_replaces_host_value();
extern "C" void callee_calls_host_with_x87_value();

// Stands for a host service: called by a faulty callee.
extern "C" void host_side_probe() {
  // "a host probe" is the name that the last FAULTY entry's expected violation text begins with.
  note_host_side_call("a host probe");
  note_host_side_return();
}

// This state is handed to the callees that pop or replace a host value, so there are host values
// on the stack for them to disturb.
static const HostFpState THREE_VALUES = {USUAL_CONTROL_WORD, 0, 3, false,
                                         USUAL_MXCSR};

struct FaultyCallee {
  void (*function)();
  const HostFpState &state; // what the callee is handed
  // Matched with strstr as a substring of any violation added while that callee ran.
  const char *reported;     // words the violation must contain
};

static const FaultyCallee FAULTY[] = {
    {callee_clobbers_ebx, USUAL_FP_STATE, "EBX"},
    {callee_clobbers_esi, USUAL_FP_STATE, "ESI"},
    {callee_clobbers_edi, USUAL_FP_STATE, "EDI"},
    {callee_clobbers_ebp, USUAL_FP_STATE, "EBP"},
    {callee_pops_arguments, USUAL_FP_STATE, "ESP"},
    {callee_changes_precision, USUAL_FP_STATE, "x87 control word"},
    {callee_changes_rounding, USUAL_FP_STATE, "MXCSR"},
    {callee_leaves_x87_value, USUAL_FP_STATE, "x87 stack"},
    {callee_sets_direction, USUAL_FP_STATE, "direction flag"},
    {callee_raises_x87_flag, USUAL_FP_STATE, "x87 status flags 0x0004"},
    {callee_clobbers_x87_register, USUAL_FP_STATE, "x87 register ST(7)"},
    {callee_leaves_mmx_state, USUAL_FP_STATE, "x87 stack"},
    {callee_pops_host_value, THREE_VALUES, "x87 stack"},
    {callee_replaces_host_value, THREE_VALUES, "x87 register ST(0)"},
    {callee_calls_host_with_x87_value, USUAL_FP_STATE,
     "a host probe met x87 stack"},
};

static uint32_t address_of(void (*function)()) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function));
}

static uint16_t word_at(const uint8_t *image, int offset) {
  // Reads a little-endian 16-bit word: bytes 0x7F then 0x03 give 0x037F.
  return static_cast<uint16_t>(image[offset] | image[offset + 1] << 8);
}

static const uint8_t *register_at(const uint8_t *image, int index) {
  return image + X87_REGISTERS_AT + X87_REGISTER_BYTES * index;
}

// The pushed values, the last on top; the registers below are tagged empty.
static void expect_stack(const uint8_t *image, int count) {
  // The status word sits at offset 4 and the tag word at offset 8. TOP is bits 11 to 13 of the
  // status word.
  uint16_t status = word_at(image, 4);
  uint16_t tags = word_at(image, 8);
  int top = (status >> 11) & 7;
  // Pushes onto an empty stack move TOP down from 0. For example, 3 values give top 5, and 0
  // values give top 0.
  expect(top == ((8 - count) & 7), "the stack top is %d with %d values", top,
         count);
  for (int i = 0; i < 8; i++) {
    // Tags are indexed by physical register, and ST(i) is physical register (top + i) & 7. Tag 3
    // means empty.
    int tag = (tags >> (2 * ((top + i) & 7))) & 3;
    bool in_use = i < count;
    expect((tag != 3) == in_use, "ST(%d) is tagged %d", i, tag);
    if (in_use) {
      // The last value pushed is ST(0), so ST(i) holds HOST_STACK_VALUES[count - 1 - i]. With
      // count 3, ST(0) holds entry 2.
      expect(memcmp(register_at(image, i), HOST_STACK_VALUES[count - 1 - i],
                    X87_REGISTER_BYTES) == 0,
             "ST(%d) does not hold the value pushed", i);
    }
  }
}

// Every register in use and holding its MMX value. The processor sets the
// exponent of each to all ones; an emulator need not, so that part is
// checked only on the processor.
static void expect_mmx(const uint8_t *image) {
  uint16_t tags = word_at(image, 8);
  int top = (word_at(image, 4) >> 11) & 7;
  expect(top == 0, "the stack top is %d after MMX", top);
  for (int i = 0; i < 8; i++) {
    const uint8_t *bytes = register_at(image, i);
    uint64_t value = 0;
    memcpy(&value, bytes, sizeof(value));
    expect(value == HOST_MMX_VALUES[i], "mm%d does not hold its value", i);
    // With top 0, physical register i is mm i, so the tag is indexed by i directly.
    expect(((tags >> (2 * i)) & 3) != 3, "mm%d is tagged empty", i);
    if (!under_emulation()) {
      // Bytes 8 and 9 of each register hold the word above the 64-bit MMX value.
      expect(word_at(bytes, 8) == 0xFFFF, "mm%d has exponent 0x%04X", i,
             word_at(bytes, 8));
    }
  }
}

static void check_state_handed(const FpuMode &mode) {
  std::string name =
      std::string("thunk hands a callback the host state [") + mode.name + "]";
  if (mode.state.mmx_left && under_emulation()) {
    name += " (MMX exponents not checked under emulation)";
  }
  begin_check(name);
  // The state applies to the next call only: the usual mode is set back right after, so later
  // calls are not affected.
  set_callback_fp_state(mode.state);
  uint32_t result =
      call_checked("a callee", address_of(callee_keeps_convention), {77, 5});
  use_usual_callback_fp_mode();
  const uint8_t *image = last_call_report().x87_at_call;
  expect(result == 77, "the callee answered %u", result);
  expect(word_at(image, 0) == mode.state.control_word,
         "control word 0x%04X, asked for 0x%04X", word_at(image, 0),
         mode.state.control_word);
  // TOP is masked out so that only the flags are compared. For example, status 0x2800 (top 5)
  // leaves 0.
  uint16_t flags = word_at(image, 4) & ~(7u << 11);
  expect(flags == mode.state.status_flags,
         "status flags 0x%04X, asked for 0x%04X", flags,
         mode.state.status_flags);
  if (mode.state.mmx_left) {
    expect_mmx(image);
  } else {
    expect_stack(image, mode.state.stack_values);
  }
  end_check();
}

static void check_breaches() {
  begin_check("thunk catches every breach of the calling convention");
  // Violations already recorded before this check are kept. Only the ones added from here on are
  // examined, and later discarded.
  size_t before = violations.size();
  uint32_t result =
      call_checked("a callee", address_of(callee_keeps_convention), {77, 5});
  expect(result == 77 && violations.size() == before,
         "a callee keeping the convention was reported");
  for (const FaultyCallee &callee : FAULTY) {
    size_t mark = violations.size();
    // Each faulty callee gets its own state, and the usual mode is restored after the call so the
    // next callee starts from it.
    set_callback_fp_state(callee.state);
    call_checked("a callee", address_of(callee.function), {1, 2, 3});
    use_usual_callback_fp_mode();
    bool found = false;
    // Only the violations added by this call, from mark onward, are searched.
    for (size_t i = mark; i < violations.size(); i++) {
      found = found || strstr(violations[i].c_str(), callee.reported);
    }
    expect(found, "a callee that breaks the \"%s\" rule went unnoticed",
           callee.reported);
  }
  // The breaches above were made on purpose.
  violations.resize(before);
  end_check();
}

void check_thunk(const std::vector<FpuMode> &modes) {
  for (const FpuMode &mode : modes) {
    check_state_handed(mode);
  }
  check_breaches();
}
