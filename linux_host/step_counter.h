// The module's instructions counted by stepping: every call into the
// module runs under the trap flag, and each trap before an instruction of
// the module counts one. The processor traps after every instruction and
// after every iteration of a repeated string move, and qemu does the same
// (measured: rep movsb of n bytes, n traps), so the count follows the work
// done and not the machine's speed or load. What the module calls outside
// itself, the host's services and the system's functions, runs unstepped.
#pragma once

#include <stdint.h>

#include "pe_image.h"

// From now on every call into the module, and every handler of its
// exception frames, is stepped and its instructions counted.
void start_counting_steps(const PeImage &module);

// Calls run unstepped again.
void stop_counting_steps();

// The module's instructions counted since start_counting_steps.
uint32_t module_steps_counted();

// Whether the last instruction stepped was the module's. After a call it
// is the host's when the call ran stepped to its return; a module that
// cleared the trap flag and left it clear ends with its own instead. One
// that sets the flag again before it returns is not seen here.
bool last_step_in_module();
