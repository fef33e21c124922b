// The floating-point states a host may leave the thread in, how the tests
// put the thread into one and read it back, and the sizes they run the
// module on.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <ostream>
#include <vector>

#include "core/fp_env.h"
#include "tests/cases/worked_layouts.h"

// What the host leaves behind in the x87 unit and in MXCSR. The x87 part
// is built with real instructions: control word and raised flags through
// the environment, values pushed onto the stack, MMX registers written
// without the EMMS that would free their tags.
struct HostFpState {
  const char *name;
  uint16_t control_word;
  uint16_t raised_flags;
  int values_on_stack;
  bool mmx_left;
  uint32_t mxcsr;
};

inline std::ostream &operator<<(std::ostream &out, const HostFpState &state) {
  return out << state.name;
}

// The state a fresh thread starts in: 64-bit precision, round to nearest,
// every exception masked, nothing on the stack; MXCSR likewise.
static const HostFpState USUAL_HOST_STATE = {"usual", 0x037F, 0,
                                             0,       false,  0x1F80};

// Each differs from the module's own state in what decides or traps a
// result, and each pairs it with an MXCSR the module must leave alone,
// from every SSE exception unmasked to flush-to-zero with flags raised.
static const HostFpState HOST_FP_STATES[] = {
    {"precision_24_bit", 0x007F, 0, 0, false, 0x1F80},
    {"precision_64_bit", 0x037F, 0, 0, false, 0x0000},
    {"round_down", 0x077F, 0, 0, false, 0x3F80},
    {"round_up", 0x0B7F, 0, 0, false, 0x5F80},
    {"round_toward_zero", 0x0F7F, 0, 0, false, 0x7F80},
    {"every_exception_unmasked", 0x0340, 0, 0, false, 0x0000},
    {"mmx_state_left", 0x037F, 0, 0, true, 0xFFFF},
    {"eight_values_on_stack", 0x037F, 0, 8, false, 0x9FC0},
    {"three_values_on_stack_24_bit", 0x007F, 0, 3, false, 0x1F80},
    {"every_flag_raised", 0x037F, 0x003F, 2, false, 0x1FBF},
};

inline uint32_t read_mxcsr() {
  uint32_t value = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(value) : : "memory");
  return value;
}

inline void write_mxcsr(uint32_t value) {
  __asm__ __volatile__("ldmxcsr %0" : : "m"(value) : "memory");
}

// The whole x87 state as fnsave writes it. fnsave empties the unit, so
// the image is loaded straight back.
inline X87State read_x87_state() {
  X87State state;
  __asm__ __volatile__("fnsave %0\n\tfrstor %0" : "=m"(state) : : "memory");
  return state;
}

// Words 3 to 6 of the image: the last x87 instruction's address, code
// selector and opcode, and its operand's address and data selector.
static const int X87_POINTER_FIRST_WORD = 3;
static const int X87_POINTER_END_WORD = 7;

// The whole image but the last-instruction pointers: the control, status
// and tag words and the eight registers. The pointers are left out because
// the thread can lose them without any x87 instruction running: on this
// project's AMD test machine the kernel saves and restores a thread's x87
// state around a switch without them, and they read back as zero after a
// mere sleep. Nothing computes with them.
inline bool same_x87_state(const X87State &a, const X87State &b) {
  for (int word = 0; word < 27; word++) {
    bool pointer =
        word >= X87_POINTER_FIRST_WORD && word < X87_POINTER_END_WORD;
    if (!pointer && a.words[word] != b.words[word]) {
      return false;
    }
  }
  return true;
}

// The control word, status word and tag word, for failure messages.
inline std::ostream &operator<<(std::ostream &out, const X87State &state) {
  char text[64];
  snprintf(text, sizeof(text), "x87 control %04X status %04X tags %04X",
           state.words[0] & 0xFFFFu, state.words[1] & 0xFFFFu,
           state.words[2] & 0xFFFFu);
  return out << text;
}

// Distinct values for the stack and the MMX registers, none of them what
// the layout computes, and none a denormal, whose load would raise a flag
// that an unmasked host state would then trap on.
static const double STACKED_VALUES[8] = {1.5,  -2.25, 3.0e300, 1.0e-300,
                                         -0.0, 7.0,   1.0e9,   0.1};
