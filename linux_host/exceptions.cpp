// The fake thread block, and faults dispatched to the module's frames.
#include "exceptions.h"

#include <asm/ldt.h>
#include <errno.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "address.h"
#include "checks.h"
#include "hostile_call.h"
#include "stepping.h"

static const uint32_t CHAIN_END = 0xFFFFFFFFu;
static const uint32_t THREAD_BLOCK_BYTES = 0x1000;
static const uint32_t SELF_OFFSET = 0x18; // the block's own address
static const uint32_t MAX_FRAMES = 64;
static const uint32_t MAX_HANDLED = 16;

static const uint32_t CODE_ILLEGAL_INSTRUCTION = 0xC000001Du;
static const uint32_t CODE_PRIVILEGED_INSTRUCTION = 0xC0000096u;
static const uint32_t CODE_ACCESS_VIOLATION = 0xC0000005u;
static const uint32_t CODE_INTEGER_DIVIDE = 0xC0000094u;
static const uint32_t CODE_INTEGER_OVERFLOW = 0xC0000095u;
static const uint32_t CODE_FLOAT_INVALID = 0xC0000090u;
static const uint32_t CODE_FLOAT_DIVIDE = 0xC000008Eu;
static const uint32_t EXCEPTION_CONTINUE_EXECUTION = 0;
// Integer, control and segment registers and the x87 state are filled in.
static const uint32_t CONTEXT_FILLED = 0x0001000Fu;
// The x87 state as fnsave stores it, at the start of the context's save area
// and of the signal frame's.
static const uint32_t X87_SAVE_BYTES = 108;
static const uint32_t EFLAGS_TRAP = 1u << 8;

// The system's record of an exception (32-bit layout).
struct ExceptionRecord {
  uint32_t code;
  uint32_t flags;
  uint32_t next_record;
  uint32_t address;
  uint32_t parameter_count;
  uint32_t parameters[15];
};

// The system's 32-bit register context: 716 bytes.
struct Context {
  uint32_t flags;
  uint32_t debug[6];
  unsigned char float_save[112];
  uint32_t gs, fs, es, ds;
  uint32_t edi, esi, ebx, edx, ecx, eax;
  uint32_t ebp, eip, cs, eflags, esp, ss;
  unsigned char extended[512];
};
static_assert(sizeof(Context) == 716, "the 32-bit context is 716 bytes");
static_assert(offsetof(Context, edi) == 156, "Edi at byte 156");
static_assert(offsetof(Context, eip) == 184, "Eip at byte 184");

extern "C" {
uint32_t stepped_call4(const void *function, uint32_t first, uint32_t second,
                       uint32_t third, uint32_t fourth);
void x87_resume();
void x87_step_resume();
extern unsigned char x87_resume_state[];
extern uint32_t x87_resume_eip;
extern uint32_t x87_resume_eflags;
// The instructions right after the stepped calls (hostile_call.S,
// stepped_call.S): the trap there ends a call's stepping.
extern const unsigned char hostile_call_return[];
extern const unsigned char stepped_call_return[];
}

typedef uint32_t FrameHandler(ExceptionRecord *record, void *frame,
                              Context *context, void *dispatcher);

static uint32_t *thread_block = nullptr;
static const PeImage *fault_module = nullptr;
static const char *fault_module_name = "";
static char fault_phase[160] = "loading";
static HandledFault handled[MAX_HANDLED];
static uint32_t handled_count = 0;
// Set while the chain is walked: a fault inside a handler, or from a broken
// frame, is reported instead of dispatched again.
static volatile bool dispatching = false;

// The stepped run: every instruction of every call into the module, and of
// every handler of its frames, under the trap flag until the call returns.
static bool stepping = false;
// Where the last two traps came, the instruction about to run at each:
// named when a call returns without its trap at the return.
static uint32_t last_trap = 0;
static uint32_t trap_before_last = 0;
// Set by the trap at the instruction after each kind of stepped call.
static bool call_return_stepped = false;
static bool handler_return_stepped = false;
static uint32_t handler_calls = 0;
// Times the flag was found cleared and set again, and by what, last.
static uint32_t trap_flag_clears = 0;
static std::string last_trap_flag_clear;

