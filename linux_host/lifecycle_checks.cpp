// Loading, start, release and exit of a module.
#include <string.h>

#include "call_log.h"
#include "checks.h"
#include "exceptions.h"
#include "host.h"
#include "hostile_call.h"
#include "scenarios.h"
#include "win32_imports.h"

static const uint32_t DLL_PROCESS_ATTACH = 1;
// The entry point takes three 32-bit arguments and, as stdcall, removes 12 bytes on return.
static const uint32_t STDCALL_THREE_ARGUMENTS = 12;
static const uint32_t FLAG_WORD = 0x0004E004u;
static const uint32_t LEGACY_BUFFER_BYTES = 0x176A00u;
static const uint32_t MEM_COMMIT = 0x1000;
static const uint32_t MEM_RELEASE = 0x8000;
static const uint32_t PAGE_READWRITE = 0x04;

// Each host version's information text must end with its own marker. Any version other than V98 or
// V97 gets the V96 marker.
static const char *version_marker(HostVersion version) {
  switch (version) {
  case HostVersion::V98:
    return "(98\x88\xc8\x8d\x7e\x97\x70)";
  case HostVersion::V97:
    return "(97\x97\x70)";
  default:
    return "(96\x97\x70)";
  }
}

// False when tail is longer than text; an empty tail always matches.
static bool ends_with(const char *text, const char *tail) {
  size_t length = strlen(text);
  size_t tail_length = strlen(tail);
  return length >= tail_length &&
         strcmp(text + length - tail_length, tail) == 0;
}

static void check_table(const uint32_t *table, HostVersion version) {
  // Words 3 and 21 of the table are addresses in the module, read as NUL-terminated texts. Words 1
  // and 2 must give the 320 x 106 window size, and words 24 and 25 must be zero.
  const char *name = pointer_at<const char>(table[3]);
  const char *info = pointer_at<const char>(table[21]);
  bool words_ok = table[0] == FLAG_WORD && table[1] == 320 && table[2] == 106 &&
                  table[24] == 0 && table[25] == 0;
  check(words_ok && strcmp(name, "Duoscope") == 0 &&
            ends_with(info, version_marker(version)),
        "filter table: flags, window size, name and this host's information "
        "text",
        format("flags 0x%x, size %u x %u, name \"%s\"", table[0], table[1],
               table[2], name));
}

const uint32_t *attach_module(const PeImage &image) {
  set_fault_phase("DLL_PROCESS_ATTACH");
  // The entry point gets the module handle (the mapped base), the reason, and a reserved zero.
  uint32_t attach[3] = {address_of(image.base), DLL_PROCESS_ATTACH, 0};
  uint32_t result = hostile_call(image.base + image.entry_rva, attach, 3);
  require_call_stepped_to_its_return();
  // This must be read before any other call into the module, since each hostile_call refills
  // hostile_report.
  std::string changes = hostile_state_changes(STDCALL_THREE_ARGUMENTS);
  check(result == 1 && changes.empty(),
        "entry point accepts DLL_PROCESS_ATTACH and keeps the caller's state",
        format("result %u; %s", result, changes.c_str()));
  void *get_table = find_export(image, "GetFilterTable");
  check(get_table != nullptr, "GetFilterTable is exported by name");
  // A missing export ends the attach with a null table, and main then only prints the summary.
  if (get_table == nullptr) {
    return nullptr;
  }
  // GetFilterTable takes no arguments; its result is a module address, turned back into a pointer
  // to the table's words.
  const uint32_t *table = pointer_at<const uint32_t>(
      call_callback("GetFilterTable", address_of(get_table), {}));
  check_table(table, host.version);
  return table;
}

static void check_init() {
  uint32_t result = call_callback("on_init", host.callbacks.on_init,
                                  {address_of(host.own_record)});
  // On versions other than V96, on_init must ask host.filter_at for indexes 0 through 5 in order,
  // six calls exactly. Any other count or order leaves scanned false.
  std::vector<const Call *> lookups = calls_named("host.filter_at");
  bool scanned = lookups.size() == 6;
  for (size_t i = 0; scanned && i < lookups.size(); i++) {
    scanned = lookups[i]->args[0] == i;
  }
  if (host.version == HostVersion::V96) {
    // On V96, on_init must make no call at all, not even to host services.
    check(result == 1 && calls().empty(),
          "on_init answers 1 and asks nothing of the host",
          format("result %u, calls: %s", result, call_names().c_str()));
  } else {
    check(result == 1 && scanned,
          "on_init answers 1 and reads the filter list up to its end",
          format("result %u, calls: %s", result, call_names().c_str()));
  }
}

static bool is_allocation(const Call *call, uint32_t bytes) {
  return call->args ==
         std::vector<uint32_t>{0, bytes, MEM_COMMIT, PAGE_READWRITE};
}

static void check_reset_hidden() {
  // The window is hidden for this one message and shown again afterwards, so check_reset that
  // follows sees it shown.
  host.window_shown = 0;
  uint32_t result =
      send_window_message("MSG_RESET, window hidden", MSG_RESET, 0, 0);
  // With the window hidden, the module must ask host.filter_window_shown exactly once and commit
  // no memory.
  check(result == 0 && calls_named("VirtualAlloc").empty() &&
            calls_named("host.filter_window_shown").size() == 1,
        "MSG_RESET with the window hidden answers 0 and allocates nothing",
        format("result %u, calls: %s", result, call_names().c_str()));
  host.window_shown = 1;
}

