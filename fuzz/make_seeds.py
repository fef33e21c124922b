#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz corpus.

Each seed spells out, in the fuzz target's input encoding, one scenario a
host plays through: buffers made and released, frames captured, repaints,
pointer events forwarded to partners that call back, failures injected.
The fuzzer grows the corpus from these; the seeds are kept under
fuzz/corpus/<module>/seed-<name>. The inputs of faults once found are
written to fuzz/regressions/. Beside the seeds, fuzz/corpus/<module>/
keeps the inputs a long fuzzing run chose (kept-<sha1>); they are not made
here, and the check below leaves every name outside seed- alone.

The rows of the shared tables (the capacity boundaries and the host's
call-back changes) come from fuzz/seed_tables.cpp, compiled and run here,
which prints them from the C++ tables themselves; a seed names a change
and a row by its name in those tables.

    fuzz/make_seeds.py [MODULE ...]    writes the seeds into the tree
    fuzz/make_seeds.py --check         writes nothing; fails, naming each
                                       file, where the committed seeds or
                                       regressions differ from what it
                                       makes, or a committed seed is not
                                       one it makes
"""
import filecmp
import os
import re
import struct
import subprocess
import sys
import tempfile

FUZZ = os.path.dirname(os.path.abspath(__file__))
MODULES = ["Tandemis", "Tandemis97", "Tandemis96"]

MESSAGES = [0x000F, 0x0200, 0x0201, 0x0202, 0x0465, 0x0466, 0x0467,
            0x046E, 0x0470, 0x0005, 0x0203, 0x0204, 0x0000, 0x0478]
TELLING = [0, 1, 2, 3, 4, 5, 7, -1, -2, -3, -2**31, -2**31 + 1,
           2**31 - 1, 2**31 - 2, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x10001,
           0x2AAAAAAB, 0x40000000, 0x55555556, 46341, 26755, 512, 999, 640,
           480, 720, 352, 288, 801, 1024, 1366, 154, 22]
NAMES = ["vantiq", "orrelin", "vantiq)", "orrelin)", "vantiq-prefix",
         "orrelin-plain", "own-name", "empty", "vantiq-lower"]
SLOTS = {"null": 0, "own": 1, "first": 2, "second": 3, "destroyed": 4}
EDITS = {"edit": 0, "null": 2, "other": 3}


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def extent(v):
    if v in TELLING:
        return bytes([4, TELLING.index(v)])
    if 0 <= v < 256:
        return bytes([0, v])
    if 0 <= v < 65536:
        return bytes([6]) + u16(v)
    if -255 <= v < 0:
        return bytes([7, -v])
    return bytes([5]) + u32(v)


def frame_number(v):
    if v == -1:
        return bytes([0])
    if 0 <= v < 8:
        return bytes([2, v])
    return bytes([5]) + u32(v)


def answer(v):
    return bytes([0 if v == 0 else 1])


def message_call(number, wparam=0, x=0, y=0, edit="edit", window="own",
                 raw_lparam=None):
    out = bytes([4])
    out += bytes([MESSAGES.index(number)]) if number in MESSAGES else (
        bytes([0xF0]) + u32(number))
    out += {0: bytes([0]), 1: bytes([1]), 9: bytes([2])}.get(
        wparam, bytes([3]) + u32(wparam))
    if raw_lparam is None:
        out += bytes([0]) + u16(x) + u16(y)
    else:
        out += bytes([3]) + u32(raw_lparam)
    return out + bytes([EDITS[edit], SLOTS[window]])


def call(body):
    return bytes([0]) + body


def call_with_reentry(body, nested):
    return bytes([15]) + body + bytes([len(nested) - 1]) + b"".join(nested)


def call_with_service_reentry(body, nested):
    """The host's services call back as well as the partners."""
    return bytes([15]) + body + bytes([0x80 | (len(nested) - 1)]) + \
        b"".join(nested)