static const uint64_t MMX_PATTERNS[8] = {
    0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 0x1111222233334444ull,
    0x5555666677778888ull, 0x9999AAAABBBBCCCCull, 0xDDDDEEEEFFFF0000ull,
    0x0F0F0F0F0F0F0F0Full, 0xF0F0F0F0F0F0F0F0ull};

inline void push_value(double value) {
  __asm__ __volatile__("fldl %0" : : "m"(value) : "memory");
}

inline void fill_mmx_registers() {
  __asm__ __volatile__("movq 0(%0), %%mm0\n\t"
                       "movq 8(%0), %%mm1\n\t"
                       "movq 16(%0), %%mm2\n\t"
                       "movq 24(%0), %%mm3\n\t"
                       "movq 32(%0), %%mm4\n\t"
                       "movq 40(%0), %%mm5\n\t"
                       "movq 48(%0), %%mm6\n\t"
                       "movq 56(%0), %%mm7"
                       :
                       : "r"(MMX_PATTERNS)
                       : "memory", "mm0", "mm1", "mm2", "mm3", "mm4", "mm5",
                         "mm6", "mm7");
}

// The x87 environment (28 bytes in 32-bit form): control word, status
// word, tags, pointers.
struct X87Environment {
  uint32_t words[7];
};

// Sets the control word and raises flags last, so that neither the pushes
// nor the MMX writes trap or clear them.
inline void set_control_and_flags(uint16_t control_word, uint16_t flags) {
  X87Environment environment;
  __asm__ __volatile__("fnstenv %0" : "=m"(environment) : : "memory");
  environment.words[0] = (environment.words[0] & 0xFFFF0000u) | control_word;
  environment.words[1] |= flags;
  __asm__ __volatile__("fldenv %0" : : "m"(environment) : "memory");
}

inline void enter_host_state(const HostFpState &state) {
  __asm__ __volatile__("fninit" : : : "memory");
  for (int i = 0; i < state.values_on_stack; i++) {
    push_value(STACKED_VALUES[i]);
  }
  if (state.mmx_left) {
    fill_mmx_registers();
  }
  set_control_and_flags(state.control_word, state.raised_flags);
  write_mxcsr(state.mxcsr);
}

// Back to the state the test program itself runs in.
inline void leave_host_state() {
  __asm__ __volatile__("fninit" : : : "memory");
  write_mxcsr(USUAL_HOST_STATE.mxcsr);
}

// The x87 state and MXCSR at one moment.
struct FpSnapshot {
  X87State x87;
  uint32_t mxcsr;
};

inline FpSnapshot take_fp_snapshot() {
  FpSnapshot snapshot;
  snapshot.mxcsr = read_mxcsr();
  snapshot.x87 = read_x87_state();
  return snapshot;
}

inline bool same_snapshot(const FpSnapshot &a, const FpSnapshot &b) {
  return a.mxcsr == b.mxcsr && same_x87_state(a.x87, b.x87);
}

// The state as the host left it before work ran, and as work left it.
struct HostStateAround {
  FpSnapshot before;
  FpSnapshot after;
};

// Runs work with the thread in the host's state; the thread gets the test
// program's own state back afterwards.
template <typename Work>
HostStateAround run_under_host_state(const HostFpState &state, Work work) {
  HostStateAround around;
  enter_host_state(state);
  around.before = take_fp_snapshot();
  work();
  around.after = take_fp_snapshot();
  leave_host_state();
  return around;
}

struct LayoutInput {
  int32_t client_width, client_height;
  int32_t source_width, source_height;
  int32_t display_width, display_height;
};

// The worked layouts, where single-precision rounding decides pixels, and
// the empty and zero-sized cases that divide 0 by 0 or by 0; in the order
// of the table.
inline std::vector<LayoutInput> worked_inputs() {
  std::vector<LayoutInput> inputs;
  for (const WorkedLayout &w : WORKED_LAYOUTS) {
    inputs.push_back({w.client_width, w.client_height, w.source_width,
                      w.source_height, w.display_width, w.display_height});
  }
  return inputs;
}

inline std::ostream &operator<<(std::ostream &out, const LayoutInput &in) {
  return out << "client " << in.client_width << "x" << in.client_height
             << ", source " << in.source_width << "x" << in.source_height
             << ", display " << in.display_width << "x" << in.display_height;
}
