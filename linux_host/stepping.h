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

// At the first instruction of a function the module called outside itself
// (in_module tells the module's addresses), the word at the stack pointer
// is a return address into the module: it is replaced so that the callee,
// the host's or the system's code, runs unstepped and its return comes
// back stepped, at the module's next instruction. True when the caller is
// to clear the trap flag; false, changing nothing, where the word is no
// such address or the calls so let run are nested too deep.
bool callee_runs_unstepped(mcontext_t *m, bool (*in_module)(uint32_t));

// Forgets the calls let run unstepped that have not returned.
void forget_unstepped_callees();
