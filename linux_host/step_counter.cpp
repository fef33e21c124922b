// Counting the instructions of stepped calls.
#include "step_counter.h"

#include "address.h"
#include "hostile_call.h"
#include "stepping.h"

extern "C" {
extern const unsigned char hostile_call_return[];
extern const unsigned char stepped_call_return[];
void step_return();
extern uint32_t step_returns[];
extern uint32_t step_return_depth;
// The top of this thread's stack, as the C library found it at start.
extern void *__libc_stack_end;
}

static const uint32_t EFLAGS_TRAP = 1u << 8;
static const uint32_t MOST_RETURNS = 16; // as step_return.S holds

static const PeImage *counted_module = nullptr;
static uint32_t module_steps = 0;
static bool last_in_module = false;

static bool in_counted_module(uint32_t address) {
  return rva_in_image(*counted_module,
                      address - address_of(counted_module->base), 1);
}

// At the first instruction of a function the module called outside itself,
// the word at the stack pointer is a return address into the module. Then
// that word becomes step_return's address and the callee runs unstepped:
// the host's and the system's code is not the module's work, and stepping
// it would only make the run slow. The word is read and written only where
// the stack pointer lies between this handler's own frame and the top of
// the stack both run on.
static bool callee_runs_unstepped(mcontext_t *m) {
  uint32_t here = 0;
  uint32_t esp = static_cast<uint32_t>(m->gregs[REG_UESP]);
  if (esp < address_of(&here) || esp > address_of(__libc_stack_end) - 4 ||
      step_return_depth >= MOST_RETURNS) {
    return false;
  }
  uint32_t *top = pointer_at<uint32_t>(esp);
  if (!in_counted_module(*top)) {
    return false;
  }
  step_returns[step_return_depth++] = *top;
  *top = address_of(reinterpret_cast<void *>(step_return));
  return true;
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
  } else if (callee_runs_unstepped(&m)) {
    eflags &= ~EFLAGS_TRAP;
  }
  resume_step(&m, eip, eflags);
}

void start_counting_steps(const PeImage &module) {
  counted_module = &module;
  module_steps = 0;
  step_return_depth = 0;
  step_every_call(on_counted_step);
}

void stop_counting_steps() { hostile_single_step = 0; }

uint32_t module_steps_counted() { return module_steps; }

bool last_step_in_module() { return last_in_module; }
