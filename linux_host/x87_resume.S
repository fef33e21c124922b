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

    .text
    .globl x87_resume
    .type x87_resume, @function
x87_resume:
    frstor [x87_resume_state]
    jmp dword ptr [x87_resume_eip]
    .size x87_resume, . - x87_resume

    .section .note.GNU-stack, "", @progbits