def read_tables():
    """The rows fuzz/seed_tables.cpp prints, as lists of fields keyed by
    the rows' kind."""
    with tempfile.TemporaryDirectory(prefix="make-seeds-") as scratch:
        program = os.path.join(scratch, "seed_tables")
        subprocess.run(["g++", "-std=c++17", "-Wall", "-Wextra", "-Werror",
                        "-I", os.path.dirname(FUZZ), "-o", program,
                        os.path.join(FUZZ, "seed_tables.cpp")], check=True)
        listing = subprocess.run([program], check=True, capture_output=True,
                                 text=True).stdout
    tables = {}
    for line in listing.splitlines():
        kind, *fields = line.split()
        tables.setdefault(kind, []).append(fields)
    for kind in ("capacity", "host_change", "host_service", "host_frames",
                 "remade_pair", "worked_layout"):
        if not tables.get(kind):
            sys.exit(f"make_seeds: fuzz/seed_tables.cpp printed no {kind} "
                     "rows")
    return tables


TABLES = read_tables()
# The place of each change in the shared call-back table, by its name.
HOST_CHANGES = {name: int(index) for index, name in TABLES["host_change"]}


def call_with_host_change(body, change, at):
    """The host's services call back, and the at-th of those call backs
    (0: from the first service called) is the host's change, named as in
    the shared table of call-back behaviours; the others do nothing."""
    fillers = max(at, 1)
    return bytes([15]) + body + bytes([0x80 | 0x40 | (fillers - 1)]) + \
        message_call(0x0000) * fillers + \
        bytes([HOST_CHANGES[change], at])


def init():
    return bytes([0])


def exit_():
    return bytes([1])


def process(edit="edit"):
    return bytes([2, EDITS[edit]])


def msg(number, **kw):
    return call(message_call(number, **kw))


def set_frame(w, h, sw, sh, display_null=False, pixels_null=False,
              legacy_null=False, seed=7):
    flags = (1 if display_null else 0) | (2 if pixels_null else 0) | (
        4 if legacy_null else 0)
    return bytes([8]) + extent(w) + extent(h) + extent(sw) + extent(sh) + \
        bytes([flags, seed])


def set_answer(which, value):
    index = ["edit_open", "active", "shown", "frame"].index(which)
    body = frame_number(value) if which == "frame" else answer(value)
    return bytes([9, index]) + body


def set_sys_info(w, h, fill=True):
    return bytes([10, 1 if fill else 0]) + extent(w) + extent(h)


def fail_alloc_at(n):
    return bytes([11, 0, n])


def fail_all_allocs(on):
    return bytes([11, 1 if on else 2])


def set_window(slot, w, h, visible=True, fail_rect=False):
    flags = (0 if visible else 1) | (6 if fail_rect else 0)
    return bytes([12, SLOTS[slot] - 1]) + extent(w) + extent(h) + \
        bytes([flags])


def filter_list(entries):
    out = bytes([13, len(entries)])
    for entry in entries:
        if entry is None:
            out += bytes([0])
        elif entry == "own-record":
            out += bytes([1])
        else:
            name, slot = entry
            out += bytes([2, NAMES.index(name) * 4, SLOTS[slot]])
    return out


def own_record(slot):
    return bytes([14, SLOTS[slot]])


PARTNERS = filter_list([("vantiq", "first"), "own-record",
                        ("orrelin", "second")])

