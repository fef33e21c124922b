// The check runner: collects failures of the running check and prints them.
#include "report.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "checked_call.h"
#include "emulation.h"
#include "win32.h"

static std::string running;
static std::vector<std::string> failures;
static size_t violations_at_start = 0;
static int passed = 0;
static int failed = 0;
static void (*exit_hook)() = nullptr;
static DWORD started_at = 0;
static bool show_times = false;

static const size_t MAX_PRINTED_FAILURES = 8;

static CheckTally *open_check_tally = nullptr;
static CheckTally summary_record;

void open_tally(CheckTally *tally) { open_check_tally = tally; }

void close_tally() { open_check_tally = nullptr; }

const CheckTally &summary_tally() { return summary_record; }

static void count_outcome(bool ok) {
  CheckTally *tally = open_check_tally;
  if (tally == nullptr) {
    (ok ? passed : failed)++;
    tally = &summary_record;
  }
  (ok ? tally->passed : tally->failed)++;
  for (const std::string &failure : failures) {
    tally->failures.push_back({running, failure});
  }
}

void set_exit_hook(void (*hook)()) { exit_hook = hook; }

const std::string &current_check() { return running; }

void begin_check(const std::string &name) {
  running = name;
  // For the stage's watchdog: a run that hangs is named by the check it
  // hangs in, the last one written here.
  if (getenv("DUOSCOPE_PROGRESS") != nullptr) {
    fprintf(stderr, "running: %s\n", name.c_str());
  }
  started_at = GetTickCount();
  show_times = getenv("CHECK_TIMES") != nullptr && !under_emulation();
  failures.clear();
  violations_at_start = violations.size();
}

bool expect_at(const char *file, int line, bool ok, const char *format, ...) {
  if (ok) {
    return true;
  }
  char text[512];
  int used = snprintf(text, sizeof(text), "%s:%d: ", file, line);
  if (used < 0 || static_cast<size_t>(used) >= sizeof(text)) {
    used = 0;
  }
  va_list args;
  va_start(args, format);
  vsnprintf(text + used, sizeof(text) - static_cast<size_t>(used), format,
            args);
  va_end(args);
  failures.push_back(text);
  return false;
}

bool end_check() {
  for (size_t i = violations_at_start; i < violations.size(); i++) {
    failures.push_back("contract: " + violations[i]);
  }
  bool ok = failures.empty();
  const char *indent = open_check_tally != nullptr ? "    " : "";
  if (show_times) {
    printf("%s%s %s (%lu ms)\n", indent, ok ? "PASS" : "FAIL", running.c_str(),
           GetTickCount() - started_at);
  } else {
    printf("%s%s %s\n", indent, ok ? "PASS" : "FAIL", running.c_str());
  }
  for (size_t i = 0; i < failures.size() && i < MAX_PRINTED_FAILURES; i++) {
    printf("%s    %s\n", indent, failures[i].c_str());
  }
  if (failures.size() > MAX_PRINTED_FAILURES) {
    printf("%s    ... and %u more\n", indent,
           static_cast<unsigned>(failures.size() - MAX_PRINTED_FAILURES));
  }
  fflush(stdout);
  count_outcome(ok);
  running.clear();
  return ok;
}

int print_summary() {
  // One line, so that the stage can quote it: under an emulator it always
  // says how many checks were left out, even none.
  // Checks this processor or process cannot run are named in the log and
  // counted last, never among the passes.
  char not_runnable[48] = "";
  if (not_runnable_count() > 0) {
    snprintf(not_runnable, sizeof(not_runnable), ", %d not runnable here",
             not_runnable_count());
  }
  if (under_emulation() || not_run_count() > 0) {
    printf("%d passed, %d failed, %d not run under emulation%s\n", passed,
           failed, not_run_count(), not_runnable);
  } else {
    printf("%d passed, %d failed%s\n", passed, failed, not_runnable);
  }
  fflush(stdout);
  return failed == 0 && passed > 0 ? 0 : 1;
}

void abort_with_fault(const char *text) {
  // A fault ends the run, a control's included: it counts as a failure.
  close_tally();
  failures.push_back(text);
  if (running.empty()) {
    running = "outside any check";
  }
  end_check();
  print_summary();
  if (exit_hook != nullptr) {
    exit_hook();
  }
  ExitProcess(1);
}
