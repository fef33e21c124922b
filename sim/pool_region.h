// The memory under the simulated platform's pool, as each platform provides
// it: one region reserved at the start, and a way to mark what in it may
// not be touched. Which platform's file is linked decides which is used:
// sim/pool_region_posix.cpp, or the Windows host's own
// conformance_host/pool_region_win32.cpp.
#pragma once

#include <stdint.h>

// A region of bytes for the pool, readable and writable where unpoisoned,
// at hint if the platform can place it there (0: where the platform
// chooses); null when the platform cannot give one.
unsigned char *pool_region_reserve(uint64_t bytes, uintptr_t hint);

// Marks bytes the pool does not hand out, so that a touch of them stops
// the run where the platform can tell.
void pool_region_poison(unsigned char *start, uint64_t bytes);

// Makes bytes usable again for a piece handed out.
void pool_region_unpoison(unsigned char *start, uint64_t bytes);
