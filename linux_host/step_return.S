/* Where a call from the stepped module into the host or the system returns
   to: the handler of the trap at the callee's first instruction put this
   address in place of the return address and let the callee run unstepped.
   Takes the real return address back from step_returns and returns there
   with the trap flag set again: popfd sets it, so the next trap comes after
   the ret, at the module's instruction. No register and no flag of the
   callee's changes (mov, lea, xchg and the pushed flags touch none); the
   words pushed below the stack pointer are gone again with the ret. */
    .intel_syntax noprefix

    .set TRAP_FLAG, 0x100
    .set MOST_RETURNS, 64

    .bss
    .balign 4
    .globl step_returns
step_returns:
    .space 4 * MOST_RETURNS
    .globl step_return_depth
step_return_depth:
    .space 4

    .text
    .globl step_return
    .type step_return, @function
step_return:
    push eax
    mov eax, dword ptr [step_return_depth]
    lea eax, [eax - 1]
    mov dword ptr [step_return_depth], eax
    mov eax, dword ptr [step_returns + eax * 4]
    xchg eax, dword ptr [esp]
    pushfd
    or dword ptr [esp], TRAP_FLAG
    popfd
    ret
    .size step_return, . - step_return

    .section .note.GNU-stack, "", @progbits
