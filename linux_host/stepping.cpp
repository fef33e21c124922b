// Calls into the module stepped under the trap flag.
#include "stepping.h"

#include <string.h>

#include "address.h"
#include "hostile_call.h"

extern "C" {
void x87_step_resume();
extern unsigned char x87_resume_state[];
extern uint32_t x87_resume_eip;
extern uint32_t x87_resume_eflags;
}

static const uint32_t X87_SAVE_BYTES = 108;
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
