/* Where a handled fault resumes: loads the x87 state the exception context
   holds, then jumps on to the context's Eip. It changes no general register
   and no flag (frstor and an indirect jump through memory touch neither),
   so the resumed code sees exactly the context's registers. Faults do not
   nest across a resumption, so one save area is enough. */
    .intel_syntax noprefix

    .bss
    .balign 4
    .globl x87_resume_state
x87_resume_state:
    .space 108
    .globl x87_resume_eip
x87_resume_eip:
    .space 4
    .globl x87_resume_eflags
x87_resume_eflags:
    .space 4

    .text
    .globl x87_resume
    .type x87_resume, @function
x87_resume:
    frstor [x87_resume_state]
    jmp dword ptr [x87_resume_eip]
    .size x87_resume, . - x87_resume

/* The same for a step under the trap flag, entered with the flag clear:
   iretd loads the context's flags, trap flag included, with the jump, so
   the next trap comes after the context's next instruction, not after the
   jump to it (popfd would set the flag one instruction early). The three
   words iretd takes are pushed below the stack pointer and gone again. */
    .globl x87_step_resume
    .type x87_step_resume, @function
x87_step_resume:
    frstor [x87_resume_state]
    push dword ptr [x87_resume_eflags]
    push cs
    push dword ptr [x87_resume_eip]
    iretd
    .size x87_step_resume, . - x87_step_resume

    .section .note.GNU-stack, "", @progbits
