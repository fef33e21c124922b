// The run on a processor without CPUID: what it checks beside the play.
#pragma once

#include <stdint.h>

// Checks the loader's own finder of CPUID, then makes the processor one
// without CPUID and the images smaller, before the module is called.
void start_run_without_cpuid();

// After the play: every call into the module ran stepped, from the entry
// point to on_exit, and the module tried the ID flag.
void check_run_without_cpuid();