bool install_thread_block(std::string *error) {
  void *block = mmap(nullptr, THREAD_BLOCK_BYTES, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    *error = "cannot allocate the thread block";
    return false;
  }
  thread_block = static_cast<uint32_t *>(block);
  thread_block[0] = CHAIN_END;
  thread_block[SELF_OFFSET / 4] =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
  user_desc desc = {};
  desc.entry_number = static_cast<unsigned>(-1);
  desc.base_addr = static_cast<unsigned>(reinterpret_cast<uintptr_t>(block));
  desc.limit = THREAD_BLOCK_BYTES - 1;
  desc.seg_32bit = 1;
  desc.useable = 1;
  if (syscall(SYS_set_thread_area, &desc) != 0) {
    *error = format("set_thread_area failed: %s", strerror(errno));
    return false;
  }
  uint16_t selector = static_cast<uint16_t>((desc.entry_number << 3) | 3);
  asm volatile("movw %0, %%fs" : : "r"(selector));
  return true;
}

uint32_t exception_list_through_fs() {
  uint32_t value = 0;
  asm volatile("movl %%fs:0, %0" : "=r"(value));
  return value;
}

void set_fault_phase(const std::string &phase) {
  snprintf(fault_phase, sizeof fault_phase, "%s", phase.c_str());
}

const HandledFault *handled_faults(uint32_t *count) {
  *count = handled_count;
  return handled;
}

void forget_handled_faults() { handled_count = 0; }

static uint32_t exception_code(int signal, const siginfo_t *info) {
  if (signal == SIGILL) {
    return info->si_code == ILL_PRVOPC ? CODE_PRIVILEGED_INSTRUCTION
                                       : CODE_ILLEGAL_INSTRUCTION;
  }
  if (signal == SIGSEGV || signal == SIGBUS) {
    return CODE_ACCESS_VIOLATION;
  }
  switch (info->si_code) {
  case FPE_INTDIV:
    return CODE_INTEGER_DIVIDE;
  case FPE_INTOVF:
    return CODE_INTEGER_OVERFLOW;
  case FPE_FLTDIV:
    return CODE_FLOAT_DIVIDE;
  default:
    return CODE_FLOAT_INVALID;
  }
}

static void fill_record(ExceptionRecord *record, int signal,
                        const siginfo_t *info, uint32_t eip) {
  memset(record, 0, sizeof *record);
  record->code = exception_code(signal, info);
  record->address = eip;
  if (record->code == CODE_ACCESS_VIOLATION) {
    // Whether it was a write is not known here; the address is.
    record->parameter_count = 2;
    record->parameters[1] =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info->si_addr));
  }
}

static void context_from_signal(Context *c, const mcontext_t &m) {
  memset(c, 0, sizeof *c);
  c->flags = CONTEXT_FILLED;
  c->gs = m.gregs[REG_GS];
  c->fs = m.gregs[REG_FS];
  c->es = m.gregs[REG_ES];
  c->ds = m.gregs[REG_DS];
  c->edi = m.gregs[REG_EDI];
  c->esi = m.gregs[REG_ESI];
  c->ebx = m.gregs[REG_EBX];
  c->edx = m.gregs[REG_EDX];
  c->ecx = m.gregs[REG_ECX];
  c->eax = m.gregs[REG_EAX];
  c->ebp = m.gregs[REG_EBP];
  c->eip = m.gregs[REG_EIP];
  c->cs = m.gregs[REG_CS];
  c->eflags = m.gregs[REG_EFL];
  c->esp = m.gregs[REG_UESP];
  c->ss = m.gregs[REG_SS];
  if (m.fpregs != nullptr) {
    memcpy(c->float_save, m.fpregs, X87_SAVE_BYTES);
  }
}

