// Counting the instructions of stepped calls.
#include "step_counter.h"

#include "address.h"
#include "hostile_call.h"
#include "stepping.h"

extern "C" {
extern const unsigned char hostile_call_return[];
extern const unsigned char stepped_call_return[];
}

static const uint32_t EFLAGS_TRAP = 1u << 8;

static const PeImage *counted_module = nullptr;
static uint32_t module_steps = 0;
static bool last_in_module = false;

static bool in_counted_module(uint32_t address) {
  return rva_in_image(*counted_module,
                      address - address_of(counted_module->base), 1);
}

// Counts the instruction about to run where it is the module's; at the
// first instruction of a callee outside the module, lets that run
// unstepped.
static void on_counted_step(int /*signal*/, siginfo_t * /*info*/,
                            void *raw_context) {
  auto *uc = static_cast<ucontext_t *>(raw_context);
  mcontext_t &m = uc->uc_mcontext;
  uint32_t eip = static_cast<uint32_t>(m.gregs[REG_EIP]);
  uint32_t eflags = static_cast<uint32_t>(m.gregs[REG_EFL]);
  last_in_module = in_counted_module(eip);
  if (eip == address_of(hostile_call_return) ||
      eip == address_of(stepped_call_return)) {
    // Back in a thunk after the call or the handler: its work is counted.
    eflags &= ~EFLAGS_TRAP;
  } else if (last_in_module) {
    // Whatever the module did to the trap flag (popfd, iretd), its next
    // instruction is counted too.
    module_steps++;
    eflags |= EFLAGS_TRAP;
  } else if (callee_runs_unstepped(&m, in_counted_module)) {
    eflags &= ~EFLAGS_TRAP;
  }
  resume_step(&m, eip, eflags);
}

void start_counting_steps(const PeImage &module) {
  counted_module = &module;
  module_steps = 0;
  forget_unstepped_callees();
  step_every_call(on_counted_step);
}

void stop_counting_steps() { hostile_single_step = 0; }

uint32_t module_steps_counted() { return module_steps; }

bool last_step_in_module() { return last_in_module; }
