// The simulated platform in the Windows host: the real module learns about
// the processor and the system by trying, on the processor it runs on, so
// the simulated platform has no answers of its own to put back when it
// starts afresh. Linked in place of sim/sim_processor.cpp, whose answers
// would stand beside the host's own probes of the processor.
#include "sim/sim.h"

void sim_reset_processor() {}
