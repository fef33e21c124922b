#!/usr/bin/env python3
"""Checks the built modules as a loader sees them: one export, GetFilterTable
at ordinal 1, exactly the expected imports from USER32, GDI32 and KERNEL32,
an i386 DLL with subsystem version 4.0, and no runtime library."""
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
    return problems


def main(folder):
    failed = 0
    for name in EXPECTED:
        problems = check(f"{folder}/{name}", name)
        print(("PASS " if not problems else "FAIL ") + name)
        for problem in problems:
            print("     " + problem)
        failed += 1 if problems else 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "dist"))
