#!/usr/bin/env python3
"""The package check accepts the package as built and rejects each way a
package can go wrong, each named by the problem it must report, which names
the file; and the packaging refuses a guide that would read differently in
code page 932, or that holds a character code page 932 lacks.

    check_package_test.py PACKAGE MODULE_DIR"""
import copy
import hashlib
import os
import sys
import tempfile
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..",
                                "scripts"))
import check_package  # noqa: E402
import package  # noqa: E402
import version_resource  # noqa: E402

PACKAGE, MODULE_DIR = sys.argv[1], sys.argv[2]
FOLDER = check_package.folder_of(PACKAGE)


def name_of(info):
    """The entry's name inside the package's folder."""
    return info.filename[len(FOLDER):]


def read_package():
    with zipfile.ZipFile(PACKAGE) as package:
        return [(info, package.read(info)) for info in package.infolist()]


def resummed(entries):
    """The entries with SHA256SUMS recomputed, so that a case fails only
    by what it changed."""
    lines = "".join("%s  %s\r\n" % (hashlib.sha256(data).hexdigest(),
                                    name_of(info))
                    for info, data in entries if name_of(info) != "SHA256SUMS")
    return [(info, lines.encode("ascii") if name_of(info) == "SHA256SUMS"
             else data) for info, data in entries]


def edited(name, change):
    return lambda entries: resummed(
        [(info, change(data) if name_of(info) == name else data)
         for info, data in entries])


def dropped(name):
    return lambda entries: resummed(
        [(info, data) for info, data in entries if name_of(info) != name])


def renamed(name, new_name):
    """The entry `name` stored under the full name `new_name`."""
    def rename(entries):
        result = []
        for info, data in entries:
            if name_of(info) == name:
                info = copy.copy(info)
                info.filename = new_name
            result.append((info, data))
        return result
    return rename


def in_folder(folder):
    """Every entry moved into another folder."""
    def move(entries):
        result = []
        for info, data in entries:
            moved = copy.copy(info)
            moved.filename = folder + name_of(info)
            result.append((moved, data))
        return result
    return move


def swapped(first, second):
    def swap(entries):
        names = [name_of(info) for info, _ in entries]
        i, j = names.index(first), names.index(second)
        entries = list(entries)
        entries[i], entries[j] = entries[j], entries[i]
        return entries
    return swap


def info_changed(name, field, value):
    def change(entries):
        result = []
        for info, data in entries:
            if name_of(info) == name:
                info = copy.copy(info)
                setattr(info, field, value)
            result.append((info, data))
        return result
    return change


def sums_changed(change):
    """SHA256SUMS changed as it stands, not written again."""
    return lambda entries: [
        (info, change(data) if name_of(info) == "SHA256SUMS" else data)
        for info, data in entries]


def zero_first_sum(data):
    """The first sum, that of Tandemis.auf, zeroed."""
    return b"0" * 64 + data[64:]


def without_resources(data):
    """The module with its resource directory entry in the PE header
    zeroed, as a module linked without its version resource."""
    optional = int.from_bytes(data[0x3C:0x40], "little") + 24
    at = optional + 96 + 8 * version_resource.RESOURCE_DIRECTORY_INDEX
    return data[:at] + bytes(8) + data[at + 8:]


def appended(text, encoding):
    return lambda data: data + (text + "\r\n").encode(encoding)


def png_chunk(kind, body):
    return (len(body).to_bytes(4, "big") + kind + body +
            zlib.crc32(kind + body).to_bytes(4, "big"))


