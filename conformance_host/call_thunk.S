/* Calls a plug-in callback with the 32-bit C convention and records what the
   callee left behind: the callee-saved registers (loaded with canaries before
   the call), the stack pointer, the direction flag, MXCSR and the whole x87
   state (control, status and tag words and the eight registers, as fnsave
   writes them). The callee runs with the x87 image, MMX registers and MXCSR
   chosen for callbacks; the x87 state it was handed is recorded too, as
   the processor reports it after loading. The caller then checks them
   against the calling convention. Calls nest (a callback may make the
   host call the plug-in again), so each call keeps its own slot, indexed by
   the nesting depth, with the caller's own floating-point state.

   uint32_t host_call_checked(uint32_t function, const uint32_t *args,
                              uint32_t count, CallReport *report);  */
    .intel_syntax noprefix

    .set SLOT_EBP, 0
    .set SLOT_REPORT, 4
    .set SLOT_ESP, 8
    .set SLOT_MXCSR, 12
    .set SLOT_HOST_X87, 16
    .set SLOT_SIZE, 128
    .set MAX_DEPTH, 64

    /* fnsave writes 108 bytes in 32-bit protected mode. */
    .set X87_IMAGE_DWORDS, 27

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
    .set R_MXCSR_AFTER, 28
    .set R_EFLAGS_AFTER, 32
    .set R_X87_AT_CALL, 36
    .set R_X87_AFTER, 144

    .bss
    .balign 16
thunk_slots:
    .space SLOT_SIZE * MAX_DEPTH
thunk_scratch:
    .space 64
thunk_x87_after:
    .space X87_IMAGE_DWORDS * 4

    .data
    .globl _host_call_depth
_host_call_depth:
    .long 0
    /* The x87 image frstor loads for every callback: double precision,
       rounding to nearest, every exception masked, no flag, empty stack. */
    .globl _callback_x87_image
_callback_x87_image:
    .word 0x027F, 0
    .word 0, 0
    .word 0xFFFF, 0
    .space X87_IMAGE_DWORDS * 4 - 12
    /* When not zero, mm0-mm7 are loaded from _callback_mmx after the
       image, and left so without EMMS. */
    .globl _callback_mmx_used
_callback_mmx_used:
    .long 0
    .globl _callback_mmx
_callback_mmx:
    .space 64
    /* The MXCSR every callback runs with. */
    .globl _callback_mxcsr
_callback_mxcsr:
    .long 0x1F80
    /* Bytes subtracted from a 16-byte aligned stack before the arguments are
       pushed: the host promises only 4-byte alignment. */
    .globl _callback_stack_skew
_callback_stack_skew:
    .long 0

    .text
    .globl _host_call_checked
_host_call_checked:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi

    mov eax, dword ptr [_host_call_depth]
    cmp eax, MAX_DEPTH
    jb 1f
    ud2
1:  inc dword ptr [_host_call_depth]
    imul eax, eax, SLOT_SIZE
    lea edx, [thunk_slots + eax]
    mov dword ptr [edx + SLOT_EBP], ebp
    mov ecx, dword ptr [ebp + 20]
    mov dword ptr [edx + SLOT_REPORT], ecx
    fnsave [edx + SLOT_HOST_X87]
    stmxcsr dword ptr [edx + SLOT_MXCSR]
    frstor [_callback_x87_image]
    cmp dword ptr [_callback_mmx_used], 0
    je 4f
    movq mm0, qword ptr [_callback_mmx + 0]
    movq mm1, qword ptr [_callback_mmx + 8]
    movq mm2, qword ptr [_callback_mmx + 16]
    movq mm3, qword ptr [_callback_mmx + 24]
    movq mm4, qword ptr [_callback_mmx + 32]
    movq mm5, qword ptr [_callback_mmx + 40]
    movq mm6, qword ptr [_callback_mmx + 48]
    movq mm7, qword ptr [_callback_mmx + 56]
4:  ldmxcsr dword ptr [_callback_mxcsr]
    /* What the callee is handed, as the processor reports it; fnsave
       empties the unit, so load it straight back. */
    fnsave [ecx + R_X87_AT_CALL]
    frstor [ecx + R_X87_AT_CALL]

    and esp, -16
    sub esp, dword ptr [_callback_stack_skew]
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
    stmxcsr dword ptr [thunk_scratch + 28]
    pushfd
    pop dword ptr [thunk_scratch + 32]
    cld
    fnsave [thunk_x87_after]

    mov eax, dword ptr [_host_call_depth]
    dec eax
    mov dword ptr [_host_call_depth], eax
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
    mov eax, dword ptr [thunk_scratch + 28]
    mov dword ptr [ecx + R_MXCSR_AFTER], eax
    mov eax, dword ptr [thunk_scratch + 32]
    mov dword ptr [ecx + R_EFLAGS_AFTER], eax
    lea esi, [thunk_x87_after]
    lea edi, [ecx + R_X87_AFTER]
    mov ecx, X87_IMAGE_DWORDS
    rep movsd

    /* Back to the caller's own floating-point state and frame. */
    frstor [edx + SLOT_HOST_X87]
    ldmxcsr dword ptr [edx + SLOT_MXCSR]
    mov ebp, dword ptr [edx + SLOT_EBP]
    lea esp, [ebp - 12]
    mov eax, dword ptr [thunk_scratch + 0]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
