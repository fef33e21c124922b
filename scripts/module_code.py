"""What the modules' code may contain, read from its disassembly.

Each module must run on a Pentium without MMX (i586) and must leave the
host's x87 state exactly as it found it. So, instruction by instruction:

- nothing beyond what an i586 executes, except inside the routines named
  gated_..., which run only after the processor and Windows have said yes
  (their address ranges come from the linker map, since the modules are
  stripped);
- no x87 instruction outside a guard region. A guard region is everything
  control flow reaches from an `fnsave` until `frstor`, jumps followed, since
  the compiler moves cold blocks past the `frstor` and the return. A path that
  leaves the region any other way (ret, indirect jump, trap, the end of the
  code) would hand the host our x87 state, and a jump into the region from
  outside would run its x87 code unguarded;
- no call inside a guard region: the arithmetic there is inlined, and a
  call could reach the host, the platform or code that expects the host's
  x87 state.

The instruction lists below are written from the instruction set as the
processor manuals define it, in the spelling of the cross toolchain's
objdump (AT&T syntax, operand-size suffixes where objdump prints them). They
are an allowlist: a mnemonic on no list fails the check, so that an
instruction nobody has judged never passes."""
import re
from collections import namedtuple

Instruction = namedtuple("Instruction", "address end mnemonic operands text")


def _sized(names, suffixes):
    """Each name, bare and with each operand-size suffix objdump may add."""
    return {name + suffix for name in names.split()
            for suffix in [""] + list(suffixes)}


_CONDITIONS = "o no b ae e ne be a s ns p np l ge le g"

# The i386 and i486 integer set, with what the Pentium added (cpuid, rdtsc,
# cmpxchg8b). Left out on purpose, so that they fail as unknown: privileged
# and I/O instructions, segment loads, far transfers, and the BCD and
# bound-check instructions, none of which a plug-in has any use for.
I586_INTEGER = (
    _sized("mov add adc sub sbb and or xor cmp test inc dec neg not mul imul "
           "div idiv shl shr sal sar rol ror rcl rcr push pop xchg lea bt bts "
           "btr btc bsf bsr shld shrd cmpxchg xadd movs cmps stos lods scas",
           "bwl")
    | _sized("ret call jmp leave enter pushf popf pusha popa", "wl")
    | {"movzbl", "movzbw", "movzwl", "movsbl", "movsbw", "movswl",
       "cbtw", "cwtl", "cwtd", "cltd", "clc", "stc", "cmc", "cld", "std",
       "lahf", "sahf", "bswap", "xlat", "nop", "int3",
       "cpuid", "rdtsc", "cmpxchg8b", "jecxz", "jcxz", "loop", "loope",
       "loopne"}
    | {"j" + c for c in _CONDITIONS.split()}
    | {"set" + c for c in _CONDITIONS.split()}
    # pause is rep nop: a Pentium runs it as nop.
    | {"pause"}
    # ud2 was given its name with the Pentium Pro, but 0f 0b was never an
    # instruction before it either: on a Pentium it raises the same
    # invalid-opcode fault, which is all ud2 is for.
    | {"ud2"})

# The 8087, 287 and 387 instructions a Pentium's floating-point unit runs.
# fsave and fwait are on it, so they count as x87 code like the rest: the
# wait in front of fsave would raise an exception the host left pending,
# which is why the guard opens with fnsave.
X87 = (
    _sized("fld fst fstp fadd fsub fsubr fmul fdiv fdivr fcom fcomp", "slt")
    - {"fstt", "faddt", "fsubt", "fsubrt", "fmult", "fdivt", "fdivrt",
       "fcomt", "fcompt"}
    | _sized("fild fist fistp", "sl") | {"fildll", "fildq", "fistpll",
                                          "fistpq"}
    | _sized("fiadd fisub fisubr fimul fidiv fidivr ficom ficomp", "sl")
    | {"faddp", "fsubp", "fsubrp", "fmulp", "fdivp", "fdivrp", "fcompp",
       "fucom", "fucomp", "fucompp", "ftst", "fxam", "fbld", "fbstp", "fxch",
       "fchs", "fabs", "fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2",
       "fldln2", "fldz", "f2xm1", "fyl2x", "fyl2xp1", "fptan", "fpatan",
       "fxtract", "fprem", "fprem1", "fdecstp", "fincstp", "fsqrt",
       "fsincos", "frndint", "fscale", "fsin", "fcos", "ffree", "fnop",
       "fldcw", "fnstcw", "fstcw", "fnstsw", "fstsw", "fnclex", "fclex",
       "fninit", "finit", "fnstenv", "fstenv", "fldenv", "fnsave", "fsave",
       "frstor", "fwait", "wait"})

