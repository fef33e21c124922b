// Counts how often the code at one address runs, by a breakpoint
// instruction (int3) written over its first byte. At each hit the byte is
// put back for one instruction, run under the trap flag, and the
// breakpoint written again, so every later run counts too. Debug registers
// would leave the code alone, but an emulator such as qemu-user does not
// model them; int3 and the trap flag it does.
#pragma once

#include <stdint.h>

#include "win32.h"

class CodeBreakpoint {
public:
  // Arms at address, which must be the first byte of an instruction in
  // code the host may make writable for a moment.
  explicit CodeBreakpoint(uintptr_t address);
  ~CodeBreakpoint();
  CodeBreakpoint(const CodeBreakpoint &) = delete;
  CodeBreakpoint &operator=(const CodeBreakpoint &) = delete;

  // False when the breakpoint could not be written.
  bool armed() const { return armed_; }

private:
  bool armed_;
  void *handler_;
};

// Runs of the breakpoint's address since it was armed.
int breakpoint_hits();

// Hits after which the breakpoint was written again: equal to the hits
// once the instruction under the trap flag has run.
int breakpoint_rearms();
