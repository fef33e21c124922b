// The pool's region on Windows: address space reserved from the top down,
// above 2 GB where the process may use that much, so that the plug-in meets
// addresses with the top bit set. Pages are committed only while a piece
// lies on them: a touch of a poisoned page that no piece shares faults, so
// a read or write past a piece is caught once it passes the page it ends
// on.
#include "sim/pool_region.h"

#include <windows.h>

static const uintptr_t PAGE = 4096;

unsigned char *pool_region_reserve(uint64_t bytes, uintptr_t hint) {
  unsigned char *at_hint =
      hint != 0 ? static_cast<unsigned char *>(VirtualAlloc(
                      reinterpret_cast<void *>(hint),
                      static_cast<SIZE_T>(bytes), MEM_RESERVE, PAGE_READWRITE))
                : nullptr;
  if (at_hint != nullptr) {
    return at_hint;
  }
  return static_cast<unsigned char *>(
      VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes),
                   MEM_RESERVE | MEM_TOP_DOWN, PAGE_READWRITE));
}

// Only the pages wholly inside: the pages at either end may hold the edge
// of a piece still handed out.
void pool_region_poison(unsigned char *start, uint64_t bytes) {
  uintptr_t first =
      (reinterpret_cast<uintptr_t>(start) + PAGE - 1) & ~(PAGE - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(PAGE - 1);
  if (end > first) {
    VirtualFree(reinterpret_cast<void *>(first), end - first, MEM_DECOMMIT);
  }
}

void pool_region_unpoison(unsigned char *start, uint64_t bytes) {
  if (bytes == 0) {
    return;
  }
  uintptr_t first = reinterpret_cast<uintptr_t>(start) & ~(PAGE - 1);
  uintptr_t end =
      (reinterpret_cast<uintptr_t>(start) + bytes + PAGE - 1) & ~(PAGE - 1);
  VirtualAlloc(reinterpret_cast<void *>(first), end - first, MEM_COMMIT,
               PAGE_READWRITE);
}
