// The host environments the floating-point tests run the module under, and
// the layouts they run it on.
#pragma once

#include <stdint.h>

#include <ostream>

#include "core/fp_env.h"

struct HostMxcsr {
  const char *name;
  uint32_t value;
};

inline std::ostream &operator<<(std::ostream &out, const HostMxcsr &mode) {
  return out << mode.name;
}

// Each differs from the module's own register in what decides or traps a
// result: exception masks, rounding, flushing, or flags already raised.
static const HostMxcsr HOST_MXCSR_MODES[] = {
    {"every_exception_unmasked", 0x0000},
    {"invalid_zero_divide_overflow_unmasked", 0x1900},
    {"round_down", 0x3F80},
    {"round_up", 0x5F80},
    {"round_toward_zero", 0x7F80},
    {"flush_to_zero_and_denormals_are_zero", 0x9FC0},
    {"every_flag_already_raised", 0x1FBF},
};

struct LayoutInput {
  int32_t client_width, client_height;
  int32_t source_width, source_height;
  int32_t display_width, display_height;
};

// The worked layouts, where single-precision rounding decides pixels, and
// the empty and zero-sized cases that divide 0 by 0 or by 0.
static const LayoutInput WORKED_INPUTS[] = {
    {800, 300, 640, 480, 320, 240}, {960, 300, 640, 480, 720, 480},
    {640, 480, 720, 480, 720, 480}, {700, 270, 352, 288, 352, 288},
    {801, 400, 320, 240, 320, 240}, {800, 300, 0, 0, 0, 0},
    {800, 300, 640, 480, 0, 0},     {800, 0, 640, 480, 320, 240},
    {0, 300, 640, 480, 320, 240},   {110, 50, 352, 288, 352, 288},
};

// Runs work with the thread's MXCSR set to host, and returns the register
// as work left it; the thread gets the module's usual register back.
template <typename Work> uint32_t run_under_mxcsr(uint32_t host, Work work) {
  write_mxcsr(host);
  work();
  uint32_t after = read_mxcsr();
  write_mxcsr(MODULE_MXCSR);
  return after;
}
