// The conformance host: runs every check on each module file given, or the
// demo.
//   conformance_host.exe [--seed N] [--no-thunk-checks] [--kept-inputs DIR]
//                        [--replay-only] [MODULE.auf]...
//                        [--control BROKEN.auf]...
//   conformance_host.exe --demo MODULE.auf OUTPUT_FOLDER
//   conformance_host.exe --time-frames MODULE.auf
// With CHECK_TIMES set in the environment each check line carries its time,
// except under an emulator (DUOSCOPE_EMULATED=1), where it would measure that.
// With DUOSCOPE_PROGRESS set each check's name goes to stderr as it starts,
// so that the stage can name a check that hangs. --no-thunk-checks leaves
// out the host's checks of its own call thunk, for a run that shares the
// modules out among several processes and has another one run them.
// After each module's checks, the kept fuzz inputs under DIR (fuzz by
// default, relative to the working folder) and a sample of the batch
// generated from the seed are played against it (replay_checks.h);
// --replay-only plays them alone.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "checked_call.h"
#include "checks.h"
#include "controls.h"
#include "emulation.h"
#include "guarded.h"
#include "replay_checks.h"
#include "report.h"

int run_demo(const std::string &module_path, const std::string &folder);
int run_frame_timing(const std::string &module_path);

static const char TRAPS[] = "needs the processor's traps";
static const char MMX_TAGS[] = "MMX tags";
static const uint16_t FLAGS_RAISED = 0x473F; // C3 C2 C1 C0 and every exception
static const int THREE_VALUES = 3;

static const FpuMode DEFAULT_MODE = {USUAL_FP_STATE, "x87 53-bit", nullptr};
static const FpuMode SINGLE_MODE = {
    {0x007F, 0, 0, false, USUAL_MXCSR}, "x87 24-bit", nullptr};

// Host threads in other x87, MMX and SSE states. A module may depend on
// none of them: the layouts must come out the same in each, and the state
// must come back exactly. An emulator raises no exception, so the modes
// that unmask them cannot show a trap there; nor does it alias the MMX
// registers onto the x87 ones as the processor does (exponents, tags).
static const FpuMode OTHER_MODES[] = {
    {{0x067F, 0, 0, false, USUAL_MXCSR}, "x87 0x067F rounding down", nullptr},
    {{0x0A7F, 0, 0, false, USUAL_MXCSR}, "x87 0x0A7F rounding up", nullptr},
    {{0x0E7F, 0, 0, false, USUAL_MXCSR},
     "x87 0x0E7F rounding toward zero",
     nullptr},
    {{0x0240, 0, 0, false, USUAL_MXCSR},
     "x87 0x0240 every exception unmasked",
     TRAPS},
    {{USUAL_CONTROL_WORD, FLAGS_RAISED, 0, false, USUAL_MXCSR},
     "x87 status 0x473F flags raised",
     nullptr},
    {{USUAL_CONTROL_WORD, 0, THREE_VALUES, false, USUAL_MXCSR},
     "x87 three values on the stack",
     nullptr},
    {{USUAL_CONTROL_WORD, 0, 0, true, USUAL_MXCSR},
     "MMX mm0-mm7 left without EMMS",
     MMX_TAGS},
    {{USUAL_CONTROL_WORD, 0, 0, false, 0x3F80},
     "MXCSR 0x3F80 rounding down",
     nullptr},
    {{USUAL_CONTROL_WORD, 0, 0, false, 0x5F80},
     "MXCSR 0x5F80 rounding up",
     nullptr},
    {{USUAL_CONTROL_WORD, 0, 0, false, 0x7F80},
     "MXCSR 0x7F80 rounding toward zero",
     nullptr},
    {{USUAL_CONTROL_WORD, 0, 0, false, 0x1900},
     "MXCSR 0x1900 invalid zero-divide overflow unmasked",
     TRAPS},
};

static void check_geometry(const std::string &path, const FpuMode &mode) {
  if (mode.needs_processor != nullptr && under_emulation()) {
    not_run_under_emulation("worked layouts, pixels and pointer sends of " +
                            file_name_of(path) + " [" + mode.name + "] (" +
                            mode.needs_processor + ")");
    return;
  }
  check_layouts(path, mode);
  check_pointer(path, mode);
}

// The exact-layout and pointer checks run with the usual x87 precision and
// with single precision, which a module must not depend on, and under each
// other host state.
static void check_module(const std::string &path, uint32_t seed) {
  int version = version_of_file(path);
  check_table(path);
  check_lifecycle(path);
  check_dispatch(path);
  for (const FpuMode &mode : {DEFAULT_MODE, SINGLE_MODE}) {
    check_geometry(path, mode);
  }
  for (const FpuMode &mode : OTHER_MODES) {
    check_geometry(path, mode);
  }
  check_fp_state_kept(path);
  check_table_in_place(path);
  check_service_reentry(path);
  check_unload_without_exit(path);
  if (version != 96) {
    check_reentrancy(path);
  }
  if (version == 98) {
    check_capture(path);
  } else {
    check_legacy_capture(path);
  }
  check_random(path, seed, SINGLE_MODE);
  check_random(path, seed + 1, DEFAULT_MODE);
}

