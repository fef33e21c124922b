// The SSE2 copies: the only code of the modules compiled for more than a
// Pentium. block_copy runs them only where the processor reports SSE2 and
// Windows has shown that it lets SSE instructions run.
#pragma once

#include <stddef.h>

extern "C" {

// SSE2 loads and ordinary stores through the caches.
void gated_sse2_copy_cached(unsigned char *to, const unsigned char *from,
                            size_t count);

// SSE2 loads and streaming stores that bypass the caches.
void gated_sse2_copy_streaming(unsigned char *to, const unsigned char *from,
                               size_t count);
}