SEEDS = {
    "capture-and-paint": [
        call(init()), set_sys_info(64, 48), msg(0x0465), call(process()),
        call(process()), set_answer("frame", 1), call(process()),
        msg(0x000F), msg(0x0470), msg(0x0466), msg(0x000F)],
    "visibility": [
        call(init()), msg(0x046E), call(process()),
        set_answer("shown", 0), msg(0x046E), msg(0x0465),
        set_answer("shown", 1), msg(0x0465), call(process()), msg(0x0467)],
    "legacy-prepare": [
        call(init()), msg(0x0465), set_frame(512, 999, 512, 999),
        call(process()), msg(0x0466), msg(0x0467),
        set_frame(320, 240, 320, 240, legacy_null=True), call(process()),
        set_answer("frame", 3), call(process())],
    "forward-to-partners": [
        PARTNERS, call(init()), set_window("own", 800, 300),
        set_frame(320, 240, 640, 480), set_sys_info(640, 480), msg(0x0465),
        call(process()), msg(0x0201, wparam=9, x=500, y=100),
        msg(0x0200, wparam=1, x=401, y=2), msg(0x0200, wparam=0, x=401, y=2),
        msg(0x0202, wparam=0, x=799, y=298),
        set_window("first", 100, 100, visible=False),
        msg(0x0201, wparam=1, x=450, y=50)],
    "partner-calls-back": [
        PARTNERS, call(init()), set_window("own", 640, 480),
        set_frame(640, 480, 640, 480), set_sys_info(640, 480), msg(0x0465),
        call(process()),
        call_with_reentry(message_call(0x0201, wparam=1, x=400, y=200),
                          [message_call(0x0466), message_call(0x000F),
                           message_call(0x0465)]),
        call_with_reentry(message_call(0x0200, wparam=1, x=330, y=300),
                          [init(), message_call(0x0202, x=330, y=300)]),
        call_with_reentry(message_call(0x0202, x=330, y=300),
                          [exit_(), process()])],
    "services-call-back": [
        PARTNERS, set_window("own", 640, 480), set_sys_info(640, 480),
        set_frame(640, 480, 640, 480),
        call_with_service_reentry(init(), [init(), message_call(0x0466)]),
        call_with_service_reentry(message_call(0x0465),
                                  [message_call(0x0466), message_call(0x0465),
                                   process()]),
        call_with_service_reentry(process(),
                                  [message_call(0x0466), message_call(0x0465),
                                   message_call(0x0467), process()]),
        call(process()),
        call_with_service_reentry(process(),
                                  [process(), exit_(), message_call(0x0465),
                                   message_call(0x000F)]),
        msg(0x0465), set_answer("frame", 5),
        call_with_service_reentry(process(),
                                  [message_call(0x0201, wparam=1, x=400,
                                                y=200),
                                   message_call(0x046E), init(),
                                   message_call(0x0470)]),
        call_with_service_reentry(message_call(0x000F),
                                  [message_call(0x0466)]),
        call(process())],
    "partners-change-during-send": [
        PARTNERS, call(init()), set_window("own", 640, 480),
        set_sys_info(640, 480), set_frame(640, 480, 640, 480), msg(0x0465),
        call(process()),
        filter_list([("vantiq", "first"), ("orrelin", "own")]),
        call_with_reentry(message_call(0x0201, wparam=1, x=400, y=200),
                          [init()]),
        filter_list([("orrelin", "second")]),
        call_with_reentry(message_call(0x0202, wparam=0, x=400, y=200),
                          [init(), message_call(0x0200, wparam=1, x=401,
                                                y=201)])],
    # Client, source and display sizes whose layouts hinge on how the
    # ratios round: double on the left, single precision on the right.
    "rounding-layouts": [call(init()), set_sys_info(720, 480),
                         msg(0x0465)] + [
        step
        for frame, (cw, ch, sw, sh, dw, dh) in enumerate([
            (800, 300, 640, 480, 320, 240), (960, 300, 640, 480, 720, 480),
            (640, 480, 720, 480, 720, 480), (700, 270, 352, 288, 352, 288),
            (801, 400, 320, 240, 320, 240), (110, 50, 352, 288, 352, 288),
            (800, 300, 0, 0, 0, 0), (800, 0, 640, 480, 320, 240),
            (0, 300, 640, 480, 320, 240)])
        for step in [set_window("own", cw, ch), set_frame(dw, dh, sw, sh),
                     set_answer("frame", frame), call(process())]],
    # Pointer positions whose image point depends on the ratio of the
    # extents being rounded before it scales the offset.
    "rounding-pointer": [
        PARTNERS, call(init()), set_sys_info(640, 480), msg(0x0465),
        set_frame(640, 480, 640, 480), set_window("own", 308, 200),
        call(process()), msg(0x0201, wparam=1, x=231, y=50),
        msg(0x0202, x=154, y=42), msg(0x0202, x=307, y=156),
        set_window("own", 200, 22), msg(0x000F),
        msg(0x0201, wparam=1, x=110, y=11), msg(0x0200, wparam=1, x=128, y=21)],
    "sizes-that-overflow": [
        call(init()), set_sys_info(2**31 - 1, 2**31 - 1), msg(0x0465),
        set_sys_info(0x55555556, 2), msg(0x0465),
        set_sys_info(-1, 480), msg(0x0465),
        set_sys_info(640, 480, fill=False), msg(0x0465),
        set_sys_info(641, 3), msg(0x0465),
        set_frame(2**31 - 1, 2**31 - 1, 0x55555556, 3), call(process()),
        set_frame(-1, -1, -5, 7), set_answer("frame", 2), call(process()),
        set_frame(641, 3, 641, 3), set_answer("frame", 3), call(process()),
        set_frame(0, 5, 7, 0), set_answer("frame", 4), call(process()),
        msg(0x000F)],
    "client-sizes": [
        call(init()), msg(0x0465), call(process()),
        set_window("own", 801, 400), msg(0x000F),
        set_window("own", 0, 300), msg(0x000F),
        set_window("own", 800, 0), msg(0x000F),
        set_window("own", -5, 7), msg(0x000F),
        set_window("own", 2**31 - 1, 1), msg(0x000F),
        set_window("own", 2**31 - 1, 2**31 - 1), msg(0x000F),
        set_window("own", 320, 106, fail_rect=True), msg(0x000F),
        own_record("null"), call(init()), msg(0x000F),
        own_record("destroyed"), call(init()), msg(0x000F)],
    "allocation-failures": [
        call(init()), fail_alloc_at(2), msg(0x0465), call(process()),
        msg(0x000F), msg(0x0465), call(process()), fail_alloc_at(1),
        msg(0x0466), msg(0x0467), msg(0x0465), fail_all_allocs(True),
        msg(0x0466), msg(0x0465), fail_all_allocs(False), msg(0x0465)],
    "gates": [
        call(init()), msg(0x0465), set_answer("edit_open", 0),
        call(process()), msg(0x000F), set_answer("edit_open", 1),
        set_answer("active", 0), call(process()), set_answer("active", 1),
        set_answer("frame", -1), call(process()), set_frame(
            16, 16, 16, 16, display_null=True, pixels_null=True),
        call(process()), call(process(edit="null")),
        msg(0x000F, edit="other")],
    "large-frames": [
        call(init()), set_sys_info(1024, 999), msg(0x0465),
        set_frame(1024, 999, 1024, 999), call(process()),
        set_frame(1023, 999, 999, 1023), set_answer("frame", 5),
        call(process()), msg(0x000F)],
    "messages-without-rows": [
        call(init()), msg(0x0005), msg(0x0203), msg(0x0204), msg(0x0467),
        msg(0x0478), msg(0x12345678), msg(0x0200, wparam=0xFFFFFFFE)],
    # A release from inside a host service during on_process: while the
    # host is asked for consent (the source then has no bytes to fetch),
    # and while it fetches or writes the source image. Neither buffer may
    # be written after it is gone, nor the fetch count as done.
    "release-inside-capture": [
        set_sys_info(64, 48), msg(0x0465), set_frame(16, 16, 0, 0),
        call_with_service_reentry(process(), [message_call(0x0000),
                                              message_call(0x0466)]),
        msg(0x0465), set_frame(16, 16, 16, 16), set_answer("frame", 1),
        call_with_service_reentry(process(), [message_call(0x0000)] * 3 + [
            message_call(0x0466)])],
    # A source fetch inside another, and the pair released inside the inner
    # one: the services before the outer fetch (edit_is_open, active_query,
    # current_frame) each take a harmless message, the outer fetch calls
    # back on_process for the frame it is fetching, whose own services before
    # its fetch take harmless messages too, and the inner fetch calls back
    # the release. Both fetches hold the source block as it goes; it must
    # stay committed until the outer one returns.
    "fetch-inside-fetch-released": [
        set_sys_info(64, 48), msg(0x0465), set_frame(16, 16, 16, 16),
        set_answer("frame", 1),
        call_with_service_reentry(
            process(), [message_call(0x0000)] * 3 + [process()] +
            [message_call(0x0000)] * 3 + [message_call(0x0466)])],
    # Each change of the shared call-back table, made from inside each
    # service of on_process in turn (edit_is_open, active_query,
    # current_frame, the source fetch, then display_image or the drawing's
    # edit_is_open), on a fresh frame and pair each time.
    "record-changes-inside-capture": [set_sys_info(64, 48)] + [
        step
        for change in ["sizes_larger", "sizes_negative", "pixels_moved"]
        for at in range(5)
        for step in [set_frame(16, 16, 16, 16), msg(0x0465),
                     call_with_host_change(process(), change, at)]],
    "edit-closed-inside-capture": [set_sys_info(64, 48)] + [
        step
        for at in range(5)
        for step in [set_answer("edit_open", 1), msg(0x0465),
                     call_with_host_change(process(), "edit_closed", at)]],
    "pair-changes-inside-capture": [set_sys_info(64, 48)] + [
        step
        for change in ["released", "hidden", "released_and_made_again"]
        for at in range(5)
        for step in [set_answer("shown", 1), msg(0x0465),
                     call_with_host_change(process(), change, at)]],
    # Layouts at the edges: an odd client width beside an image of no
    # height; a negative frame height; displayed images whose rows padded
    # to 4 bytes no longer fit the buffer they were copied into, drawn as
    # background; and a frame memory of no height.
    "layout-extremes": [
        call(init()), set_sys_info(512, 512), msg(0x0465),
        set_window("own", 801, 400), set_frame(1, 2**18, 1, 2**18),
        set_answer("frame", 1), call(process()), set_frame(640, 0, 640, 480),
        set_answer("frame", 2), call(process()),
        set_frame(5, -3, 7, -2), set_answer("frame", 3), call(process()),
        set_frame(513, 997, 16, 16), set_answer("frame", 4), call(process()),
        set_sys_info(640, 0), msg(0x0465)],
    # Presses left of and above the displayed image are not forwarded.
    "presses-beside-the-image": [
        PARTNERS, call(init()), set_sys_info(640, 480), msg(0x0465),
        set_frame(640, 240, 640, 240), set_window("own", 800, 300),
        call(process()), msg(0x0201, wparam=1, x=5, y=100),
        msg(0x0201, wparam=1, x=500, y=10)],
}

