// Check counting and the output lines.
#include "checks.h"

#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

static int passed_count = 0;
static int failed_count = 0;
// Optional hook that fail_and_exit runs after its FAIL line and before the summary; null means
// none.
static void (*say_more)() = nullptr;

void check(bool ok, const std::string &what, const std::string &detail) {
  if (ok) {
    passed_count++;
    printf("PASS %s\n", what.c_str());
  } else {
    failed_count++;
    // The ": " appears only with a non-empty detail, so "FAIL load" has no trailing colon.
    printf("FAIL %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ",
           detail.c_str());
  }
  fflush(stdout);
}

std::string format(const char *pattern, ...) {
  char text[512];
  va_list args;
  va_start(args, pattern);
  vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

void count_passed(int count) { passed_count += count; }

void on_failure_say(void (*say)()) { say_more = say; }

int print_summary() {
  printf("%d passed, %d failed\n", passed_count, failed_count);
  fflush(stdout);
  // Status 0 needs no failure and at least one pass: a run of 0 passed, 0 failed exits 1.
  return failed_count == 0 && passed_count > 0 ? 0 : 1;
}

void fail_and_exit(const std::string &what) {
  check(false, what);
  if (say_more != nullptr) {
    say_more();
  }
  print_summary();
  // _exit skips stdio flushing, so the lines above rely on their own fflush calls.
  _exit(1);
}
