// One line per check, and the closing count the test command reads.
#pragma once

#include <stdint.h>

#include <string>

// Prints "PASS what" or "FAIL what: detail" and counts it.
void check(bool ok, const std::string &what, const std::string &detail = "");

// Formats like printf, into a string for check().
std::string format(const char *pattern, ...)
    __attribute__((format(printf, 1, 2)));

// Counts passed checks that print no line of their own, for a run that
// sums many of them in one line.
void count_passed(int count);

// Called by fail_and_exit after its line, to say more of where the run
// was; none by default.
void on_failure_say(void (*say)());

// "N passed, N failed"; returns the process exit status.
int print_summary();

// Counts a fault as one failed check, prints the summary and ends the
// process: after a fault the module's state can no longer be trusted.
[[noreturn]] void fail_and_exit(const std::string &what);
