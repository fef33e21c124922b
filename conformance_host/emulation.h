// Whether the host runs on the processor itself or under an emulator, and
// the checks that an emulator cannot perform.
#pragma once

#include <string>

// True when test-wine.sh found that 32-bit programs run under an emulator
// (it sets DUOSCOPE_EMULATED=1). An emulator raises no floating-point
// exception and its timing measures itself, so such checks prove nothing
// there.
bool under_emulation();

// Prints "not run under emulation: WHAT" and counts it apart from passes
// and failures. Call it in place of a check that needs the real processor.
void not_run_under_emulation(const std::string &what);

// How many checks were not run.
int not_run_count();

// Prints "not runnable here: WHAT" and counts it apart from passes and
// failures: a check that this processor or this process cannot give what it
// needs (no SSE2, or a frame larger than the process can hold).
void not_runnable_here(const std::string &what);

int not_runnable_count();
