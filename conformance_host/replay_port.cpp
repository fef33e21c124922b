// The fuzz inputs played against the real module bytes under Wine: the
// shared driver (fuzz/replay.cpp) decodes each input, plays the host with
// the simulated platform and judges every call with the model; this file
// is only what is Wine's own.
//
// What Wine compares: everything the shared driver compares after each
// call, the nested ones included: the result and the results of the calls
// back into the plug-in, every call the module makes to the host and the
// platform with its arguments, the live blocks and the bytes the model
// expects in them, and the device contexts left open. On top of that, on
// every call into the module, nested ones too, the checking thunk hands it
// a careless processor state and checks what it gives back (registers,
// stack, direction flag, x87 and MXCSR, the thread's exception chain), and
// every service and platform function checks the state the module hands
// it. What it cannot see: the module's own state (its buffer pointers,
// headers, last frame, view area, partner handles), which only the native
// build, linked from the same sources, reads; here it shows only through
// what the module does with it later.
//
// The module is loaded by the system's loader and every import answered by
// the simulated platform's stand-ins, so no real window, device context or
// allocation is involved; its own probe for SSE and the exception handler
// around it run for real under Wine's structured exception handling.
#include "replay_checks.h"

#include <io.h>
#include <stdio.h>
#include <string.h>

#include <array>
#include <utility>

#include "checked_call.h"
#include "fuzz/generate.h"
#include "fuzz/input_files.h"
#include "fuzz/replay.h"
#include "replay_module.h"
#include "report.h"
#include "sim/module_imports.h"
#include "sim/sim_imports.h"
#include "sim/sim_pool.h"

// How many inputs of the generated batch each module plays after the kept
// ones.
static const uint32_t GENERATED_SAMPLE = 8;

static const VariantFacts VARIANTS[] = {{"Tandemis", false, true},
                                        {"Tandemis97", true, true},
                                        {"Tandemis96", true, false}};

// --- what the module meets on the host's side -------------------------------

// Every function the module calls on the host's side, the simulated
// platform's stand-ins for its imports and the simulated host's services,
// is reached through one that first notes the processor state the module
// hands over (note_host_side_call) and puts it back on return, as the
// conformance host's own hooks and services do. The imports are those of
// MODULE_IMPORTS, in its order; each service is named by its slot with its
// count of argument words.
struct MetService {
  int number;
  size_t words;
};

static constexpr MetService MET_SERVICES[] = {{2, 2},  {4, 1},  {6, 1},
                                              {22, 1}, {25, 1}, {40, 2},
                                              {41, 1}, {47, 2}, {48, 4}};
static constexpr size_t MET_SERVICE_COUNT =
    sizeof(MET_SERVICES) / sizeof(MET_SERVICES[0]);

// What each forwards to: the stand-ins found at load, the services of the
// simulated host's table.
static void *stand_ins[MODULE_IMPORT_COUNT];
static void *sim_services[MET_SERVICE_COUNT];

template <size_t> using ArgumentWord = uint32_t;

template <size_t K, typename Words> struct MetImport;

// The system's convention: the callee removes its arguments.
template <size_t K, size_t... I>
struct MetImport<K, std::index_sequence<I...>> {
  static uint32_t __attribute__((stdcall)) call(ArgumentWord<I>... words) {
    HostSideScope host_side(MODULE_IMPORTS[K].function, -1);
    typedef uint32_t(__attribute__((stdcall)) * Target)(ArgumentWord<I>...);
    return reinterpret_cast<Target>(stand_ins[K])(words...);
  }
};

template <size_t K, typename Words> struct MetServiceCall;

// The host's convention: the caller removes the arguments.
template <size_t K, size_t... I>
struct MetServiceCall<K, std::index_sequence<I...>> {
  static uint32_t __attribute__((cdecl)) call(ArgumentWord<I>... words) {
    HostSideScope host_side("host service", MET_SERVICES[K].number);
    typedef uint32_t(__attribute__((cdecl)) * Target)(ArgumentWord<I>...);
    return reinterpret_cast<Target>(sim_services[K])(words...);
  }
};

