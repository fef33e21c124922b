/* uint32_t hostile_call(const void *function, const uint32_t *args,
                         uint32_t count)

   Loads the careless host's x87 control word, pushes two values on the x87
   stack, sets MXCSR to hostile_mxcsr where there is one, copies the arguments to a stack that
   is 4 mod 16, fills the callee-saved registers with canaries and calls.
   It reads the head of the thread's exception chain (fs:[0]) just before
   the call and just after it, so that a frame the callee left linked shows.
   With hostile_single_step set, the callee runs under the trap flag, one
   instruction per SIGTRAP, up to the trap at hostile_call_return, the
   instruction after the call: the step handler ends the stepping there.
   Afterwards it stores what the callee left into hostile_report and restores
   the loader's own state (fninit: the usual control word, an empty stack).
   Calls do not nest: the modules call back into nothing of ours that calls
   them again. */
    .intel_syntax noprefix

    .set CANARY_EBX, 0x3B3B1111
    .set CANARY_ESI, 0x5E5E2222
    .set CANARY_EDI, 0xD1D13333
    .set CANARY_EBP, 0xEB0B4444

    /* HostileReport field offsets, in the order hostile_call.h declares. */
    .set R_RESULT, 0
    .set R_POPPED, 4
    .set R_EBX, 8
    .set R_ESI, 12
    .set R_EDI, 16
    .set R_EBP, 20
    .set R_CW, 24
    .set R_SW, 28
    .set R_MXCSR, 32
    .set R_TOP, 36
    .set R_SECOND, 44
    .set R_CHAIN_BEFORE, 52
    .set R_CHAIN_AFTER, 56

    .set TRAP_FLAG, 0x100

    .data
    .globl hostile_has_sse
hostile_has_sse:
    .long 0
    .globl hostile_single_step
hostile_single_step:
    .long 0
    .globl hostile_cw
hostile_cw:
    .long 0x007F
    .globl hostile_mxcsr
hostile_mxcsr:
    .long 0x3F80
usual_mxcsr:
    .long 0x1F80
    .globl hostile_top
hostile_top:
    .double -2.75
    .globl hostile_second
hostile_second:
    .double 1234.5

    .bss
    .balign 8
    .globl hostile_report
hostile_report:
    .space 60
saved_ebp:
    .space 4
call_esp:
    .space 4

    .text
    .globl hostile_call
    .type hostile_call, @function
hostile_call:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi

    fninit
    fldcw word ptr [hostile_cw]
    fld qword ptr [hostile_second]
    fld qword ptr [hostile_top]
    cmp dword ptr [hostile_has_sse], 0
    je 1f
    ldmxcsr dword ptr [hostile_mxcsr]
1:
    /* Room for the arguments, then an address that is 4 mod 16. */
    mov ecx, [ebp + 16]
    lea eax, [ecx * 4]
    sub esp, eax
    and esp, -16
    sub esp, 12
    mov esi, [ebp + 12]
    xor edx, edx
2:
    cmp edx, ecx
    je 3f
    mov eax, [esi + edx * 4]
    mov [esp + edx * 4], eax
    inc edx
    jmp 2b
3:
    mov [call_esp], esp
    mov [saved_ebp], ebp
    mov eax, [ebp + 8]
    mov ebx, CANARY_EBX
    mov esi, CANARY_ESI
    mov edi, CANARY_EDI
    mov ebp, CANARY_EBP
    mov edx, fs:[0]
    mov [hostile_report + R_CHAIN_BEFORE], edx
    cmp dword ptr [hostile_single_step], 0
    je 5f
    pushfd
    or dword ptr [esp], TRAP_FLAG
    popfd
5:
    call eax
    .globl hostile_call_return
hostile_call_return:
    mov [hostile_report + R_RESULT], eax
    pushfd
    and dword ptr [esp], ~TRAP_FLAG
    popfd
    mov eax, fs:[0]
    mov [hostile_report + R_CHAIN_AFTER], eax
    mov [hostile_report + R_EBX], ebx
    mov [hostile_report + R_ESI], esi
    mov [hostile_report + R_EDI], edi
    mov [hostile_report + R_EBP], ebp
    mov eax, esp
    sub eax, [call_esp]
    mov [hostile_report + R_POPPED], eax
    mov ebp, [saved_ebp]
    fnstcw word ptr [hostile_report + R_CW]
    fstp qword ptr [hostile_report + R_TOP]
    fstp qword ptr [hostile_report + R_SECOND]
    fnstsw word ptr [hostile_report + R_SW]
    cmp dword ptr [hostile_has_sse], 0
    je 4f
    stmxcsr dword ptr [hostile_report + R_MXCSR]
    ldmxcsr dword ptr [usual_mxcsr]
4:
    fninit
    lea esp, [ebp - 12]
    mov eax, [hostile_report + R_RESULT]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
    .size hostile_call, . - hostile_call

    .section .note.GNU-stack, "", @progbits
