// What the modules learn about the processor and the system by trying:
// whether the processor has CPUID, and whether Windows lets SSE
// instructions run. Plain i386 code, but for the one SSE instruction that
// gated_sse_probe runs under its own exception frame.

// int cpuid_flag_toggles(void): 1 when the EFLAGS ID bit (bit 21) can be
// changed, which is how a processor says it has CPUID; 0 on a 486 without
// it. EFLAGS comes back as it was.
        .section .text$cpuid_flag_toggles,"x"
        .globl  _cpuid_flag_toggles
        .def    _cpuid_flag_toggles; .scl 2; .type 32; .endef
_cpuid_flag_toggles:
        pushfl
        pushfl
        popl    %eax
        movl    %eax, %ecx
        xorl    $0x00200000, %eax
        pushl   %eax
        popfl
        pushfl
        popl    %eax
        popfl
        xorl    %ecx, %eax
        shrl    $21, %eax
        andl    $1, %eax
        ret

// int gated_sse_probe(void): 1 when an SSE instruction runs, 0 when it
// faults, as it does under Windows 95 and NT 4.0 whatever the processor.
// Call it only where CPUID reports SSE2, as the block copy does: the copies
// it gates need SSE2, and a processor without SSE would fault here for its
// own sake. The exception frame is a record on the stack, {previous
// record, handler}, linked in front of the thread's chain at fs:[0] and
// unlinked again before the return, so no import is needed. The frame must
// stay on the thread's own stack, pushed here: Windows dispatches only to
// frames that lie within the thread's stack bounds (and are aligned), and
// would pass this one by if it were moved to static or heap memory, so the
// fault would end the process. The probe moves xmm0 onto itself: it
// changes no register and leaves MXCSR alone.
        .section .text$gated_sse_probe,"x"
        .globl  _gated_sse_probe
        .def    _gated_sse_probe; .scl 2; .type 32; .endef
_gated_sse_probe:
        pushl   $_sse_probe_handler
        pushl   %fs:0
        movl    %esp, %fs:0
        movl    $1, %eax
sse_probe_instruction:
        movaps  %xmm0, %xmm0
sse_probe_resume:
        popl    %ecx
        movl    %ecx, %fs:0
        addl    $4, %esp
        ret

// The frame's handler, called by the system as
// handler(record, frame, context, dispatcher) with the C convention.
// For an illegal or privileged instruction at the probe it resumes after
// the probe with eax = 0 (ExceptionContinueExecution); for anything else,
// and during an unwind, it lets the next handler look
// (ExceptionContinueSearch).
        .set    STATUS_ILLEGAL_INSTRUCTION, 0xC000001D
        .set    STATUS_PRIVILEGED_INSTRUCTION, 0xC0000096
        .set    UNWINDING_FLAGS, 6
        .set    RECORD_CODE, 0
        .set    RECORD_FLAGS, 4
        .set    RECORD_ADDRESS, 12
        .set    CONTEXT_EAX, 176
        .set    CONTEXT_EIP, 184
        .def    _sse_probe_handler; .scl 3; .type 32; .endef
_sse_probe_handler:
        movl    4(%esp), %eax
        testl   $UNWINDING_FLAGS, RECORD_FLAGS(%eax)
        jnz     sse_probe_search
        cmpl    $sse_probe_instruction, RECORD_ADDRESS(%eax)
        jne     sse_probe_search
        movl    RECORD_CODE(%eax), %ecx
        cmpl    $STATUS_ILLEGAL_INSTRUCTION, %ecx
        je      sse_probe_refused
        cmpl    $STATUS_PRIVILEGED_INSTRUCTION, %ecx
        jne     sse_probe_search
sse_probe_refused:
        movl    12(%esp), %eax
        movl    $sse_probe_resume, CONTEXT_EIP(%eax)
        movl    $0, CONTEXT_EAX(%eax)
        xorl    %eax, %eax
        ret
sse_probe_search:
        movl    $1, %eax
        ret
