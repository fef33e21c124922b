// The run on a processor without CPUID: what it checks beside the play.
#pragma once

#include <stdint.h>

// Checks the loader's own finder of CPUID, then makes the processor one
// without CPUID (every instruction stepped), before the module is called.
void start_run_without_cpuid();

// After the play: the module tried the ID flag, and ran no CPUID (or the
// run would have ended there).
void check_run_without_cpuid();
