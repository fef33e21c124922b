// The import-table hooks and the checks they make on each call.
#include "platform_hooks.h"

#include <string.h>

#include "checked_call.h"

// Each hook in HOOKS stands in for one imported Windows function. It records a violation for any
// argument outside the contract, still forwards the call unchanged to the real function, and
// appends a PlatformEvent to platform_log. The hooks share state: VirtualAlloc and VirtualFree
// keep live_allocations and the totals, GetDC and ReleaseDC keep dcs and open_dcs, and
// SetStretchBltMode marks a held context that StretchDIBits then requires. visit_module_imports
// walks a 32-bit module's import table, and hook_module_imports uses it to point every named
// import found in HOOKS at its hook.
std::vector<PlatformEvent> platform_log;
std::vector<Allocation> live_allocations;
uint32_t total_allocs = 0;
uint32_t total_frees = 0;
int32_t open_dcs = 0;
HWND hook_tool_window = nullptr;
std::vector<HWND> hook_partner_windows;

static const uint32_t BACKGROUND_BRUSH = 11; // COLOR_ACTIVEBORDER + 1
static const int COLOR_ON_COLOR = 3;
static const UINT FIRST_FORWARDED = 0x0478;
static const UINT LAST_FORWARDED = 0x047A;

// A context the module got through hook_GetDC, kept until a ReleaseDC that matches it;
// stretch_mode_set is true only while the last SetStretchBltMode on it asked for COLOR_ON_COLOR.
struct OpenDc {
  HDC dc;
  HWND window;
  bool stretch_mode_set;
};
static std::vector<OpenDc> dcs;

// Words fill event.word in order and the rest stay zero; StretchDIBits passes the longest list,
// which fills all 11 words.
static void log_event(PlatformCall call,
                      std::initializer_list<uint32_t> words) {
  PlatformEvent event = {call, {}};
  size_t i = 0;
  for (uint32_t word : words) {
    event.word[i++] = word;
  }
  platform_log.push_back(event);
}

// Pointers and handles are logged as 32-bit words, matching the 32-bit image that the import walk
// below reads the module as.
static uint32_t u32(const void *pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Counts events of one kind from index from on, so a caller that notes platform_log.size() before
// an action can count only the calls made since.
size_t count_calls(PlatformCall call, size_t from) {
  size_t count = 0;
  for (size_t i = from; i < platform_log.size(); i++) {
    count += platform_log[i].call == call;
  }
  return count;
}

// Matches only the exact start of a block: a pointer into the middle of one gives null, which is
// how check_bits demands the start of a buffer.
const Allocation *allocation_at(uintptr_t address) {
  for (const Allocation &block : live_allocations) {
    if (block.address == address) {
      return &block;
    }
  }
  return nullptr;
}

static OpenDc *open_dc(HDC dc) {
  for (OpenDc &entry : dcs) {
    if (entry.dc == dc) {
      return &entry;
    }
  }
  return nullptr;
}

// Every call counts in total_allocs, even one that fails, but only a non-null block enters
// live_allocations, with its size kept as 32 bits.
static LPVOID WINAPI hook_VirtualAlloc(LPVOID address, SIZE_T size, DWORD type,
                                       DWORD protect) {
  note_host_side_call("VirtualAlloc");
  if (address != nullptr || type != MEM_COMMIT || protect != PAGE_READWRITE) {
    add_violation("VirtualAlloc(%p, %lu, 0x%lX, 0x%lX): expected (NULL, size, "
                  "MEM_COMMIT, PAGE_READWRITE)",
                  address, static_cast<unsigned long>(size), type, protect);
  }
  LPVOID block = VirtualAlloc(address, size, type, protect);
  note_host_side_return();
  total_allocs++;
  if (block != nullptr) {
    live_allocations.push_back(
        {reinterpret_cast<uintptr_t>(block), static_cast<uint32_t>(size)});
  }
  log_event(CALL_VIRTUAL_ALLOC, {static_cast<uint32_t>(size), u32(block)});
  return block;
}

// The block leaves live_allocations before the real free, and total_frees counts the call whether
// or not the block was known, so total_allocs minus total_frees need not equal
// live_allocations.size().
static BOOL WINAPI hook_VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
  note_host_side_call("VirtualFree");
  if (size != 0 || type != MEM_RELEASE) {
    add_violation("VirtualFree(%p, %lu, 0x%lX): expected (block, 0, "
                  "MEM_RELEASE)",
                  address, static_cast<unsigned long>(size), type);
  }
  bool known = false;
  for (size_t i = 0; i < live_allocations.size(); i++) {
    if (live_allocations[i].address == reinterpret_cast<uintptr_t>(address)) {
      live_allocations.erase(live_allocations.begin() + i);
      known = true;
      break;
    }
  }
  if (!known) {
    add_violation("VirtualFree(%p) of a block the module does not hold",
                  address);
  }
  total_frees++;
  log_event(CALL_VIRTUAL_FREE, {u32(address)});
  BOOL freed = VirtualFree(address, size, type);
  note_host_side_return();
  return freed;
}

