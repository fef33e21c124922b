// Calls into the module stepped under the trap flag.
#include "stepping.h"

#include <string.h>

#include "address.h"
#include "hostile_call.h"

extern "C" {
void x87_step_resume();
void step_return();
extern uint32_t step_returns[];
extern uint32_t step_return_depth;
// The top of this thread's stack, as the C library found it at start.
extern void *__libc_stack_end;
extern unsigned char x87_resume_state[];
extern uint32_t x87_resume_eip;
extern uint32_t x87_resume_eflags;
}

static const uint32_t X87_SAVE_BYTES = 108;
static const uint32_t MOST_RETURNS = 64; // as step_return.S holds
static const uint32_t EFLAGS_TRAP = 1u << 8;

void step_every_call(StepHandler *handler) {
  struct sigaction action = {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTRAP, &action, nullptr);
  hostile_single_step = 1;
}

void resume_step(mcontext_t *m, uint32_t eip, uint32_t eflags) {
  if (m->fpregs != nullptr) {
    memcpy(x87_resume_state, m->fpregs, X87_SAVE_BYTES);
  }
  x87_resume_eip = eip;
  x87_resume_eflags = eflags;
  m->gregs[REG_EFL] = static_cast<greg_t>(eflags & ~EFLAGS_TRAP);
  m->gregs[REG_EIP] = static_cast<greg_t>(
      address_of(reinterpret_cast<void *>(x87_step_resume)));
}

// At the first instruction of a function the module called outside itself,
// the word at the stack pointer is a return address into the module. Then
// that word becomes step_return's address and the callee runs unstepped:
// the host's and the system's code is not the module's work, and stepping
// it would only make the run slow. The word is read and written only where
// the stack pointer lies between this handler's own frame and the top of
// the stack both run on.
bool callee_runs_unstepped(mcontext_t *m, bool (*in_module)(uint32_t)) {
  uint32_t here = 0;
  uint32_t esp = static_cast<uint32_t>(m->gregs[REG_UESP]);
  if (esp < address_of(&here) || esp > address_of(__libc_stack_end) - 4 ||
      step_return_depth >= MOST_RETURNS) {
    return false;
  }
  uint32_t *top = pointer_at<uint32_t>(esp);
  if (!in_module(*top)) {
    return false;
  }
  step_returns[step_return_depth++] = *top;
  *top = address_of(reinterpret_cast<void *>(step_return));
  return true;
}

void forget_unstepped_callees() { step_return_depth = 0; }
