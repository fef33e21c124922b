// The answers runtime/ needs from the real processor and system, found by
// the probes in processor_probes.S.
#include "runtime/processor.h"

extern "C" int cpuid_flag_toggles();
extern "C" int gated_sse_probe();

bool processor_has_cpuid() { return cpuid_flag_toggles() != 0; }

bool os_enables_sse() { return gated_sse_probe() != 0; }
