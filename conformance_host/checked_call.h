// Calls into a module through the checking thunk, and the record of every
// way a callee broke the 32-bit C calling convention.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

// What fnsave writes in 32-bit protected mode: the control, status and tag
// words (each in the low half of a dword), the last instruction and operand
// pointers and opcode, and ST(0) to ST(7), 10 bytes each.
static const int X87_IMAGE_BYTES = 108;
static const int X87_REGISTERS_AT = 28;
static const int X87_REGISTER_BYTES = 10;

// Filled by the thunk (conformance_host/call_thunk.S); the field order is fixed
// there.
struct CallReport {
  uint32_t result;
  uint32_t ebx;
  uint32_t esi;
  uint32_t edi;
  uint32_t ebp;
  uint32_t esp_after;
  uint32_t esp_expected;
  uint32_t mxcsr_after;
  uint32_t eflags_after;
  uint8_t x87_at_call[X87_IMAGE_BYTES];
  uint8_t x87_after[X87_IMAGE_BYTES];
};

extern "C" uint32_t host_call_checked(uint32_t function, const uint32_t *args,
                                      uint32_t count, CallReport *report);
extern "C" uint8_t callback_x87_image[X87_IMAGE_BYTES];
extern "C" uint32_t callback_mmx_used;
extern "C" uint64_t callback_mmx[8];
extern "C" uint32_t callback_mxcsr;
extern "C" uint32_t callback_stack_skew;

// Calls function(args...) through the thunk; any breach of the convention is
// added to the violation log, tagged with name.
uint32_t call_checked(const char *name, uint32_t function,
                      std::initializer_list<uint32_t> args);

// The head of the thread's exception chain, fs:[0].
uint32_t exception_chain_head();

// A module that links an exception frame must unlink it before it returns:
// a frame left in the chain points into a stack that is gone, and the next
// exception, or a system that checks the chain, ends the process. Adds a
// violation when the head is not what it was before the call.
void check_exception_chain(const char *name, uint32_t before);

// Every breach seen so far, of the convention or of a result the contract
// fixes, in the order found.
extern std::vector<std::string> violations;
void add_violation(const char *format, ...);

extern uint32_t checked_call_count;

// Double precision, rounding to nearest, all exceptions masked: what a
// host's thread usually runs with, and what the thunk starts out with.
static const uint16_t USUAL_CONTROL_WORD = 0x027F;

// Rounding to nearest, every exception masked, no flag raised.
static const uint32_t USUAL_MXCSR = 0x1F80;

// The floating-point state a host's thread may be in when it calls the
// plug-in. The x87 stack holds stack_values of three fixed values that
// lose bits in any narrower format; with mmx_left, mm0-mm7 hold
// HOST_MMX_VALUES, every tag in use, no EMMS.
struct HostFpState {
  uint16_t control_word;
  uint16_t status_flags; // exception flags and condition codes raised
  int stack_values;      // 0 to 3
  bool mmx_left;
  uint32_t mxcsr;
};

static const HostFpState USUAL_FP_STATE = {USUAL_CONTROL_WORD, 0, 0, false,
                                           USUAL_MXCSR};
extern const uint8_t HOST_STACK_VALUES[3][X87_REGISTER_BYTES];
extern const uint64_t HOST_MMX_VALUES[8];

// A host thread's floating-point state the callbacks run with, and its name
// for check names. needs_processor, when not null, says what an emulator
// cannot show there (its traps, its MMX tags); such checks are then not run
// under one.
struct FpuMode {
  HostFpState state;
  const char *name;
  const char *needs_processor;
};

// The state callbacks run with from now on. After each callback the whole
// MXCSR must be as the host's side last left it, and the whole x87 state
// (fnsave image) as the callback was handed it; every platform call and
// host service must meet the same.
void set_callback_fp_state(const HostFpState &state);

// The differences between two fnsave images, one phrase each ("x87
// control word 0x037F, the host's 0x027F"). Left out: the reserved upper
// halves of the first three dwords, and the instruction pointer, code
// selector, opcode, operand pointer and data selector (bytes 12 to 27),
// which name the last x87 instruction run and change with any of them.
std::vector<std::string> x87_differences(const uint8_t *got,
                                         const uint8_t *want);

// Called first thing by each platform hook and host service while a
// callback runs: the module must hand over the host's registers exactly.
// The x87 state handed over is saved, and the host's side runs with an
// empty stack, the callback's precision and rounding, every exception
// masked. number, when not negative, follows what in the messages.
void note_host_side_call(const char *what, int number = -1);
// Called when the real platform function or the service returns: flags it
// raised in MXCSR are the host's own from then on, and the x87 state saved
// on entry is loaded again, as the module handed it over.
void note_host_side_return();

// note_host_side_call on construction, note_host_side_return when the
// scope ends, whichever way a service returns.
class HostSideScope {
public:
  HostSideScope(const char *what, int number) {
    note_host_side_call(what, number);
  }
  ~HostSideScope() { note_host_side_return(); }
  HostSideScope(const HostSideScope &) = delete;
  HostSideScope &operator=(const HostSideScope &) = delete;
};

// How many calls through the thunk are under way: 0 on the host's own side,
// more while a callee (or a service it called) runs.
size_t checked_calls_running();

// What the thunk recorded for the latest call that returned.
const CallReport &last_call_report();
