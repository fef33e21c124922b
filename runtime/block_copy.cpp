// Block copy, fast for whole frames, with its method chosen for the
// processor and system at hand; and block fill, a plain byte loop for the
// small records the modules clear. Everything here runs on a Pentium; the
// SSE2 loops live apart, in gated_sse2_copy.cpp.
#include "block_copy.h"

#include <stdint.h>

#include "copy_check.h"
#include "gated_sse2_copy.h"

// When the processor names no cache, one of this common size is assumed:
// frames of 1920x1080 and larger then stream.
static const size_t ASSUMED_LAST_LEVEL_CACHE = size_t{8} * 1024 * 1024;

// A copy streams once its source and destination together would fill half
// the last-level cache: above that the copy goes to memory either way, and
// streaming stores save the read of every destination line and leave the
// rest of the cache to the host. Below it ordinary stores are faster and
// leave the image warm for the renderer.
static const size_t CACHE_SHARE_DIVISOR = 4;

// The processor matches a load against earlier stores by the low 12
// address bits. When the destination runs less than this many bytes ahead
// of the source within a page, each load meets a streaming store still
// held for write-combining and flushes it half filled: the copy then drops
// to a third or less of its speed. Ordinary stores do not suffer this.
static const uintptr_t PAGE_OFFSET_MASK = 4095;
static const uintptr_t ALIASING_DISTANCE = 256;

static bool loads_meet_pending_stores(const unsigned char *to,
                                      const unsigned char *from) {
  uintptr_t distance =
      (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) &
      PAGE_OFFSET_MASK;
  return distance != 0 && distance < ALIASING_DISTANCE;
}

static void copy_string_move(unsigned char *to, const unsigned char *from,
                             size_t count) {
  asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
}

// Bytes up to a 4-byte boundary of the destination, then whole words, then
// the bytes left: a Pentium moves aligned words with rep movsd at one a
// clock.
static void copy_dword_move(unsigned char *to, const unsigned char *from,
                            size_t count) {
  size_t lead = (0 - reinterpret_cast<uintptr_t>(to)) & 3;
  if (lead > count) {
    lead = count;
  }
  size_t words = (count - lead) / 4;
  size_t tail = (count - lead) % 4;
  asm volatile("rep movsb\n\t"
               "mov %3, %2\n\t"
               "rep movsl\n\t"
               "mov %4, %2\n\t"
               "rep movsb"
               : "+D"(to), "+S"(from), "+c"(lead)
               : "r"(words), "r"(tail)
               : "memory");
}

size_t streaming_threshold(const ProcessorFacts &processor) {
  size_t cache = processor.last_level_cache != 0 ? processor.last_level_cache
                                                 : ASSUMED_LAST_LEVEL_CACHE;
  return cache / CACHE_SHARE_DIVISOR;
}

// Large copies stream past the caches, unless the placement would stall the
// streaming stores; everything else takes the processor's own block move
// where it reports that move fast, else SSE2 through the caches. SSE2 only
// where both processor and system allow it; otherwise the fast block move
// or, on any other processor, whole words.
CopyMethod choose_copy_method(const ProcessorFacts &processor, SseQuery os_sse,
                              const void *destination, const void *source,
                              size_t count) {
  const unsigned char *to = static_cast<const unsigned char *>(destination);
  const unsigned char *from = static_cast<const unsigned char *>(source);
  bool fast_strings = processor.erms || processor.fsrm;
  bool streams = count > streaming_threshold(processor) &&
                 !loads_meet_pending_stores(to, from);
  if ((streams || !fast_strings) && processor.sse2 && os_sse()) {
    return streams ? COPY_SSE2_STREAMING : COPY_SSE2_CACHED;
  }
  return fast_strings ? COPY_STRING_MOVE : COPY_DWORD_MOVE;
}

void copy_with_method(CopyMethod method, void *destination, const void *source,
                      size_t count) {
  unsigned char *to = static_cast<unsigned char *>(destination);
  const unsigned char *from = static_cast<const unsigned char *>(source);
  check_copy_ranges(to, from, count);
  switch (method) {
  case COPY_STRING_MOVE:
    copy_string_move(to, from, count);
    return;
  case COPY_SSE2_STREAMING:
    gated_sse2_copy_streaming(to, from, count);
    return;
  case COPY_SSE2_CACHED:
    gated_sse2_copy_cached(to, from, count);
    return;
  case COPY_DWORD_MOVE:
    break;
  }
  copy_dword_move(to, from, count);
}

static void forced_string_move(void *to, const void *from, size_t count) {
  copy_with_method(COPY_STRING_MOVE, to, from, count);
}

static void forced_cached(void *to, const void *from, size_t count) {
  copy_with_method(COPY_SSE2_CACHED, to, from, count);
}

static void forced_streaming(void *to, const void *from, size_t count) {
  copy_with_method(COPY_SSE2_STREAMING, to, from, count);
}

static void forced_dword_move(void *to, const void *from, size_t count) {
  copy_with_method(COPY_DWORD_MOVE, to, from, count);
}

CopyRoutine forced_copy(CopyMethod method) {
  switch (method) {
  case COPY_STRING_MOVE:
    return forced_string_move;
  case COPY_SSE2_STREAMING:
    return forced_streaming;
  case COPY_SSE2_CACHED:
    return forced_cached;
  case COPY_DWORD_MOVE:
    break;
  }
  return forced_dword_move;
}

// Learned on the first copy rather than at load, which does no work. Each
// is marked known before it is learned, so that a copy the compiler makes
// on the way finds the facts still empty (or SSE still refused) and takes
// a Pentium's path instead of coming back here. The host calls one
// callback at a time; two first copies at once would only learn the same
// twice.
static ProcessorFacts this_processor = {};
static bool this_processor_read = false;
static bool system_sse = false;
static bool system_sse_asked = false;

const ProcessorFacts &copy_processor() {
  if (!this_processor_read) {
    this_processor_read = true;
    this_processor = read_this_processor();
  }
  return this_processor;
}

// Asked only by a copy that would take SSE2, on a processor that reports
// it: running an SSE instruction to find out is safe only there.
bool copy_system_enables_sse() {
  if (!system_sse_asked) {
    system_sse_asked = true;
    system_sse = os_enables_sse();
  }
  return system_sse;
}

void forget_copy_environment() {
  this_processor_read = false;
  system_sse_asked = false;
  system_sse = false;
}

CopyMethod block_copy_method(const void *destination, const void *source,
                             size_t count) {
  return choose_copy_method(copy_processor(), copy_system_enables_sse,
                            destination, source, count);
}

void block_copy(void *destination, const void *source, size_t count) {
  copy_with_method(block_copy_method(destination, source, count), destination,
                   source, count);
}

const char *copy_method_name(CopyMethod method) {
  switch (method) {
  case COPY_STRING_MOVE:
    return "rep movsb";
  case COPY_SSE2_STREAMING:
    return "SSE2 streaming stores";
  case COPY_SSE2_CACHED:
    return "SSE2 cached stores";
  case COPY_DWORD_MOVE:
    break;
  }
  return "rep movsd";
}

void block_fill(void *destination, int value, size_t count) {
  unsigned char *to = static_cast<unsigned char *>(destination);
  while (count > 0) {
    *to++ = static_cast<unsigned char>(value);
    count--;
  }
}
