// Each broken build breaks one rule at the processor level that this host
// checks; its checks must catch it by that rule's own words, and nothing
// else may fail, or the broken build shows something other than its rule.
#include "controls.h"

#include <stdio.h>
#include <string.h>

#include "emulation.h"
#include "host.h"
#include "report.h"

struct Control {
  const char *name;  // the broken build's file name, without .auf
  const char *rule;  // what it breaks
  const char *words; // in every failure it must cause
};

static const Control CONTROLS[] = {
    {"frame_left_linked", "the SSE probe leaves its exception frame linked",
     "left the thread's exception chain"},
    {"probe_every_copy", "the SSE probe runs on every copy",
     "ran the SSE probe"},
    {"sse_unasked", "SSE2 copies run without asking the system first",
     "ran the SSE probe"},
    {"mxcsr_changed", "the SSE probe hands back another MXCSR", "MXCSR"},
    {"x87_state_changed", "the guard hands back another x87 state", "x87"},
};

static const size_t MAX_STRAY_FAILURES = 8;

static std::string stem_of(const std::string &path) {
  std::string name = file_name_of(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

static const Control *control_of(const std::string &path) {
  std::string stem = stem_of(path);
  for (const Control &control : CONTROLS) {
    if (stem == control.name) {
      return &control;
    }
  }
  return nullptr;
}

bool is_known_control(const std::string &path) {
  return control_of(path) != nullptr;
}

std::string known_controls() {
  std::string names;
  for (const Control &control : CONTROLS) {
    names += names.empty() ? "" : ", ";
    names += control.name;
  }
  return names;
}

void run_control(const std::string &path, uint32_t seed, ModuleChecks checks) {
  const Control &control = *control_of(path);
  printf("control %s (%s): its checks follow\n", control.name, control.rule);
  CheckTally tally;
  int not_runnable_before = not_runnable_count();
  open_tally(&tally);
  checks(path, seed);
  close_tally();
  std::string name = std::string("control ") + control.name +
                     " fails for its one rule alone: " + control.rule;
  if (tally.failed == 0 && not_runnable_count() > not_runnable_before) {
    not_runnable_here(name + " (the check of its rule could not run here)");
    return;
  }
  begin_check(name);
  expect(tally.failed > 0, "all %d checks passed", tally.passed);
  size_t stray = 0;
  // The failure's own words, not the check's name, which may name an x87
  // state of its own.
  for (const TalliedFailure &failure : tally.failures) {
    if (strstr(failure.text.c_str(), control.words) == nullptr &&
        stray++ < MAX_STRAY_FAILURES) {
      expect(false, "a failure beyond its rule in %s: %s",
             failure.check.c_str(), failure.text.c_str());
    }
  }
  expect(stray <= MAX_STRAY_FAILURES, "%u failures beyond its rule in all",
         static_cast<unsigned>(stray));
  end_check();
  printf("    %d of %d checks failed, %u failures beyond \"%s\"\n",
         tally.failed, tally.failed + tally.passed,
         static_cast<unsigned>(stray), control.words);
}