GUARD_OPEN = "fnsave"
GUARD_CLOSE = "frstor"

# Instructions known to be beyond an i586, with the processor that brought
# them. The x87 ones among them also count as x87 code.
BEYOND_I586 = {}
for _name in ["cmov" + c for c in _CONDITIONS.split()]:
    for _suffix in ("", "w", "l"):
        BEYOND_I586[_name + _suffix] = "conditional move (Pentium Pro)"
for _name in "fcmovb fcmove fcmovbe fcmovu fcmovnb fcmovne fcmovnbe " \
             "fcmovnu".split():
    BEYOND_I586[_name] = "x87 conditional move (Pentium Pro)"
for _name in "fcomi fcomip fcompi fucomi fucomip fucompi".split():
    BEYOND_I586[_name] = "x87 compare into EFLAGS (Pentium Pro)"
for _name in "fisttp fisttps fisttpl fisttpll fisttpq".split():
    BEYOND_I586[_name] = "truncating x87 store (SSE3)"
BEYOND_I586.update({
    "ffreep": "undocumented x87 free-and-pop (not an i586 instruction)",
    "fxsave": "FXSR state save (Pentium II)",
    "fxrstor": "FXSR state restore (Pentium II)",
    "nopw": "multi-byte nop 0f 1f (Pentium Pro)",
    "nopl": "multi-byte nop 0f 1f (Pentium Pro)",
    "endbr32": "branch-target hint in the 0f 1e nop space (Pentium Pro on)",
    "rdpmc": "performance-counter read (Pentium Pro, Pentium MMX)",
    "sysenter": "fast system call (Pentium II)",
    "sysexit": "fast system call (Pentium II)",
    "syscall": "fast system call (K6)",
    "sysret": "fast system call (K6)",
    "emms": "MMX",
    "femms": "3DNow!",
    "ldmxcsr": "SSE control register",
    "stmxcsr": "SSE control register",
    "sfence": "SSE fence",
    "lfence": "SSE2 fence",
    "mfence": "SSE2 fence",
    "movnti": "SSE2 non-temporal store",
    "clflush": "SSE2 cache-line flush",
})
for _name in "prefetch prefetchw prefetchnta prefetcht0 prefetcht1 " \
             "prefetcht2".split():
    BEYOND_I586[_name] = "prefetch hint (SSE, 3DNow!)"

# Instructions whose operands name MMX or SSE registers. The MMX registers
# are the x87 registers under another name, so an MMX instruction is x87
# code as well.
_MMX_REGISTER = re.compile(r"%mm\d")
_SSE_REGISTER = re.compile(r"%[xyz]mm\d")

# Prefixes objdump prints as words before a mnemonic. "fs" is one of them,
# not an x87 instruction; "bnd" and "notrack" are prefix bytes an i586
# ignores on a branch.
PREFIXES = {"rep", "repz", "repnz", "repe", "repne", "lock", "data16",
            "addr16", "data32", "addr32", "cs", "ds", "es", "fs", "gs", "ss",
            "notrack", "bnd"}

RETURNS = {"ret", "retw", "retl", "lret", "iret"}
TRAPS = {"ud2", "int3", "hlt"}
CONDITIONAL_BRANCHES = ({"j" + c for c in _CONDITIONS.split()}
                        | {"jecxz", "jcxz", "loop", "loope", "loopne"})
JUMPS = {"jmp", "jmpw", "jmpl", "ljmp"}
CALLS = {"call", "callw", "calll", "lcall"}


