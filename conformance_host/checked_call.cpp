// Checks what the thunk recorded against the calling convention.
#include "checked_call.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <xmmintrin.h>

std::vector<std::string> violations;
uint32_t checked_call_count = 0;

static const uint32_t CANARY_EBX = 0x3B3B1111;
static const uint32_t CANARY_ESI = 0x5E5E2222;
static const uint32_t CANARY_EDI = 0xD1D13333;
static const uint32_t CANARY_EBP = 0xEB0B4444;
static const uint32_t DIRECTION_FLAG = 1u << 10;

static const int X87_CONTROL_AT = 0;
static const int X87_STATUS_AT = 4;
static const int X87_TAGS_AT = 8;
static const uint16_t X87_TOP_BITS = 7u << 11;
static const int X87_TOP_SHIFT = 11;
static const uint16_t X87_ALL_EMPTY = 0xFFFF;
static const uint16_t X87_EXCEPTION_MASKS = 0x003F;

// pi, -1/3 and the largest finite value, in the 80-bit format: each loses
// bits when stored as a double, so a module that spills them through a
// narrower format shows.
const uint8_t HOST_STACK_VALUES[3][X87_REGISTER_BYTES] = {
    {0x35, 0xC2, 0x68, 0x21, 0xA2, 0xDA, 0x0F, 0xC9, 0x00, 0x40},
    {0xAB, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xFD, 0xBF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F},
};

const uint64_t HOST_MMX_VALUES[8] = {
    0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 0x8000000000000001ull,
    0x7FFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, 0xFFFFFFFF00000000ull,
    0x5555AAAA5555AAAAull, 0x0000000000000001ull,
};

// The MXCSR the host's side left the thread in last during the running
// callback: at its start, or on return from the latest platform call or
// host service.
static uint32_t host_side_mxcsr = USUAL_MXCSR;
// The reports of the callbacks running, innermost last: each holds the x87
// state its callback was handed.
static std::vector<const CallReport *> running;
// The x87 states the module handed to the host services and platform calls
// running, innermost last.
struct X87Image {
  uint8_t bytes[X87_IMAGE_BYTES];
};
static std::vector<X87Image> handed_over;
static CallReport latest_report;

void add_violation(const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  violations.push_back(text);
}

static uint16_t word_at(const uint8_t *image, int offset) {
  return static_cast<uint16_t>(image[offset] | image[offset + 1] << 8);
}

static void put_word(uint8_t *image, int offset, uint16_t word) {
  image[offset] = static_cast<uint8_t>(word);
  image[offset + 1] = static_cast<uint8_t>(word >> 8);
}

// The image frstor loads: values pushed in order, so the last is ST(0);
// registers outside the stack hold zero and are tagged empty.
static void build_x87_image(const HostFpState &state, uint8_t *image) {
  memset(image, 0, X87_IMAGE_BYTES);
  int count = state.stack_values;
  int top = (8 - count) & 7;
  uint16_t tags = X87_ALL_EMPTY;
  for (int i = 0; i < count; i++) {
    int physical = (top + i) & 7;
    tags = static_cast<uint16_t>(tags & ~(3u << (2 * physical)));
    memcpy(image + X87_REGISTERS_AT + X87_REGISTER_BYTES * i,
           HOST_STACK_VALUES[count - 1 - i], X87_REGISTER_BYTES);
  }
  put_word(image, X87_CONTROL_AT, state.control_word);
  put_word(image, X87_STATUS_AT,
           static_cast<uint16_t>((state.status_flags & ~X87_TOP_BITS) |
                                 top << X87_TOP_SHIFT));
  put_word(image, X87_TAGS_AT, tags);
}

void set_callback_fp_state(const HostFpState &state) {
  build_x87_image(state, callback_x87_image);
  callback_mmx_used = state.mmx_left ? 1 : 0;
  memcpy(callback_mmx, HOST_MMX_VALUES, sizeof(HOST_MMX_VALUES));
  callback_mxcsr = state.mxcsr;
}

static std::string hex_register(const uint8_t *bytes) {
  char text[2 * X87_REGISTER_BYTES + 1];
  for (int i = 0; i < X87_REGISTER_BYTES; i++) {
    snprintf(text + 2 * i, 3, "%02X", bytes[X87_REGISTER_BYTES - 1 - i]);
  }
  return text;
}

static void add_word_difference(std::vector<std::string> *found,
                                const char *what, uint16_t got, uint16_t want) {
  if (got != want) {
    char text[96];
    snprintf(text, sizeof(text), "%s 0x%04X, the host's 0x%04X", what, got,
             want);
    found->push_back(text);
  }
}

