// Under AddressSanitizer, the check of both ranges of a copy before the
// copy runs. The string moves run as single instructions the sanitizer
// does not see, so without this a copy one byte too long would pass every
// test on a processor where such a move is chosen. Elsewhere (the modules,
// the benchmark) the check is nothing.
#pragma once

#include <stddef.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COPY_CHECK_ADDRESSES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define COPY_CHECK_ADDRESSES 1
#endif

#if defined(COPY_CHECK_ADDRESSES)
#include <sanitizer/asan_interface.h>

// Reports the first poisoned byte of the range as the sanitizer reports
// any bad access, naming the address, the read or write and its size.
__attribute__((noinline)) static void
check_copy_range(const void *start, size_t count, bool is_write) {
  void *bad = __asan_region_is_poisoned(const_cast<void *>(start), count);
  if (bad != nullptr) {
    void *frame = __builtin_frame_address(0);
    __asan_report_error(__builtin_return_address(0), frame, frame, bad,
                        is_write ? 1 : 0, count);
  }
}

static inline void check_copy_ranges(const void *destination,
                                     const void *source, size_t count) {
  check_copy_range(source, count, false);
  check_copy_range(destination, count, true);
}
#else
static inline void check_copy_ranges(const void * /*destination*/,
                                     const void * /*source*/,
                                     size_t /*count*/) {}
#endif
