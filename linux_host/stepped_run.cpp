// The runs that step every instruction of the module.
#include "stepped_run.h"

#include <stdio.h>

#include "checks.h"
#include "exceptions.h"

// Stepped, a frame costs a signal for every 4 bytes each copy moves. Each
// extent divided by up to 16 leaves down to a 256th of the pixels.
static const int32_t STEPPED_IMAGE_DIVISOR = 16;

RunPlan run_plan(bool stepped) {
  if (stepped) {
    return RunPlan{STEPPED_IMAGE_DIVISOR};
  }
  return RunPlan{1};
}

void start_stepped_run(const RunPlan &plan) {
  step_every_instruction();
  printf("images: each extent divided by up to %d, ratios kept\n",
         plan.image_divisor);
}

void check_stepped_run(bool handlers_expected) {
  uint32_t steps = module_instructions_stepped();
  uint32_t handler_steps = handler_instructions_stepped();
  uint32_t handler_calls = handler_calls_stepped();
  bool handlers_ran = handler_calls > 0 && handler_steps > 0;
  std::string missing;
  if (steps == 0) {
    missing = "no instruction of the module was stepped";
  } else if (handlers_expected && !handlers_ran) {
    missing = "no exception handler of the module ran stepped, where a "
              "handled fault was expected";
  }
  check(missing.empty(),
        format("stepped, each call to its return: %u instructions of the "
               "module, %u of them in its exception handlers (%u calls); "
               "the trap flag found cleared and set again %u times",
               steps, handler_steps, handler_calls,
               trap_flag_clears_stepped_on()),
        missing);
}
