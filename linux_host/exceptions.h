// The module's view of a Windows thread: fs points at a thread block whose
// first word heads the chain of structured exception frames, and a fault in
// the module is offered to each frame's handler in turn. Only that much of
// the system's dispatch is modelled: none of its checks of a frame (that it
// lies within the thread's stack bounds, is aligned, has a registered
// handler), no unwind, no nested dispatch.
#pragma once

#include <stdint.h>

#include <string>

#include "pe_image.h"

// Gives this thread an fs segment over a fresh thread block with an empty
// frame chain (0xFFFFFFFF). Returns false with the reason in error.
bool install_thread_block(std::string *error);

// The first word of the thread block, read through fs.
uint32_t exception_list_through_fs();

// Routes SIGILL, SIGSEGV and SIGFPE into the frame chain. A fault no frame
// handles ends the run with the module-relative address and the bytes there.
void install_fault_dispatch(const PeImage *module, const char *module_name);

// What the run was doing, for the report of a fault.
void set_fault_phase(const std::string &phase);

// A fault a frame handler resumed from.
struct HandledFault {
  uint32_t code;
  uint32_t address;
};
// Every fault handled so far, in order (the first MAX_HANDLED of them).
const HandledFault *handled_faults(uint32_t *count);
// Starts the record of handled faults afresh: a run that puts the module
// back to its state at load holds each fresh module to its own faults.
void forget_handled_faults();

// Steps every instruction of every call into the module, and of every
// handler of its exception frames, from the callee's first instruction to
// the trap at the instruction after the call: one SIGTRAP each, the
// imports it calls included. Whatever clears the trap flag (popfd, iretd,
// a handler's context) is stepped on: the flag is set again for the next
// instruction.
void step_every_instruction();

// Makes the module meet a processor without CPUID, a 486 whose EFLAGS ID
// bit cannot be changed. qemu lets the bit change and runs CPUID on every
// processor model, so every instruction is stepped: after each the ID bit
// is put back to 0, and an instruction about to run CPUID, with any
// prefixes, ends the run, naming where.
void model_processor_without_cpuid();

// In the stepped runs from now on, what the module calls outside itself
// (the host's services, the system's functions, and the calls back into
// the module they make, which are stepped again) runs unstepped: only the
// module's own instructions are stepped.
void step_over_host_code();

// After each call into the module in a stepped run: ends the run, naming
// the last instruction stepped, unless the call was stepped up to its
// return. The same holds for each handler call, checked where it is made.
void require_call_stepped_to_its_return();

// Whether the instruction at code is CPUID (0f a2) after any prefixes.
// Bytes are read only as far as that instruction reaches, never past its
// end.
bool is_cpuid(const unsigned char *code);

// How often an instruction had set the ID bit that was then put back.
uint32_t id_flag_changes_undone();

// Instructions of the module stepped so far, and those of them run by its
// exception frames' handlers; the handler calls stepped, each to its
// return; and how often the trap flag was found cleared and set again.
uint32_t module_instructions_stepped();
uint32_t handler_instructions_stepped();
uint32_t handler_calls_stepped();
uint32_t trap_flag_clears_stepped_on();