// A handler may change the general registers, the flags and where execution
// resumes; segment registers stay as they were.
static void context_to_signal(const Context &c, mcontext_t *m) {
  m->gregs[REG_EDI] = static_cast<greg_t>(c.edi);
  m->gregs[REG_ESI] = static_cast<greg_t>(c.esi);
  m->gregs[REG_EBX] = static_cast<greg_t>(c.ebx);
  m->gregs[REG_EDX] = static_cast<greg_t>(c.edx);
  m->gregs[REG_ECX] = static_cast<greg_t>(c.ecx);
  m->gregs[REG_EAX] = static_cast<greg_t>(c.eax);
  m->gregs[REG_EBP] = static_cast<greg_t>(c.ebp);
  m->gregs[REG_EIP] = static_cast<greg_t>(c.eip);
  m->gregs[REG_EFL] = static_cast<greg_t>(c.eflags);
  m->gregs[REG_UESP] = static_cast<greg_t>(c.esp);
}

static std::string fault_place(uint32_t eip) {
  if (fault_module == nullptr) {
    return format("0x%08x", eip);
  }
  uint32_t base =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fault_module->base));
  uint32_t rva = eip - base;
  if (!rva_in_image(*fault_module, rva, 1)) {
    return format("0x%08x, outside the module", eip);
  }
  std::string text = format("%s+0x%x, bytes", fault_module_name, rva);
  for (uint32_t i = 0; i < 8 && rva_in_image(*fault_module, rva + i, 1); i++) {
    text += format(" %02x", fault_module->base[rva + i]);
  }
  return text;
}

// The system gives the resumed code the x87 state of the context. qemu's
// user mode returns from a signal with the x87 unit reset instead (measured:
// a plain ud2 under a frame of our own came back with control word 0x37F and
// an empty stack, although the signal frame held the right state), which
// would look like a module that loses the host's x87 state. So the code
// resumes through x87_resume, which loads the context's state first. Where
// calls are stepped (the stepped runs and the count of on_process's work)
// it resumes as a step does, through x87_step_resume, with the trap flag
// set whatever the handler left in the context's flags: the flag comes back
// with the jump, or the resumption itself would be stepped.
static void resume_with_x87(const Context &c, mcontext_t *m) {
  memcpy(x87_resume_state, c.float_save, X87_SAVE_BYTES);
  x87_resume_eip = c.eip;
  if (hostile_single_step != 0) {
    if (stepping && (c.eflags & EFLAGS_TRAP) == 0) {
      trap_flag_clears++;
      last_trap_flag_clear =
          "a handler's context resuming at " + fault_place(c.eip);
    }
    x87_resume_eflags = c.eflags | EFLAGS_TRAP;
    m->gregs[REG_EFL] = static_cast<greg_t>(c.eflags & ~EFLAGS_TRAP);
    m->gregs[REG_EIP] = static_cast<greg_t>(
        address_of(reinterpret_cast<void *>(x87_step_resume)));
    return;
  }
  m->gregs[REG_EIP] =
      static_cast<greg_t>(address_of(reinterpret_cast<void *>(x87_resume)));
}

// A call that returned without the trap at the instruction after it ran
// some of its instructions unstepped: the run ends there, naming where the
// last traps came.
static void require_stepped_return(bool stepped, const char *call) {
  if (!stepped) {
    fail_and_exit(format("%s left the stepped run: it returned without a trap "
                         "at its return; the last trap came before %s, after "
                         "%s, during %s",
                         call, fault_place(last_trap).c_str(),
                         fault_place(trap_before_last).c_str(), fault_phase));
  }
}