// The context is recorded even for a window other than the tool window, so that a later ReleaseDC
// of it still matches; a null result is not recorded.
static HDC WINAPI hook_GetDC(HWND window) {
  note_host_side_call("GetDC");
  if (window != hook_tool_window) {
    add_violation("GetDC(%p) for a window other than the tool window %p",
                  static_cast<void *>(window),
                  static_cast<void *>(hook_tool_window));
  }
  HDC dc = GetDC(window);
  note_host_side_return();
  if (dc != nullptr) {
    dcs.push_back({dc, window, false});
    open_dcs++;
  }
  log_event(CALL_GET_DC, {u32(window), u32(dc)});
  return dc;
}

// A release must name the same window and context that GetDC paired; a mismatched pair counts as
// unknown and leaves open_dcs unchanged, yet the call is still forwarded.
static int WINAPI hook_ReleaseDC(HWND window, HDC dc) {
  note_host_side_call("ReleaseDC");
  bool known = false;
  for (size_t i = 0; i < dcs.size(); i++) {
    if (dcs[i].dc == dc && dcs[i].window == window) {
      dcs.erase(dcs.begin() + i);
      known = true;
      open_dcs--;
      break;
    }
  }
  if (!known) {
    add_violation("ReleaseDC(%p, %p) of a context the module did not get",
                  static_cast<void *>(window), static_cast<void *>(dc));
  }
  log_event(CALL_RELEASE_DC, {u32(window), u32(dc)});
  int released = ReleaseDC(window, dc);
  note_host_side_return();
  return released;
}

static BOOL WINAPI hook_GetClientRect(HWND window, LPRECT rect) {
  note_host_side_call("GetClientRect");
  if (window != hook_tool_window) {
    add_violation("GetClientRect(%p) of a window other than the tool window",
                  static_cast<void *>(window));
  }
  log_event(CALL_GET_CLIENT_RECT, {u32(window)});
  BOOL measured = GetClientRect(window, rect);
  note_host_side_return();
  return measured;
}

// The rectangle's coordinates are logged as unsigned words, so a negative left or top appears
// wrapped, for example -1 as 0xFFFFFFFF.
static int WINAPI hook_FillRect(HDC dc, const RECT *rect, HBRUSH brush) {
  note_host_side_call("FillRect");
  if (open_dc(dc) == nullptr) {
    add_violation("FillRect on a context the module does not hold");
  }
  if (u32(brush) != BACKGROUND_BRUSH) {
    add_violation("FillRect with brush %u, expected %u", u32(brush),
                  BACKGROUND_BRUSH);
  }
  log_event(CALL_FILL_RECT, {static_cast<uint32_t>(rect->left),
                             static_cast<uint32_t>(rect->top),
                             static_cast<uint32_t>(rect->right),
                             static_cast<uint32_t>(rect->bottom), u32(brush)});
  int filled = FillRect(dc, rect, brush);
  note_host_side_return();
  return filled;
}

