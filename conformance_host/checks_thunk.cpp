// The bench checks itself: each rule the thunk enforces is broken once by a
// callee written for the purpose, and must be reported.
#include <string.h>

#include "checked_call.h"
#include "checks.h"
#include "report.h"

extern "C" void callee_keeps_convention();
extern "C" void callee_clobbers_ebx();
extern "C" void callee_clobbers_esi();
extern "C" void callee_clobbers_edi();
extern "C" void callee_clobbers_ebp();
extern "C" void callee_pops_arguments();
extern "C" void callee_changes_precision();
extern "C" void callee_changes_rounding();
extern "C" void callee_leaves_x87_value();
extern "C" void callee_sets_direction();

struct FaultyCallee {
  void (*function)();
  const char *reported; // a word the violation must contain
};

static const FaultyCallee FAULTY[] = {
    {callee_clobbers_ebx, "EBX"},
    {callee_clobbers_esi, "ESI"},
    {callee_clobbers_edi, "EDI"},
    {callee_clobbers_ebp, "EBP"},
    {callee_pops_arguments, "ESP"},
    {callee_changes_precision, "x87 control word"},
    {callee_changes_rounding, "MXCSR"},
    {callee_leaves_x87_value, "x87 stack"},
    {callee_sets_direction, "direction flag"},
};

static uint32_t address_of(void (*function)()) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function));
}

void check_thunk() {
  begin_check("thunk catches every breach of the calling convention");
  size_t before = violations.size();
  uint32_t result =
      call_checked("a callee", address_of(callee_keeps_convention), {77, 5});
  expect(result == 77 && violations.size() == before,
         "a callee keeping the convention was reported");
  for (const FaultyCallee &callee : FAULTY) {
    size_t mark = violations.size();
    call_checked("a callee", address_of(callee.function), {1, 2, 3});
    bool found = false;
    for (size_t i = mark; i < violations.size(); i++) {
      found = found || strstr(violations[i].c_str(), callee.reported);
    }
    expect(found, "a callee that breaks the %s rule went unnoticed",
           callee.reported);
  }
  // The breaches above were made on purpose.
  violations.resize(before);
  end_check();
}
