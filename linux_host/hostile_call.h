// Calls into the module as a careless host would: x87 at 24-bit precision
// with two values left on its stack, MXCSR rounding down or up, by turns
// (where the processor has SSE), a stack aligned to 4 bytes only. Records
// what the callee left behind, the thread's exception chain included, so
// that each callback can be checked to give all of it back.
#pragma once

#include <stdint.h>

#include <string>

// Filled by hostile_call.S; the field order is fixed there.
struct HostileReport {
  uint32_t result;
  uint32_t stack_popped; // bytes the callee removed: 0 for the C convention
  uint32_t ebx, esi, edi, ebp;
  uint32_t control_word;
  uint32_t status_word; // after the two values were taken off again
  uint32_t mxcsr;
  double top;                         // the value pushed last
  double second;                      // the value pushed first
  uint32_t chain_before, chain_after; // fs:[0] around the call
};

extern "C" {
// Calls function with count 32-bit arguments.
uint32_t hostile_call(const void *function, const uint32_t *args,
                      uint32_t count);
extern HostileReport hostile_report;
// Whether the thunk may touch MXCSR: set from CPUID before the first call.
extern uint32_t hostile_has_sse;
// When not zero, the callee runs with the trap flag set: a SIGTRAP after
// each instruction, its own and that of everything it calls.
extern uint32_t hostile_single_step;
// What the thunk loads before each call (defined in hostile_call.S).
extern const uint32_t hostile_cw;   // 24-bit precision, nearest, masked
extern uint32_t hostile_mxcsr;      // set by next_hostile_mxcsr
extern const double hostile_top;    // pushed last
extern const double hostile_second; // pushed first
}

// Sets the MXCSR of the next call: rounding down and rounding up by turns,
// every exception masked. Neither is the usual nearest, so a callee that
// puts back the usual MXCSR or sets any one rounding of its own shows.
void next_hostile_mxcsr();

// Empty when the callee gave back everything it was handed; otherwise what
// it changed. expected_popped is 0 for the C convention.
std::string hostile_state_changes(uint32_t expected_popped);
// The same, one part at a time, so that each check names what it found:
// the x87 state; MXCSR; the stack and the registers the callee must keep;
// the head of the thread's exception chain.
std::string x87_state_changes();
std::string mxcsr_changes();
std::string register_changes(uint32_t expected_popped);
std::string exception_chain_changes();

// True when this processor has SSE, so that MXCSR exists.
bool processor_has_sse();
