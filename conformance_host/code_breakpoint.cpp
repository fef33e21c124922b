// The int3 breakpoint and the vectored handler that counts it.
#include "code_breakpoint.h"

#include <string.h>

static const uint8_t INT3 = 0xCC;
static const DWORD TRAP_FLAG = 0x100;

// One breakpoint at a time: the checks watch one probe.
static uintptr_t watched = 0;
static uint8_t original_byte = 0;
static bool stepping = false;
static int hits = 0;
static int rearms = 0;

// Code pages are read-only: writable for the one byte, then as they were.
class WritableCode {
public:
  explicit WritableCode(uintptr_t address)
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      : at(reinterpret_cast<void *>(address)), old(0),
        ok(VirtualProtect(at, 1, PAGE_EXECUTE_READWRITE, &old) != 0) {}
  ~WritableCode() {
    if (ok) {
      DWORD ignored = 0;
      VirtualProtect(at, 1, old, &ignored);
      FlushInstructionCache(GetCurrentProcess(), at, 1);
    }
  }
  WritableCode(const WritableCode &) = delete;
  WritableCode &operator=(const WritableCode &) = delete;
  void *at;
  DWORD old;
  bool ok;
};

static bool write_code_byte(uintptr_t address, uint8_t value) {
  WritableCode code(address);
  if (code.ok) {
    *static_cast<volatile uint8_t *>(code.at) = value;
  }
  return code.ok;
}

// Windows reports an int3 at its own address, Wine under qemu-user at the
// byte after it; the instruction pointer is set back to it either way.
static bool at_watched_breakpoint(const EXCEPTION_RECORD *record) {
  uintptr_t reported = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  return record->ExceptionCode == EXCEPTION_BREAKPOINT && watched != 0 &&
         (reported == watched || reported == watched + 1);
}

static void put_bytes(uint8_t *to, uint32_t value, int count) {
  for (int i = 0; i < count; i++) {
    to[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Wine under qemu-user hands the handler the x87 registers rightly in
// FloatSave, but the x87 part of the fxsave image (ExtendedRegisters) as
// after fninit, and continues from the fxsave image: the module would get
// its x87 state back reset. So the fxsave image's x87 part is written from
// FloatSave before continuing; where the two agree, as on Windows, nothing
// changes. MXCSR and the SSE registers stay as the system saved them.
static void carry_x87_into_fxsave(CONTEXT *context) {
  DWORD flags = context->ContextFlags;
  if ((flags & CONTEXT_FLOATING_POINT) != CONTEXT_FLOATING_POINT ||
      (flags & CONTEXT_EXTENDED_REGISTERS) != CONTEXT_EXTENDED_REGISTERS) {
    return;
  }
  const FLOATING_SAVE_AREA &x87 = context->FloatSave;
  uint8_t *fxsave = context->ExtendedRegisters;
  uint8_t abridged_tags = 0;
  for (int i = 0; i < 8; i++) {
    if (((x87.TagWord >> (2 * i)) & 3) != 3) {
      abridged_tags = static_cast<uint8_t>(abridged_tags | 1u << i);
    }
  }
  put_bytes(fxsave + 0, x87.ControlWord, 2);
  put_bytes(fxsave + 2, x87.StatusWord, 2);
  fxsave[4] = abridged_tags;
  put_bytes(fxsave + 6, (x87.ErrorSelector >> 16) & 0x7FF, 2);
  put_bytes(fxsave + 8, x87.ErrorOffset, 4);
  put_bytes(fxsave + 12, x87.ErrorSelector & 0xFFFF, 2);
  put_bytes(fxsave + 16, x87.DataOffset, 4);
  put_bytes(fxsave + 20, x87.DataSelector & 0xFFFF, 2);
  for (int i = 0; i < 8; i++) {
    memset(fxsave + 32 + 16 * i, 0, 16);
    memcpy(fxsave + 32 + 16 * i, x87.RegisterArea + 10 * i, 10);
  }
}

static LONG CALLBACK on_breakpoint_trap(EXCEPTION_POINTERS *info) {
  const EXCEPTION_RECORD *record = info->ExceptionRecord;
  CONTEXT *context = info->ContextRecord;
  if (at_watched_breakpoint(record)) {
    hits++;
    write_code_byte(watched, original_byte);
    context->Eip = static_cast<DWORD>(watched);
    context->EFlags |= TRAP_FLAG;
    stepping = true;
    carry_x87_into_fxsave(context);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  // The trap after the one instruction, reported at the next one. Wine
  // under qemu-user reports it as a breakpoint, not a single step, and so
  // moves the instruction pointer one byte back as for an int3: while
  // stepping, either is that trap, and the run goes on where it was
  // reported.
  if (stepping && (record->ExceptionCode == EXCEPTION_SINGLE_STEP ||
                   record->ExceptionCode == EXCEPTION_BREAKPOINT)) {
    stepping = false;
    context->Eip = static_cast<DWORD>(
        reinterpret_cast<uintptr_t>(record->ExceptionAddress));
    context->EFlags &= ~TRAP_FLAG;
    if (watched != 0 && write_code_byte(watched, INT3)) {
      rearms++;
    }
    carry_x87_into_fxsave(context);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

CodeBreakpoint::CodeBreakpoint(uintptr_t address)
    : armed_(false), handler_(nullptr) {
  hits = 0;
  rearms = 0;
  stepping = false;
  handler_ = AddVectoredExceptionHandler(1, on_breakpoint_trap);
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  original_byte = *reinterpret_cast<const uint8_t *>(address);
  watched = address;
  armed_ = handler_ != nullptr && write_code_byte(address, INT3);
  if (!armed_) {
    watched = 0;
  }
}

CodeBreakpoint::~CodeBreakpoint() {
  if (armed_) {
    write_code_byte(watched, original_byte);
  }
  watched = 0;
  if (handler_ != nullptr) {
    RemoveVectoredExceptionHandler(handler_);
  }
}

int breakpoint_hits() { return hits; }

int breakpoint_rearms() { return rearms; }
