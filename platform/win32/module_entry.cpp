// What a module needs from a runtime it does not link: the entry point and
// the memory routines the compiler may call for copies and clears.
#include "core/buffers.h"
#include "platform.h"
#include "runtime/block_copy.h"

// Loading does no work of its own. A host may unload the module without
// calling on_exit; buffers still held then go back to the system. At
// process exit (reserved not null) the system reclaims everything itself,
// and the process's other modules may be gone already, so nothing is done.
extern "C" BOOL WINAPI module_entry(HINSTANCE /*instance*/, DWORD reason,
                                    LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    release_buffers();
  }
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
