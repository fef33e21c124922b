// Guard-page backed host memory and the fault reporting.
#include "guarded.h"

#include <stdio.h>

#include <vector>

#include "report.h"
#include "win32.h"

// Each allocation is rounded up to whole pages of this size, plus one more page that becomes the
// guard.
static const size_t PAGE = 4096;

// data is the pointer handed to the caller, base is what VirtualAlloc returned and what
// VirtualFree needs, and guard is the start of the no-access page.
struct GuardedBlock {
  unsigned char *data;
  unsigned char *base;
  uintptr_t guard;
};

struct ModuleRange {
  uintptr_t start;
  uintptr_t end;
};

// Live guarded blocks and watched module ranges. The vectored handler reads both to decide which
// faults to report.
static std::vector<GuardedBlock> blocks;
static std::vector<ModuleRange> modules;

unsigned char *guarded_alloc(size_t size) {
  // Worked example for a size of 5000: pages is 2, total is 12288, guard sits at base+8192 and
  // data at base+3192, so the last byte is base+8191.
  size_t pages = (size + PAGE - 1) / PAGE;
  size_t total = (pages + 1) * PAGE;
  unsigned char *base = static_cast<unsigned char *>(
      VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (base == nullptr) {
    abort_with_fault("the conformance host could not allocate host memory");
  }
  unsigned char *guard = base + pages * PAGE;
  DWORD old = 0;
  // Only the extra last page loses access, so the first byte read past data+size lands in it and
  // faults.
  VirtualProtect(guard, PAGE, PAGE_NOACCESS, &old);
  GuardedBlock block = {guard - size, base, reinterpret_cast<uintptr_t>(guard)};
  blocks.push_back(block);
  return block.data;
}

// Blocks are found by the pointer guarded_alloc returned, not by base. An unknown pointer,
// including null, is ignored.
void guarded_free(void *data) {
  for (size_t i = 0; i < blocks.size(); i++) {
    if (blocks[i].data == data) {
      VirtualFree(blocks[i].base, 0, MEM_RELEASE);
      blocks.erase(blocks.begin() + i);
      return;
    }
  }
}

// Only addresses within the guard page itself match. A read further past a block is judged by the
// module-range check instead.
static const GuardedBlock *block_of_guard(uintptr_t address) {
  for (const GuardedBlock &block : blocks) {
    if (address >= block.guard && address < block.guard + PAGE) {
      return &block;
    }
  }
  return nullptr;
}

static bool inside_module(uintptr_t address) {
  for (const ModuleRange &range : modules) {
    if (address >= range.start && address < range.end) {
      return true;
    }
  }
  return false;
}

void watch_module_range(uintptr_t start, uintptr_t end) {
  modules.push_back({start, end});
}

void unwatch_module_range(uintptr_t start) {
  for (size_t i = 0; i < modules.size(); i++) {
    if (modules[i].start == start) {
      modules.erase(modules.begin() + i);
      return;
    }
  }
}

// These codes end the run wherever they arise, even outside module code.
static bool is_fatal_code(DWORD code) {
  return code == EXCEPTION_ILLEGAL_INSTRUCTION ||
         code == EXCEPTION_INT_DIVIDE_BY_ZERO ||
         code == EXCEPTION_PRIV_INSTRUCTION ||
         code == EXCEPTION_STACK_OVERFLOW ||
         code == EXCEPTION_DATATYPE_MISALIGNMENT ||
         code == EXCEPTION_FLT_INVALID_OPERATION ||
         code == EXCEPTION_FLT_DIVIDE_BY_ZERO;
}

// For an access violation, ExceptionInformation[1] holds the data address. Codes with fewer than
// two parameters print 0 there.
[[noreturn]] static void report_fault(EXCEPTION_POINTERS *info,
                                      const char *what) {
  const EXCEPTION_RECORD *record = info->ExceptionRecord;
  char text[256];
  uintptr_t target =
      record->NumberParameters >= 2 ? record->ExceptionInformation[1] : 0;
  snprintf(text, sizeof(text),
           "fault: %s, exception 0x%08lX at code address %p, data address "
           "0x%08X",
           what, record->ExceptionCode, record->ExceptionAddress,
           static_cast<unsigned>(target));
  abort_with_fault(text);
}

// Registered first among vectored handlers, so it sees a fault before any frame handler the module
// installs. A guard-page hit is reported wherever the faulting code runs. Other access violations
// are reported only when the faulting instruction lies in a watched module. Everything else
// continues the search.
static LONG CALLBACK first_chance(EXCEPTION_POINTERS *info) {
  const EXCEPTION_RECORD *record = info->ExceptionRecord;
  uintptr_t code_address =
      reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
    uintptr_t target = record->ExceptionInformation[1];
    if (block_of_guard(target) != nullptr) {
      report_fault(info, "read past the end of a host block");
    }
    if (inside_module(code_address)) {
      report_fault(info, "access violation in module code");
    }
    return EXCEPTION_CONTINUE_SEARCH;
  }
  if (is_fatal_code(record->ExceptionCode)) {
    report_fault(info, "processor exception");
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// Last resort for exceptions no handler took. report_fault never returns, so no value is returned
// here.
static LONG WINAPI unhandled(EXCEPTION_POINTERS *info) {
  report_fault(info, "unhandled exception");
}

void install_fault_handler() {
  AddVectoredExceptionHandler(1, first_chance);
  SetUnhandledExceptionFilter(unhandled);
}
