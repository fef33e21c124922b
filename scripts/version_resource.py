"""Reads a module's version resource from its bytes, as Windows reads it
for the file's properties, and says what in it is not as the package
needs: the file and product version equal to the package's, every text
equal, whole, to the one the table below gives for that module, no text
the table lacks, and no date anywhere, so that the modules stay
reproducible.

Used by check_modules.py on the built modules and by check_package.py on
the modules inside the package."""
import os
import re
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))
RT_VERSION = 16
RESOURCE_DIRECTORY_INDEX = 2
FIXED_SIGNATURE = 0xFEEF04BD
# The fixed part of every module's resource, beside its two versions: the
# flags a resource may set (all of them), none set, a Win32 DLL of no
# subtype.
FIXED_FIELDS = {"flags_mask": 0x3F, "flags": 0, "os": 0x4, "type": 0x2,
                "subtype": 0}
# One string table, Japanese in UTF-16, as the information texts are.
TRANSLATIONS = ["041104B0"]
# The texts that differ between the modules, whole. The description names
# the editor version as the guides do ("本体96用"); the information text of
# the filter table says the same more briefly ("96用").
MODULE_TEXTS = {
    "Tandemis.auf": {
        "FileDescription": "Duoscope 表示専用フィルタ(本体98以降用)",
        "InternalName": "Tandemis",
        "OriginalFilename": "Tandemis.auf",
    },
    "Tandemis97.auf": {
        "FileDescription": "Duoscope 表示専用フィルタ(本体97用)",
        "InternalName": "Tandemis97",
        "OriginalFilename": "Tandemis97.auf",
    },
    "Tandemis96.auf": {
        "FileDescription": "Duoscope 表示専用フィルタ(本体96用)",
        "InternalName": "Tandemis96",
        "OriginalFilename": "Tandemis96.auf",
    },
}
COPYRIGHT_LINE = re.compile(r"Copyright \(c\) [0-9, -]+ (.+)")


class Malformed(ValueError):
    """The bytes are not a PE image with a readable version resource."""


def _u16(data, at):
    if at < 0 or at + 2 > len(data):
        raise Malformed("reads past the end at byte %d" % at)
    return struct.unpack_from("<H", data, at)[0]


def _u32(data, at):
    if at < 0 or at + 4 > len(data):
        raise Malformed("reads past the end at byte %d" % at)
    return struct.unpack_from("<I", data, at)[0]


