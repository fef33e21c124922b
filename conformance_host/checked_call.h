// Calls into a module through the checking thunk, and the record of every
// way a callee broke the 32-bit C calling convention.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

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
  uint32_t cw_call;
  uint32_t cw_after;
  uint32_t mxcsr_before;
  uint32_t mxcsr_after;
  uint32_t eflags_after;
  uint32_t fpu_tags_after;
  uint32_t fpu_status_after;
};

extern "C" uint32_t bench_call_checked(uint32_t function, const uint32_t *args,
                                       uint32_t count, CallReport *report);
extern "C" uint16_t bench_callback_cw;
extern "C" uint32_t bench_callback_mxcsr;
extern "C" uint32_t bench_stack_skew;

// Calls function(args...) through the thunk; any breach of the convention is
// added to the violation log, tagged with name.
uint32_t call_checked(const char *name, uint32_t function,
                      std::initializer_list<uint32_t> args);

// Every breach seen so far, of the convention or of a result the contract
// fixes, in the order found.
extern std::vector<std::string> violations;
void add_violation(const char *format, ...);

extern uint32_t checked_call_count;

// Double precision, rounding to nearest, all exceptions masked: what a
// host's thread usually runs with, and what the thunk starts out with.
static const uint16_t USUAL_CONTROL_WORD = 0x027F;

// The x87 control word callbacks run with; the thunk checks it is unchanged.
void set_callback_control_word(uint16_t control_word);

// Rounding to nearest, every exception masked, no flag raised.
static const uint32_t USUAL_MXCSR = 0x1F80;

// The MXCSR callbacks run with. The whole register, flags included, must be
// as the host's side last left it when a callback returns, and every
// platform call and host service must meet the host's register.
void set_callback_mxcsr(uint32_t mxcsr);

// Called first thing by each platform hook and host service while a
// callback runs: the module must hand over the host's registers exactly.
void note_host_side_call(const char *what);
// Called when the real platform function returns: flags it raised are the
// host's own from then on.
void note_host_side_return();
