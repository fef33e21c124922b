// The real module bytes as a port of the shared replay driver: the module
// mapped once, its imports answered by the simulated platform's stand-ins,
// put back to its state at load before each input, and called through the
// hostile thunk with the processor-level checks after every call.
#pragma once

#include <stdint.h>

#include "fuzz/replay.h"

struct ReplaySetup {
  const char *module_path;
  const VariantFacts *variant;
  // "Tandemis.auf on the Pentium II": named in every failure.
  const char *where;
  // Where the system refuses SSE: the linker map that places the probe.
  const char *probe_map;
  // Every instruction stepped on a processor without CPUID.
  bool no_cpuid;
};

// Maps and starts the module (DLL_PROCESS_ATTACH, GetFilterTable), keeps
// its writable sections as they are then, and returns the port; a failure
// to load ends the run.
const ModulePort &start_replay_module(const ReplaySetup &setup);

// Called when an input differs from the model, after the driver's report
// and before the run ends: what to say besides.
void replay_on_stop(void (*say)());

// The inputs that made the module's own probe fault on a system that
// refuses SSE, and the checks that need the whole run: where SSE is
// refused, at least one input faulted there.
uint32_t inputs_faulted_at_probe();
void check_replay_run();