// Any other mode clears stretch_mode_set on a held context, so a StretchDIBits after it is
// reported even if COLORONCOLOR was set earlier.
static int WINAPI hook_SetStretchBltMode(HDC dc, int mode) {
  note_host_side_call("SetStretchBltMode");
  OpenDc *entry = open_dc(dc);
  if (entry == nullptr) {
    add_violation("SetStretchBltMode on a context the module does not hold");
  } else {
    entry->stretch_mode_set = mode == COLOR_ON_COLOR;
  }
  if (mode != COLOR_ON_COLOR) {
    add_violation("SetStretchBltMode(%d), expected COLORONCOLOR", mode);
  }
  log_event(CALL_SET_STRETCH_BLT_MODE, {static_cast<uint32_t>(mode)});
  int previous = SetStretchBltMode(dc, mode);
  note_host_side_return();
  return previous;
}

// Bytes a 24-bit image needs, with each row padded to a multiple of 4: width 5 gives 15 bytes
// rounded up to 16, so a 5x2 image needs 32. The 64-bit arithmetic keeps a large width or height
// from wrapping.
static uint64_t dib_bytes(int32_t width, int32_t height) {
  uint64_t row = (3 * static_cast<uint64_t>(width) + 3) & ~uint64_t(3);
  return row * static_cast<uint64_t>(height);
}

// Checks every byte of the BITMAPINFO, the first colour entry included.
static bool all_zero(const BITMAPINFO *info) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(info);
  for (size_t i = 0; i < sizeof(BITMAPINFO); i++) {
    if (bytes[i] != 0) {
      return false;
    }
  }
  return true;
}

// Before the first capture a header is still all zero and draws nothing;
// after it, the 24-bit bottom-up format with every other field 0.
static void check_header(const BITMAPINFO *info) {
  const BITMAPINFOHEADER &h = info->bmiHeader;
  const RGBQUAD &quad = info->bmiColors[0];
  // biSize 40 is the size of BITMAPINFOHEADER. Width and height are left to check_bits.
  bool formatted = h.biSize == 40 && h.biPlanes == 1 && h.biBitCount == 24 &&
                   h.biCompression == BI_RGB && h.biSizeImage == 0 &&
                   h.biXPelsPerMeter == 0 && h.biYPelsPerMeter == 0 &&
                   h.biClrUsed == 0 && h.biClrImportant == 0 &&
                   quad.rgbBlue == 0 && quad.rgbGreen == 0 &&
                   quad.rgbRed == 0 && quad.rgbReserved == 0;
  if (!formatted && !all_zero(info)) {
    add_violation("StretchDIBits header is not the 24-bit format (size %lu "
                  "planes %u bits %u compression %lu)",
                  h.biSize, h.biPlanes, h.biBitCount, h.biCompression);
  }
}

// The module may only hand over one of its own buffers, and only an image
// whose padded rows lie within it.
static void check_bits(const void *bits, const BITMAPINFO *info) {
  const Allocation *block = allocation_at(reinterpret_cast<uintptr_t>(bits));
  if (block == nullptr) {
    add_violation("StretchDIBits reads %p, not the start of a module buffer",
                  bits);
    return;
  }
  int32_t width = info->bmiHeader.biWidth;
  int32_t height = info->bmiHeader.biHeight;
  // A negative height would be a top-down image and a negative width is invalid, so both are
  // reported here rather than sized by dib_bytes.
  if (width < 0 || height < 0 || dib_bytes(width, height) > block->size) {
    add_violation("StretchDIBits of %dx%d reads past a buffer of %u bytes",
                  width, height, block->size);
  }
}