def beyond_i586(instruction):
    """Why the instruction is beyond an i586, or None when an i586 runs
    it."""
    name, operands = instruction.mnemonic, instruction.operands
    if name == "(bad)":
        return "bytes that decode as no instruction"
    if _MMX_REGISTER.search(operands):
        return "uses an MMX register"
    if _SSE_REGISTER.search(operands):
        return "uses an SSE register"
    if name in BEYOND_I586:
        return BEYOND_I586[name]
    if name in I586_INTEGER or name in X87:
        return None
    return "not on the list of i586 instructions"


def is_x87(instruction):
    name = instruction.mnemonic
    return (name in X87 or (name in BEYOND_I586 and name.startswith("f")) or
            name in ("emms", "femms") or
            bool(_MMX_REGISTER.search(instruction.operands)))


def _split(words):
    """Mnemonic and operands of an instruction text, past its prefixes."""
    parts = words.split()
    for index, word in enumerate(parts):
        if word not in PREFIXES:
            return word, " ".join(parts[index + 1:])
    return "", ""


_LINE = re.compile(r"^\s*([0-9a-f]+):\t(?:[0-9a-f]{2}(?: [0-9a-f]{2})*\s*\t)?"
                   r"(.*\S)\s*$")


def parse_listing(text, end_of_code):
    """The instructions of an `objdump -d` listing (with or without the raw
    bytes), in address order, each ending where the next one begins; the
    last one ends at end_of_code."""
    found = []
    for line in text.splitlines():
        match = _LINE.match(line)
        if not match or re.fullmatch(r"[0-9a-f]{2}( [0-9a-f]{2})*",
                                     match.group(2)):
            continue  # a heading, or the rest of a long instruction's bytes
        found.append((int(match.group(1), 16), match.group(2)))
    found.sort()
    instructions = []
    for index, (address, words) in enumerate(found):
        end = found[index + 1][0] if index + 1 < len(found) else end_of_code
        name, operands = _split(words)
        instructions.append(Instruction(address, end, name, operands,
                                        " ".join(words.split())))
    return instructions


def direct_target(instruction):
    """The address a direct jump or call goes to, None for an indirect one."""
    match = re.match(r"0x([0-9a-f]+)\b", instruction.operands)
    if instruction.operands.startswith("*") or not match:
        return None
    return int(match.group(1), 16)


def describe(instruction):
    return f"{instruction.address:08x} {instruction.text}"


def successors(instruction):
    """The addresses control goes to after the instruction (a call's
    callee aside), None for an indirect jump. Returns and traps have
    none."""
    name = instruction.mnemonic
    if name in RETURNS or name in TRAPS:
        return []
    if name in JUMPS:
        return [direct_target(instruction)]
    if name in CONDITIONAL_BRANCHES:
        return [instruction.end, direct_target(instruction)]
    return [instruction.end]


def guard_region(instructions, by_address, opening):
    """The addresses control flow reaches from the fnsave `opening` up to
    and including each frstor, and what in the region breaks the guard."""
    reached, problems = set(), []
    where = f"the guard opened by fnsave at {opening.address:08x}"
    pending = [opening.end]
    while pending:
        address = pending.pop()
        if address in reached:
            continue
        instruction = by_address.get(address)
        if instruction is None:
            problems.append(
                ("guard leak", f"{where} reaches {address:08x}, which is not "
                 "an instruction of the module's code"))
            continue
        reached.add(address)
        name = instruction.mnemonic
        if name == GUARD_CLOSE:
            continue
        if name in CALLS:
            problems.append(("call inside guard",
                             f"{describe(instruction)} inside {where}"))
        if name in RETURNS or name in TRAPS:
            problems.append(("guard leak", f"{describe(instruction)} leaves "
                             f"{where} before frstor"))
        for target in successors(instruction):
            if target is None:
                problems.append(("guard leak", f"{describe(instruction)}: an "
                                 f"indirect jump leaves {where}"))
            else:
                pending.append(target)
    return reached, problems


def in_ranges(address, ranges):
    return any(start <= address < end for start, end in ranges)


# The no-op forms the assembler pads with between routines and before loop
# heads: padding the code never reaches may run into a guard region without
# being a way in.
_PADDING = re.compile(r"nop\b|xchg %ax,%ax$|mov %(?P<m>e\w\w),%(?P=m)$|"
                      r"lea (%cs:)?(0x0)?\(%(?P<l>e\w\w)(,%eiz,1)?\),%(?P=l)$")


