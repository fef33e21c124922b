// The cache-size cases on i686, where size_t has 32 bits and a product of
// the cache fields wraps soonest. The old-processor stage builds this with
// the i686 cross compiler beside runtime/processor.cpp and runs it under
// qemu; it prints one line per case and "N passed, N failed".
#include <stdio.h>

#include "tests/cases/cache_size_cases.h"

// The seam read_this_processor asks; these cases read answers of their own.
bool processor_has_cpuid() { return false; }

int main() {
  int passed = 0;
  int failed = 0;
  for (const CacheSizeCase &c : CACHE_SIZE_CASES) {
    size_t got = read_cache_case(c);
    size_t want = expected_cache_bytes(c);
    bool ok = got == want;
    printf("%s cache size %s: %zu bytes%s\n", ok ? "PASS" : "FAIL", c.name, got,
           ok ? "" : ", expected the largest a size_t holds");
    passed += ok ? 1 : 0;
    failed += ok ? 0 : 1;
  }
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