// The states the fuzz inputs are played in, one input after another: those
// an emulator can show.
static std::vector<FpuMode> replay_modes(const std::vector<FpuMode> &modes) {
  std::vector<FpuMode> shown;
  for (const FpuMode &mode : modes) {
    if (mode.needs_processor == nullptr || !under_emulation()) {
      shown.push_back(mode);
    }
  }
  return shown;
}

// Under Wine without a window manager, hiding or resizing a managed window
// waits two seconds for a window manager that never answers. Unmanaged
// windows are drawn and read back the same; on Windows the key is unused.
static void ask_for_unmanaged_windows() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0,
                      nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) == ERROR_SUCCESS) {
    RegSetValueExA(key, "Managed", 0, REG_SZ,
                   reinterpret_cast<const BYTE *>("N"), 2);
    RegCloseKey(key);
  }
}

// The checks counted into the summary since it was as before.
static CheckTally tally_since(const CheckTally &before) {
  const CheckTally &now = summary_tally();
  CheckTally since;
  since.passed = now.passed - before.passed;
  since.failed = now.failed - before.failed;
  since.failures.assign(now.failures.begin() +
                            static_cast<std::ptrdiff_t>(before.failures.size()),
                        now.failures.end());
  return since;
}

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  ask_for_unmanaged_windows();
  install_fault_handler();
  std::vector<std::string> paths;
  std::vector<std::string> controls;
  uint32_t seed = GetTickCount();
  bool thunk_checks = true;
  std::string kept_inputs = "fuzz";
  bool replay_only = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--demo") == 0 && i + 2 < argc) {
      return run_demo(argv[i + 1], argv[i + 2]);
    }
    if (strcmp(argv[i], "--time-frames") == 0 && i + 1 < argc) {
      return run_frame_timing(argv[i + 1]);
    }
    if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 0));
      continue;
    }
    if (strcmp(argv[i], "--kept-inputs") == 0 && i + 1 < argc) {
      kept_inputs = argv[++i];
      continue;
    }
    if (strcmp(argv[i], "--replay-only") == 0) {
      replay_only = true;
      continue;
    }
    if (strcmp(argv[i], "--no-thunk-checks") == 0) {
      thunk_checks = false;
      continue;
    }
    if (strcmp(argv[i], "--control") == 0 && i + 1 < argc) {
      if (!is_known_control(argv[i + 1])) {
        fprintf(stderr, "conformance_host: %s is none of the controls %s\n",
                argv[i + 1], known_controls().c_str());
        return 2;
      }
      controls.push_back(argv[++i]);
      continue;
    }
    paths.push_back(argv[i]);
  }
  if (paths.empty() && controls.empty()) {
    fprintf(stderr,
            "usage: conformance_host [--seed N] [--no-thunk-checks] "
            "[--kept-inputs DIR] [--replay-only] [MODULE.auf]...\n"
            "                       [--control BROKEN.auf]...\n"
            "       conformance_host --demo MODULE.auf FOLDER\n"
            "       conformance_host --time-frames MODULE.auf\n"
            "BROKEN is one of %s\n",
            known_controls().c_str());
    return 2;
  }
  printf("seed %u (rerun with --seed %u)\n", seed, seed);
  if (getenv("CHECK_TIMES") != nullptr && under_emulation()) {
    // Each check's time would measure the emulator, not the module.
    not_run_under_emulation("the time of each check (CHECK_TIMES)");
  }
  set_border_colour(BORDER_RGB);
  create_partner_windows();
  use_usual_callback_fp_mode();
  std::vector<FpuMode> modes = {DEFAULT_MODE, SINGLE_MODE};
  modes.insert(modes.end(), std::begin(OTHER_MODES), std::end(OTHER_MODES));
  if (thunk_checks && !replay_only) {
    check_thunk(modes);
  }
  CheckTally before_modules = summary_tally();
  for (const std::string &path : paths) {
    if (!replay_only) {
      check_module(path, seed);
    }
    check_replay(path, kept_inputs, seed, replay_modes(modes));
  }
  CheckTally sound = tally_since(before_modules);
  for (const std::string &path : controls) {
    run_control(path, seed, check_module);
  }
  if (!controls.empty()) {
    check_controls_apart(sound);
  }
  destroy_partner_windows();
  int status = print_summary();
  restore_border_colour();
  return status;
}
