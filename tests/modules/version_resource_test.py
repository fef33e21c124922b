#!/usr/bin/env python3
"""The reader of scripts/version_resource.py against another reader: what it
reads from each built module must be what windres, decompiling the module,
reads, and every text windres reads must equal, whole, the one the table
expects for that module; the reader's faults on modules without a
resource, cut short or not modules at all; and the check's faults on each
kind of wrong text. Prints "version resource: N passed, N failed" for
scripts/test-modules.sh.

    version_resource_test.py [FOLDER]   (default: dist)"""
import os
import re
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..",
                                "scripts"))
import package  # noqa: E402
import version_resource  # noqa: E402

FOLDER = sys.argv[1] if len(sys.argv) > 1 else "dist"
MODULES = sorted(version_resource.MODULE_TEXTS)
VERSION = package.read_version()
RC_STRING = re.compile(r'(L?)"((?:[^"]|"")*)"')


def rc_text(wide, body):
    """A string as windres writes it: "" for a quote; in L"..." strings,
    \\xHHHH for a character beyond ASCII."""
    body = body.replace('""', '"')
    if wide:
        body = re.sub(r"\\x([0-9a-fA-F]{4})",
                      lambda m: chr(int(m.group(1), 16)), body)
    return body


def windres_reading(path):
    """The version resource as windres decompiles it from the module."""
    rc = subprocess.run(["i686-w64-mingw32-windres", "-i", path, "-O", "rc"],
                        check=True, capture_output=True, text=True).stdout
    numbers = dict(re.findall(r"^\s*(FILEVERSION|PRODUCTVERSION) ([\d, ]+)$",
                              rc, re.M))
    # windres leaves out the fields that are 0.
    fields = {"FILEFLAGSMASK": "0", "FILEFLAGS": "0", "FILESUBTYPE": "0"}
    fields.update(re.findall(r"^\s*(FILE[A-Z]+) (0x[0-9a-f]+)$", rc, re.M))
    tables = re.findall(r'BLOCK "([0-9A-F]{8})"\s*BEGIN(.*?)\bEND', rc, re.S)
    strings = {}
    for table, body in tables:
        strings[table] = {}
        for line in re.findall(r'VALUE "(\w+)", (.*)$', body, re.M):
            key, value = line
            strings[table][key] = "".join(
                rc_text(*part) for part in RC_STRING.findall(value))
    translation = re.search(r'VALUE "Translation", (0x[0-9a-f]+), (\d+)', rc)
    return {
        "file_version": ".".join(numbers["FILEVERSION"].split(", ")),
        "product_version": ".".join(numbers["PRODUCTVERSION"].split(", ")),
        "flags_mask": int(fields["FILEFLAGSMASK"], 16),
        "flags": int(fields["FILEFLAGS"], 16),
        "os": int(fields["FILEOS"], 16), "type": int(fields["FILETYPE"], 16),
        "subtype": int(fields["FILESUBTYPE"], 16),
        "strings": strings,
        "translations": ["%04X%04X" % (int(translation.group(1), 16),
                                       int(translation.group(2)))],
    }


def module_bytes(name):
    with open(os.path.join(FOLDER, name), "rb") as module:
        return module.read()


class AgainstWindres(unittest.TestCase):
    def test_each_module_reads_as_windres_reads_it(self):
        for name in MODULES:
            with self.subTest(name):
                ours = version_resource.read(module_bytes(name))
                theirs = windres_reading(os.path.join(FOLDER, name))
                for field in ("file_version", "product_version",
                              *version_resource.FIXED_FIELDS):
                    self.assertEqual(theirs[field], ours["fixed"][field])
                    self.assertEqual(theirs[field], expected_fixed(field))
                self.assertEqual(version_resource.TRANSLATIONS,
                                 theirs["translations"])
                self.assertEqual(theirs["strings"], ours["strings"])
                self.assertEqual(theirs["translations"], ours["translations"])
                self.assertEqual(
                    version_resource.expected_texts(name, VERSION),
                    theirs["strings"]["041104B0"])

    def test_company_is_the_holder_licence_names(self):
        _, copyright_line = version_resource.licence()
        company = version_resource.expected_texts(MODULES[0], VERSION)[
            "CompanyName"]
        self.assertEqual("the Duoscope authors", company)
        self.assertTrue(copyright_line.endswith(" " + company))

    def test_another_version_reads_as_windres_reads_it(self):
        data = version_resource.with_version(module_bytes(MODULES[0]), "9.87")
        path = os.path.join(os.environ.get("TMPDIR", "/tmp"),
                            "version_resource_test_%d.auf" % os.getpid())
        try:
            with open(path, "wb") as module:
                module.write(data)
            theirs = windres_reading(path)
        finally:
            os.remove(path)
        self.assertEqual("9.87.0.0", theirs["file_version"])
        self.assertEqual("9.87", theirs["strings"]["041104B0"]["FileVersion"])
        self.assertEqual("9.87.0.0",
                         version_resource.read(data)["fixed"]["file_version"])


