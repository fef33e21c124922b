/* Calls a plug-in callback with the 32-bit C convention and records what the
   callee left behind: the callee-saved registers (loaded with canaries before
   the call), the stack pointer, the direction flag, the x87 control word,
   status and tags, and MXCSR. The callee runs with the x87 control word and
   MXCSR the bench chose for callbacks. The bench then checks them against the calling
   convention. Calls nest (a callback may make the host call the plug-in
   again), so each call keeps its own slot, indexed by the nesting depth.

   uint32_t bench_call_checked(uint32_t function, const uint32_t *args,
                               uint32_t count, CallReport *report);  */
    .intel_syntax noprefix

    .set SLOT_EBP, 0
    .set SLOT_REPORT, 4
    .set SLOT_ESP, 8
    .set SLOT_HOST_CW, 12
    .set SLOT_CALL_CW, 14
    .set SLOT_MXCSR, 16
    .set SLOT_SIZE, 32
    .set MAX_DEPTH, 64

    .set CANARY_EBX, 0x3B3B1111
    .set CANARY_ESI, 0x5E5E2222
    .set CANARY_EDI, 0xD1D13333
    .set CANARY_EBP, 0xEB0B4444

    /* CallReport field offsets, in the order conformance_host/checked_call.h
       declares them. */
    .set R_RESULT, 0
    .set R_EBX, 4
    .set R_ESI, 8
    .set R_EDI, 12
    .set R_EBP, 16
    .set R_ESP_AFTER, 20
    .set R_ESP_EXPECTED, 24
    .set R_CW_CALL, 28
    .set R_CW_AFTER, 32
    .set R_MXCSR_BEFORE, 36
    .set R_MXCSR_AFTER, 40
    .set R_EFLAGS_AFTER, 44
    .set R_FPU_TAGS_AFTER, 48
    .set R_FPU_STATUS_AFTER, 52

    .bss
    .balign 16
thunk_slots:
    .space SLOT_SIZE * MAX_DEPTH
thunk_scratch:
    .space 64
thunk_fpu_env:
    .space 32

    .data
    .globl _bench_thunk_depth
_bench_thunk_depth:
    .long 0
    /* The x87 control word every callback runs with. */
    .globl _bench_callback_cw
_bench_callback_cw:
    .word 0x027F
    .word 0
    /* The MXCSR every callback runs with. */
    .globl _bench_callback_mxcsr
_bench_callback_mxcsr:
    .long 0x1F80
    /* Bytes subtracted from a 16-byte aligned stack before the arguments are
       pushed: the host promises only 4-byte alignment. */
    .globl _bench_stack_skew
_bench_stack_skew:
    .long 0

    .text
    .globl _bench_call_checked
_bench_call_checked:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi

    mov eax, dword ptr [_bench_thunk_depth]
    cmp eax, MAX_DEPTH
    jb 1f
    ud2
1:  inc dword ptr [_bench_thunk_depth]
    imul eax, eax, SLOT_SIZE
    lea edx, [thunk_slots + eax]
    mov dword ptr [edx + SLOT_EBP], ebp
    mov ecx, dword ptr [ebp + 20]
    mov dword ptr [edx + SLOT_REPORT], ecx
    fnstcw word ptr [edx + SLOT_HOST_CW]
    stmxcsr dword ptr [edx + SLOT_MXCSR]
    mov ax, word ptr [_bench_callback_cw]
    mov word ptr [edx + SLOT_CALL_CW], ax
    fnclex
    fldcw word ptr [edx + SLOT_CALL_CW]
    ldmxcsr dword ptr [_bench_callback_mxcsr]

    and esp, -16
    sub esp, dword ptr [_bench_stack_skew]
    mov ecx, dword ptr [ebp + 16]
    mov eax, dword ptr [ebp + 12]
2:  test ecx, ecx
    jz 3f
    push dword ptr [eax + ecx*4 - 4]
    dec ecx
    jmp 2b
3:  mov dword ptr [edx + SLOT_ESP], esp
    mov eax, dword ptr [ebp + 8]
    mov ebx, CANARY_EBX
    mov esi, CANARY_ESI
    mov edi, CANARY_EDI
    mov ebp, CANARY_EBP
    cld
    call eax

    /* Everything as the callee left it, before anything else runs. */
    mov dword ptr [thunk_scratch + 0], eax
    mov dword ptr [thunk_scratch + 4], ebx
    mov dword ptr [thunk_scratch + 8], esi
    mov dword ptr [thunk_scratch + 12], edi
    mov dword ptr [thunk_scratch + 16], ebp
    mov dword ptr [thunk_scratch + 20], esp
    fnstcw word ptr [thunk_scratch + 24]
    stmxcsr dword ptr [thunk_scratch + 28]
    pushfd
    pop dword ptr [thunk_scratch + 32]
    cld
    fnstsw ax
    mov word ptr [thunk_scratch + 36], ax
    fnstenv [thunk_fpu_env]
    mov ax, word ptr [thunk_fpu_env + 8]
    mov word ptr [thunk_scratch + 40], ax

    mov eax, dword ptr [_bench_thunk_depth]
    dec eax
    mov dword ptr [_bench_thunk_depth], eax
    imul eax, eax, SLOT_SIZE
    lea edx, [thunk_slots + eax]
    mov ecx, dword ptr [edx + SLOT_REPORT]

    mov eax, dword ptr [thunk_scratch + 0]
    mov dword ptr [ecx + R_RESULT], eax
    mov eax, dword ptr [thunk_scratch + 4]
    mov dword ptr [ecx + R_EBX], eax
    mov eax, dword ptr [thunk_scratch + 8]
    mov dword ptr [ecx + R_ESI], eax
    mov eax, dword ptr [thunk_scratch + 12]
    mov dword ptr [ecx + R_EDI], eax
    mov eax, dword ptr [thunk_scratch + 16]
    mov dword ptr [ecx + R_EBP], eax
    mov eax, dword ptr [thunk_scratch + 20]
    mov dword ptr [ecx + R_ESP_AFTER], eax
    mov eax, dword ptr [edx + SLOT_ESP]
    mov dword ptr [ecx + R_ESP_EXPECTED], eax
    movzx eax, word ptr [edx + SLOT_CALL_CW]
    mov dword ptr [ecx + R_CW_CALL], eax
    movzx eax, word ptr [thunk_scratch + 24]
    mov dword ptr [ecx + R_CW_AFTER], eax
    mov eax, dword ptr [edx + SLOT_MXCSR]
    mov dword ptr [ecx + R_MXCSR_BEFORE], eax
    mov eax, dword ptr [thunk_scratch + 28]
    mov dword ptr [ecx + R_MXCSR_AFTER], eax
    mov eax, dword ptr [thunk_scratch + 32]
    mov dword ptr [ecx + R_EFLAGS_AFTER], eax
    movzx eax, word ptr [thunk_scratch + 40]
    mov dword ptr [ecx + R_FPU_TAGS_AFTER], eax
    movzx eax, word ptr [thunk_scratch + 36]
    mov dword ptr [ecx + R_FPU_STATUS_AFTER], eax

    /* Back to the bench's own floating-point state and frame. */
    fninit
    fldcw word ptr [edx + SLOT_HOST_CW]
    ldmxcsr dword ptr [edx + SLOT_MXCSR]
    mov ebp, dword ptr [edx + SLOT_EBP]
    lea esp, [ebp - 12]
    mov eax, dword ptr [ecx + R_RESULT]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
