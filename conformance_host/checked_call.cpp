// Checks what the thunk recorded against the calling convention.
#include "checked_call.h"

#include <stdarg.h>
#include <stdio.h>
#include <xmmintrin.h>

std::vector<std::string> violations;
uint32_t checked_call_count = 0;

static const uint32_t CANARY_EBX = 0x3B3B1111;
static const uint32_t CANARY_ESI = 0x5E5E2222;
static const uint32_t CANARY_EDI = 0xD1D13333;
static const uint32_t CANARY_EBP = 0xEB0B4444;
static const uint32_t DIRECTION_FLAG = 1u << 10;
static const uint32_t FPU_ALL_EMPTY = 0xFFFF;
static const uint32_t FPU_TOP_BITS = 7u << 11;
// The MXCSR the host's side left the thread in last during the running
// callback: at its start, or on return from the latest platform call or
// host service.
static uint32_t host_side_mxcsr = USUAL_MXCSR;
static int callbacks_running = 0;

void add_violation(const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  violations.push_back(text);
}

void set_callback_control_word(uint16_t control_word) {
  bench_callback_cw = control_word;
}

void set_callback_mxcsr(uint32_t mxcsr) { bench_callback_mxcsr = mxcsr; }

static uint16_t x87_control_word() {
  uint16_t word = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  return word;
}

void note_host_side_call(const char *what) {
  if (callbacks_running == 0) {
    return;
  }
  uint32_t now = _mm_getcsr();
  uint32_t expected = host_side_mxcsr;
  if (now != expected) {
    add_violation("%s met MXCSR 0x%04X, the host's register is 0x%04X", what,
                  now, expected);
  }
  uint16_t word = x87_control_word();
  if (word != bench_callback_cw) {
    add_violation("%s met x87 control word 0x%04X, the host's is 0x%04X", what,
                  word, bench_callback_cw);
  }
  host_side_mxcsr = now;
}

void note_host_side_return() {
  if (callbacks_running > 0) {
    host_side_mxcsr = _mm_getcsr();
  }
}

static void check_register(const char *name, const char *reg, uint32_t after,
                           uint32_t before) {
  if (after != before) {
    add_violation("%s changed %s from 0x%08X to 0x%08X", name, reg, before,
                  after);
  }
}

static void check_report(const char *name, const CallReport &report,
                         uint32_t expected_mxcsr) {
  check_register(name, "EBX", report.ebx, CANARY_EBX);
  check_register(name, "ESI", report.esi, CANARY_ESI);
  check_register(name, "EDI", report.edi, CANARY_EDI);
  check_register(name, "EBP", report.ebp, CANARY_EBP);
  check_register(name, "ESP", report.esp_after, report.esp_expected);
  check_register(name, "the x87 control word", report.cw_after, report.cw_call);
  check_register(name, "MXCSR", report.mxcsr_after, expected_mxcsr);
  if ((report.eflags_after & DIRECTION_FLAG) != 0) {
    add_violation("%s returned with the direction flag set", name);
  }
  if (report.fpu_tags_after != FPU_ALL_EMPTY ||
      (report.fpu_status_after & FPU_TOP_BITS) != 0) {
    add_violation("%s left the x87 stack not empty (tags 0x%04X status 0x%04X)",
                  name, report.fpu_tags_after, report.fpu_status_after);
  }
}

uint32_t call_checked(const char *name, uint32_t function,
                      std::initializer_list<uint32_t> args) {
  std::vector<uint32_t> words(args);
  CallReport report = {};
  uint32_t outer_mxcsr = host_side_mxcsr;
  host_side_mxcsr = bench_callback_mxcsr;
  callbacks_running++;
  uint32_t result = bench_call_checked(
      function, words.data(), static_cast<uint32_t>(words.size()), &report);
  callbacks_running--;
  uint32_t expected_mxcsr = host_side_mxcsr;
  host_side_mxcsr = outer_mxcsr;
  checked_call_count++;
  // Each call meets the stack at a different alignment.
  bench_stack_skew = (bench_stack_skew + 4) & 12;
  check_report(name, report, expected_mxcsr);
  return result;
}
