// The pool's region on a system with mmap: reserved without backing, so
// that only the pages a run reaches are ever resident, and poisoned for
// AddressSanitizer, which stops the run at any touch of a poisoned byte.
#include "pool_region.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

unsigned char *pool_region_reserve(uint64_t bytes, uintptr_t hint) {
  // The address is the caller's hint: no pointer it derives from.
  void *at =
      reinterpret_cast<void *>(hint); // NOLINT(performance-no-int-to-ptr)
  void *region = mmap(at, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return region == MAP_FAILED ? nullptr : static_cast<unsigned char *>(region);
}

void pool_region_poison(unsigned char *start, uint64_t bytes) {
  ASAN_POISON_MEMORY_REGION(start, bytes);
}

void pool_region_unpoison(unsigned char *start, uint64_t bytes) {
  ASAN_UNPOISON_MEMORY_REGION(start, bytes);
}
