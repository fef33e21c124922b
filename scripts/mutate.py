#!/usr/bin/env python3
"""Puts known faults into a clean copy of the tree, one at a time, and
reports for each whether the stage that should catch it does.

    scripts/mutate.py [--rev REV] [--only NAME ...] [--list] [--keep]
                      [--work DIR]

Each fault is one exact piece of text in one file (a line, as a rule)
and what replaces it. The tree at REV (HEAD when not given; uncommitted
changes are not part of it) is checked out into a git worktree under
/tmp, built once, and then each fault in turn is put in, built, run
through its stage and taken out again: the worktree is checked to be
clean before the next fault, and again when the script ends however it
ends. The tree the script is run from is never written.

A stage is one of scripts/run-tests.sh's stages, run as
scripts/test-<stage>.sh, or "native" with a ctest pattern, which runs
only the native tests whose names match. Before a stage runs, everything
it runs is built on its own: the stage script with DUOSCOPE_BUILD_ONLY=1
builds what it needs (the modules, the broken builds, the native tests,
the loader, the fuzz targets or the conformance host) and stops there;
the bench stage runs what the native stage builds. Every stage and
pattern is first built and run on the tree without a fault: one that
fails there cannot tell a fault from anything else, and its faults are
counted as not run.

Outcomes: "caught" (the stage failed with the fault in, and its first
failing line is shown), "survived" (it passed), "did not build" (the
build of what the stage runs failed with the fault in, and its first
error is shown: the stage never ran, so the fault is not caught), or
"not run": the text was not found exactly once (the code has moved on:
bring the table up to date) or the stage already fails without it. The
last line counts the four; the exit status is 0 only when every fault
was caught. The stages run with the caller's environment. Each build's
and run's output is kept in WORK-logs/. With --work naming an existing
worktree of this repository, its builds are used again.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass


@dataclass(frozen=True)
class Fault:
    name: str
    path: str
    original: str
    replacement: str
    stage: str
    # For the native stage: the ctest pattern of the tests that should
    # catch the fault; empty runs the whole stage.
    tests: str = ""


FAULTS = [
    # A source image one byte larger than the buffer is fetched: in
    # Tandemis the host writes past the buffer.
    Fault("source fit check one byte lax", "core/capture.cpp",
          "  if (bytes < 0 || bytes > view_state.source_capacity) {",
          "  if (bytes < 0 || bytes - 1 > view_state.source_capacity) {",
          "native"),
    # A displayed image one byte larger than display_buffer is copied.
    Fault("display fit check one byte lax", "core/capture.cpp",
          "  if (image == nullptr || bytes < 0 || "
          "bytes > view_state.display_capacity) {",
          "  if (image == nullptr || bytes < 0 || "
          "bytes - 1 > view_state.display_capacity) {",
          "native"),
    # SSE2 copies where rep movsb is fastest, on a processor with FSRM
    # alone.
    Fault("FSRM ignored in the copy choice", "runtime/block_copy.cpp",
          "  bool fast_strings = processor.erms || processor.fsrm;",
          "  bool fast_strings = processor.erms;",
          "native", "CopyChoice|copy_choice"),
    # Explorer shows another description than the one every module owes.
    Fault("version description loosened",
          "platform/win32/version_resource.rc",
          '      VALUE "FileDescription", "Duoscope 表示専用フィルタ(" '
          'MODULE_FOR ")"',
          '      VALUE "FileDescription", "Duoscope 編集フィルタ(" '
          'MODULE_FOR ")"',
          "modules"),
    # The loader no longer sees an exception frame left linked.
    Fault("exception-chain comparison removed", "linux_host/hostile_call.cpp",
          "          hostile_report.chain_before);",
          "          hostile_report.chain_after);",
          "old-processors"),
    # The loader no longer stops a module that runs CPUID on a processor
    # without it.
    Fault("CPUID check removed", "linux_host/exceptions.cpp",
          "  if (is_cpuid(pointer_at<const unsigned char>(eip))) {",
          "  if (false && is_cpuid(pointer_at<const unsigned char>(eip))) {",
          "old-processors"),
    # The loader no longer sets the trap flag again after an instruction
    # that cleared it: a module's popfd leaves the stepped run.
    Fault("trap flag not set again", "linux_host/exceptions.cpp",
          "  return eflags | EFLAGS_TRAP;",
          "  return eflags;",
          "old-processors"),
    # The handlers of the module's exception frames run unstepped.
    Fault("handler stepping removed", "linux_host/stepped_call.S",
          "    or dword ptr [esp], TRAP_FLAG",
          "    and dword ptr [esp], ~TRAP_FLAG",
          "old-processors"),
    # A probe that faults more than once passes the loader.
    Fault("probe faults once loosened", "linux_host/lifecycle_checks.cpp",
          "  check(count == 1 && at_probe == 1,",
          "  check(count >= 1 && at_probe >= 1,",
          "old-processors"),
    # An access a little past a piece of the simulated platform's memory
    # lands in the next piece unseen.
    Fault("pool gap cut to 64 bytes", "sim/sim_pool.cpp",
          "static const uint64_t GAP = uint64_t{64} << 10;",
          "static const uint64_t GAP = 64;",
          "native", "PoolReuse|PoolPoisoning"),
    # A piece given back is handed out again at once when the pool comes
    # round to it.
    Fault("pool hold on given-back pieces removed", "sim/sim_pool.cpp",
          "static const uint64_t QUARANTINE_BYTES = REGION_BYTES / 2;",
          "static const uint64_t QUARANTINE_BYTES = 0;",
          "native", "PoolReuse|PoolPoisoning"),
    # The displayed image's sizes are read from the frame record after
    # display_image, which may have called back and changed the record.
    Fault("sizes read after the call", "core/capture.cpp",
          "  copy_display_image(displayed_image(filter, request), request);",
          "  const unsigned char *image = displayed_image(filter, request);\n"
          "  copy_display_image(image, take_request(*info));",
          "native"),
    # Tandemis frees the block the host is about to write into.
    Fault("handed block freed under the host", "core/buffers.cpp",
          "  if (held_by_host(*buffer)) {",
          "  if (false && held_by_host(*buffer)) {",
          "native"),
    # Tandemis97/96 take a null source image for a fetched frame.
    Fault("null legacy image counted as fetched",
          "variants/images_legacy.cpp",
          "    mark_source_missing();",
          "    mark_source_fetched(frame, request);",
          "native"),
    # The same two faults on the real module bytes, caught by the replay of
    # fuzz inputs in the loader.
    Fault("sizes read after the call, on the real bytes", "core/capture.cpp",
          "  copy_display_image(displayed_image(filter, request), request);",
          "  const unsigned char *image = displayed_image(filter, request);\n"
          "  copy_display_image(image, take_request(*info));",
          "old-processors"),
    Fault("null legacy image counted as fetched, on the real bytes",
          "variants/images_legacy.cpp",
          "    mark_source_missing();",
          "    mark_source_fetched(frame, request);",
          "old-processors"),
    # The layout's guard keeps the host's control word, 24-bit precision,
    # instead of loading the module's.
    Fault("x87 guard left at the host's precision", "core/fp_env.cpp",
          '                       "fldcw %7"',
          '                       "fldcw %0"',
          "old-processors"),
    # SSE2 copies taken wherever the processor reports SSE2, without asking
    # whether the system lets SSE run.
    Fault("SSE2 copy without asking the system", "runtime/block_copy.cpp",
          "    system_sse = os_enables_sse();",
          "    system_sse = true;",
          "old-processors"),
]

STAGES = ["native", "modules", "old-processors", "reproducible", "package",
          "fuzz", "bench", "wine"]


def run(command, cwd, log, settings=None):
    """Runs command with the caller's environment and the settings added,
    appending its output to log; returns its status."""
    settings = settings or {}
    shown = [f"{name}={value}" for name, value in settings.items()]
    with open(log, "a", encoding="utf-8") as out:
        out.write(f"$ {' '.join(shown + command)}\n")
        out.flush()
        return subprocess.run(command, cwd=cwd, stdout=out,
                              stderr=subprocess.STDOUT, check=False,
                              env=dict(os.environ, **settings)).returncode


# The stages whose scripts build what each stage runs; a stage not named
# here builds its own.
BUILT_BY = {"bench": ["native"]}


def build(work, stage, log):
    """Builds everything the stage runs, through the stage scripts asked to
    build alone, so that a fault that breaks any of it is told apart from
    one the stage catches."""
    return all(run([f"scripts/test-{builder}.sh"], work, log,
                   {"DUOSCOPE_BUILD_ONLY": "1"}) == 0
               for builder in BUILT_BY.get(stage, [stage]))


def run_stage(work, stage, tests, log):
    if stage == "native" and tests:
        command = ["ctest", "--preset", "native", "--no-tests=error",
                   "-R", tests]
    else:
        command = [f"scripts/test-{stage}.sh"]
    return run(command, work, log) == 0


# What marks a failing line, the surest first: ctest's result of a test,
# a check's own verdict, then any line that speaks of a failure.
FAILURES = [
    re.compile(r"\*\*\*(Failed|Exception|Timeout)"),
    re.compile(r"^\s*FAIL\b|: Failure$|\[  FAILED  \]|\bfails\b"),
    re.compile(r"[Ff]ailed|[Ee]rror|ERROR|overran|differs|did not|does not"),
]
# Lines that name failures without being one: counts, commands, the
# names of tests as ctest starts them, and passed checks that say what a
# broken build fails for.
NOT_A_FAILURE = re.compile(r"\b\d+ passed, \d+ failed\b|tests passed, \d+ "
                           r"tests? failed|^\$ |^\s*Start +\d+:|"
                           r"^\s*(\S+: )?PASS\b")


def first_failure(log):
    """The first line of the run that says what failed."""
    with open(log, encoding="utf-8", errors="replace") as text:
        lines = [line.strip() for line in text
                 if not NOT_A_FAILURE.search(line)]
    for pattern in FAILURES:
        for line in lines:
            if pattern.search(line):
                return re.sub(r"\.{4,}|\s{2,}", " ", line)[:200]
    return "(no failing line found; see the log)"


def is_clean(work):
    return subprocess.run(["git", "diff", "--quiet", "HEAD"], cwd=work,
                          check=False).returncode == 0


def restore(work):
    subprocess.run(["git", "checkout", "--quiet", "HEAD", "--", "."],
                   cwd=work, check=True)
    if not is_clean(work):
        sys.exit(f"mutate: could not take the fault out of {work}")


def cannot_put_in(work, fault):
    """Why the fault cannot be put into the tree, or None."""
    path = os.path.join(work, fault.path)
    if not os.path.exists(path):
        return f"{fault.path} is not there"
    with open(path, encoding="utf-8") as source:
        found = source.read().count(fault.original)
    if found != 1:
        return f"its text is found {found} times in {fault.path}"
    return None


def put_in(work, fault):
    path = os.path.join(work, fault.path)
    with open(path, encoding="utf-8") as source:
        text = source.read()
    with open(path, "w", encoding="utf-8") as source:
        source.write(text.replace(fault.original, fault.replacement))


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


def check_baseline(work, faults, logs):
    """Runs each stage the faults name on the tree without a fault; returns
    the stages and patterns that fail there."""
    broken = set()
    for stage, tests in sorted({(f.stage, f.tests) for f in faults}):
        name = f"clean-{slug(stage + ' ' + tests)}"
        build_log = os.path.join(logs, f"{name}-build.log")
        log = os.path.join(logs, f"{name}.log")
        if not build(work, stage, build_log):
            print(f"mutate: {stage} does not build without any fault: "
                  f"{first_failure(build_log)}", flush=True)
            broken.add((stage, tests))
        elif not run_stage(work, stage, tests, log):
            print(f"mutate: {stage} {tests} fails without any fault: "
                  f"{first_failure(log)}", flush=True)
            broken.add((stage, tests))
    return broken


def try_fault(work, fault, broken, logs):
    """One fault: put in, built, run, taken out. Returns the outcome."""
    where = fault.stage + (f" ({fault.tests})" if fault.tests else "")
    reason = cannot_put_in(work, fault)
    if reason is not None:
        return "not run", f"not put in: {reason}"
    if (fault.stage, fault.tests) in broken:
        return "not run", f"{where} fails without the fault"
    put_in(work, fault)
    build_log = os.path.join(logs, f"{slug(fault.name)}-build.log")
    log = os.path.join(logs, f"{slug(fault.name)}.log")
    try:
        if not build(work, fault.stage, build_log):
            return "did not build", (f"{fault.stage} does not build with it: "
                                     f"{first_failure(build_log)}")
        if run_stage(work, fault.stage, fault.tests, log):
            return "survived", f"{where} passed with it in"
        return "caught", f"{where} failed: {first_failure(log)}"
    finally:
        restore(work)


def make_worktree(repo, work, rev):
    """A worktree at rev: work itself when it is one of this repository's
    worktrees already, checked out afresh, else a new one."""
    if os.path.isdir(work) and os.listdir(work):
        top = subprocess.run(["git", "rev-parse", "--show-toplevel"],
                             cwd=work, capture_output=True, text=True,
                             check=False).stdout.strip()
        if os.path.realpath(top) != os.path.realpath(work):
            sys.exit(f"mutate: {work} is not a worktree")
        subprocess.run(["git", "checkout", "--quiet", "--force", "--detach",
                        rev], cwd=work, check=True)
        restore(work)
        return
    if os.path.isdir(work):
        os.rmdir(work)
    subprocess.run(["git", "worktree", "add", "--quiet", "--detach", work,
                    rev], cwd=repo, check=True)


def choose(names):
    if not names:
        return FAULTS
    known = {f.name: f for f in FAULTS}
    unknown = [name for name in names if name not in known]
    if unknown:
        sys.exit(f"mutate: no fault named {', '.join(unknown)}")
    return [known[name] for name in names]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rev", default="HEAD")
    parser.add_argument("--only", nargs="+", metavar="NAME", default=[])
    parser.add_argument("--list", action="store_true",
                        help="print the faults and stop")
    parser.add_argument("--keep", action="store_true",
                        help="keep the worktree and its builds")
    parser.add_argument("--work", help="the worktree (default: a new one "
                        "under /tmp)")
    args = parser.parse_args()
    faults = choose(args.only)
    for fault in faults:
        if fault.stage not in STAGES:
            sys.exit(f"mutate: {fault.name}: no stage {fault.stage}")
    if args.list:
        for fault in faults:
            print(f"{fault.name}: {fault.path}, {fault.stage} {fault.tests}")
        return 0

    top = subprocess.run(["git", "rev-parse", "--show-toplevel"],
                         capture_output=True, text=True, check=True,
                         cwd=os.path.dirname(os.path.abspath(__file__)))
    repo = top.stdout.strip()
    work = os.path.abspath(args.work or
                           tempfile.mkdtemp(prefix="duoscope-mutants-"))
    make_worktree(repo, work, args.rev)
    logs = work + "-logs"
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    counts = {"caught": 0, "survived": 0, "did not build": 0, "not run": 0}
    try:
        print(f"mutate: {len(faults)} faults into {args.rev} in {work}",
              flush=True)
        broken = check_baseline(
            work, [f for f in faults if cannot_put_in(work, f) is None], logs)
        for fault in faults:
            outcome, detail = try_fault(work, fault, broken, logs)
            counts[outcome] += 1
            print(f"mutate: {fault.name}: {outcome}: {detail}", flush=True)
    finally:
        restore(work)
        if args.keep:
            print(f"mutate: the worktree stays in {work}")
        else:
            subprocess.run(["git", "worktree", "remove", "--force", work],
                           cwd=repo, check=True)
        print(f"mutate: the logs are in {logs}")
    print(f"mutation: {counts['caught']} caught, {counts['survived']} "
          f"survived, {counts['did not build']} did not build, "
          f"{counts['not run']} not run")
    return 0 if counts["caught"] == len(faults) else 1


if __name__ == "__main__":
    sys.exit(main())
