// The simulated pool's region on Windows: address space reserved as high
// as the process may address, above 2 GB where it may use that much, so
// that the plug-in meets addresses with the top bit set. The system's
// top-down reservation is asked first; where it hands out low addresses
// all the same (Wine under an emulator does), the highest free place is
// searched for from the top in steps. Pages are committed only while a
// piece lies on them: a touch of a poisoned page that no piece shares
// faults, so a read or write past a piece is caught once it passes the
// page it ends on.
#include "sim/pool_region.h"

#include <windows.h>

static const uintptr_t PAGE = 4096;
// How far the search from the top moves down when a place is taken, and
// how many steps it takes before it keeps the top-down answer.
static const uintptr_t SEARCH_STEP = uintptr_t{16} << 20;
static const int SEARCH_STEPS = 64;
static const uintptr_t RESERVATION_GRAIN = 64 << 10;

static unsigned char *reserve(uintptr_t address, uint64_t bytes,
                              DWORD placement) {
  return static_cast<unsigned char *>(VirtualAlloc(
      reinterpret_cast<void *>(address), static_cast<SIZE_T>(bytes),
      MEM_RESERVE | placement, PAGE_READWRITE));
}

static unsigned char *reserve_highest(uint64_t bytes) {
  unsigned char *top_down = reserve(0, bytes, MEM_TOP_DOWN);
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  uintptr_t end =
      reinterpret_cast<uintptr_t>(system.lpMaximumApplicationAddress) + 1;
  uintptr_t lowest = reinterpret_cast<uintptr_t>(top_down);
  if (top_down == nullptr || end < bytes ||
      lowest + bytes + SEARCH_STEP >= end) {
    return top_down;
  }
  uintptr_t address = (end - bytes) & ~(RESERVATION_GRAIN - 1);
  for (int step = 0; step < SEARCH_STEPS && address > lowest; step++) {
    unsigned char *region = reserve(address, bytes, 0);
    if (region != nullptr) {
      VirtualFree(top_down, 0, MEM_RELEASE);
      return region;
    }
    address -= SEARCH_STEP;
  }
  return top_down;
}

unsigned char *pool_region_reserve(uint64_t bytes, uintptr_t hint) {
  unsigned char *at_hint = hint != 0 ? reserve(hint, bytes, 0) : nullptr;
  return at_hint != nullptr ? at_hint : reserve_highest(bytes);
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
