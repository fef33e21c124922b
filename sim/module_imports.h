// The system functions the modules import, the only ones a host of the real
// module files answers: each with the library the modules take it from and
// the argument words it removes from the stack, as the system's functions
// do on 32-bit x86. The loader's recording functions, the simulated
// platform's stand-ins and the Wine replay's checking stand-ins all follow
// this one list, in its order.
#pragma once

#include <stddef.h>
#include <string.h>
#include <strings.h>

struct ModuleImport {
  const char *dll;
  const char *function;
  size_t argument_words;
};

inline constexpr ModuleImport MODULE_IMPORTS[] = {
    {"USER32.dll", "GetClientRect", 2},    {"USER32.dll", "GetDC", 1},
    {"USER32.dll", "ReleaseDC", 2},        {"USER32.dll", "FillRect", 3},
    {"USER32.dll", "IsWindowVisible", 1},  {"USER32.dll", "SendMessageA", 4},
    {"GDI32.dll", "SetStretchBltMode", 2}, {"GDI32.dll", "StretchDIBits", 13},
    {"KERNEL32.dll", "VirtualAlloc", 4},   {"KERNEL32.dll", "VirtualFree", 3},
    {"KERNEL32.dll", "lstrcmpA", 2},
};

inline constexpr size_t MODULE_IMPORT_COUNT =
    sizeof(MODULE_IMPORTS) / sizeof(MODULE_IMPORTS[0]);

// Where dll!function stands in MODULE_IMPORTS, or MODULE_IMPORT_COUNT for
// an import the modules have no business with. The library name is
// matched without regard to case, as the system's loader does.
inline size_t module_import_index(const char *dll, const char *function) {
  for (size_t i = 0; i < MODULE_IMPORT_COUNT; i++) {
    if (strcasecmp(MODULE_IMPORTS[i].dll, dll) == 0 &&
        strcmp(MODULE_IMPORTS[i].function, function) == 0) {
      return i;
    }
  }
  return MODULE_IMPORT_COUNT;
}

// The answer for dll!function among answers, which follow MODULE_IMPORTS
// in its order; null for an import the modules have no business with.
template <size_t N>
void *module_import_answer(void *const (&answers)[N], const char *dll,
                           const char *function) {
  static_assert(N == MODULE_IMPORT_COUNT, "an answer for every import");
  size_t index = module_import_index(dll, function);
  return index < N ? answers[index] : nullptr;
}
