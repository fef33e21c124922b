// Block memory routines of the modules, which link no C runtime.
#pragma once

#include <stddef.h>

// Copies count bytes; the ranges must not overlap. Tuned for the per-frame
// copy of the displayed image, up to tens of megabytes.
void block_copy(void *destination, const void *source, size_t count);

void block_fill(void *destination, int value, size_t count);
