// The filter table as the host reads it, the module's one export, and the
// imports the hooks must all cover.
#include <string.h>

#include <set>

#include "checked_call.h"
#include "checks.h"
#include "report.h"

static const uint32_t FLAG_WORD = 0x0004E004;
static const uint32_t WINDOW_WIDTH = 320;
static const uint32_t WINDOW_HEIGHT = 106;
static const char FILTER_NAME[] = "Duoscope";

// "Duoscope version 0.10(98以降用)", "(97用)", "(96用)" in code page 932, with
// the version taken from version.txt.
static const char *info_text_for(int version) {
  switch (version) {
  case 96:
    return "Duoscope version " DUOSCOPE_VERSION "(96\x97\x70)";
  case 97:
    return "Duoscope version " DUOSCOPE_VERSION "(97\x97\x70)";
  default:
    return "Duoscope version " DUOSCOPE_VERSION "(98\x88\xc8\x8d\x7e\x97\x70)";
  }
}

// Table indices that must hold zero: 4 to 11, 15, 17 to 20, and every index from 22 up to
// TABLE_WORDS. For example, word 16 or 21 gives false and is not checked here, while word 22 gives
// true.
static bool is_zero_word(int word) {
  return (word >= 4 && word <= 11) || word == 15 ||
         (word >= 17 && word <= 20) || word >= 22;
}

static bool executable(uint32_t address) {
  // The zero initialiser matters: if VirtualQuery fails and leaves info untouched, Protect stays
  // 0, so the address counts as not executable.
  MEMORY_BASIC_INFORMATION info = {};
  VirtualQuery(reinterpret_cast<void *>(address), &info, sizeof(info));
  return (info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ |
                          PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) !=
         0;
}

static bool inside_module(const Module &module, uint32_t address) {
  // The range is half-open. An address equal to image_end lies outside the module.
  return address >= module.image_start && address < module.image_end;
}

// The checks run in this order: the three fixed leading words, then the words that must be zero,
// then the four callbacks, then the two text pointers. Each failed expect is reported, and the
// checks after it still run.
static void check_words(const Module &module, const uint32_t *words) {
  expect(words[0] == FLAG_WORD, "flag word 0x%08X", words[0]);
  expect(words[1] == WINDOW_WIDTH, "window width %u", words[1]);
  expect(words[2] == WINDOW_HEIGHT, "window height %u", words[2]);
  for (int word = 0; word < TABLE_WORDS; word++) {
    if (is_zero_word(word)) {
      expect(words[word] == 0, "word %d is 0x%08X, expected 0", word,
             words[word]);
    }
  }
  const int callbacks[] = {WORD_ON_PROCESS, WORD_ON_INIT, WORD_ON_EXIT,
                           WORD_ON_WINDOW_MESSAGE};
  std::set<uint32_t> distinct;
  for (int word : callbacks) {
    // A callback passes only if it lies inside the module image and on a page whose protection
    // includes some execute right.
    expect(inside_module(module, words[word]) && executable(words[word]),
           "word %d (0x%08X) is not code of the module", word, words[word]);
    distinct.insert(words[word]);
  }
  // The set drops duplicates, so two callback words holding the same address leave fewer than four
  // entries.
  expect(distinct.size() == 4, "the four callback words are not distinct");
  const char *name = reinterpret_cast<const char *>(words[WORD_NAME_TEXT]);
  const char *info = reinterpret_cast<const char *>(words[WORD_INFO_TEXT]);
  // inside_module is tested first, so strcmp only dereferences a pointer that falls inside the
  // loaded image. The same short-circuit guards the information text below.
  expect(inside_module(module, words[WORD_NAME_TEXT]) &&
             strcmp(name, FILTER_NAME) == 0,
         "name text is not \"Duoscope\"");
  expect(inside_module(module, words[WORD_INFO_TEXT]) &&
             strcmp(info, info_text_for(module.version)) == 0,
         "information text is not the one of host version %d", module.version);
}

// Exactly one export, GetFilterTable, at ordinal 1.
static void check_export(const Module &module) {
  // The path runs through the loaded image: the DOS header's e_lfanew gives the NT headers, their
  // export data directory gives the export directory, and every offset is added to the module
  // handle as base.
  const unsigned char *base =
      reinterpret_cast<const unsigned char *>(module.handle);
  const IMAGE_DOS_HEADER *dos =
      reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const IMAGE_NT_HEADERS32 *nt =
      reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY &entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const IMAGE_EXPORT_DIRECTORY *exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base +
                                                       entry.VirtualAddress);
  const uint32_t *names =
      reinterpret_cast<const uint32_t *>(base + exports->AddressOfNames);
  // names[0] is read only when both counts are 1, because && stops at the first false test. Base 1
  // makes the single function's ordinal 1.
  expect(exports->NumberOfFunctions == 1 && exports->NumberOfNames == 1 &&
             exports->Base == 1 &&
             strcmp(reinterpret_cast<const char *>(base + names[0]),
                    "GetFilterTable") == 0,
         "the module does not export GetFilterTable alone at ordinal 1");
  // This cross-checks by ordinal. The address returned for ordinal 1 must equal
  // module.get_filter_table.
  FARPROC by_ordinal = GetProcAddress(module.handle, MAKEINTRESOURCEA(1));
  expect(reinterpret_cast<uint32_t>(by_ordinal) == module.get_filter_table,
         "ordinal 1 is not GetFilterTable");
}

static std::set<std::string> expected_imports(int version) {
  std::set<std::string> names = {
      "GetClientRect",     "GetDC",         "ReleaseDC",    "FillRect",
      "SetStretchBltMode", "StretchDIBits", "VirtualAlloc", "VirtualFree"};
  // Version 96 expects the eight names above. Every other version adds three, for eleven in all.
  if (version != 96) {
    names.insert({"IsWindowVisible", "SendMessageA", "lstrcmpA"});
  }
  return names;
}

void check_table(const std::string &path) {
  Module module;
  begin_check("table " + file_name_of(path));
  // When loading fails, the check is closed at once and nothing else runs, so neither the table
  // nor the headers are touched.
  if (!expect(load_module(&module, path), "the module could not be loaded")) {
    end_check();
    return;
  }
  uint32_t first = module.table;
  // The table address held in module.table must be nonzero and equal to what a second
  // GetFilterTable call returns.
  uint32_t second = call_get_filter_table(module);
  expect(first != 0 && first == second,
         "GetFilterTable gave 0x%08X, then 0x%08X", first, second);
  check_words(module, reinterpret_cast<const uint32_t *>(first));
  check_export(module);
  std::set<std::string> imports(module.imports.begin(), module.imports.end());
  // The size comparison catches a name listed twice. For example, nine entries with one repeated
  // collapse to eight in the set, so the sets can match while the sizes differ.
  expect(imports == expected_imports(module.version) &&
             imports.size() == module.imports.size(),
         "the module imports %u functions, not exactly the expected set",
         static_cast<unsigned>(module.imports.size()));
  end_check();
  unload_module(&module);
}