class Faults(unittest.TestCase):
    """Each case: what the module bytes are, and words of the problem."""
    CASES = [
        ("not a module", lambda d: b"Duoscope" * 16, "not an MZ image"),
        ("no PE header", lambda d: d[:0x3C] + b"\xff\xff\0\0" + d[0x40:],
         "has no PE header"),
        ("cut inside the resource", lambda d: d[:len(d) - 1024],
         "version resource runs past the end"),
        ("no resources", lambda d: d[:without_at(d)] + bytes(8) +
         d[without_at(d) + 8:], "has no version resource"),
    ]

    def test_each_fault_is_named(self):
        data = module_bytes(MODULES[0])
        for what, change, expected in self.CASES:
            with self.subTest(what):
                problems = version_resource.problems(change(data), MODULES[0],
                                                     "0.10")
                self.assertEqual(1, len(problems), problems)
                self.assertIn(MODULES[0], problems[0])
                self.assertIn(expected, problems[0])

    def test_each_wrong_text_is_named(self):
        for what, module, change, expected in WRONG_TEXTS:
            with self.subTest(what):
                problems = version_resource.problems(
                    change(module_bytes(module)), module, VERSION)
                self.assertEqual(expected(module), problems)

    def test_built_modules_pass(self):
        for name in MODULES:
            with self.subTest(name):
                self.assertEqual([], version_resource.problems(
                    module_bytes(name), name, VERSION))

    def test_version_numbers(self):
        for version, numbers in [("0.10", "0.10.0.0"), ("1.2.3", "1.2.3.0"),
                                 ("7", "7.0.0.0"), ("1.2.3.4", "1.2.3.4")]:
            with self.subTest(version):
                self.assertEqual(numbers,
                                 version_resource.version_numbers(version))


def expected_fixed(field):
    if field in ("file_version", "product_version"):
        return version_resource.version_numbers(VERSION)
    return version_resource.FIXED_FIELDS[field]


def with_fixed(index, value):
    """The fixed part's word `index` (9: the file type) set to `value`."""
    def change(data):
        at = data.index(struct.pack("<I", version_resource.FIXED_SIGNATURE))
        return (data[:at + 4 * index] + struct.pack("<I", value) +
                data[at + 4 * index + 4:])
    return change


def with_translation(language):
    """The one translation's language set to `language`."""
    def change(data):
        old = struct.pack("<HH", 0x411, 1200)
        at = data.index(old, data.index("Translation".encode("utf-16-le")))
        return data[:at] + struct.pack("<HH", language, 1200) + data[at + 4:]
    return change


def text_of(name, key):
    return version_resource.expected_texts(name, VERSION)[key]


def with_text(key, text):
    return lambda data: version_resource.with_text(data, key, text)


def with_key(key, other):
    """The text stored under the key `other`, as long as `key`."""
    def rename(data):
        old, new = ((k + "\0").encode("utf-16-le") for k in (key, other))
        assert len(old) == len(new) and data.count(old) == 1
        return data.replace(old, new)
    return rename


def wrong(key, found):
    """The one problem of a text that is not the expected one."""
    return lambda name: ["%s: version resource 041104B0 %s is %r, not %r" % (
        name, key, found, text_of(name, key))]


# Each case: the module, how its text is changed (each keeping its length,
# so that the resource stays readable), and the problems the check must
# give, all of them and no other.
WRONG_TEXTS = [
    ("description with other words around the editor version",
     "Tandemis.auf", with_text(
         "FileDescription", "Duoscope 編集専用フィルタ(本体98以降用)"),
     wrong("FileDescription", "Duoscope 編集専用フィルタ(本体98以降用)")),
    ("description of another module", "Tandemis97.auf", with_text(
        "FileDescription", text_of("Tandemis96.auf", "FileDescription")),
     wrong("FileDescription", text_of("Tandemis96.auf", "FileDescription"))),
    ("another module's internal name", "Tandemis96.auf",
     with_text("InternalName", "Tandemis97"),
     wrong("InternalName", "Tandemis97")),
    ("another company", "Tandemis.auf",
     with_text("CompanyName", "the Duoscope writers"),
     wrong("CompanyName", "the Duoscope writers")),
    ("product name one letter off", "Tandemis96.auf",
     with_text("ProductName", "Duoscopf"), wrong("ProductName", "Duoscopf")),
    ("licence of another name", "Tandemis97.auf",
     with_text("Comments", "BSD License"), wrong("Comments", "BSD License")),
    ("an executable's file type", "Tandemis97.auf", with_fixed(9, 1),
     lambda name: ["%s: version resource fixed part type is 0x1, not 0x2" %
                   name]),
    ("flags that may be set cut", "Tandemis96.auf", with_fixed(6, 0x3E),
     lambda name: ["%s: version resource fixed part flags_mask is 0x3e, "
                   "not 0x3f" % name]),
    ("a file subtype", "Tandemis.auf", with_fixed(10, 7),
     lambda name: ["%s: version resource fixed part subtype is 0x7, not 0x0"
                   % name]),
    ("translation for English", "Tandemis.auf", with_translation(0x409),
     lambda name: ["%s: version resource translations are ['040904B0'], "
                   "not ['041104B0']" % name,
                   "%s: version resource string tables ['041104B0'] do not "
                   "match the translations ['040904B0']" % name]),
    ("company under another key", "Tandemis.auf",
     with_key("CompanyName", "CompanyNamf"),
     lambda name: ["%s: version resource 041104B0 CompanyName is None, not "
                   "%r" % (name, text_of(name, "CompanyName")),
                   "%s: version resource 041104B0 holds CompanyNamf %r, "
                   "which no module has" % (name, text_of(name,
                                                          "CompanyName"))]),
]


def without_at(data):
    """The file offset of the resource directory's entry in the PE header."""
    optional = int.from_bytes(data[0x3C:0x40], "little") + 24
    return optional + 96 + 8 * version_resource.RESOURCE_DIRECTORY_INDEX


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], exit=False, verbosity=1).result
    # A test whose subtests fail counts once, as it counts once in testsRun.
    failed = len({getattr(test, "test_case", test).id()
                  for test, _ in result.failures + result.errors})
    print(f"version resource: {result.testsRun - failed} passed, "
          f"{failed} failed")
    sys.exit(1 if failed else 0)
