// Block copy and fill over plain bytes, fast for whole frames, with the
// copy method chosen for the processor at hand.
#include "block_copy.h"

#include <emmintrin.h>
#include <stdint.h>

// When the processor names no cache, one of this common size is assumed:
// frames of 1920x1080 and larger then stream.
static const size_t ASSUMED_LAST_LEVEL_CACHE = size_t{8} * 1024 * 1024;

// A copy streams once its source and destination together would fill half
// the last-level cache: above that the copy goes to memory either way, and
// streaming stores save the read of every destination line and leave the
// rest of the cache to the host. Below it ordinary stores are faster and
// leave the image warm for the renderer. On the earlier benchmark machine
// (8 MiB) this gives 2 MiB, where its measured crossover lay.
static const size_t CACHE_SHARE_DIVISOR = 4;

// The processor matches a load against earlier stores by the low 12
// address bits. When the destination runs less than this many bytes ahead
// of the source within a page, each load meets a streaming store still
// held for write-combining and flushes it half filled: the copy then drops
// to a third or less of its speed. Ordinary stores do not suffer this.
static const uintptr_t PAGE_OFFSET_MASK = 4095;
static const uintptr_t ALIASING_DISTANCE = 256;

static const size_t LINE = 64;

// One cache line in four registers.
struct Line {
  __m128i a, b, c, d;
};

static Line load_line(const unsigned char *from) {
  const __m128i *in = reinterpret_cast<const __m128i *>(from);
  Line line = {_mm_loadu_si128(in), _mm_loadu_si128(in + 1),
               _mm_loadu_si128(in + 2), _mm_loadu_si128(in + 3)};
  return line;
}

static void store_line(unsigned char *to, const Line &line) {
  __m128i *out = reinterpret_cast<__m128i *>(to);
  _mm_storeu_si128(out, line.a);
  _mm_storeu_si128(out + 1, line.b);
  _mm_storeu_si128(out + 2, line.c);
  _mm_storeu_si128(out + 3, line.d);
}

// to must be 16-byte aligned.
static void stream_line(unsigned char *to, const Line &line) {
  __m128i *out = reinterpret_cast<__m128i *>(to);
  _mm_stream_si128(out, line.a);
  _mm_stream_si128(out + 1, line.b);
  _mm_stream_si128(out + 2, line.c);
  _mm_stream_si128(out + 3, line.d);
}

static void copy_bytes(unsigned char *to, const unsigned char *from,
                       size_t count) {
  while (count > 0) {
    *to++ = *from++;
    count--;
  }
}

// Whatever is left below two lines: 16 bytes at a time, then single bytes.
static void copy_tail(unsigned char *to, const unsigned char *from,
                      size_t count) {
  while (count >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(from)));
    to += 16;
    from += 16;
    count -= 16;
  }
  copy_bytes(to, from, count);
}

// The loads run one line ahead of the stores, so that no load is checked
// against the stores of the line just before it: with the destination a
// few bytes ahead of the source in the page, the processor would take
// those for a dependence and wait. Eight registers, as many as i686 has.
static void copy_cached(unsigned char *to, const unsigned char *from,
                        size_t count) {
  if (count < 2 * LINE) {
    copy_tail(to, from, count);
    return;
  }
  Line held = load_line(from);
  from += LINE;
  count -= LINE;
  while (count >= LINE) {
    Line next = load_line(from);
    store_line(to, held);
    held = next;
    to += LINE;
    from += LINE;
    count -= LINE;
  }
  store_line(to, held);
  copy_tail(to + LINE, from, count);
}

static void copy_streaming(unsigned char *to, const unsigned char *from,
                           size_t count) {
  size_t lead = (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
  if (lead > count) {
    lead = count;
  }
  copy_bytes(to, from, lead);
  to += lead;
  from += lead;
  count -= lead;
  while (count >= LINE) {
    stream_line(to, load_line(from));
    to += LINE;
    from += LINE;
    count -= LINE;
  }
  _mm_sfence();
  copy_tail(to, from, count);
}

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

size_t streaming_threshold(const ProcessorFacts &processor) {
  size_t cache = processor.last_level_cache != 0 ? processor.last_level_cache
                                                 : ASSUMED_LAST_LEVEL_CACHE;
  return cache / CACHE_SHARE_DIVISOR;
}

// Large copies stream past the caches, unless the placement would stall the
// streaming stores; everything else takes the processor's own block move
// where it reports that move fast, else SSE2 through the caches.
CopyMethod choose_copy_method(const ProcessorFacts &processor,
                              const void *destination, const void *source,
                              size_t count) {
  const unsigned char *to = static_cast<const unsigned char *>(destination);
  const unsigned char *from = static_cast<const unsigned char *>(source);
  if (count > streaming_threshold(processor) &&
      !loads_meet_pending_stores(to, from)) {
    return COPY_SSE2_STREAMING;
  }
  if (processor.erms || processor.fsrm) {
    return COPY_STRING_MOVE;
  }
  return COPY_SSE2_CACHED;
}

void copy_with_method(CopyMethod method, void *destination, const void *source,
                      size_t count) {
  unsigned char *to = static_cast<unsigned char *>(destination);
  const unsigned char *from = static_cast<const unsigned char *>(source);
  switch (method) {
  case COPY_STRING_MOVE:
    copy_string_move(to, from, count);
    return;
  case COPY_SSE2_STREAMING:
    copy_streaming(to, from, count);
    return;
  case COPY_SSE2_CACHED:
    break;
  }
  copy_cached(to, from, count);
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

CopyRoutine forced_copy(CopyMethod method) {
  switch (method) {
  case COPY_STRING_MOVE:
    return forced_string_move;
  case COPY_SSE2_STREAMING:
    return forced_streaming;
  case COPY_SSE2_CACHED:
    break;
  }
  return forced_cached;
}

// Read on the first copy rather than at load, which does no work. Marked
// read before reading, so that a copy the compiler makes on the way takes
// the plain SSE2 path instead of coming back here. The host calls one
// callback at a time; two first copies at once would only read the same
// answers twice.
static ProcessorFacts this_processor = {};
static bool this_processor_read = false;

const ProcessorFacts &copy_processor() {
  if (!this_processor_read) {
    this_processor_read = true;
    this_processor = read_processor(processor_cpuid);
  }
  return this_processor;
}

void block_copy(void *destination, const void *source, size_t count) {
  copy_with_method(
      choose_copy_method(copy_processor(), destination, source, count),
      destination, source, count);
}

const char *copy_method_name(CopyMethod method) {
  switch (method) {
  case COPY_STRING_MOVE:
    return "rep movsb";
  case COPY_SSE2_STREAMING:
    return "SSE2 streaming stores";
  case COPY_SSE2_CACHED:
    break;
  }
  return "SSE2 cached stores";
}

void block_fill(void *destination, int value, size_t count) {
  unsigned char *to = static_cast<unsigned char *>(destination);
  while (count > 0) {
    *to++ = static_cast<unsigned char>(value);
    count--;
  }
}
