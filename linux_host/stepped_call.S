/* uint32_t stepped_call4(const void *function, uint32_t first,
                          uint32_t second, uint32_t third, uint32_t fourth)

   Calls function(first, second, third, fourth) with the C convention under
   the trap flag, one instruction per SIGTRAP, as hostile_call does with its
   callee: so that code the module runs outside its callbacks, the
   handlers of its exception frames, is stepped too. The flag is set by the
   popfd just before the call, so the first trap comes after the call, at
   the callee's first instruction; the last comes at stepped_call_return,
   the instruction after the call, where the step handler ends the
   stepping. */
    .intel_syntax noprefix

    .set TRAP_FLAG, 0x100

    .text
    .globl stepped_call4
    .type stepped_call4, @function
stepped_call4:
    push ebp
    mov ebp, esp
    push dword ptr [ebp + 24]
    push dword ptr [ebp + 20]
    push dword ptr [ebp + 16]
    push dword ptr [ebp + 12]
    mov eax, [ebp + 8]
    pushfd
    or dword ptr [esp], TRAP_FLAG
    popfd
    call eax
    .globl stepped_call_return
stepped_call_return:
    pushfd
    and dword ptr [esp], ~TRAP_FLAG
    popfd
    leave
    ret
    .size stepped_call4, . - stepped_call4

    .section .note.GNU-stack, "", @progbits
