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

void set_exit_hook(void (*hook)()) { exit_hook = hook; }

const std::string &current_check() { return running; }

void begin_check(const std::string &name) {
  running = name;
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
  if (show_times) {
    printf("%s %s (%lu ms)\n", ok ? "PASS" : "FAIL", running.c_str(),
           GetTickCount() - started_at);
  } else {
    printf("%s %s\n", ok ? "PASS" : "FAIL", running.c_str());
  }
  for (size_t i = 0; i < failures.size() && i < MAX_PRINTED_FAILURES; i++) {
    printf("    %s\n", failures[i].c_str());
  }
  if (failures.size() > MAX_PRINTED_FAILURES) {
    printf("    ... and %u more\n",
           static_cast<unsigned>(failures.size() - MAX_PRINTED_FAILURES));
  }
  fflush(stdout);
  (ok ? passed : failed)++;
  running.clear();
  return ok;
}

int print_summary() {
  // One line, so that the stage can quote it: under an emulator it always
  // says how many checks were left out, even none.
  if (under_emulation() || not_run_count() > 0) {
    printf("%d passed, %d failed, %d not run under emulation\n", passed, failed,
           not_run_count());
  } else {
    printf("%d passed, %d failed\n", passed, failed);
  }
  fflush(stdout);
  return failed == 0 && passed > 0 ? 0 : 1;
}

void abort_with_fault(const char *text) {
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