template <size_t... K>
static std::array<void *, sizeof...(K)> met_imports(std::index_sequence<K...>) {
  return {reinterpret_cast<void *>(
      &MetImport<K, std::make_index_sequence<
                        MODULE_IMPORTS[K].argument_words>>::call)...};
}

template <size_t... K>
static std::array<void *, sizeof...(K)>
met_services(std::index_sequence<K...>) {
  return {reinterpret_cast<void *>(
      &MetServiceCall<
          K, std::make_index_sequence<MET_SERVICES[K].words>>::call)...};
}

static void *met_import(const char *dll, const char *function) {
  static const std::array<void *, MODULE_IMPORT_COUNT> met =
      met_imports(std::make_index_sequence<MODULE_IMPORT_COUNT>());
  size_t k = module_import_index(dll, function);
  if (k == MODULE_IMPORT_COUNT) {
    return nullptr;
  }
  stand_ins[k] = sim_import(dll, function);
  return stand_ins[k] != nullptr ? met[k] : nullptr;
}

// The host's record names the simulated host's services; the module is
// handed the same record naming a table of the functions above in their
// slots, which forward to them. The table is a row of words, slot n at
// word n.
static void route_services(FilterTable *record) {
  static HostServices met = {};
  static const std::array<void *, MET_SERVICE_COUNT> functions =
      met_services(std::make_index_sequence<MET_SERVICE_COUNT>());
  if (record->services == &met) {
    return;
  }
  void *const *sim = reinterpret_cast<void *const *>(record->services);
  void **slots = reinterpret_cast<void **>(&met);
  for (size_t k = 0; k < MET_SERVICE_COUNT; k++) {
    sim_services[k] = sim[MET_SERVICES[k].number];
    slots[MET_SERVICES[k].number] = functions[k];
  }
  record->services = &met;
}

// --- the port ---------------------------------------------------------------

static const FilterTable *fresh_wine_module() {
  replay_restore_module();
  return reinterpret_cast<const FilterTable *>(replay_module_table());
}

