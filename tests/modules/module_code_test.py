#!/usr/bin/env python3
"""The code audit of scripts/module_code.py on small listings written in
the form objdump prints, each built to show one way the rules hold or
break. Prints "auditor: N passed, N failed" for scripts/test-modules.sh."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..",
                                "scripts"))
import module_code  # noqa: E402


def listing(*lines, start=0x1000):
    """Instructions at consecutive addresses, two bytes apart; a line
    "name:" labels the next instruction, and "@name" in an operand stands
    for that label's address."""
    labels, address = {}, start
    for line in lines:
        if line.endswith(":"):
            labels[line[:-1]] = address
        else:
            address += 2
    text, address = [], start
    for line in lines:
        if line.endswith(":"):
            continue
        for name, where in sorted(labels.items(), key=lambda i: -len(i[0])):
            line = line.replace("@" + name, f"{where:#x}")
        text.append(f"{address:8x}:\t{line}")
        address += 2
    return module_code.parse_listing("\n".join(text) + "\n", address)


def rules(problems):
    return sorted({rule for rule, _ in problems})


class Classification(unittest.TestCase):
    # Instruction text, beyond an i586, x87 code.
    CASES = [
        ("cmovs %eax,%edx", True, False),
        ("cmovbel (%eax),%edx", True, False),
        ("fcomip %st(1),%st", True, True),
        ("fucomi %st(1),%st", True, True),
        ("fcmovb %st(1),%st", True, True),
        ("fisttpl (%esp)", True, True),
        ("nopw 0x0(%eax,%eax,1)", True, False),
        ("movd %eax,%mm0", True, True),
        ("emms", True, True),
        ("movsd %xmm0,%xmm1", True, False),
        ("movsd 0x8(%esp),%xmm1", True, False),
        ("ldmxcsr (%eax)", True, False),
        ("sfence", True, False),
        ("prefetchnta (%eax)", True, False),
        ("movnti %eax,(%ebx)", True, False),
        ("fxsave (%eax)", True, True),
        ("rdpmc", True, False),
        ("sysenter", True, False),
        ("popcnt %eax,%edx", True, False),
        ("(bad)", True, False),
        ("movsl %ds:(%esi),%es:(%edi)", False, False),
        ("rep stos %eax,%es:(%edi)", False, False),
        ("rep movsb %ds:(%esi),%es:(%edi)", False, False),
        ("lock cmpxchg %eax,(%ebx)", False, False),
        ("mov %fs:0x0,%eax", False, False),
        ("movzbl (%eax),%eax", False, False),
        ("cpuid", False, False),
        ("rdtsc", False, False),
        ("cmpxchg8b (%eax)", False, False),
        ("pause", False, False),
        ("ud2", False, False),
        ("setne %al", False, False),
        ("fldl 0x8(%esp)", False, True),
        ("fistpll (%esp)", False, True),
        ("fnstsw %ax", False, True),
        ("fsave (%esp)", False, True),
        ("fucompp", False, True),
    ]

    def test_each_instruction_is_judged(self):
        for text, beyond, x87 in self.CASES:
            with self.subTest(text):
                instruction = listing(text)[0]
                self.assertEqual(
                    module_code.beyond_i586(instruction) is not None, beyond)
                self.assertEqual(module_code.is_x87(instruction), x87)


