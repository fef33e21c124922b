// The simulated platform under the system's calling convention, for the
// 32-bit programs that load the real module files: each function the
// modules import is answered by a stand-in that removes its own arguments,
// as the system's do, and hands the call to the simulated platform, which
// logs and checks it exactly as it does for the native build.
#pragma once

// The stand-in for dll!function, or null for an import the modules have no
// business with. The library name is matched without regard to case, as
// the system does.
void *sim_import(const char *dll, const char *function);
