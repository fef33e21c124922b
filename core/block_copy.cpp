// Block copy and fill over plain bytes, fast for whole frames.
#include "block_copy.h"

#include <emmintrin.h>
#include <stdint.h>

// Above this size a frame no longer fits the caches, so the copy writes
// around them instead of evicting the data the host works on.
static const size_t STREAMING_THRESHOLD = 1024 * 1024;

static void copy_small(unsigned char *to, const unsigned char *from,
                       size_t count) {
  while (count >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(from)));
    to += 16;
    from += 16;
    count -= 16;
  }
  while (count > 0) {
    *to++ = *from++;
    count--;
  }
}

static void copy_streaming(unsigned char *to, const unsigned char *from,
                           size_t count) {
  size_t lead = (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
  copy_small(to, from, lead);
  to += lead;
  from += lead;
  count -= lead;
  while (count >= 64) {
    const __m128i *in = reinterpret_cast<const __m128i *>(from);
    __m128i a = _mm_loadu_si128(in);
    __m128i b = _mm_loadu_si128(in + 1);
    __m128i c = _mm_loadu_si128(in + 2);
    __m128i d = _mm_loadu_si128(in + 3);
    __m128i *out = reinterpret_cast<__m128i *>(to);
    _mm_stream_si128(out, a);
    _mm_stream_si128(out + 1, b);
    _mm_stream_si128(out + 2, c);
    _mm_stream_si128(out + 3, d);
    to += 64;
    from += 64;
    count -= 64;
  }
  _mm_sfence();
  copy_small(to, from, count);
}

void block_copy(void *destination, const void *source, size_t count) {
  unsigned char *to = static_cast<unsigned char *>(destination);
  const unsigned char *from = static_cast<const unsigned char *>(source);
  if (count >= STREAMING_THRESHOLD) {
    copy_streaming(to, from, count);
    return;
  }
  copy_small(to, from, count);
}

void block_fill(void *destination, int value, size_t count) {
  unsigned char *to = static_cast<unsigned char *>(destination);
  while (count > 0) {
    *to++ = static_cast<unsigned char>(value);
    count--;
  }
}