# Inputs that made the fuzz target fail once, kept under fuzz/regressions/
# and replayed on every module.
REGRESSIONS = {
    # The padded frame-memory size was multiplied in signed 64 bits, which
    # overflows for 2^31 - 1 x 2^31 - 1.
    "frame-memory-size-overflows-64-bits": [
        call(init()), set_sys_info(2**31 - 1, 2**31 - 1), msg(0x0465)],
    # The same for the packed size of a frame the host reports.
    "frame-size-overflows-64-bits": [
        call(init()), msg(0x0465), set_frame(2**31 - 1, 2**31 - 1, 1, 1),
        call(process())],
    # A client rectangle with negative extents gave rectangles of negative
    # size, and for extreme ones sums that overflow 32 bits.
    "negative-client-extents": [
        call(init()), msg(0x0465), call(process()),
        set_window("own", -5, 7), msg(0x000F),
        set_window("own", 2**31 - 1, -2**31), msg(0x000F),
        set_window("own", -2**31, -1), msg(0x000F)],
    # A tall client beside a tall, narrow image: both single-precision
    # ratios round to 2^-18, so the displayed image's height comes to 2^31,
    # which the plug-in holds at the largest 32-bit extent and the model
    # refused to follow.
    "layout-extent-saturates": [
        call(init()), set_sys_info(1024, 1024), msg(0x0465),
        set_window("own", 16384, 2**31 - 1), set_frame(1, 2**18, 1, 2**18),
        set_answer("frame", 1), call(process())],
}


