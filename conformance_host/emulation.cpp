// Checks left out under an emulator are named and counted, never passed.
#include "emulation.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Process-wide tallies kept apart from passes and failures. They only ever grow.
static int not_run = 0;
static int not_runnable = 0;

// Only the exact value "1" counts. An unset variable, or any other value, means the program runs
// on the processor itself.
bool under_emulation() {
  const char *flag = getenv("DUOSCOPE_EMULATED");
  return flag != nullptr && strcmp(flag, "1") == 0;
}

void not_run_under_emulation(const std::string &what) {
  printf("not run under emulation: %s\n", what.c_str());
  fflush(stdout);
  not_run++;
}

int not_run_count() { return not_run; }

void not_runnable_here(const std::string &what) {
  printf("not runnable here: %s\n", what.c_str());
  fflush(stdout);
  not_runnable++;
}

int not_runnable_count() { return not_runnable; }