static int WINAPI hook_StretchDIBits(HDC dc, int x, int y, int width,
                                     int height, int source_x, int source_y,
                                     int source_width, int source_height,
                                     const VOID *bits, const BITMAPINFO *info,
                                     UINT usage, DWORD rop) {
  note_host_side_call("StretchDIBits");
  OpenDc *entry = open_dc(dc);
  if (entry == nullptr || !entry->stretch_mode_set) {
    add_violation("StretchDIBits without COLORONCOLOR set on a held context");
  }
  if (usage != DIB_RGB_COLORS || rop != SRCCOPY) {
    add_violation("StretchDIBits usage %u rop 0x%08lX", usage, rop);
  }
  // These checks only record violations; the call below is forwarded with the module's own
  // arguments whatever they found.
  check_header(info);
  check_bits(bits, info);
  // The source must be the whole image, with origin 0, 0 and the header's own size, so a 4x3
  // header needs the source (0, 0, 4, 3).
  if (source_x != 0 || source_y != 0 ||
      source_width != info->bmiHeader.biWidth ||
      source_height != info->bmiHeader.biHeight) {
    add_violation("StretchDIBits source (%d, %d, %d, %d) is not the whole "
                  "%ldx%ld image",
                  source_x, source_y, source_width, source_height,
                  info->bmiHeader.biWidth, info->bmiHeader.biHeight);
  }
  log_event(CALL_STRETCH_DIBITS,
            {static_cast<uint32_t>(x), static_cast<uint32_t>(y),
             static_cast<uint32_t>(width), static_cast<uint32_t>(height),
             static_cast<uint32_t>(source_x), static_cast<uint32_t>(source_y),
             static_cast<uint32_t>(source_width),
             static_cast<uint32_t>(source_height), u32(bits),
             static_cast<uint32_t>(info->bmiHeader.biWidth),
             static_cast<uint32_t>(info->bmiHeader.biHeight)});
  int lines =
      StretchDIBits(dc, x, y, width, height, source_x, source_y, source_width,
                    source_height, bits, info, usage, rop);
  note_host_side_return();
  return lines;
}

// Nothing is checked here. The event is logged after the real call because it carries the result.
static BOOL WINAPI hook_IsWindowVisible(HWND window) {
  note_host_side_call("IsWindowVisible");
  BOOL visible = IsWindowVisible(window);
  note_host_side_return();
  log_event(CALL_IS_WINDOW_VISIBLE,
            {u32(window), static_cast<uint32_t>(visible)});
  return visible;
}

static bool is_partner(HWND window) {
  for (HWND partner : hook_partner_windows) {
    if (partner == window) {
      return true;
    }
  }
  return false;
}

static LRESULT WINAPI hook_SendMessageA(HWND window, UINT message,
                                        WPARAM wparam, LPARAM lparam) {
  note_host_side_call("SendMessageA");
  if (!is_partner(window)) {
    add_violation("SendMessageA to %p, which is no partner window",
                  static_cast<void *>(window));
  }
  // Only 0x0478 to 0x047A inclusive pass. A message outside that range, or any message to a window
  // that is not a partner, is still delivered.
  if (message < FIRST_FORWARDED || message > LAST_FORWARDED) {
    add_violation("SendMessageA of message 0x%04X", message);
  }
  log_event(CALL_SEND_MESSAGE,
            {u32(window), message, static_cast<uint32_t>(wparam),
             static_cast<uint32_t>(lparam)});
  LRESULT answer = SendMessageA(window, message, wparam, lparam);
  note_host_side_return();
  return answer;
}

static int WINAPI hook_lstrcmpA(LPCSTR first, LPCSTR second) {
  note_host_side_call("lstrcmpA");
  // Only the two pointers are logged, not the strings they point to.
  log_event(CALL_LSTRCMP, {u32(first), u32(second)});
  int order = lstrcmpA(first, second);
  note_host_side_return();
  return order;
}

struct HookEntry {
  const char *name;
  void *hook;
};

