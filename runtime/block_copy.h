// Block memory routines of the modules, which link no C runtime.
#pragma once

#include <stddef.h>

#include "processor.h"

// The ways block_copy can move bytes.
enum CopyMethod {
  // rep movsb: the processor's own block move, fastest where it reports
  // fast string moves.
  COPY_STRING_MOVE,
  // SSE2 loads and ordinary stores through the caches.
  COPY_SSE2_CACHED,
  // SSE2 loads and streaming stores that bypass the caches.
  COPY_SSE2_STREAMING,
  // rep movsd with a byte lead and tail: what any Pentium runs.
  COPY_DWORD_MOVE,
};

// Every method, for those that try or time each in turn; each is named by
// copy_method_name and run alone by forced_copy.
static const CopyMethod COPY_METHODS[] = {COPY_STRING_MOVE, COPY_SSE2_CACHED,
                                          COPY_SSE2_STREAMING, COPY_DWORD_MOVE};

// Copies count bytes; the ranges must not overlap. Chooses its method for
// the processor and system it runs on, which it asks on its first call.
void block_copy(void *destination, const void *source, size_t count);

// Sets count bytes to value, one at a time: meant for the small records
// the modules clear (image headers), not for whole frames.
void block_fill(void *destination, int value, size_t count);

// Answers whether the running system lets SSE instructions run.
typedef bool (*SseQuery)();

// The method block_copy takes for these facts, this placement and count.
// SSE2 is taken only where the processor reports it and os_sse answers
// yes; os_sse is asked only then, when nothing else rules SSE2 out.
CopyMethod choose_copy_method(const ProcessorFacts &processor, SseQuery os_sse,
                              const void *destination, const void *source,
                              size_t count);

// The method block_copy itself takes for this placement and count here.
CopyMethod block_copy_method(const void *destination, const void *source,
                             size_t count);

// Above this many bytes a copy streams, unless its placement forbids it.
size_t streaming_threshold(const ProcessorFacts &processor);

// Copies with the method given, whatever the processor; for tests and the
// benchmark.
void copy_with_method(CopyMethod method, void *destination, const void *source,
                      size_t count);

typedef void (*CopyRoutine)(void *destination, const void *source,
                            size_t count);

// The method forced, as a copy routine of its own, for those that time
// each method beside other copies.
CopyRoutine forced_copy(CopyMethod method);

// The facts block_copy chooses by; read from the processor on first use.
const ProcessorFacts &copy_processor();

// Whether the running system lets SSE instructions run, learned on the
// first call and remembered.
bool copy_system_enables_sse();

// For tests: the next copy reads the processor and asks the system again.
void forget_copy_environment();

// "rep movsb", "SSE2 cached stores", "SSE2 streaming stores", "rep movsd".
const char *copy_method_name(CopyMethod method);
