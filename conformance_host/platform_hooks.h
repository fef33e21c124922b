// Hooks on a module's import table: every Windows function the module calls
// goes through the conformance host first, which logs it, checks its
// arguments against the contract, and keeps count of the module's memory.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "win32.h"

enum PlatformCall {
  CALL_VIRTUAL_ALLOC,
  CALL_VIRTUAL_FREE,
  CALL_GET_DC,
  CALL_RELEASE_DC,
  CALL_GET_CLIENT_RECT,
  CALL_FILL_RECT,
  CALL_SET_STRETCH_BLT_MODE,
  CALL_STRETCH_DIBITS,
  CALL_IS_WINDOW_VISIBLE,
  CALL_SEND_MESSAGE,
  CALL_LSTRCMP,
};

// One call the module made; the meaning of the words depends on the call:
// VirtualAlloc: size, result. VirtualFree: address. GetDC/ReleaseDC: window,
// dc. FillRect: left, top, right, bottom, brush. StretchDIBits: destination
// x, y, width, height, source x, y, width, height, bits, header width,
// header height. IsWindowVisible: window, result. SendMessageA: window,
// message, wparam, lparam.
struct PlatformEvent {
  PlatformCall call;
  uint32_t word[11];
};

extern std::vector<PlatformEvent> platform_log;

struct Allocation {
  uintptr_t address;
  uint32_t size;
};

// Blocks the module holds from VirtualAlloc, and its running totals.
extern std::vector<Allocation> live_allocations;
extern uint32_t total_allocs;
extern uint32_t total_frees;
extern int32_t open_dcs;

// The window the module may draw into, and the windows it may send to.
extern HWND hook_tool_window;
extern std::vector<HWND> hook_partner_windows;

// Calls visit with each function the module imports: the library it comes
// from, its name ("#ordinal" or "#unnamed" where the module does not name
// it) and the address slot the loader filled for it (null for those).
typedef void (*ImportVisitor)(const char *dll, const char *function,
                              uintptr_t *slot, void *context);
void visit_module_imports(HMODULE module, ImportVisitor visit, void *context);

// Points one import address slot at target.
void patch_import_slot(uintptr_t *slot, void *target);

// Replaces the module's import entries; returns the names it found, so a
// caller can check that nothing the module imports escapes the hooks.
std::vector<std::string> hook_module_imports(HMODULE module);

size_t count_calls(PlatformCall call, size_t from = 0);
const Allocation *allocation_at(uintptr_t address);