def is_padding(instruction):
    return bool(_PADDING.match(" ".join([instruction.mnemonic,
                                         instruction.operands])))


def _way_in(instruction, by_address, guarded):
    """The guarded address the unguarded instruction passes control to,
    directly or through padding, or None."""
    targets = successors(instruction)
    if instruction.mnemonic in CALLS:
        targets.append(direct_target(instruction))
    for target in targets:
        while (target in by_address and target not in guarded and
               is_padding(by_address[target])):
            target = by_address[target].end
        if target in guarded:
            return target
    return None


def audit(instructions, gated_ranges):
    """Every breach of the rules, as (rule, message) pairs. gated_ranges
    may be None: then no routine is exempt from the i586 rule."""
    by_address = {ins.address: ins for ins in instructions}
    problems, guarded = [], set()
    for instruction in instructions:
        if instruction.mnemonic == GUARD_OPEN:
            reached, found = guard_region(instructions, by_address,
                                          instruction)
            guarded |= reached
            problems += found
    for instruction in instructions:
        reason = beyond_i586(instruction)
        exempt = gated_ranges and in_ranges(instruction.address, gated_ranges)
        if reason and (instruction.mnemonic == "(bad)" or not exempt):
            problems.append(("beyond i586",
                             f"{describe(instruction)}: {reason}"))
        if instruction.address in guarded:
            continue
        if is_x87(instruction) and instruction.mnemonic not in (GUARD_OPEN,
                                                                GUARD_CLOSE):
            problems.append(("x87 outside guard", describe(instruction)))
        if instruction.mnemonic != GUARD_OPEN and not is_padding(instruction):
            target = _way_in(instruction, by_address, guarded)
            if target is not None:
                problems.append(("x87 outside guard",
                                 f"{describe(instruction)} enters a guard "
                                 f"region at {target:08x} without its fnsave"))
    return list(dict.fromkeys(problems))


# What the linker map says about the .text section: where it starts, which
# parts of it are code (the rest, such as the constructor lists the linker
# puts at its end, is data), and where the gated_ routines lie.
CodeMap = namedtuple("CodeMap", "text_start code_ranges gated_ranges")

_GATED = re.compile(r"_?gated_\w+$")


def read_map(text):
    """The .text layout from a GNU ld map of a module linked with function
    sections: each routine is an input section .text$<name>; hand-written
    assembly may put several routines in one section, told apart by their
    symbol lines (a gated_ routine there runs to the next symbol)."""
    text_start, sections, symbols, pending = None, [], [], None
    for line in text.splitlines():
        if text_start is None:
            match = re.match(r"\.text\s+0x([0-9a-f]+)\s+0x[0-9a-f]+", line)
            if match:
                text_start = int(match.group(1), 16)
            continue
        if line and not line[0].isspace():
            break  # the next output section
        match = re.match(r" (\.\S+)$", line)
        if match:
            pending = match.group(1)
            continue
        match = re.match(r" (\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+\S",
                         line)
        if match and (match.group(1) or pending):
            sections.append((match.group(1) or pending,
                             int(match.group(2), 16),
                             int(match.group(3), 16)))
            pending = None
            continue
        pending = None
        # A symbol line, not an assignment ("name = .") or a data
        # statement ("0x4 LONG 0x0").
        match = re.match(r"\s+0x([0-9a-f]+)\s+(?!0x)(\S.*)$", line)
        if match and " = " not in match.group(2) and sections:
            symbols.append((int(match.group(1), 16), match.group(2).strip()))
    if text_start is None:
        raise ValueError("the map has no .text section")
    code = [(address, address + size) for name, address, size in sections
            if size and re.match(r"\.(text|init|fini)\b", name)]
    gated = [(address, address + size) for name, address, size in sections
             if size and re.match(r"\.text\$_?gated_", name)]
    for address, name in symbols:
        if not _GATED.match(name):
            continue
        start, end = next(((s, e) for s, e in code if s <= address < e),
                          (None, None))
        if start is None:
            continue
        following = [a for a, _ in symbols if address < a < end]
        gated.append((address, min(following, default=end)))
    return CodeMap(text_start, sorted(code), sorted(set(gated)))
