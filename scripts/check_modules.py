#!/usr/bin/env python3
"""Checks the built modules as a loader sees them and audits their code.

As a loader sees them: one export, GetFilterTable at ordinal 1, exactly the
expected imports from USER32, GDI32 and KERNEL32 (so no runtime library),
an i386 DLL with subsystem version 4.0, and a version resource whose
every text is, whole, the one version_resource.py expects for that module
and version.txt's version. Their code: nothing beyond a Pentium
outside the gated_ routines, which the linker map locates; x87 code only
inside the guards that save and restore the host's x87 state; no call
inside a guard (the rules are in module_code.py).

    check_modules.py [FOLDER] [--maps DIR | --no-map]
    check_modules.py --module FILE --kind NAME [--map FILE]"""
import argparse
import os
import re
import subprocess
import sys

import module_code
import package
import version_resource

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


def text_section(path):
    """Address, size and file offset of the module's .text section."""
    text = subprocess.run(["i686-w64-mingw32-objdump", "-h", path],
                          check=True, capture_output=True, text=True).stdout
    match = re.search(r"^\s*\d+ \.text\s+([0-9a-f]+)\s+([0-9a-f]+)\s+"
                      r"[0-9a-f]+\s+([0-9a-f]+)", text, re.M)
    if not match:
        raise ValueError("no .text section")
    size, address, offset = (int(field, 16) for field in match.groups())
    return address, size, offset


# The lists of constructors and destructors the linker writes at the end of
# .text, both empty: -1, then 0, twice.
EMPTY_CONSTRUCTOR_LISTS = (b"\xff" * 4 + b"\0" * 4) * 2


def code_instructions(path, code_map):
    """The instructions of the module's code. With the map, only the parts
    of .text the map lists as code; without it, all of .text but for the
    constructor lists at its end. Raises ValueError where the map does not
    fit the module."""
    start, size, offset = text_section(path)
    end = start + size
    if code_map is None:
        with open(path, "rb") as module:
            module.seek(offset + size - len(EMPTY_CONSTRUCTOR_LISTS))
            if module.read(len(EMPTY_CONSTRUCTOR_LISTS)) == \
                    EMPTY_CONSTRUCTOR_LISTS:
                end -= len(EMPTY_CONSTRUCTOR_LISTS)
    elif code_map.text_start != start:
        raise ValueError(f"the map puts .text at {code_map.text_start:08x}, "
                         f"the module at {start:08x}: not this module's map")
    listing = subprocess.run(
        ["i686-w64-mingw32-objdump", "-d", "-z", "--no-show-raw-insn",
         "-j", ".text", f"--stop-address={end:#x}", path],
        check=True, capture_output=True, text=True).stdout
    instructions = module_code.parse_listing(listing, end)
    if code_map is None:
        return instructions
    starts = {instruction.address for instruction in instructions}
    for low, high in code_map.code_ranges:
        if high > end or low not in starts:
            raise ValueError(f"the map's code at {low:08x}..{high:08x} does "
                             "not fit the module's .text: not this module's "
                             "map")
    return [instruction for instruction in instructions
            if module_code.in_ranges(instruction.address,
                                     code_map.code_ranges)]


def audit_code(path, map_path):
    """The breaches of the code rules, as (rule, message) pairs, and a line
    saying what was audited. map_path None audits without the map: no
    gated_ routine is exempt."""
    code_map = None
    if map_path is not None:
        if not os.path.isfile(map_path):
            return [("map", f"{map_path} is missing: without the linker map "
                     "the gated_ routines cannot be found")], ""
        with open(map_path, encoding="utf-8", errors="replace") as text:
            try:
                code_map = module_code.read_map(text.read())
            except ValueError as error:
                return [("map", f"{map_path}: {error}")], ""
    try:
        instructions = code_instructions(path, code_map)
    except ValueError as error:
        return [("map", f"{map_path}: {error}")], ""
    gated = code_map.gated_ranges if code_map else None
    guards = sum(ins.mnemonic == module_code.GUARD_OPEN
                 for ins in instructions)
    x87 = sum(module_code.is_x87(ins) for ins in instructions)
    audited = (f"{len(instructions)} instructions, {x87} of them x87, "
               f"{guards} guard{'' if guards == 1 else 's'}, " +
               (f"{len(gated)} gated routines" if code_map else "no map"))
    return module_code.audit(instructions, gated), audited


def summarised(problems, shown):
    """One line per rule with its count and the first `shown` breaches."""
    lines = []
    for rule in dict.fromkeys(rule for rule, _ in problems):
        messages = [message for r, message in problems if r == rule]
        lines.append(f"{rule}: {len(messages)} found")
        lines += [f"  {rule}: {message}" for message in messages[:shown]]
        if len(messages) > shown:
            lines.append(f"  {rule}: ... {len(messages) - shown} more")
    return lines


def check(path, name, map_path, shown):
    """The module's problems, and a line saying what its code audit saw."""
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
    with open(path, "rb") as module:
        problems += version_resource.problems(module.read(), name,
                                              package.read_version())
    found, audited = audit_code(path, map_path)
    return problems + summarised(found, shown), audited


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", nargs="?", default="dist",
                        help="folder holding the three modules")
    parser.add_argument("--maps", help="folder holding <module>.map for "
                        "each module (default: the modules' folder)")
    parser.add_argument("--no-map", action="store_true",
                        help="audit without the linker maps, exempting no "
                        "routine (to measure a build that has none)")
    parser.add_argument("--module", help="check this one file instead, "
                        "against the expectations for --kind")
    parser.add_argument("--kind", choices=sorted(EXPECTED),
                        default="Tandemis.auf")
    parser.add_argument("--map", help="the map of --module (default: beside "
                        "it, with .map for its extension)")
    parser.add_argument("--all", action="store_true",
                        help="list every breach, not the first few per rule")
    args = parser.parse_args()
    shown = 1 << 30 if args.all else 5

    if args.module:
        jobs = [(args.module, args.kind,
                 args.map or os.path.splitext(args.module)[0] + ".map")]
    else:
        maps = args.maps or args.folder
        jobs = [(f"{args.folder}/{name}", name,
                 f"{maps}/{os.path.splitext(name)[0]}.map")
                for name in EXPECTED]
    failed = 0
    for path, name, map_path in jobs:
        map_path = None if args.no_map else map_path
        problems, audited = (check(path, name, map_path, shown)
                             if os.path.isfile(path) else (["missing"], ""))
        print(("PASS " if not problems else "FAIL ") + path +
              (f" ({audited})" if audited else ""))
        for problem in problems:
            print("     " + problem)
        failed += 1 if problems else 0
    print(f"modules: {len(jobs) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