class Guards(unittest.TestCase):
    # Name, listing, the rules it breaks.
    CASES = [
        ("a straight guard", [
            "fnsave (%esp)", "fldcw 0x6c(%esp)", "fldl 0x8(%esp)",
            "fstpl 0x10(%esp)", "frstor (%esp)", "ret"], []),
        ("a cold block after frstor that jumps back", [
            "fnsave (%esp)", "fldl 0x8(%esp)", "jp @cold", "back:",
            "fstpl 0x10(%esp)", "frstor (%esp)", "ret",
            "cold:", "fchs", "jmp @back"], []),
        ("a ret reached before frstor", [
            "fnsave (%esp)", "fldl 0x8(%esp)", "jne @out",
            "frstor (%esp)", "ret", "out:", "ret"], ["guard leak"]),
        ("an indirect jump inside the guard", [
            "fnsave (%esp)", "jmp *0x2000(,%eax,4)", "frstor (%esp)", "ret"],
         ["guard leak"]),
        ("a trap inside the guard", [
            "fnsave (%esp)", "ud2", "frstor (%esp)", "ret"], ["guard leak"]),
        ("a guard that runs off the end of the code", [
            "fnsave (%esp)", "fldz"], ["guard leak"]),
        ("a jump to no instruction", [
            "fnsave (%esp)", "jmp 0x1001", "frstor (%esp)", "ret"],
         ["guard leak"]),
        ("x87 between fnsave and frstor reached only from outside", [
            "fnsave (%esp)", "jmp @close", "stray:", "fldz",
            "fstpl 0x10(%esp)", "close:", "frstor (%esp)", "ret",
            "elsewhere:", "jmp @stray"], ["x87 outside guard"]),
        ("a jump from outside into the guard", [
            "fnsave (%esp)", "inside:", "fldz", "fstpl 0x10(%esp)",
            "frstor (%esp)", "ret", "jmp @inside"], ["x87 outside guard"]),
        ("x87 with no guard at all", [
            "push %ebp", "fldl 0x8(%esp)", "fstps 0x4(%esp)", "pop %ebp",
            "ret"], ["x87 outside guard"]),
        ("an MMX instruction with no guard", [
            "movq %mm0,%mm1", "ret"], ["beyond i586", "x87 outside guard"]),
        ("padding the guard jumps over", [
            "fnsave (%esp)", "jmp @loop", "nop", "lea 0x0(%esi,%eiz,1),%esi",
            "loop:", "fldz", "fstpl 0x10(%esp)", "dec %ecx", "jne @loop",
            "frstor (%esp)", "ret"], []),
        ("a direct call inside the guard", [
            "fnsave (%esp)", "call 0x2000", "frstor (%esp)", "ret"],
         ["call inside guard"]),
        ("an indirect call in a cold block of the guard", [
            "fnsave (%esp)", "js @cold", "back:", "frstor (%esp)", "ret",
            "cold:", "call *0x3000", "jmp @back"], ["call inside guard"]),
        ("a call after frstor", [
            "fnsave (%esp)", "fldz", "fstpl 0x10(%esp)", "frstor (%esp)",
            "call 0x2000", "ret"], []),
    ]

    def test_each_listing(self):
        for name, lines, broken in self.CASES:
            with self.subTest(name):
                self.assertEqual(
                    rules(module_code.audit(listing(*lines), None)), broken)

    def test_messages_name_the_address_and_instruction(self):
        problems = module_code.audit(listing(
            "fnsave (%esp)", "call 0x2000", "frstor (%esp)", "ret"), None)
        self.assertEqual(problems, [
            ("call inside guard", "00001002 call 0x2000 inside the guard "
             "opened by fnsave at 00001000")])


class GatedRoutines(unittest.TestCase):
    CODE = ["push %ebx", "gated:", "movdqu (%esi),%xmm0", "(bad)", "ret",
            "after:", "cmove %edx,%eax", "ret"]

    def test_only_the_gated_range_is_exempt(self):
        code = listing(*self.CODE)
        gated = [(code[1].address, code[4].address)]
        found = module_code.audit(code, gated)
        self.assertEqual([message.split()[0] for _, message in found],
                         [f"{code[2].address:08x}", f"{code[4].address:08x}"])
        self.assertIn("decode as no instruction", found[0][1])
        self.assertIn("conditional move", found[1][1])

    def test_without_the_map_nothing_is_exempt(self):
        found = module_code.audit(listing(*self.CODE), None)
        self.assertEqual(len(found), 3)


MAP = """\
.text           0x10001000      0x200
 *(.text)
 .text          0x10001000       0x20 a.obj
                0x10001000                _cpuid_flag_toggles
                0x10001010                _gated_sse_probe
 *(SORT_BY_NAME(.text$*))
 .text$GetFilterTable
                0x10001020       0x10 b.obj
                0x10001020                GetFilterTable
 .text$gated_sse2_copy_cached
                0x10001030       0x40 c.obj
                0x10001030                gated_sse2_copy_cached
 .text$_ZN9ViewStateaSERKS_
                0x10001070       0x10 d.obj
                0x10001070                ViewState::operator=(ViewState const&)
                0x10001080                        ___CTOR_LIST__ = .
                0x10001080        0x4 LONG 0xffffffffffffffff
                0x10001084        0x4 LONG 0x0
 *(.gcc_except_table)

.data           0x10002000      0x200
 .data$gated_table
                0x10002000       0x10 c.obj
"""


class LinkerMap(unittest.TestCase):
    def test_code_and_gated_ranges(self):
        code_map = module_code.read_map(MAP)
        self.assertEqual(code_map.text_start, 0x10001000)
        self.assertEqual(code_map.code_ranges, [
            (0x10001000, 0x10001020), (0x10001020, 0x10001030),
            (0x10001030, 0x10001070), (0x10001070, 0x10001080)])
        self.assertEqual(code_map.gated_ranges, [
            (0x10001010, 0x10001020), (0x10001030, 0x10001070)])

    def test_a_map_without_text_is_refused(self):
        with self.assertRaises(ValueError):
            module_code.read_map(MAP.split(".data", 1)[1])


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=1).result
    failed = len(result.failures) + len(result.errors)
    print(f"auditor: {result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