# Which modules have the buffers of each host of the capacity table.
CAPACITY_MODULES = {"frame_memory": ["Tandemis"],
                    "fixed": ["Tandemis97", "Tandemis96"]}


def kebab(name):
    return re.sub(r"(?<!^)(?=[A-Z])", "-", name).lower()


def capacity_seeds(module):
    """Each image of the capacity table offered to the module as its source,
    then as its displayed image, beside a small one, in buffers of the
    row's frame memory (the legacy modules ignore it)."""
    seeds = {}
    for name, host, fw, fh, w, h in TABLES["capacity"]:
        if module not in CAPACITY_MODULES[host]:
            continue
        w, h = int(w), int(h)
        seeds["capacity-" + kebab(name)] = [
            call(init()), set_sys_info(int(fw), int(fh)),
            set_window("own", 800, 200), msg(0x0465),
            set_frame(64, 48, w, h), set_answer("frame", 1), call(process()),
            set_frame(w, h, 64, 48), set_answer("frame", 2), call(process()),
            msg(0x000F)]
    return seeds


REMADE_STEPS = {"REMADE_RELEASE": [msg(0x0466)],
                "REMADE_HIDE": [set_answer("shown", 0), msg(0x046E)],
                "REMADE_SHOW": [set_answer("shown", 1), msg(0x046E)],
                "REMADE_RESET": [set_answer("shown", 1), msg(0x0465)],
                "REMADE_PREPARE": [msg(0x0467)]}