def _sections(data):
    """The section table as (rva, virtual size, file offset, raw size), and
    the resource directory's RVA (0 if the module has none)."""
    if data[:2] != b"MZ":
        raise Malformed("is not an MZ image")
    pe = _u32(data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise Malformed("has no PE header")
    count, optional_size = _u16(data, pe + 6), _u16(data, pe + 20)
    optional = pe + 24
    if _u16(data, optional) != 0x10B:
        raise Malformed("is not a 32-bit PE image")
    directories = _u32(data, optional + 92)
    resources = (_u32(data, optional + 96 + 8 * RESOURCE_DIRECTORY_INDEX)
                 if directories > RESOURCE_DIRECTORY_INDEX else 0)
    table = optional + optional_size
    sections = [(_u32(data, entry + 12), _u32(data, entry + 8),
                 _u32(data, entry + 20), _u32(data, entry + 16))
                for entry in range(table, table + 40 * count, 40)]
    return sections, resources


def _offset(sections, rva):
    for start, size, offset, raw in sections:
        if start <= rva < start + min(size, raw):
            return offset + rva - start
    raise Malformed("RVA %#x lies in no section's file bytes" % rva)


def _directory(data, at):
    """The entries of the resource directory at file offset `at`, as
    (id or name offset, is name, target, is subdirectory), and its date."""
    stamp = _u32(data, at + 4)
    count = _u16(data, at + 12) + _u16(data, at + 14)
    entries = []
    for entry in range(at + 16, at + 16 + 8 * count, 8):
        name, target = _u32(data, entry), _u32(data, entry + 4)
        entries.append((name & 0x7FFFFFFF, bool(name >> 31),
                        target & 0x7FFFFFFF, bool(target >> 31)))
    return entries, stamp


def _version_bytes(data):
    """The version resource's bytes and the dates of the directories on
    the way to it; None for the bytes if the module has none."""
    sections, rva = _sections(data)
    if not rva:
        return None, []
    root = _offset(sections, rva)
    stamps = []
    at = root
    for wanted in (RT_VERSION, 1, None):
        entries, stamp = _directory(data, at)
        stamps.append(stamp)
        found = [e for e in entries if not e[1] and wanted in (None, e[0])]
        if not found:
            return None, stamps
        _, _, target, subdirectory = found[0]
        if subdirectory != (wanted is not None):
            raise Malformed("resource directory is not nested as expected")
        at = root + target
    start, size = _u32(data, at), _u32(data, at + 4)
    begin = _offset(sections, start)
    if begin + size > len(data):
        raise Malformed("version resource runs past the end")
    return data[begin:begin + size], stamps


def _key(block, at):
    """The UTF-16 key at `at`, and the offset just after its NUL."""
    end = at
    while _u16(block, end):
        end += 2
    return block[at:end].decode("utf-16-le"), end + 2


def _aligned(at):
    return (at + 3) & ~3


def _node(block, at):
    """One node of the version tree at `at`: (key, value, children)."""
    length, value_length, kind = (_u16(block, at), _u16(block, at + 2),
                                  _u16(block, at + 4))
    end = at + length
    if length < 6 or end > len(block):
        raise Malformed("version block at byte %d has length %d" %
                        (at, length))
    key, after = _key(block, at + 6)
    value_at = _aligned(after)
    value_size = value_length * 2 if kind == 1 else value_length
    value = block[value_at:value_at + value_size]
    if kind == 1:
        value = value.decode("utf-16-le").rstrip("\0")
    children = []
    child = _aligned(value_at + value_size)
    while child < end:
        node = _node(block, child)
        children.append(node)
        child = _aligned(child + _u16(block, child))
    return key, value, children


def _version_text(ms, ls):
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def read(data):
    """The module's version resource as a dict, or None if it has none:
    fixed: the fixed part's fields; strings: {table: {name: value}};
    translations: ["041104B0", ...]; stamps: the dates it carries."""
    block, stamps = _version_bytes(data)
    if block is None:
        return None
    key, value, children = _node(block, 0)
    if key != "VS_VERSION_INFO" or len(value) != 52:
        raise Malformed("version resource has no fixed part")
    fields = struct.unpack("<13I", value)
    if fields[0] != FIXED_SIGNATURE:
        raise Malformed("fixed part has signature %#x" % fields[0])
    fixed = {"file_version": _version_text(fields[2], fields[3]),
             "product_version": _version_text(fields[4], fields[5]),
             "flags_mask": fields[6], "flags": fields[7], "os": fields[8],
             "type": fields[9], "subtype": fields[10]}
    strings, translations = {}, []
    for name, _, tables in children:
        if name == "StringFileInfo":
            for table, _, entries in tables:
                strings[table] = {k: v for k, v, _ in entries}
        elif name == "VarFileInfo":
            for _, pairs, _ in tables:
                translations += [
                    "%04X%04X" % struct.unpack_from("<HH", pairs, i)
                    for i in range(0, len(pairs) - 3, 4)]
    return {"fixed": fixed, "strings": strings, "translations": translations,
            "stamps": stamps + [fields[11], fields[12]]}


def version_numbers(version):
    """The four numbers Windows shows for a version of up to four parts:
    0.10 is 0.10.0.0."""
    parts = version.split(".")
    return ".".join(parts + ["0"] * (4 - len(parts)))


def licence():
    """The licence name (LICENSE's first line) and its copyright line."""
    with open(os.path.join(ROOT, "LICENSE"), encoding="ascii") as file:
        lines = file.read().splitlines()
    return lines[0], next(l for l in lines if l.startswith("Copyright "))


def expected_texts(name, version):
    """Every text of module `name`'s version resource, whole: the module's
    own from MODULE_TEXTS, the version of the package, and the licence,
    copyright and its holder as LICENSE gives them."""
    licence_name, copyright_line = licence()
    holder = COPYRIGHT_LINE.fullmatch(copyright_line)
    texts = {
        "CompanyName": holder.group(1) if holder else copyright_line,
        "FileVersion": version,
        "ProductName": "Duoscope",
        "ProductVersion": version,
        "LegalCopyright": copyright_line,
        "Comments": licence_name,
    }
    texts.update(MODULE_TEXTS[name])
    return texts


def text_problems(table, found, expected):
    """Each text of one string table that is missing, extra or not equal,
    whole, to the expected one."""
    wrong = ["%s %s is %r, not %r" % (table, key, found.get(key), value)
             for key, value in expected.items() if found.get(key) != value]
    wrong += ["%s holds %s %r, which no module has" % (table, key, value)
              for key, value in found.items() if key not in expected]
    return wrong


def problems(data, name, version):
    """What in the version resource of module `name` (its bytes `data`) is
    not as the package of version `version` needs, each naming the module."""
    try:
        found = read(data)
    except Malformed as error:
        return ["%s: version resource unreadable: %s" % (name, error)]
    if found is None:
        return ["%s has no version resource" % name]
    wrong = []
    fixed = found["fixed"]
    for field in ("file_version", "product_version"):
        if fixed[field] != version_numbers(version):
            wrong.append("%s version is %s, not %s" % (
                field.split("_")[0], fixed[field], version_numbers(version)))
    for field, value in FIXED_FIELDS.items():
        if fixed[field] != value:
            wrong.append("fixed part %s is 0x%x, not 0x%x" % (
                field, fixed[field], value))
    if any(found["stamps"]):
        wrong.append("carries a date")
    if found["translations"] != TRANSLATIONS:
        wrong.append("translations are %s, not %s" % (
            found["translations"], TRANSLATIONS))
    if list(found["strings"]) != found["translations"]:
        wrong.append("string tables %s do not match the translations %s" %
                     (list(found["strings"]), found["translations"]))
    if name not in MODULE_TEXTS:
        wrong.append("belongs to no module the package holds")
    else:
        expected = expected_texts(name, version)
        for table, strings in found["strings"].items():
            wrong += text_problems(table, strings, expected)
    return ["%s: version resource %s" % (name, w) for w in wrong]


def with_version(data, version):
    """For the tests: the module's bytes with `version`, of the same length
    as the version it gives, written in place of it, in the fixed part and
    in the version strings, as a build from another version.txt would give."""
    found = read(data)
    old = found["strings"][found["translations"][0]]["FileVersion"]
    if len(old) != len(version):
        raise ValueError("%s is not as long as %s" % (version, old))
    block_at = data.index(struct.pack("<I", FIXED_SIGNATURE))
    numbers = [int(n) for n in version_numbers(version).split(".")]
    packed = struct.pack("<2I", numbers[0] << 16 | numbers[1],
                         numbers[2] << 16 | numbers[3])
    changed = bytearray(data)
    for field in (8, 16):  # the file version, then the product version
        changed[block_at + field:block_at + field + 8] = packed
    changed = with_text(bytes(changed), "FileVersion", version)
    return with_text(changed, "ProductVersion", version)


def with_text(data, key, text):
    """For the tests: the module's bytes with the text of `key` in its
    version resource replaced by `text`, which must be as long."""
    block_at = data.index(struct.pack("<I", FIXED_SIGNATURE))
    entry = (key + "\0").encode("utf-16-le")
    at = _aligned(data.index(entry, block_at) + len(entry))
    old, _ = _key(data, at)
    if len(old) != len(text):
        raise ValueError("%r is not as long as %r" % (text, old))
    return data[:at] + text.encode("utf-16-le") + data[at + 2 * len(old):]