static uint32_t word(const void *pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

static uint32_t call_through_thunk(const Callback &call, FilterTable *record,
                                   FrameProcInfo *info) {
  switch (call.kind) {
  case CALL_INIT:
    return call_checked("on_init",
                        word(reinterpret_cast<void *>(record->on_init)),
                        {word(record)});
  case CALL_PROCESS:
    return call_checked("on_process",
                        word(reinterpret_cast<void *>(record->on_process)),
                        {word(record), word(info)});
  case CALL_MESSAGE:
    return call_checked(
        "on_window_message",
        word(reinterpret_cast<void *>(record->on_window_message)),
        {word(call.window), call.message, static_cast<uint32_t>(call.wparam),
         static_cast<uint32_t>(call.lparam), word(call.edit), word(record)});
  case CALL_EXIT:
    return call_checked("on_exit",
                        word(reinterpret_cast<void *>(record->on_exit)),
                        {word(record)});
  case CALL_HOST_CHANGE:
    break;
  }
  replay_problem("a change by the host reached the module as a call");
  return 0;
}

// Every breach the thunk or a service noted during this call becomes a
// difference of the step under way; the nested calls have handed in their
// own already.
static int call_wine_module(const Callback &call, FilterTable *record,
                            FrameProcInfo *info) {
  route_services(record);
  size_t noted_before = violations.size();
  uint32_t result = call_through_thunk(call, record, info);
  for (size_t i = noted_before; i < violations.size(); i++) {
    replay_problem("processor state or convention: " + violations[i]);
  }
  violations.resize(noted_before);
  return static_cast<int>(result);
}

struct ReplayStopped {};

// On the host's own side the input's check ends and the next input goes on;
// inside a call into the module no unwinding may cross its frames or the
// thunk's, so the run ends there with the check failed.
[[noreturn]] static void stop_wine_replay() {
  if (checked_calls_running() == 0) {
    throw ReplayStopped();
  }
  abort_with_fault("the input stopped inside a call into the module, at the "
                   "difference printed above");
}

// --- the checks -------------------------------------------------------------

static std::string module_name_of(const std::string &path) {
  size_t cut = path.find_last_of("/\\");
  std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
  size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

static const VariantFacts *variant_named(const std::string &name) {
  for (const VariantFacts &facts : VARIANTS) {
    if (name == facts.name) {
      return &facts;
    }
  }
  return nullptr;
}

// The driver names a difference on stderr; the stage keeps stdout as the
// log, so while an input plays stderr goes there too.
static void play_one(const ModulePort &port, const std::string &check,
                     const FpuMode &mode, const std::vector<uint8_t> &bytes,
                     const std::string &input_name) {
  begin_check(check + " [" + mode.name + "]");
  set_callback_fp_state(mode.state);
  fflush(stderr);
  int saved_stderr = _dup(_fileno(stderr));
  _dup2(_fileno(stdout), _fileno(stderr));
  bool stopped = false;
  try {
    replay_input(port, bytes.data(), bytes.size(), input_name.c_str());
  } catch (const ReplayStopped &) {
    stopped = true;
  }
  fflush(stderr);
  _dup2(saved_stderr, _fileno(stderr));
  _close(saved_stderr);
  set_callback_fp_state(USUAL_FP_STATE);
  expect(!stopped, "the module differs from the model, as printed above");
  end_check();
}

static void play_kept_and_generated(const ModulePort &port,
                                    const std::string &module,
                                    const std::vector<KeptInput> &kept,
                                    uint32_t seed,
                                    const std::vector<FpuMode> &modes) {
  size_t played = 0;
  for (const KeptInput &input : kept) {
    play_one(port, "replay " + module + " " + input.name,
             modes[played++ % modes.size()], input.bytes, input.name);
  }
  std::vector<std::vector<uint8_t>> kept_bytes;
  for (const KeptInput &input : kept) {
    kept_bytes.push_back(input.bytes);
  }
  for (uint32_t index = 0; index < GENERATED_SAMPLE; index++) {
    std::string name = generated_input_name(seed, index);
    play_one(port, "replay " + module + " " + name,
             modes[played++ % modes.size()],
             generate_input(seed, index, kept_bytes), name);
  }
}

void check_replay(const std::string &path, const std::string &kept_folder,
                  uint32_t seed, const std::vector<FpuMode> &modes) {
  std::string module = module_name_of(path);
  begin_check("replay " + module +
              ": load with every import on the "
              "simulated platform, read the kept inputs");
  const VariantFacts *variant = variant_named(module);
  std::string error;
  std::vector<KeptInput> kept;
  bool ready =
      expect(variant != nullptr, "%s is none of the modules", module.c_str()) &&
      expect(replay_load_module(path, met_import, &error), "%s: %s",
             path.c_str(), error.c_str()) &&
      expect(read_kept_inputs({kept_folder + "/corpus/" + module,
                               kept_folder + "/regressions"},
                              &kept),
             "the kept inputs under %s cannot all be read",
             kept_folder.c_str());
  end_check();
  // Where the module's blocks and the host's images lie: from the top of
  // what the process may address down.
  unsigned char *piece = sim_pool_take(1, false);
  printf("replay %s: the simulated platform's blocks lie near 0x%08X\n",
         module.c_str(), word(piece));
  sim_pool_give_back(piece);
  if (ready) {
    std::string where = module + ".auf under Wine";
    ModulePort port = {variant,          where.c_str(), fresh_wine_module,
                       call_wine_module, nullptr,       stop_wine_replay};
    play_kept_and_generated(port, module, kept, seed, modes);
  }
  replay_unload_module();
}
