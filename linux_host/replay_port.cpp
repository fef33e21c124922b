// The port of the real module bytes: loading, the module put back to its
// state at load, and every call through the hostile thunk, nested ones
// included, each checked for the state it must give back and for the one
// fault the module may meet at its own probe.
#include "replay_port.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "address.h"
#include "checks.h"
#include "exceptions.h"
#include "hostile_call.h"
#include "pe_image.h"
#include "probe_site.h"
#include "run_without_cpuid.h"
#include "sim/sim_imports.h"

namespace {

// A writable section's bytes as they were right after loading.
struct SectionSnapshot {
  uint32_t rva;
  std::vector<unsigned char> bytes;
};

struct LoadedModule {
  ReplaySetup setup;
  PeImage image;
  uint32_t probe_rva;
  const FilterTable *table;
  std::vector<SectionSnapshot> writable;
  // Faults handled since the module was last put back, all at the probe.
  bool faulted_at_probe;
};

} // namespace

static const uint32_t DLL_PROCESS_ATTACH = 1;
static const uint32_t STDCALL_THREE_ARGUMENTS = 12;
static const uint32_t SECTION_WRITE = 0x80000000u;
static const uint32_t CODE_ILLEGAL_INSTRUCTION = 0xC000001Du;

static LoadedModule loaded;
static uint32_t probe_fault_inputs = 0;

