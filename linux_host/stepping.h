// Calls into the module stepped under the trap flag: the handler of each
// step, and the return from it.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <ucontext.h>

typedef void StepHandler(int signal, siginfo_t *info, void *context);

// From now on every call into the module, and every handler of its
// exception frames, runs under the trap flag, with handler called on the
// trap after each instruction.
void step_every_call(StepHandler *handler);

// Makes the trap's handler return to eip with eflags, the trap flag among
// them where the next instruction is to be stepped too, and with the x87
// state of the signal frame. qemu's return from a signal resets the x87
// unit and keeps only some of the flags, so the return goes through
// x87_step_resume, which loads both with the jump.
void resume_step(mcontext_t *m, uint32_t eip, uint32_t eflags);
