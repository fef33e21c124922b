// The simulated answers to what the modules learn by trying on the real
// processor and system: whether CPUID exists and whether Windows lets SSE
// instructions run. Both say yes until a test says otherwise.
#include "runtime/processor.h"
#include "sim.h"

static bool cpuid_present = true;
static bool sse_enabled = true;
static int sse_questions = 0;

bool processor_has_cpuid() { return cpuid_present; }

bool os_enables_sse() {
  sse_questions++;
  return sse_enabled;
}

void sim_set_processor_has_cpuid(bool present) { cpuid_present = present; }

void sim_set_os_enables_sse(bool enabled) { sse_enabled = enabled; }

int sim_os_sse_questions() { return sse_questions; }

void sim_reset_processor() {
  cpuid_present = true;
  sse_enabled = true;
  sse_questions = 0;
}