// A frame's handler is the module's own code, so where the module's calls
// are stepped, so is every instruction of its handlers, from their entry to
// their return (checked in the stepped runs).
static uint32_t call_handler(uint32_t handler, ExceptionRecord *record,
                             uint32_t frame, Context *context) {
  if (hostile_single_step != 0) {
    handler_return_stepped = false;
    uint32_t verdict =
        stepped_call4(pointer_at<const void>(handler), address_of(record),
                      frame, address_of(context), 0);
    if (stepping) {
      require_stepped_return(handler_return_stepped, "an exception handler");
      handler_calls++;
    }
    return verdict;
  }
  FrameHandler *call = pointer_at<FrameHandler>(handler);
  return call(record, pointer_at<void>(frame), context, nullptr);
}

// Walks the chain from the thread block, calling each handler in turn;
// true when one asked to continue execution. A null or misaligned link
// only stops the walk, so that a broken chain ends the run as an unhandled
// fault instead of faulting here; the system's own checks of each frame
// (stack bounds among them) are not modelled.
static bool dispatch_to_frames(ExceptionRecord *record, Context *context) {
  uint32_t frame = thread_block[0];
  for (uint32_t depth = 0; frame != CHAIN_END && depth < MAX_FRAMES; depth++) {
    if (frame == 0 || (frame & 3) != 0) {
      return false;
    }
    const uint32_t *words = pointer_at<const uint32_t>(frame);
    if (call_handler(words[1], record, frame, context) ==
        EXCEPTION_CONTINUE_EXECUTION) {
      return true;
    }
    frame = words[0];
  }
  return false;
}

static const char *signal_text(int signal) {
  switch (signal) {
  case SIGILL:
    return "illegal instruction";
  case SIGFPE:
    return "arithmetic fault";
  default:
    return "access violation";
  }
}

static void on_fault(int signal, siginfo_t *info, void *raw_context) {
  auto *uc = static_cast<ucontext_t *>(raw_context);
  uint32_t eip = static_cast<uint32_t>(uc->uc_mcontext.gregs[REG_EIP]);
  ExceptionRecord record;
  Context context;
  fill_record(&record, signal, info, eip);
  context_from_signal(&context, uc->uc_mcontext);
  bool resumed = false;
  if (thread_block != nullptr && !dispatching) {
    dispatching = true;
    resumed = dispatch_to_frames(&record, &context);
    dispatching = false;
  }
  if (resumed) {
    if (handled_count < MAX_HANDLED) {
      handled[handled_count++] = HandledFault{record.code, eip};
    }
    context_to_signal(context, &uc->uc_mcontext);
    resume_with_x87(context, &uc->uc_mcontext);
    return;
  }
  fail_and_exit(format("fault: %s (code 0x%08x) at %s, during %s",
                       signal_text(signal), record.code,
                       fault_place(eip).c_str(), fault_phase));
}

static const uint32_t EFLAGS_ID = 1u << 21;
static const uint32_t LONGEST_INSTRUCTION = 15;
static bool without_cpuid = false;
static uint32_t id_flag_changes = 0;
static uint32_t module_steps = 0;
static uint32_t handler_steps = 0;
static bool host_code_unstepped = false;

// The prefixes an instruction may carry, in any number and order: lock,
// rep and repne, the six segment overrides, operand and address size.
static bool is_prefix(unsigned char byte) {
  switch (byte) {
  case 0xF0:
  case 0xF2:
  case 0xF3:
  case 0x26:
  case 0x2E:
  case 0x36:
  case 0x3E:
  case 0x64:
  case 0x65:
  case 0x66:
  case 0x67:
    return true;
  default:
    return false;
  }
}

bool is_cpuid(const unsigned char *code) {
  uint32_t i = 0;
  while (i + 2 < LONGEST_INSTRUCTION && is_prefix(code[i])) {
    i++;
  }
  return code[i] == 0x0f && code[i + 1] == 0xa2;
}

static bool in_module(uint32_t eip) {
  return fault_module != nullptr &&
         rva_in_image(*fault_module, eip - address_of(fault_module->base), 1);
}