// Hooks are found by exact, case-sensitive name. An import missing from this table keeps its real
// address, but hook_module_imports still reports its name.
static const HookEntry HOOKS[] = {
    {"VirtualAlloc", reinterpret_cast<void *>(hook_VirtualAlloc)},
    {"VirtualFree", reinterpret_cast<void *>(hook_VirtualFree)},
    {"GetDC", reinterpret_cast<void *>(hook_GetDC)},
    {"ReleaseDC", reinterpret_cast<void *>(hook_ReleaseDC)},
    {"GetClientRect", reinterpret_cast<void *>(hook_GetClientRect)},
    {"FillRect", reinterpret_cast<void *>(hook_FillRect)},
    {"SetStretchBltMode", reinterpret_cast<void *>(hook_SetStretchBltMode)},
    {"StretchDIBits", reinterpret_cast<void *>(hook_StretchDIBits)},
    {"IsWindowVisible", reinterpret_cast<void *>(hook_IsWindowVisible)},
    {"SendMessageA", reinterpret_cast<void *>(hook_SendMessageA)},
    {"lstrcmpA", reinterpret_cast<void *>(hook_lstrcmpA)},
};

static void *hook_for(const char *name) {
  for (const HookEntry &entry : HOOKS) {
    if (strcmp(entry.name, name) == 0) {
      return entry.hook;
    }
  }
  return nullptr;
}

// An import slot may lie on a read-only page, so the page is made writable for the write and its
// earlier protection, saved in old, is put back.
void patch_import_slot(uintptr_t *slot, void *target) {
  DWORD old = 0;
  VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &old);
  *slot = reinterpret_cast<uintptr_t>(target);
  VirtualProtect(slot, sizeof(*slot), old, &old);
}

void visit_module_imports(HMODULE module, ImportVisitor visit, void *context) {
  unsigned char *base = reinterpret_cast<unsigned char *>(module);
  const IMAGE_DOS_HEADER *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
  const IMAGE_NT_HEADERS32 *nt =
      reinterpret_cast<IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY &directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const IMAGE_IMPORT_DESCRIPTOR *descriptor =
      reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base +
                                                  directory.VirtualAddress);
  // Descriptors end at one whose Name is 0; a module with no import directory has VirtualAddress
  // 0, and the loop does not run.
  for (; directory.VirtualAddress != 0 && descriptor->Name != 0; descriptor++) {
    const char *dll = reinterpret_cast<const char *>(base + descriptor->Name);
    // Once loaded, the address slots hold addresses; only the lookup table
    // still names the functions.
    if (descriptor->OriginalFirstThunk == 0) {
      visit(dll, "#unnamed", nullptr, context);
      continue;
    }
    const uint32_t *lookup =
        reinterpret_cast<uint32_t *>(base + descriptor->OriginalFirstThunk);
    uintptr_t *slots =
        reinterpret_cast<uintptr_t *>(base + descriptor->FirstThunk);
    // The lookup table and the slots run in parallel, so lookup[i] names the function whose
    // address sits in slots[i]; the table ends at a zero entry.
    for (size_t i = 0; lookup[i] != 0; i++) {
      // With the top bit set the entry is an ordinal, which has no name to match.
      if ((lookup[i] & IMAGE_ORDINAL_FLAG32) != 0) {
        visit(dll, "#ordinal", nullptr, context);
        continue;
      }
      // Otherwise the entry is the offset of an IMAGE_IMPORT_BY_NAME, whose name follows its
      // two-byte hint.
      const char *name = reinterpret_cast<const char *>(
          base + lookup[i] + offsetof(IMAGE_IMPORT_BY_NAME, Name));
      visit(dll, name, &slots[i], context);
    }
  }
}

static void hook_import(const char * /*dll*/, const char *function,
                        uintptr_t *slot, void *context) {
  // Every name is recorded, "#ordinal" and "#unnamed" included, but only a named import that has a
  // slot and an entry in HOOKS is patched.
  static_cast<std::vector<std::string> *>(context)->push_back(function);
  void *hook = slot != nullptr ? hook_for(function) : nullptr;
  if (hook != nullptr) {
    patch_import_slot(slot, hook);
  }
}

// Calls the module makes before this runs go to the real functions and are neither checked nor
// logged.
std::vector<std::string> hook_module_imports(HMODULE module) {
  std::vector<std::string> names;
  visit_module_imports(module, hook_import, &names);
  return names;
}