def remade_pair_seeds():
    """Each way of the shared table that gives up the pair and makes it
    again under a frame on screen, played on every module: a frame drawn
    and pressed on, the way, a paint, the same press, the same frame."""
    seeds = {}
    for name, first, second in TABLES["remade_pair"]:
        press = msg(0x0201, wparam=1, x=96, y=24)
        seeds["remade-pair-" + name.replace("_", "-")] = [
            PARTNERS, call(init()), set_sys_info(64, 48),
            set_window("own", 128, 48), set_window("first", 50, 50),
            set_window("second", 50, 50), msg(0x0465),
            set_frame(64, 48, 64, 48), set_answer("frame", 4),
            call(process()), press] + REMADE_STEPS[first] + \
            REMADE_STEPS[second] + [msg(0x000F), press, call(process())]
    return seeds


def services_of_on_process(module):
    """The host's services on_process calls while it captures and draws an
    undisturbed frame, in order: those of the call-back table this module
    calls, then the drawing's edit_is_open."""
    column = 0 if module == "Tandemis" else 1
    names = [row[column] for row in TABLES["host_service"]]
    return [name for name in names if name != "-"] + ["edit_is_open"]


def frame_before_then_now(at, disturbed):
    """One case of the call-back table's scene: the frame before drawn
    undisturbed, new images for the frame now (their pattern told by at),
    the disturbed on_process, then on_process once more for the frame now,
    whose fetch or none shows whether the frame counts as fetched. The
    frame before shows the images of the case before."""
    before, now = (int(frame) for frame in TABLES["host_frames"][0])
    return [set_answer("frame", before), call(process()),
            set_frame(80, 48, 64, 32, seed=20 + 10 * at),
            set_answer("frame", now), disturbed, call(process())]


def host_change_scene_seeds(module):
    """The scene of the shared call-back table, once for each service call
    of on_process and each change: a shown window and an open edit with the
    pair made, then frame_before_then_now with the change made inside the
    chosen call. The scene ends as every case began, with the pair made
    again and a frame drawn whole. Nine steps a case: Tandemis's six
    service calls take 62 of the 64 steps an input plays."""
    calls = services_of_on_process(module)
    seeds = {}
    for _, change in TABLES["host_change"]:
        steps = [call(init()), set_sys_info(80, 48),
                 set_window("own", 320, 140),
                 set_frame(80, 48, 64, 32, seed=10)]
        for at in range(len(calls)):
            steps += [set_answer("edit_open", 1), set_answer("shown", 1),
                      msg(0x0465)] + frame_before_then_now(
                          at, call_with_host_change(process(), change, at))
        steps += [set_answer("edit_open", 1), set_answer("shown", 1),
                  msg(0x0465), call(process())]
        seeds["host-change-" + change.replace("_", "-") +
              "-in-each-service"] = steps
    return seeds


def worked_layout_seeds():
    """Each layout of the shared table of layouts worked out by hand, drawn
    from a frame of its own in a client of its size."""
    steps = [call(init()), set_sys_info(720, 480), msg(0x0465)]
    for frame, (_, cw, ch, sw, sh, dw, dh) in enumerate(
            TABLES["worked_layout"]):
        steps += [set_window("own", int(cw), int(ch)),
                  set_frame(int(dw), int(dh), int(sw), int(sh)),
                  set_answer("frame", frame), call(process())]
    return {"worked-layouts": steps}


def pointer(message, wparam, x, y):
    """A pointer message at a client position, which may lie left of or
    above the window: the system packs each coordinate in 16 bits."""
    packed = ((y & 0xFFFF) << 16) | (x & 0xFFFF)
    return msg(message, wparam=wparam, raw_lparam=packed)