static const char *base_name(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

static void snapshot_writable_sections() {
  loaded.writable.clear();
  for (const PeSection &section : loaded.image.sections) {
    if ((section.characteristics & SECTION_WRITE) != 0) {
      const unsigned char *start = loaded.image.base + section.rva;
      loaded.writable.push_back(SectionSnapshot{
          section.rva,
          std::vector<unsigned char>(start, start + section.size)});
    }
  }
}

// The module as it was right after loading: its writable sections hold
// all its state (view state, partner handles, what it learnt of the
// processor), so putting them back is a fresh load without mapping again.
static const FilterTable *fresh_loaded_module() {
  for (const SectionSnapshot &section : loaded.writable) {
    memcpy(loaded.image.base + section.rva, section.bytes.data(),
           section.bytes.size());
  }
  forget_handled_faults();
  loaded.faulted_at_probe = false;
  return loaded.table;
}

// One handled fault per fresh module at most, and only the probe's own
// SSE instruction, where the system refuses SSE.
static void check_faults_so_far(const char *call) {
  uint32_t count = 0;
  const HandledFault *faults = handled_faults(&count);
  uint32_t base = address_of(loaded.image.base);
  for (uint32_t i = 0; i < count; i++) {
    bool at_probe = loaded.probe_rva != 0 &&
                    faults[i].code == CODE_ILLEGAL_INSTRUCTION &&
                    faults[i].address - base == loaded.probe_rva;
    if (!at_probe) {
      replay_problem(format("%s: a fault (code 0x%08x) at +0x%x reached the "
                            "module's exception frames, not its probe's",
                            call, faults[i].code, faults[i].address - base));
      return;
    }
  }
  if (count > 1) {
    replay_problem(format("%s: the SSE probe ran more than once since the "
                          "module was loaded: %u faults at its instruction",
                          call, count));
  }
  if (count > 0 && !loaded.faulted_at_probe) {
    loaded.faulted_at_probe = true;
    probe_fault_inputs++;
  }
}

static void check_given_back(const char *call) {
  std::string changes = hostile_state_changes(0);
  if (!changes.empty()) {
    replay_problem(std::string(call) +
                   " did not give back the host's state: " + changes);
  }
}

static uint32_t callback_address(const Callback &call,
                                 const FilterTable *record) {
  switch (call.kind) {
  case CALL_INIT:
    return address_of(reinterpret_cast<const void *>(record->on_init));
  case CALL_PROCESS:
    return address_of(reinterpret_cast<const void *>(record->on_process));
  case CALL_MESSAGE:
    return address_of(
        reinterpret_cast<const void *>(record->on_window_message));
  case CALL_EXIT:
    return address_of(reinterpret_cast<const void *>(record->on_exit));
  case CALL_HOST_CHANGE:
    break;
  }
  return 0;
}

// The callbacks take the C convention; their arguments as the host's
// 32-bit words.
static int call_loaded_module(const Callback &call, FilterTable *record,
                              FrameProcInfo *info) {
  uint32_t words[6] = {};
  uint32_t count = 1;
  words[0] = address_of(record);
  if (call.kind == CALL_PROCESS) {
    words[1] = address_of(info);
    count = 2;
  } else if (call.kind == CALL_MESSAGE) {
    uint32_t message[6] = {address_of(call.window),
                           call.message,
                           static_cast<uint32_t>(call.wparam),
                           static_cast<uint32_t>(call.lparam),
                           address_of(call.edit),
                           address_of(record)};
    memcpy(words, message, sizeof message);
    count = 6;
  }
  const char *name = callback_kind_name(call.kind);
  set_fault_phase(std::string(name) + " of " + loaded.setup.where);
  next_hostile_mxcsr();
  // Calls made from inside this one load MXCSRs of their own: this call is
  // checked against the one it loaded.
  uint32_t loaded_mxcsr = hostile_mxcsr;
  uint32_t result = hostile_call(
      pointer_at<const void>(callback_address(call, record)), words, count);
  hostile_mxcsr = loaded_mxcsr;
  require_call_stepped_to_its_return();
  check_given_back(name);
  check_faults_so_far(name);
  return static_cast<int>(result);
}

// The driver has printed what differs and where; the line the stage
// counts, and how to replay the input alone, come from the run.
static void (*stop_hook)() = nullptr;

__attribute__((noreturn)) static void stop_replay() {
  if (stop_hook != nullptr) {
    stop_hook();
  }
  print_summary();
  _exit(1);
}

static const ModulePort &port() {
  static ModulePort made = {loaded.setup.variant,
                            loaded.setup.where,
                            fresh_loaded_module,
                            call_loaded_module,
                            nullptr,
                            stop_replay};
  return made;
}

static void load_module() {
  std::string error;
  if (!install_thread_block(&error)) {
    fail_and_exit("thread block: " + error);
  }
  if (!map_image(loaded.setup.module_path, sim_import, &loaded.image, &error)) {
    fail_and_exit(
        format("load %s: %s", loaded.setup.module_path, error.c_str()));
  }
  if (loaded.setup.probe_map != nullptr &&
      !find_probe(loaded.setup.probe_map, loaded.image, &loaded.probe_rva,
                  &error)) {
    fail_and_exit("find the probe: " + error);
  }
  if (!protect_image(loaded.image, &error)) {
    fail_and_exit("protect: " + error);
  }
  install_fault_dispatch(&loaded.image, base_name(loaded.setup.module_path));
}

// DLL_PROCESS_ATTACH, then GetFilterTable, each through the thunk.
static void attach_loaded_module() {
  set_fault_phase("DLL_PROCESS_ATTACH");
  uint32_t attach[3] = {address_of(loaded.image.base), DLL_PROCESS_ATTACH, 0};
  uint32_t result =
      hostile_call(loaded.image.base + loaded.image.entry_rva, attach, 3);
  require_call_stepped_to_its_return();
  std::string changes = hostile_state_changes(STDCALL_THREE_ARGUMENTS);
  if (result != 1 || !changes.empty()) {
    fail_and_exit(format("the entry point refuses DLL_PROCESS_ATTACH or "
                         "changes the caller's state: result %u; %s",
                         result, changes.c_str()));
  }
  void *get_table = find_export(loaded.image, "GetFilterTable");
  if (get_table == nullptr) {
    fail_and_exit("GetFilterTable is not exported by name");
  }
  set_fault_phase("GetFilterTable");
  uint32_t table = hostile_call(get_table, nullptr, 0);
  require_call_stepped_to_its_return();
  changes = hostile_state_changes(0);
  if (table == 0 || !changes.empty()) {
    fail_and_exit(
        format("GetFilterTable gives 0x%x; %s", table, changes.c_str()));
  }
  loaded.table = pointer_at<const FilterTable>(table);
}

const ModulePort &start_replay_module(const ReplaySetup &setup) {
  loaded.setup = setup;
  hostile_has_sse = processor_has_sse() ? 1 : 0;
  printf("processor: %s\n", hostile_has_sse != 0 ? "has SSE" : "without SSE");
  load_module();
  if (setup.no_cpuid) {
    start_run_without_cpuid();
    step_over_host_code();
  }
  attach_loaded_module();
  uint32_t faults = 0;
  handled_faults(&faults);
  if (faults != 0) {
    fail_and_exit(format("%u faults reached the module's exception frames "
                         "while it was loaded",
                         faults));
  }
  snapshot_writable_sections();
  return port();
}

void replay_on_stop(void (*say)()) { stop_hook = say; }

uint32_t inputs_faulted_at_probe() { return probe_fault_inputs; }

void check_replay_run() {
  if (loaded.probe_rva != 0) {
    check(probe_fault_inputs > 0,
          format("the probe's own SSE instruction at +0x%x faulted in %u "
                 "inputs, each time once and handled by the module",
                 loaded.probe_rva, probe_fault_inputs),
          "no input made the module ask the system about SSE");
  }
  if (loaded.setup.no_cpuid) {
    check_run_without_cpuid();
  }
}
