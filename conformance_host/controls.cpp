// Each broken build breaks one rule at the processor level that this host
// checks; its checks must catch it by that rule's own words, and nothing
// else may fail, or the broken build shows something other than its rule.
// The same verdict must fail every other control's build and a sound
// module: a verdict that any build passes would prove nothing.
#include "controls.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "emulation.h"
#include "host.h"
#include "report.h"

struct Control {
  const char *name;  // the broken build's file name, without .auf
  const char *rule;  // what it breaks
  const char *words; // in every failure it must cause
};

// The controls tests/modules/broken/controls.txt gives this stage.
static const Control CONTROLS[] = {
#include "wine_controls.inc"
};

static const size_t MAX_STRAY_FAILURES = 8;

// The outcome of each control run so far, for the verdicts of the others.
struct ControlRun {
  const Control *control;
  CheckTally tally;
};
static std::vector<ControlRun> control_runs;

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

// What keeps the outcome of a build's checks from being the control's rule
// alone: nothing failed, or failures without the rule's words. The failure's
// own words count, not the check's name, which may name an x87 state of its
// own. Empty for the verdict the control must get.
static std::vector<std::string> verdict_problems(const Control &control,
                                                 const CheckTally &tally) {
  std::vector<std::string> problems;
  if (tally.failed == 0) {
    problems.push_back("all " + std::to_string(tally.passed) +
                       " checks passed");
  }
  for (const TalliedFailure &failure : tally.failures) {
    if (strstr(failure.text.c_str(), control.words) == nullptr) {
      problems.push_back("a failure beyond its rule in " + failure.check +
                         ": " + failure.text);
    }
  }
  return problems;
}

void run_control(const std::string &path, uint32_t seed, ModuleChecks checks) {
  const Control &control = *control_of(path);
  printf("control %s (%s): its checks follow\n", control.name, control.rule);
  ControlRun run = {&control, {}};
  int not_runnable_before = not_runnable_count();
  open_tally(&run.tally);
  checks(path, seed);
  close_tally();
  control_runs.push_back(run);
  std::string name = std::string("control ") + control.name +
                     " fails for its one rule alone: " + control.rule;
  if (run.tally.failed == 0 && not_runnable_count() > not_runnable_before) {
    not_runnable_here(name + " (the check of its rule could not run here)");
    return;
  }
  begin_check(name);
  std::vector<std::string> problems = verdict_problems(control, run.tally);
  for (size_t i = 0; i < problems.size() && i < MAX_STRAY_FAILURES; i++) {
    expect(false, "%s", problems[i].c_str());
  }
  expect(problems.size() <= MAX_STRAY_FAILURES, "%u problems in all",
         static_cast<unsigned>(problems.size()));
  end_check();
  printf("    %d of %d checks failed, %u problems beyond \"%s\"\n",
         run.tally.failed, run.tally.failed + run.tally.passed,
         static_cast<unsigned>(problems.size()), control.words);
}

// The controls whose verdict the tally passes, among those whose words
// differ from skip's (nullptr: among all).
static std::string passed_verdicts(const CheckTally &tally,
                                   const Control *skip) {
  std::string passed;
  for (const Control &other : CONTROLS) {
    bool same_words = skip != nullptr && strcmp(other.words, skip->words) == 0;
    if (!same_words && verdict_problems(other, tally).empty()) {
      passed += std::string(passed.empty() ? "" : ", ") + other.name;
    }
  }
  return passed;
}

void check_controls_apart(const CheckTally &sound) {
  for (const ControlRun &run : control_runs) {
    begin_check(std::string("control ") + run.control->name +
                ", run as any other control, fails that control");
    std::string passed = passed_verdicts(run.tally, run.control);
    expect(passed.empty(), "its checks pass as the control of %s",
           passed.c_str());
    end_check();
  }
  if (sound.passed == 0) {
    return;
  }
  begin_check("the sound modules' checks, taken as any control's, fail it");
  std::string passed = passed_verdicts(sound, nullptr);
  expect(passed.empty(), "they pass as the control of %s", passed.c_str());
  end_check();
}