def one_pixel_png(image_data):
    """A PNG of one 8-bit RGB pixel whose IDAT holds image_data, every
    chunk with its right CRC."""
    header = (1).to_bytes(4, "big") * 2 + bytes([8, 2, 0, 0, 0])
    return (check_package.PNG_SIGNATURE + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", image_data) + png_chunk(b"IEND", b""))


GREY_PIXEL = zlib.compress(b"\0\x80\x80\x80")


def other_png(_):
    """A whole PNG of one grey pixel: valid, yet not the screenshot."""
    return one_pixel_png(GREY_PIXEL)


def flipped_middle(data):
    middle = len(data) // 2
    return data[:middle] + bytes([data[middle] ^ 0x01]) + data[middle + 1:]


def without_image_end(data):
    """The PNG with its IEND chunk, the last 12 bytes, removed."""
    return data[:-12]


def ja_text_of_97(version):
    return ("Duoscope version %s(97用)" % version).encode("cp932")


VERSION = check_package.package_version(PACKAGE)

# Each case: what it breaks, how, and words of the problem it must raise.
BROKEN = [
    ("missing guide", dropped("readme-en.txt"), "files in"),
    ("modules out of order", swapped("Tandemis.auf", "Tandemis96.auf"),
     "files in"),
    ("guide beside the folder", renamed("readme-en.txt", "readme-en.txt"),
     "readme-en.txt lies outside the folder " + FOLDER),
    ("module in a folder within", renamed(
        "Tandemis.auf", FOLDER + "modules/Tandemis.auf"), "files in"),
    ("folder of another version", in_folder("Duoscope-0.0/"),
     "Duoscope-0.0/Tandemis.auf lies outside the folder " + FOLDER),
    ("no folder", in_folder(""), "Tandemis.auf lies outside the folder"),
    ("SHA256SUMS with LF", sums_changed(lambda d: d.replace(b"\r\n", b"\n")),
     "SHA256SUMS has line ends other than CRLF"),
    ("SHA256SUMS line in capitals", sums_changed(lambda d: d.upper()),
     "SHA256SUMS line"),
    ("version resource of another version", edited(
        "Tandemis96.auf", lambda d: version_resource.with_version(d, "0.11")),
     "Tandemis96.auf: version resource file version is 0.11.0.0"),
    ("version resource of another module", edited(
        "Tandemis97.auf", lambda d: version_resource.with_text(
            d, "FileDescription", "Duoscope 表示専用フィルタ(本体96用)")),
     "Tandemis97.auf: version resource 041104B0 FileDescription is "
     "'Duoscope 表示専用フィルタ(本体96用)', not "
     "'Duoscope 表示専用フィルタ(本体97用)'"),
    ("version resource for another editor than the information text",
     edited("Tandemis97.auf", lambda d: version_resource.with_text(
         d, "FileDescription", "Duoscope 表示専用フィルタ(本体96用)")),
     "Tandemis97.auf: its information text is for editor 97用, its version "
     "resource for 96用"),
    ("version resource without its company", edited(
        "Tandemis.auf", lambda d: version_resource.with_text(
            d, "CompanyName", "x" * len("the Duoscope authors"))),
     "Tandemis.auf: version resource 041104B0 CompanyName is"),
    ("module without a version resource", edited(
        "Tandemis97.auf", without_resources),
     "Tandemis97.auf has no version resource"),
    ("English guide names a file the package lacks", edited(
        "readme-en.txt", appended("See readme.txt.", "ascii")),
     "readme-en.txt names readme.txt, which the package lacks"),
    ("Japanese guide names a module the package lacks", edited(
        "readme-ja.txt", appended("本体98用は Tandemis98.auf です。", "cp932")),
     "readme-ja.txt names Tandemis98.auf, which the package lacks"),
    ("guide names another version's package", edited(
        "readme-en.txt", appended("Duoscope-0.9.zip", "ascii")),
     "readme-en.txt names Duoscope-0.9.zip, which the package lacks"),
    ("wrong sum", sums_changed(zero_first_sum), "wrong sum for Tandemis.auf"),
    ("changed module", edited("Tandemis97.auf", lambda d: d[:-1] + b"\1"),
     "Tandemis97.auf differs"),
    ("LF in English guide", edited("readme-en.txt",
                                   lambda d: d.replace(b"\r\n", b"\n", 1)),
     "readme-en.txt has line ends"),
    ("bare CR in licence", edited("LICENSE.txt",
                                  lambda d: d.replace(b"\r\n", b"\r", 1)),
     "LICENSE.txt has line ends"),
    ("no final line end", edited("readme-ja.txt", lambda d: d[:-2]),
     "readme-ja.txt has line ends"),
    ("Japanese guide not code page 932", edited(
        "readme-ja.txt", lambda d: d + b"\x82\xff\r\n"),
     "readme-ja.txt is not cp932"),
    ("Japanese guide in ASCII", edited(
        "readme-ja.txt", lambda d: d.decode("cp932").encode("ascii", "ignore")),
     "readme-ja.txt holds no Japanese"),
    ("English guide not ASCII", edited(
        "readme-en.txt", lambda d: d + "caf\u00e9\r\n".encode("latin-1")),
     "readme-en.txt is not ascii"),
    ("information text not quoted", edited(
        "readme-ja.txt", lambda d: d.replace(ja_text_of_97(VERSION), b"")),
     "does not quote Tandemis97.auf"),
    ("executable entry", info_changed("Tandemis.auf", "external_attr",
                                      0o100755 << 16),
     "Tandemis.auf has mode 100755"),
    ("entry dated apart", info_changed("SHA256SUMS", "date_time",
                                       (2001, 2, 3, 4, 5, 6)),
     "%sSHA256SUMS carries a date apart from %sTandemis.auf's" %
     (FOLDER, FOLDER)),
    ("missing screenshot", dropped("screenshot.png"), "files in"),
    ("screenshot after the sums", swapped("screenshot.png", "SHA256SUMS"),
     "files in"),
    ("screenshot not a PNG", edited("screenshot.png",
                                    lambda d: b"GIF89a" + d[6:]),
     "screenshot.png is not a whole PNG: has no PNG signature"),
    ("screenshot byte flipped", edited("screenshot.png", flipped_middle),
     "fails its CRC"),
    ("screenshot cut inside a chunk", edited(
        "screenshot.png", lambda d: d[:len(d) // 2]), "runs past the end"),
    ("screenshot without its end chunk", edited("screenshot.png",
                                                without_image_end),
     "does not end with its end chunk"),
    ("screenshot data not deflated", edited(
        "screenshot.png", lambda d: one_pixel_png(b"not deflated")),
     "image data does not inflate"),
    ("screenshot data cut short", edited(
        "screenshot.png", lambda d: one_pixel_png(GREY_PIXEL[:-3])),
     "image data is cut short"),
    ("screenshot empty", edited("screenshot.png", lambda d: b""),
     "has no PNG signature"),
    ("another picture", edited("screenshot.png", other_png),
     "screenshot.png differs from docs/screenshot.png"),
    ("English guide silent on the screenshot", edited(
        "readme-en.txt", lambda d: d.replace(b"screenshot.png", b"picture")),
     "readme-en.txt does not name screenshot.png"),
    ("Japanese guide silent on the screenshot", edited(
        "readme-ja.txt", lambda d: d.replace(b"screenshot.png", b"")),
     "readme-ja.txt does not name screenshot.png"),
]


# Guide texts that name files the check must accept: the package's own
# name, an extension alone, and names the package holds.
NAMED_ACCEPTED = [
    "Extract Duoscope-%s.zip." % VERSION,
    "Copy one .auf file; *.auf files are modules.",
    "Check with certutil -hashfile Tandemis96.auf SHA256 and SHA256SUMS.",
    "Read LICENSE.txt, readme-ja.txt and screenshot.png.",
]


class CheckPackage(unittest.TestCase):
    def problems_of(self, entries, package_name=os.path.basename(PACKAGE)):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, package_name)
            with zipfile.ZipFile(path, "w") as package:
                for info, data in entries:
                    package.writestr(info, data)
            return check_package.package_problems(path, MODULE_DIR)

    def test_built_package_passes(self):
        self.assertEqual([], check_package.package_problems(PACKAGE,
                                                            MODULE_DIR))

    def test_rewritten_package_passes(self):
        self.assertEqual([], self.problems_of(read_package()))

    def test_whole_png_is_accepted(self):
        self.assertIsNone(check_package.png_fault(other_png(None)))
        with open(check_package.SCREENSHOT_IN_TREE, "rb") as file:
            self.assertIsNone(check_package.png_fault(file.read()))

    def test_names_of_present_files_are_accepted(self):
        for text in NAMED_ACCEPTED:
            with self.subTest(text):
                entries = edited("readme-en.txt", appended(text, "ascii"))(
                    read_package())
                self.assertEqual([], self.problems_of(entries))

    def test_package_of_another_version(self):
        """Renamed for another version, with its folder to match: the
        modules' version resources and information texts give away that
        they are not of that version."""
        entries = in_folder("Duoscope-0.11/")(read_package())
        problems = self.problems_of(entries, "Duoscope-0.11.zip")
        for name in check_package.MODULES:
            with self.subTest(name):
                self.assertIn("%s: version resource file version is %s, not "
                              "0.11.0.0" % (name, version_resource
                                            .version_numbers(VERSION)),
                              problems)
        self.assertFalse([p for p in problems if "outside the folder" in p])

    def test_each_fault_is_reported(self):
        for what, breaks, expected in BROKEN:
            with self.subTest(what):
                problems = self.problems_of(breaks(read_package()))
                self.assertTrue(any(expected in p for p in problems),
                                "%s: %s" % (what, problems))


class PackagedText(unittest.TestCase):
    """A guide's characters must come back unchanged from code page 932, and
    lie in JIS X 0208. Each case: the text, and the code points that must
    stop the build."""
    CASES = [
        ("full-width tilde and minus, kept", "10\uff5e20\uff0d\u00d7\n", None),
        ("kanji, kana and full-width brackets, kept",
         "本体98以降用の「Duoscope」（ウィンドウ）\n", None),
        ("circled digit, one maker's addition", "\u2460\n", "U+2460"),
        ("half-width katakana", "\uff83\uff9e\n", "U+FF83 U+FF9E"),
        ("kanji of another maker's extension", "\u9ad9\n", "U+9AD9"),
        ("wave dash, read back as a tilde", "10\u301c20\n", "U+301C"),
        ("minus sign, read back as a hyphen", "a \u2212 b\n", "U+2212"),
        ("double bar and not sign", "\u2016\u00ac\n", "U+00AC U+2016"),
        ("copyright sign, not in code page 932", "(\u00a9)\n", "U+00A9"),
        ("a kanji of JIS X 0213 alone", "\U00020b9f\n", "U+20B9F"),
    ]

    def test_round_trip(self):
        for what, text, refused in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as scratch:
                path = os.path.join(scratch, "guide.txt")
                with open(path, "w", encoding="utf-8") as file:
                    file.write(text)
                if refused is None:
                    data = package.user_text(path, "cp932", "0")
                    self.assertEqual(text.replace("\n", "\r\n"),
                                     data.decode("cp932"))
                    continue
                with self.assertRaises(SystemExit) as stop:
                    package.user_text(path, "cp932", "0")
                self.assertIn(refused, str(stop.exception))


class CaseCount(unittest.TextTestResult):
    """Counts cases as the package stage reports them: each subtest of a
    table as a case of its own, and each test without subtests as one."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.cases_passed = 0
        self.cases_failed = 0
        self.tests_with_subtests = set()

    def addSubTest(self, test, subtest, outcome):
        super().addSubTest(test, subtest, outcome)
        self.tests_with_subtests.add(test.id())
        if outcome is None:
            self.cases_passed += 1
        else:
            self.cases_failed += 1

    def addSuccess(self, test):
        super().addSuccess(test)
        if test.id() not in self.tests_with_subtests:
            self.cases_passed += 1

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.cases_failed += 1

    def addError(self, test, err):
        super().addError(test, err)
        self.cases_failed += 1


if __name__ == "__main__":
    program = unittest.main(argv=sys.argv[:1], exit=False,
                            testRunner=unittest.TextTestRunner(
                                resultclass=CaseCount))
    result = program.result
    print("package check cases: %d passed, %d failed"
          % (result.cases_passed, result.cases_failed))
    sys.exit(0 if result.wasSuccessful() and result.cases_passed > 0 else 1)