def pointer_seeds():
    """Presses, drags and releases at the corners and edges of the drawn
    display image, outside the client area, with other buttons, and with
    one or both partners hidden, over a view where both halves are limited
    by the height (the display image at 480, 0, 450 x 300) and one where
    they are limited by the width (at 160, 10, 160 x 119)."""
    down, up, move = 0x0201, 0x0202, 0x0200
    edges = [
        PARTNERS, call(init()), set_sys_info(720, 480), msg(0x0465),
        set_window("own", 960, 300), set_frame(720, 480, 640, 480),
        set_answer("frame", 1), call(process()),
        pointer(down, 1, 480, 0), pointer(up, 0, 929, 299),
        pointer(move, 1, 700, 150), pointer(move, 0, 700, 150),
        pointer(down, 9, 600, 100), pointer(down, 1, 930, 50),
        pointer(down, 1, 479, 50), pointer(down, 1, 600, 300),
        pointer(down, 1, -1, 50), pointer(down, 1, 600, -1),
        pointer(0x0204, 2, 600, 100), pointer(0x0203, 1, 600, 100),
        set_window("own", 320, 140), set_frame(640, 480, 640, 480),
        set_answer("frame", 2), call(process()),
        pointer(down, 1, 160, 10), pointer(down, 1, 319, 128),
        pointer(down, 1, 320, 50), pointer(down, 1, 159, 50),
        pointer(down, 1, 200, 129), pointer(down, 1, 200, 9),
        pointer(down, 1, 200, -16), pointer(up, 0, 200, 50),
        pointer(move, 1, 250, 100)]
    hidden = [
        PARTNERS, call(init()), set_sys_info(720, 480), msg(0x0465),
        set_window("own", 960, 300), set_frame(720, 480, 640, 480),
        call(process()),
        set_window("first", 50, 50, visible=False), pointer(down, 1, 480, 0),
        set_window("second", 50, 50, visible=False), pointer(down, 1, 480, 0),
        set_window("first", 50, 50), pointer(down, 1, 480, 0),
        set_window("second", 50, 50), pointer(down, 1, 480, 0)]
    return {"presses-at-the-edges": edges,
            "presses-to-hidden-partners": hidden}


def notification_seeds(module):
    """The notifications over a frame on screen, each followed by the frame
    again, where no other seed plays them: MSG_RESET while hidden and
    MSG_VISIBILITY while shown, both with the pair; MSG_PREPARE with the
    pair; MSG_RELEASE twice. Then the frame cache: new sizes under the same
    frame; a source too large for its buffer, then the frame before again;
    a null legacy image, then the same frame again; and a display whose
    rows padded to 4 bytes pass its buffer (321 columns, as many rows as the
    buffer holds packed), pressed on before and after."""
    memory_width, memory_height = 640, 480
    capacity = (3 * memory_width * memory_height if module == "Tandemis"
                else 1534464)
    rows = capacity // 963
    steps = [
        PARTNERS, call(init()), set_window("own", 320, 140),
        set_sys_info(memory_width, memory_height), msg(0x0465),
        set_frame(640, 480, 640, 480),
        set_answer("frame", 5), call(process()),
        set_frame(320, 240, 320, 240), call(process()),
        set_answer("shown", 0), msg(0x0465), set_answer("shown", 1),
        call(process()),
        msg(0x046E), call(process()),
        msg(0x0467), call(process()),
        msg(0x0466), msg(0x0466), call(process()),
        msg(0x0465), set_answer("frame", 6), call(process()),
        set_frame(320, 240, 1024, 600), set_answer("frame", 7),
        call(process()),
        set_frame(320, 240, 320, 240), set_answer("frame", 6),
        call(process()),
        set_frame(640, 480, 640, 480, legacy_null=True),
        set_answer("frame", 7), call(process()),
        set_frame(640, 480, 640, 480), call(process()),
        pointer(0x0201, 1, 240, 70),
        set_frame(321, rows, 320, 240), set_answer("frame", 2),
        call(process()), pointer(0x0201, 1, 240, 70), msg(0x000F)]
    return {"notifications-over-a-frame": steps}