static void check_reset() {
  uint32_t result = send_window_message("MSG_RESET", MSG_RESET, 0, 0);
  bool legacy = host.version != HostVersion::V98;
  // Versions before V98 commit a fixed size. V98 sizes each buffer from the host's frame memory
  // extents at 3 bytes a pixel, so 640 x 480 gives 921600 bytes.
  uint32_t bytes = legacy ? LEGACY_BUFFER_BYTES
                          : 3u * host.frame_mem_width * host.frame_mem_height;
  std::vector<const Call *> allocations = calls_named("VirtualAlloc");
  // Both commits must be the same: no requested address, the expected byte count, MEM_COMMIT alone
  // and read-write pages.
  bool allocated = allocations.size() == 2 &&
                   is_allocation(allocations[0], bytes) &&
                   is_allocation(allocations[1], bytes);
  // Only V98 asks host.query_sys_info, and only once; older versions must not ask at all.
  bool asked = calls_named("host.query_sys_info").size() == (legacy ? 0 : 1);
  check(
      result == 1 && allocated && asked,
      format("MSG_RESET answers 1 and commits two buffers of %u bytes", bytes),
      format("result %u, calls: %s", result, call_names().c_str()));
}

void start_module() {
  check_init();
  // Only V98 is checked with a hidden window first.
  if (host.version == HostVersion::V98) {
    check_reset_hidden();
  }
  check_reset();
}

static void check_release() {
  uint32_t result = send_window_message("MSG_RELEASE", MSG_RELEASE, 0, 0);
  std::vector<const Call *> frees = calls_named("VirtualFree");
  bool freed = frees.size() == 2;
  for (const Call *call : frees) {
    // Each VirtualFree must pass size 0 with MEM_RELEASE, the Win32 form that releases a whole
    // allocation. No frees at all fails too, because the count must be 2.
    freed = freed && call->args[1] == 0 && call->args[2] == MEM_RELEASE;
  }
  std::vector<const Call *> fills = calls_named("FillRect");
  // The release must blank the whole client rectangle with one FillRect of brush 11 and draw no
  // image.
  bool blank = fills.size() == 1 && calls_named("StretchDIBits").empty() &&
               fills[0]->args == std::vector<uint32_t>{
                                     FAKE_DC,
                                     0,
                                     0,
                                     static_cast<uint32_t>(world.client_width),
                                     static_cast<uint32_t>(world.client_height),
                                     11};
  check(result == 0 && freed && blank,
        "MSG_RELEASE answers 0, frees both buffers and fills the whole window",
        format("result %u, calls: %s", result, call_names().c_str()));
}

void stop_module() {
  check_release();
  // lparam packs y in the high half and x in the low half, so (10 << 16) | 10 is the point 10,10.
  // A wparam of 1 is the left button held.
  uint32_t result = send_window_message("press over the emptied view",
                                        WM_LBUTTONDOWN, 1, (10u << 16) | 10u);
  // After the release, this press must make no call at all, host services included.
  check(result == 0 && calls().empty(),
        "a press after MSG_RELEASE sends nothing",
        format("result %u, calls: %s", result, call_names().c_str()));
  result = call_callback("on_exit", host.callbacks.on_exit,
                         {address_of(host.own_record)});
  check(result == 1 && calls().empty(),
        "on_exit answers 1 and frees nothing more",
        format("result %u, calls: %s", result, call_names().c_str()));
}

void check_handled_faults(const PeImage &image, uint32_t probe_rva) {
  uint32_t count = 0;
  const HandledFault *faults = handled_faults(&count);
  uint32_t base = address_of(image.base);
  // probe_rva stays 0 when no --sse-refused map was given. Then no fault at all may reach the
  // module's handlers.
  if (probe_rva == 0) {
    check(count == 0, "no fault reached the module's exception frames",
          format("%u did, the first at +0x%x", count,
                 count > 0 ? faults[0].address - base : 0));
    return;
  }
  uint32_t at_probe = 0;
  for (uint32_t i = 0; i < count; i++) {
    // Only faults with this code at exactly the probe's offset count; the offset is the fault
    // address minus the mapped base.
    if (faults[i].code == 0xC000001Du &&
        faults[i].address - base == probe_rva) {
      at_probe++;
    }
  }
  // When every fault is at the probe and there is more than one, the message says the probe
  // repeated. Otherwise it gives the count and the first fault's offset.
  std::string found =
      at_probe > 1 && at_probe == count
          ? format("the SSE probe ran more than once: %u faults at its "
                   "instruction",
                   count)
          : format("%u handled faults, the first at +0x%x", count,
                   count > 0 ? faults[0].address - base : 0);
  // Passes only with exactly one handled fault in all, and that one at the probe.
  check(count == 1 && at_probe == 1,
        format("the probe's own SSE instruction at +0x%x faulted, the fault "
               "reached the module's own handler once, and the module went on",
               probe_rva),
        found);
}
