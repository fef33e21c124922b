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
   Afterwards it stores what the callee left into hostile_report and gives
   the caller back its own x87 state, MXCSR and trap flag.
   Calls nest: a host may call into the module again from inside a service
   the module called, so what each call needs after its callee returns is
   kept per depth, and the x87 state, MXCSR and trap flag the module had
   when it called out are given back to it unchanged. */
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
    /* Calls in progress at once, the outermost included. */
    .set MAX_DEPTH, 32
    /* The caller's state below the three saved registers: fnsave's 108
       bytes, then MXCSR, then EFLAGS. */
    .set SAVED_X87, -128
    .set SAVED_MXCSR, -20
    .set SAVED_FLAGS, -16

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
    /* Per depth: the thunk's frame, the stack at the call, and fs:[0]
       just before it. */
depth:
    .space 4
saved_ebp:
    .space 4 * MAX_DEPTH
call_esp:
    .space 4 * MAX_DEPTH
chain_before:
    .space 4 * MAX_DEPTH

    .text
    .globl hostile_call
    .type hostile_call, @function
hostile_call:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi
    sub esp, 116
    fnsave [ebp + SAVED_X87]
    pushfd
    pop eax
    mov [ebp + SAVED_FLAGS], eax
    cmp dword ptr [hostile_has_sse], 0
    je 6f
    stmxcsr [ebp + SAVED_MXCSR]
6:
    cmp dword ptr [depth], MAX_DEPTH
    jb 7f
    ud2                   /* nested deeper than any play asks */
7:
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
    mov edx, [depth]
    mov [call_esp + edx * 4], esp
    mov [saved_ebp + edx * 4], ebp
    inc edx
    mov [depth], edx
    mov eax, fs:[0]
    mov [chain_before + edx * 4 - 4], eax
    mov eax, [ebp + 8]
    mov ebx, CANARY_EBX
    mov esi, CANARY_ESI
    mov edi, CANARY_EDI
    mov ebp, CANARY_EBP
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
    mov edx, [depth]
    dec edx
    mov [depth], edx
    mov eax, [chain_before + edx * 4]
    mov [hostile_report + R_CHAIN_BEFORE], eax
    mov eax, esp
    sub eax, [call_esp + edx * 4]
    mov [hostile_report + R_POPPED], eax
    mov ebp, [saved_ebp + edx * 4]
    fnstcw word ptr [hostile_report + R_CW]
    fstp qword ptr [hostile_report + R_TOP]
    fstp qword ptr [hostile_report + R_SECOND]
    fnstsw word ptr [hostile_report + R_SW]
    cmp dword ptr [hostile_has_sse], 0
    je 4f
    stmxcsr dword ptr [hostile_report + R_MXCSR]
    ldmxcsr dword ptr [ebp + SAVED_MXCSR]
4:
    frstor [ebp + SAVED_X87]
    lea esp, [ebp - 12]
    mov eax, [hostile_report + R_RESULT]
    /* The caller's flags last: where the caller was stepped, its trap
       flag comes back with them and its next instruction is stepped. */
    push dword ptr [ebp + SAVED_FLAGS]
    popfd
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
    .size hostile_call, . - hostile_call

    .section .note.GNU-stack, "", @progbits
