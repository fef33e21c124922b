/* Callees that each break one rule of the 32-bit C calling convention, and
   one that keeps them all, so the conformance host can show that its thunk
   notices. */
    .intel_syntax noprefix
    .text

    .globl _callee_keeps_convention
_callee_keeps_convention:       /* returns its first argument */
    push ebx
    push esi
    push edi
    push ebp
    mov ebx, 1
    mov esi, 2
    mov edi, 3
    mov ebp, 4
    pop ebp
    pop edi
    pop esi
    pop ebx
    mov eax, dword ptr [esp + 4]
    ret

    .globl _callee_clobbers_ebx
_callee_clobbers_ebx:
    mov ebx, 1
    ret

    .globl _callee_clobbers_esi
_callee_clobbers_esi:
    mov esi, 1
    ret

    .globl _callee_clobbers_edi
_callee_clobbers_edi:
    mov edi, 1
    ret

    .globl _callee_clobbers_ebp
_callee_clobbers_ebp:
    mov ebp, 1
    ret

    .globl _callee_pops_arguments
_callee_pops_arguments:
    ret 4

    .globl _callee_changes_precision
_callee_changes_precision:
    sub esp, 4
    fnstcw word ptr [esp]
    xor word ptr [esp], 0x0300
    fldcw word ptr [esp]
    add esp, 4
    ret

    .globl _callee_changes_rounding
_callee_changes_rounding:
    sub esp, 4
    stmxcsr dword ptr [esp]
    or dword ptr [esp], 0x6000
    ldmxcsr dword ptr [esp]
    add esp, 4
    ret

    .globl _callee_leaves_x87_value
_callee_leaves_x87_value:
    fld1
    ret

    .globl _callee_sets_direction
_callee_sets_direction:
    std
    ret

    .globl _callee_raises_x87_flag
_callee_raises_x87_flag:        /* 1 / 0, masked: the zero-divide flag */
    fld1
    fldz
    fdivp st(1), st
    fstp st(0)
    ret

    .globl _callee_clobbers_x87_register
_callee_clobbers_x87_register:  /* balanced, but an empty register now holds 1 */
    fld1
    fstp st(0)
    ret

    .globl _callee_leaves_mmx_state
_callee_leaves_mmx_state:       /* no EMMS */
    movd mm0, eax
    ret

    .globl _callee_pops_host_value
_callee_pops_host_value:
    fstp st(0)
    ret

    .globl _callee_replaces_host_value
_callee_replaces_host_value:
    fstp st(0)
    fld1
    ret

    /* Calls the host's side with a value of its own on the x87 stack. */
    .globl _callee_calls_host_with_x87_value
_callee_calls_host_with_x87_value:
    fld1
    call _host_side_probe
    fstp st(0)
    ret
