// What a module needs from a runtime it does not link: the entry point and
// the memory routines the compiler may call for copies and clears.
#include "core/block_copy.h"
#include "platform.h"

// Loading does no work of its own.
extern "C" BOOL WINAPI module_entry(HINSTANCE /*instance*/, DWORD /*reason*/,
                                    LPVOID /*reserved*/) {
  return TRUE;
}

extern "C" void *memcpy(void *destination, const void *source, size_t count) {
  block_copy(destination, source, count);
  return destination;
}

extern "C" void *memset(void *destination, int value, size_t count) {
  block_fill(destination, value, count);
  return destination;
}
