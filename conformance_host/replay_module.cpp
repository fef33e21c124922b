// Loading a module file for the fuzz inputs, and putting it back to its
// state at load between them.
#include "replay_module.h"

#include <string.h>

#include <vector>

#include "checked_call.h"
#include "guarded.h"
#include "platform_hooks.h"
#include "win32.h"

// 140 bytes: the load fails unless the whole range from the address GetFilterTable gives to that
// address plus 140 lies inside the image.
static const uint32_t TABLE_BYTES = 35 * 4;

// The address of one writable section in the loaded image, with a copy of its bytes taken right
// after the load; replay_restore_module writes the copy back over that address.
struct KeptSection {
  unsigned char *start;
  std::vector<unsigned char> bytes;
};

struct ReplayModule {
  HMODULE handle = nullptr;
  uintptr_t image_start = 0;
  uintptr_t image_end = 0;
  uint32_t table = 0;
  std::vector<KeptSection> sections;
};

// Only one module is held at a time, and it returns to this default on every unload, so a failed
// load leaves no handle, range or kept sections behind.
static ReplayModule loaded;

struct Answering {
  ImportAnswer answer;
  std::string unanswered;
};

// A null slot or a null answer adds "dll!function" to a comma-separated list instead of patching,
// so the load can fail naming every unanswered import at once rather than only the first.
static void answer_import(const char *dll, const char *function,
                          uintptr_t *slot, void *context) {
  Answering *answering = static_cast<Answering *>(context);
  void *target = slot != nullptr ? answering->answer(dll, function) : nullptr;
  if (target == nullptr) {
    answering->unanswered += answering->unanswered.empty() ? "" : ", ";
    answering->unanswered += std::string(dll) + "!" + function;
    return;
  }
  patch_import_slot(slot, target);
}

// Follows e_lfanew from the DOS header at the image base to the 32-bit NT headers; base must be a
// loaded image.
static const IMAGE_NT_HEADERS32 *headers_of(uintptr_t base) {
  const IMAGE_DOS_HEADER *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
}

// Every section the module may write: its data, its zeroed data and
// whatever else the loader left writable.
static void keep_writable_sections() {
  const IMAGE_NT_HEADERS32 *nt = headers_of(loaded.image_start);
  const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(nt);
  for (int i = 0; i < nt->FileHeader.NumberOfSections; i++, section++) {
    if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) == 0) {
      continue;
    }
    unsigned char *start = reinterpret_cast<unsigned char *>(
        loaded.image_start + section->VirtualAddress);
    KeptSection kept = {start, {}};
    // Copies VirtualSize, the section's size in memory, which for zeroed data can be larger than
    // what the file holds.
    kept.bytes.assign(start, start + section->Misc.VirtualSize);
    loaded.sections.push_back(kept);
  }
}

// Unloads before returning false, so every failed load ends with the state that
// replay_unload_module leaves.
static bool fail(std::string *error, const std::string &why) {
  *error = why;
  replay_unload_module();
  return false;
}

bool replay_load_module(const std::string &path, ImportAnswer answer,
                        std::string *error) {
  // Loading again without unloading first does not keep the earlier handle.
  replay_unload_module();
  loaded.handle = LoadLibraryA(path.c_str());
  if (loaded.handle == nullptr) {
    return fail(error, "the system does not load it");
  }
  loaded.image_start = reinterpret_cast<uintptr_t>(loaded.handle);
  loaded.image_end = loaded.image_start +
                     headers_of(loaded.image_start)->OptionalHeader.SizeOfImage;
  watch_module_range(loaded.image_start, loaded.image_end);
  Answering answering = {answer, ""};
  visit_module_imports(loaded.handle, answer_import, &answering);
  if (!answering.unanswered.empty()) {
    return fail(error, "imports without a stand-in: " + answering.unanswered);
  }
  uint32_t get_filter_table = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(
      GetProcAddress(loaded.handle, "GetFilterTable")));
  if (get_filter_table == 0) {
    return fail(error, "no GetFilterTable export");
  }
  loaded.table = call_checked("GetFilterTable", get_filter_table, {});
  // For example, with image_end at base + 0x10000, a table at base + 0xFF80 fails, because 0xFF80
  // + 140 = 0x1000C runs past the end.
  if (loaded.table < loaded.image_start ||
      loaded.table + TABLE_BYTES > loaded.image_end) {
    return fail(error, "GetFilterTable gave an address outside the module");
  }
  // The copies are taken after GetFilterTable ran, so whatever that call wrote is part of the
  // state each restore brings back.
  keep_writable_sections();
  return true;
}

uint32_t replay_module_table() { return loaded.table; }

// Before a successful load the list is empty and nothing is written.
void replay_restore_module() {
  for (const KeptSection &section : loaded.sections) {
    memcpy(section.start, section.bytes.data(), section.bytes.size());
  }
}

void replay_unload_module() {
  if (loaded.handle != nullptr) {
    unwatch_module_range(loaded.image_start);
    FreeLibrary(loaded.handle);
  }
  loaded = ReplayModule();
}
