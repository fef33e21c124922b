#!/usr/bin/env python3
"""Checks the built modules as a loader sees them: one export, GetFilterTable
at ordinal 1, exactly the expected imports from USER32, GDI32 and KERNEL32,
an i386 DLL with subsystem version 4.0, no runtime library, and no x87
floating-point instruction: the layout arithmetic must round as IEEE double
and single precision whatever x87 precision the host leaves set, so the
modules do all of it in SSE2 registers."""
import os
import re
import subprocess
import sys

FULL = {
    "USER32.dll": {"GetClientRect", "GetDC", "ReleaseDC", "FillRect",
                   "IsWindowVisible", "SendMessageA"},
    "GDI32.dll": {"SetStretchBltMode", "StretchDIBits"},
    "KERNEL32.dll": {"VirtualAlloc", "VirtualFree", "lstrcmpA"},
}
WITHOUT_FORWARDING = {
    "USER32.dll": FULL["USER32.dll"] - {"IsWindowVisible", "SendMessageA"},
    "GDI32.dll": FULL["GDI32.dll"],
    "KERNEL32.dll": FULL["KERNEL32.dll"] - {"lstrcmpA"},
}
EXPECTED = {
    "Tandemis.auf": FULL,
    "Tandemis97.auf": FULL,
    "Tandemis96.auf": WITHOUT_FORWARDING,
}


def read_pe(path):
    text = subprocess.run(["i686-w64-mingw32-objdump", "-p", path],
                          check=True, capture_output=True, text=True).stdout
    imports, dll = {}, None
    for line in text.splitlines():
        found = re.match(r"\s*DLL Name: (\S+)", line)
        if found:
            dll = found.group(1)
            imports.setdefault(dll, set())
            continue
        entry = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\w+)$", line)
        if dll and entry:
            imports[dll].add(entry.group(1))
        elif dll and not line.strip():
            dll = None
    names = text.split("[Ordinal/Name Pointer] Table", 1)
    names = names[1].split("\n\n", 1)[0] if len(names) > 1 else ""
    exports = re.findall(r"\[\s*(\d+)\] (\w+)$", names, re.M)
    fields = dict(re.findall(r"^(\w+)\s+(\S+)", text, re.M))
    return text, imports, exports, fields


# Prefixes objdump prints before a mnemonic; "fs" is one of them, not an
# x87 instruction.
PREFIXES = {"rep", "repz", "repnz", "repe", "repne", "lock", "data16",
            "addr16", "data32", "addr32", "cs", "ds", "es", "fs", "gs", "ss",
            "notrack", "bnd"}


def mnemonic(instruction):
    for word in instruction.split():
        if word not in PREFIXES:
            return word
    return ""


def x87_instructions(path):
    """Every x87 instruction in the module's code, as "address: text". All
    x87 mnemonics, and no SSE or integer one, begin with "f"."""
    text = subprocess.run(
        ["i686-w64-mingw32-objdump", "-d", "--no-show-raw-insn", path],
        check=True, capture_output=True, text=True).stdout
    found = []
    for line in text.splitlines():
        parts = re.match(r"\s*([0-9a-f]+):\s+(.*\S)", line)
        if parts and mnemonic(parts.group(2)).startswith("f"):
            found.append(f"{parts.group(1)}: {parts.group(2)}")
    return found


def check(path, name):
    text, imports, exports, fields = read_pe(path)
    problems = []
    if "file format pei-i386" not in text:
        problems.append("not a 32-bit PE image")
    if "DLL" not in fields.get("Characteristics", "") and \
            not re.search(r"^\s+DLL$", text, re.M):
        problems.append("not flagged as a DLL")
    for field in ("MajorSubsystemVersion", "MajorOSystemVersion"):
        if fields.get(field) != "4":
            problems.append(f"{field} is {fields.get(field)}, not 4")
    if fields.get("MinorSubsystemVersion") != "0":
        problems.append("MinorSubsystemVersion is not 0")
    if exports != [("0", "GetFilterTable")]:
        problems.append(f"exports are {exports}, not GetFilterTable alone")
    if not re.search(r"Ordinal Base\s+1\b", text) or \
            not re.search(r"\[\s*0\] \+base\[\s*1\]", text):
        problems.append("GetFilterTable is not at ordinal 1")
    if imports != EXPECTED[name]:
        problems.append(f"imports are {sorted((d, sorted(f)) for d, f in imports.items())}")
    x87 = x87_instructions(path)
    if x87:
        problems.append(f"{len(x87)} x87 instructions, first {x87[:3]}")
    return problems


def main(folder):
    failed = 0
    for name in EXPECTED:
        path = f"{folder}/{name}"
        problems = check(path, name) if os.path.isfile(path) else ["missing"]
        print(("PASS " if not problems else "FAIL ") + name)
        for problem in problems:
            print("     " + problem)
        failed += 1 if problems else 0
    print(f"modules: {len(EXPECTED) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "dist"))