// On a processor without CPUID the ID bit goes back to 0 after every
// instruction, as on one where it is fixed, and CPUID about to run ends the
// run, as the illegal instruction it is there.
static uint32_t model_without_cpuid(uint32_t eip, uint32_t eflags) {
  if ((eflags & EFLAGS_ID) != 0) {
    id_flag_changes++;
    eflags &= ~EFLAGS_ID;
  }
  if (is_cpuid(pointer_at<const unsigned char>(eip))) {
    std::string place =
        format("at %s, during %s", fault_place(eip).c_str(), fault_phase);
    // A module that cleared the trap flag first is named for that escape
    // alone, so that its failure reads apart from a plain unchecked CPUID.
    fail_and_exit(
        trap_flag_clears == 0
            ? format("CPUID on a processor without it, %s", place.c_str())
            : format("CPUID reached after the trap flag was cleared %u "
                     "times, last by %s; the CPUID %s",
                     trap_flag_clears, last_trap_flag_clear.c_str(),
                     place.c_str()));
  }
  return eflags;
}

// The trap at the instruction after a stepped call ends its stepping. Any
// other sets the flag again for the next instruction: code that cleared it
// (popfd, iretd) is stepped on all the same, and cannot leave the run.
static uint32_t flags_for_next_step(uint32_t eip, uint32_t eflags) {
  if (eip == address_of(hostile_call_return)) {
    call_return_stepped = true;
    return eflags & ~EFLAGS_TRAP;
  }
  if (eip == address_of(stepped_call_return)) {
    handler_return_stepped = true;
    return eflags & ~EFLAGS_TRAP;
  }
  if ((eflags & EFLAGS_TRAP) == 0) {
    trap_flag_clears++;
    last_trap_flag_clear =
        format("the instruction at %s", fault_place(last_trap).c_str());
  }
  trap_before_last = last_trap;
  last_trap = eip;
  if (in_module(eip)) {
    module_steps++;
    handler_steps += dispatching ? 1 : 0;
  }
  return eflags | EFLAGS_TRAP;
}

// After each instruction under the trap flag. Neither the ID bit nor, under
// qemu, the x87 state would survive the return from the signal, so the
// step resumes through x87_step_resume, which loads both with the flags.
static void on_step(int /*signal*/, siginfo_t * /*info*/, void *raw_context) {
  auto *uc = static_cast<ucontext_t *>(raw_context);
  mcontext_t &m = uc->uc_mcontext;
  uint32_t eflags = static_cast<uint32_t>(m.gregs[REG_EFL]);
  uint32_t eip = static_cast<uint32_t>(m.gregs[REG_EIP]);
  if (without_cpuid) {
    eflags = model_without_cpuid(eip, eflags);
  }
  if (host_code_unstepped && !in_module(eip) &&
      eip != address_of(hostile_call_return) &&
      eip != address_of(stepped_call_return) &&
      callee_runs_unstepped(&m, in_module)) {
    resume_step(&m, eip, eflags & ~EFLAGS_TRAP);
    return;
  }
  eflags = flags_for_next_step(eip, eflags);
  resume_step(&m, eip, eflags);
}

void step_every_instruction() {
  step_every_call(on_step);
  stepping = true;
}

void step_over_host_code() { host_code_unstepped = true; }

void model_processor_without_cpuid() {
  step_every_instruction();
  without_cpuid = true;
}

void require_call_stepped_to_its_return() {
  if (stepping) {
    require_stepped_return(call_return_stepped, "a call into the module");
    call_return_stepped = false;
  }
}

uint32_t id_flag_changes_undone() { return id_flag_changes; }

uint32_t module_instructions_stepped() { return module_steps; }

uint32_t handler_instructions_stepped() { return handler_steps; }

uint32_t handler_calls_stepped() { return handler_calls; }

uint32_t trap_flag_clears_stepped_on() { return trap_flag_clears; }

void install_fault_dispatch(const PeImage *module, const char *module_name) {
  fault_module = module;
  fault_module_name = module_name;
  struct sigaction action = {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGILL, SIGSEGV, SIGBUS, SIGFPE}) {
    sigaction(signal, &action, nullptr);
  }
}
