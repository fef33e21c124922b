// PASS/FAIL lines, one per check, and the closing summary.
#pragma once

#include <string>
#include <vector>

void begin_check(const std::string &name);

// Records a failure of the running check when ok is false, with the file
// and line of the expectation. Returns ok.
bool expect_at(const char *file, int line, bool ok, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// The failure line then names the check's source line, not only its text.
#define expect(ok, ...) expect_at(__FILE__, __LINE__, (ok), __VA_ARGS__)

// Prints PASS or FAIL for the running check; a breach of the calling
// convention during the check fails it too.
bool end_check();

const std::string &current_check();

// The outcome of the checks run while a tally is open: a control (a broken
// module) runs the usual checks, whose failures are then its evidence
// rather than failures of the run.
struct TalliedFailure {
  std::string check;
  std::string text;
};

struct CheckTally {
  int passed = 0;
  int failed = 0;
  std::vector<TalliedFailure> failures;
};

// Until close_tally, checks count into tally instead of the summary, and
// their lines are printed indented.
void open_tally(CheckTally *tally);
void close_tally();

// The checks counted into the summary so far, with their failures.
const CheckTally &summary_tally();

// Prints "N passed, N failed"; returns the process exit code.
int print_summary();

// Called by the fault handler: fails the running check with text and ends
// the process after the summary.
[[noreturn]] void abort_with_fault(const char *text);

// Run before the process ends on any path (the conformance host restores
// the system colour it changed).
void set_exit_hook(void (*hook)());
