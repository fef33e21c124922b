// The SSE2 copy loops. This file alone is compiled with SSE2 for the
// modules, so that nothing else can hold an SSE instruction: it includes no
// header of ours but its own, and every helper is static and always
// inlined, so the two routines are its only code and no inline function
// shared with other files is ever emitted here, with SSE in it, for the
// linker to pick for callers elsewhere.
#include "gated_sse2_copy.h"

#include <emmintrin.h>
#include <stdint.h>

#define ALWAYS_INLINE inline __attribute__((always_inline))

static const size_t LINE = 64;

// One cache line in four registers.
struct Line {
  __m128i a, b, c, d;
};

static ALWAYS_INLINE Line load_line(const unsigned char *from) {
  const __m128i *in = reinterpret_cast<const __m128i *>(from);
  Line line = {_mm_loadu_si128(in), _mm_loadu_si128(in + 1),
               _mm_loadu_si128(in + 2), _mm_loadu_si128(in + 3)};
  return line;
}

static ALWAYS_INLINE void store_line(unsigned char *to, const Line &line) {
  __m128i *out = reinterpret_cast<__m128i *>(to);
  _mm_storeu_si128(out, line.a);
  _mm_storeu_si128(out + 1, line.b);
  _mm_storeu_si128(out + 2, line.c);
  _mm_storeu_si128(out + 3, line.d);
}

// to must be 16-byte aligned.
static ALWAYS_INLINE void stream_line(unsigned char *to, const Line &line) {
  __m128i *out = reinterpret_cast<__m128i *>(to);
  _mm_stream_si128(out, line.a);
  _mm_stream_si128(out + 1, line.b);
  _mm_stream_si128(out + 2, line.c);
  _mm_stream_si128(out + 3, line.d);
}

static ALWAYS_INLINE void copy_bytes(unsigned char *to,
                                     const unsigned char *from, size_t count) {
  while (count > 0) {
    *to++ = *from++;
    count--;
  }
}

// Whatever is left below two lines: 16 bytes at a time, then single bytes.
static ALWAYS_INLINE void copy_tail(unsigned char *to,
                                    const unsigned char *from, size_t count) {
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
void gated_sse2_copy_cached(unsigned char *to, const unsigned char *from,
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

void gated_sse2_copy_streaming(unsigned char *to, const unsigned char *from,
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
