// What a callback must give back to the host, checked after each call.
#include "hostile_call.h"

#include <cpuid.h>

#include "checks.h"

static const uint32_t CANARY_EBX = 0x3B3B1111;
static const uint32_t CANARY_ESI = 0x5E5E2222;
static const uint32_t CANARY_EDI = 0xD1D13333;
static const uint32_t CANARY_EBP = 0xEB0B4444;
static const uint32_t STATUS_TOP_AND_FAULTS = 0x3841; // TOP, SF, IE
static const uint32_t SSE_BIT = 1u << 25;             // leaf 1, edx
static const uint32_t MXCSR_ROUNDING_DOWN = 0x3F80;
static const uint32_t MXCSR_ROUNDING_UP = 0x5F80;

// Swaps hostile_mxcsr between the two rounding values. Any other starting value becomes the
// rounding-down one, so calls made one after another alternate down, up, down.
void next_hostile_mxcsr() {
  hostile_mxcsr = hostile_mxcsr == MXCSR_ROUNDING_DOWN ? MXCSR_ROUNDING_UP
                                                       : MXCSR_ROUNDING_DOWN;
}

bool processor_has_sse() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // __get_cpuid gives 0 when leaf 1 cannot be read, and the answer is then false without looking
  // at edx.
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & SSE_BIT) != 0;
}

// Appends "what got (was expected)" only when the two differ, with a comma after any earlier
// entry, so the caller gets one comma-separated line, or an empty string when nothing changed.
static void compare(std::string *changes, const char *what, uint32_t got,
                    uint32_t expected) {
  if (got != expected) {
    *changes += format("%s%s 0x%x (was 0x%x)", changes->empty() ? "" : ", ",
                       what, got, expected);
  }
}

// The comma goes in only when both parts have text, so empty parts leave no stray separator:
// joined("", "ebx 0x1 (was 0x2)") gives the second part unchanged.
static std::string joined(const std::string &first, const std::string &second) {
  return first.empty() || second.empty() ? first + second
                                         : first + ", " + second;
}

std::string x87_state_changes() {
  const HostileReport &r = hostile_report;
  std::string changes;
  // Only the low 16 bits of the reported word count, because the x87 control word is 16 bits wide.
  compare(&changes, "x87 control word", r.control_word & 0xFFFF, hostile_cw);
  // The values are compared with !=, so they must come back equal, not merely close.
  if (r.top != hostile_top || r.second != hostile_second) {
    changes += format("%sx87 stack values %g, %g (were %g, %g)",
                      changes.empty() ? "" : ", ", r.top, r.second, hostile_top,
                      hostile_second);
  }
  // With both values taken off, the stack must be empty and unfaulted.
  compare(&changes, "x87 status (top, stack fault)",
          r.status_word & STATUS_TOP_AND_FAULTS, 0);
  return changes;
}

std::string mxcsr_changes() {
  std::string changes;
  // Without SSE the thunk leaves MXCSR alone, so the reported value means nothing; the check is
  // skipped and the part stays empty.
  if (hostile_has_sse != 0) {
    compare(&changes, "MXCSR", hostile_report.mxcsr, hostile_mxcsr);
  }
  return changes;
}

std::string register_changes(uint32_t expected_popped) {
  const HostileReport &r = hostile_report;
  std::string changes;
  // expected_popped is what the callee's convention removes: 12 for a stdcall entry with three
  // arguments, 0 for the C convention.
  compare(&changes, "bytes popped", r.stack_popped, expected_popped);
  compare(&changes, "ebx", r.ebx, CANARY_EBX);
  compare(&changes, "esi", r.esi, CANARY_ESI);
  compare(&changes, "edi", r.edi, CANARY_EDI);
  compare(&changes, "ebp", r.ebp, CANARY_EBP);
  return changes;
}

// A frame left linked points into a stack that is gone: the next fault,
// or a system that checks the chain, ends the process.
std::string exception_chain_changes() {
  std::string changes;
  compare(&changes, "exception chain head fs:[0]", hostile_report.chain_after,
          hostile_report.chain_before);
  return changes;
}

std::string hostile_state_changes(uint32_t expected_popped) {
  // The parts appear in the order x87, MXCSR, registers, exception chain, and the whole is empty
  // only when every part is empty.
  return joined(joined(joined(x87_state_changes(), mxcsr_changes()),
                       register_changes(expected_popped)),
                exception_chain_changes());
}