std::vector<std::string> x87_differences(const uint8_t *got,
                                         const uint8_t *want) {
  std::vector<std::string> found;
  add_word_difference(&found, "x87 control word", word_at(got, X87_CONTROL_AT),
                      word_at(want, X87_CONTROL_AT));
  uint16_t got_status = word_at(got, X87_STATUS_AT);
  uint16_t want_status = word_at(want, X87_STATUS_AT);
  add_word_difference(&found, "x87 status flags",
                      static_cast<uint16_t>(got_status & ~X87_TOP_BITS),
                      static_cast<uint16_t>(want_status & ~X87_TOP_BITS));
  uint16_t got_tags = word_at(got, X87_TAGS_AT);
  uint16_t want_tags = word_at(want, X87_TAGS_AT);
  if (got_tags != want_tags ||
      (got_status & X87_TOP_BITS) != (want_status & X87_TOP_BITS)) {
    char text[96];
    snprintf(text, sizeof(text),
             "x87 stack with tags 0x%04X top %d, the host's 0x%04X top %d",
             got_tags, (got_status & X87_TOP_BITS) >> X87_TOP_SHIFT, want_tags,
             (want_status & X87_TOP_BITS) >> X87_TOP_SHIFT);
    found.push_back(text);
  }
  for (int i = 0; i < 8; i++) {
    const uint8_t *got_register =
        got + X87_REGISTERS_AT + X87_REGISTER_BYTES * i;
    const uint8_t *want_register =
        want + X87_REGISTERS_AT + X87_REGISTER_BYTES * i;
    if (memcmp(got_register, want_register, X87_REGISTER_BYTES) != 0) {
      char text[96];
      snprintf(text, sizeof(text), "x87 register ST(%d) %s, the host's %s", i,
               hex_register(got_register).c_str(),
               hex_register(want_register).c_str());
      found.push_back(text);
    }
  }
  return found;
}

static void report_x87(const char *who, const uint8_t *got,
                       const uint8_t *want) {
  for (const std::string &difference : x87_differences(got, want)) {
    add_violation("%s %s", who, difference.c_str());
  }
}

// fnsave leaves the unit as fninit does; the host's side then keeps the
// callback's precision and rounding, with every exception masked so that
// the platform's own arithmetic cannot trap.
static void enter_host_side_x87(uint8_t *image) {
  __asm__ __volatile__("fnsave %0"
                       : "=m"(*reinterpret_cast<X87Image *>(image))
                       :
                       : "memory");
  uint16_t word =
      running.empty()
          ? USUAL_CONTROL_WORD
          : static_cast<uint16_t>(
                word_at(running.back()->x87_at_call, X87_CONTROL_AT) |
                X87_EXCEPTION_MASKS);
  __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
}

static void leave_host_side_x87(const uint8_t *image) {
  __asm__ __volatile__("frstor %0"
                       :
                       : "m"(*reinterpret_cast<const X87Image *>(image))
                       : "memory");
}

void note_host_side_call(const char *what, int number) {
  // Before anything else can touch the x87 unit.
  X87Image handed;
  enter_host_side_x87(handed.bytes);
  uint32_t now = _mm_getcsr();
  handed_over.push_back(handed);
  if (running.empty()) {
    return;
  }
  char name[96];
  if (number >= 0) {
    snprintf(name, sizeof(name), "%s %d met", what, number);
  } else {
    snprintf(name, sizeof(name), "%s met", what);
  }
  if (now != host_side_mxcsr) {
    add_violation("%s MXCSR 0x%04X, the host's register is 0x%04X", name, now,
                  host_side_mxcsr);
  }
  host_side_mxcsr = now;
  report_x87(name, handed.bytes, running.back()->x87_at_call);
}

void note_host_side_return() {
  if (!running.empty()) {
    host_side_mxcsr = _mm_getcsr();
  }
  X87Image handed = handed_over.back();
  handed_over.pop_back();
  leave_host_side_x87(handed.bytes);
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
  check_register(name, "MXCSR", report.mxcsr_after, expected_mxcsr);
  if ((report.eflags_after & DIRECTION_FLAG) != 0) {
    add_violation("%s returned with the direction flag set", name);
  }
  std::string who = std::string(name) + " returned with";
  report_x87(who.c_str(), report.x87_after, report.x87_at_call);
}

uint32_t exception_chain_head() {
  uint32_t head = 0;
  __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void check_exception_chain(const char *name, uint32_t before) {
  uint32_t after = exception_chain_head();
  if (after != before) {
    add_violation("%s left the thread's exception chain at 0x%08X, it was "
                  "0x%08X",
                  name, after, before);
    // The frame left linked lies in stack that later calls overwrite: the
    // host puts its own chain back so that the next exception finds it.
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(before) : "memory");
  }
}

uint32_t call_checked(const char *name, uint32_t function,
                      std::initializer_list<uint32_t> args) {
  std::vector<uint32_t> words(args);
  uint32_t chain_before = exception_chain_head();
  CallReport report = {};
  uint32_t outer_mxcsr = host_side_mxcsr;
  host_side_mxcsr = callback_mxcsr;
  running.push_back(&report);
  uint32_t result = host_call_checked(
      function, words.data(), static_cast<uint32_t>(words.size()), &report);
  running.pop_back();
  uint32_t expected_mxcsr = host_side_mxcsr;
  host_side_mxcsr = outer_mxcsr;
  checked_call_count++;
  // Each call meets the stack at a different alignment.
  callback_stack_skew = (callback_stack_skew + 4) & 12;
  check_report(name, report, expected_mxcsr);
  check_exception_chain(name, chain_before);
  latest_report = report;
  return result;
}

size_t checked_calls_running() { return running.size(); }

const CallReport &last_call_report() { return latest_report; }
