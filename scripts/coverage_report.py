#!/usr/bin/env python3
"""Summarises the product-code coverage of the fuzz targets' kept inputs.

For each module, reads PREFIX.lcov (llvm-cov export -format=lcov) and
PREFIX.show (llvm-cov show -show-branches=count) and prints a table of the
lines and branch outcomes each module reaches; with --lines, every line no
input reaches, as ranges that name the modules missing them; with
--branches, every branch outcome never taken on a line that runs.

    coverage_report.py [--lines] [--branches] MODULE=PREFIX ..."""
import argparse
import os
import re
import sys


def read_lcov(path):
    """Returns {file: {"lines": {line: count}, "BRF": n, "BRH": n}}. The
    branch totals are llvm-cov's own, which count an inline function's
    branches once however many files compile it."""
    files = {}
    current = None
    with open(path) as lcov:
        for raw in lcov:
            record = raw.strip()
            if record.startswith("SF:"):
                current = {"lines": {}, "BRF": 0, "BRH": 0}
                files[os.path.relpath(record[3:])] = current
            elif record.startswith("DA:"):
                line, count = record[3:].split(",")[:2]
                current["lines"][int(line)] = int(count)
            elif record.startswith(("BRF:", "BRH:")):
                current[record[:3]] = int(record[4:])
    return files


BRANCH = re.compile(r"Branch \((\d+):(\d+)\): \[True: (\d+), False: (\d+)\]")


def read_branches(path):
    """Returns {(file, line, column): [true taken, false taken]}, over every
    copy of the branch that llvm-cov shows."""
    branches = {}
    current = None
    with open(path) as show:
        for raw in show:
            if raw.startswith("/") and raw.rstrip().endswith(":"):
                current = os.path.relpath(raw.rstrip()[:-1])
                continue
            found = BRANCH.search(raw)
            if found is None or current is None:
                continue
            line, column, true, false = (int(x) for x in found.groups())
            seen = branches.setdefault((current, line, column), [False, False])
            seen[0] = seen[0] or true > 0
            seen[1] = seen[1] or false > 0
    return branches


def totals(files):
    lines = sum(len(f["lines"]) for f in files.values())
    lines_hit = sum(1 for f in files.values()
                    for count in f["lines"].values() if count > 0)
    branches = sum(f["BRF"] for f in files.values())
    branches_hit = sum(f["BRH"] for f in files.values())
    return lines_hit, lines, branches_hit, branches


def share(hit, total):
    percent = 100.0 * hit / total if total else 100.0
    return f"{hit:,} of {total:,} ({percent:.1f} %)"


def print_summary(modules):
    print("| module | lines reached | branch outcomes taken |")
    print("|---|---:|---:|")
    for name, files, _ in modules:
        lines_hit, lines, branches_hit, branches = totals(files)
        print(f"| {name} | {share(lines_hit, lines)} | "
              f"{share(branches_hit, branches)} |")


def missing_by_line(modules):
    """{file: {line: [modules that compile the line and never run it]}},
    plus {file: sorted lines that any module compiles}."""
    missing = {}
    compiled = {}
    for name, files, _ in modules:
        for path, data in files.items():
            compiled.setdefault(path, set()).update(data["lines"])
            for line, count in data["lines"].items():
                if count == 0:
                    missing.setdefault(path, {}).setdefault(line, []).append(
                        name)
    return missing, {path: sorted(lines) for path, lines in compiled.items()}


def source_line(path, number):
    try:
        with open(path, errors="replace") as source:
            for index, text in enumerate(source, 1):
                if index == number:
                    return text.strip()
    except OSError:
        pass
    return ""


def print_ranges(path, lines, missing):
    """Runs of compiled lines that the same modules miss, one per row."""
    run = []
    for line in lines + [None]:
        who = missing.get(line) if line is not None else None
        if run and (who is None or who != missing[run[0]]):
            span = str(run[0]) if len(run) == 1 else f"{run[0]}-{run[-1]}"
            print(f"{path}:{span}  [{', '.join(missing[run[0]])}]  "
                  f"{source_line(path, run[0])}")
            run = []
        if who is not None:
            run.append(line)


def print_unreached_lines(modules):
    missing, compiled = missing_by_line(modules)
    print()
    print("Lines no kept input reaches (file:lines [modules] first line):")
    for path in sorted(missing):
        print_ranges(path, compiled[path], missing[path])


def print_untaken_branches(modules):
    untaken = {}
    for name, files, branches in modules:
        for (path, line, column), seen in branches.items():
            runs = files.get(path, {}).get("lines", {}).get(line, 0) > 0
            if runs and not all(seen):
                outcome = "false" if seen[0] else "true"
                untaken.setdefault((path, line, column, outcome), []).append(
                    name)
    print()
    print("Branch outcomes never taken on lines that run "
          "(file:line:column outcome [modules] source):")
    for (path, line, column, outcome), names in sorted(untaken.items()):
        print(f"{path}:{line}:{column} {outcome}  [{', '.join(names)}]  "
              f"{source_line(path, line)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lines", action="store_true")
    parser.add_argument("--branches", action="store_true")
    parser.add_argument("reports", nargs="+", metavar="MODULE=PREFIX")
    args = parser.parse_args()
    modules = []
    for report in args.reports:
        name, _, prefix = report.partition("=")
        if not prefix:
            parser.error(f"expected MODULE=PREFIX, got {report}")
        modules.append((name, read_lcov(prefix + ".lcov"),
                        read_branches(prefix + ".show")))
    print_summary(modules)
    if args.lines:
        print_unreached_lines(modules)
    if args.branches:
        print_untaken_branches(modules)
    return 0


if __name__ == "__main__":
    sys.exit(main())