def notifications_inside_services_seeds(module):
    """MSG_RESET from inside each service call of on_process in turn, with
    the pair present, in frame_before_then_now; then MSG_RELEASE and
    MSG_RESET from inside the services of on_init (the partner lookup of
    the modules that forward) and of MSG_RESET (Tandemis's window state
    and frame-memory query)."""
    calls = services_of_on_process(module)
    steps = [PARTNERS, call(init()), set_sys_info(80, 48),
             set_window("own", 320, 140), msg(0x0465)]
    for at in range(len(calls)):
        steps += frame_before_then_now(at, call_with_service_reentry(
            process(), [message_call(0x0000)] * at + [message_call(0x0465)]))
    steps += [
        call_with_service_reentry(init(), [message_call(0x0466),
                                           message_call(0x0465)]),
        call_with_service_reentry(message_call(0x0465),
                                  [message_call(0x0466)]),
        call(process()), msg(0x0466),
        call_with_service_reentry(message_call(0x0465), [
            message_call(0x0000), message_call(0x0465)]),
        call(process())]
    return {"notifications-inside-each-service": steps}


def write_inputs(folder, inputs, prefix):
    os.makedirs(folder, exist_ok=True)
    for name, steps in inputs.items():
        with open(os.path.join(folder, prefix + name), "wb") as out:
            out.write(b"".join(steps))


def write_all(fuzz, modules):
    """Writes the seeds of the modules and the regressions under fuzz, a
    folder laid out as fuzz/ is."""
    for module in modules:
        folder = os.path.join(fuzz, "corpus", module)
        write_inputs(folder, SEEDS, "seed-")
        write_inputs(folder, capacity_seeds(module), "seed-")
        write_inputs(folder, remade_pair_seeds(), "seed-")
        write_inputs(folder, host_change_scene_seeds(module), "seed-")
        write_inputs(folder, worked_layout_seeds(), "seed-")
        write_inputs(folder, pointer_seeds(), "seed-")
        write_inputs(folder, notification_seeds(module), "seed-")
        write_inputs(folder, notifications_inside_services_seeds(module),
                     "seed-")
    write_inputs(os.path.join(fuzz, "regressions"), REGRESSIONS, "")


def files_in(folder, prefix=""):
    if not os.path.isdir(folder):
        return set()
    return {name for name in os.listdir(folder) if name.startswith(prefix)}


def differences(made, kept, prefix):
    """What differs between the inputs made and those kept in the tree: each
    file made must be kept with the same bytes, and, where prefix names the
    made ones, no file kept under that prefix may be one not made."""
    found = []
    for name in sorted(files_in(made, prefix)):
        kept_file = os.path.join(kept, name)
        if not os.path.exists(kept_file):
            found.append(f"{kept_file} is not committed")
        elif not filecmp.cmp(os.path.join(made, name), kept_file,
                             shallow=False):
            found.append(f"{kept_file} differs from what make_seeds.py makes")
    if prefix:
        for name in sorted(files_in(kept, prefix) - files_in(made, prefix)):
            found.append(f"{os.path.join(kept, name)} is not made by "
                         "make_seeds.py")
    return found


def check():
    """Compares the committed seeds and regressions with a fresh set;
    returns the exit status."""
    with tempfile.TemporaryDirectory(prefix="make-seeds-") as made:
        write_all(made, MODULES)
        # A regression kept by hand from a failing run is not made here.
        pairs = [(os.path.join("corpus", module), "seed-")
                 for module in MODULES] + [("regressions", "")]
        found = []
        made_count = 0
        for folder, prefix in pairs:
            made_count += len(files_in(os.path.join(made, folder), prefix))
            found += differences(os.path.join(made, folder),
                                 os.path.relpath(os.path.join(FUZZ, folder)),
                                 prefix)
    for line in found:
        print(f"make_seeds: {line}")
    if found:
        print("make_seeds: run fuzz/make_seeds.py and commit what it writes")
        return 1
    print(f"make_seeds: the {made_count} committed seeds and regressions "
          "are what the tables make")
    return 0


def main():
    if sys.argv[1:] == ["--check"]:
        return check()
    write_all(FUZZ, sys.argv[1:] or MODULES)
    return 0


if __name__ == "__main__":
    sys.exit(main())
