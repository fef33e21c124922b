#!/usr/bin/env python3
"""The package check accepts the package as built and rejects each way a
package can go wrong, each named by the problem it must report; and the
packaging refuses a guide that would read differently in code page 932.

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

PACKAGE, MODULE_DIR = sys.argv[1], sys.argv[2]


def read_package():
    with zipfile.ZipFile(PACKAGE) as package:
        return [(info, package.read(info)) for info in package.infolist()]


def resummed(entries):
    """The entries with SHA256SUMS recomputed, so that a case fails only
    by what it changed."""
    lines = "".join("%s  %s\n" % (hashlib.sha256(data).hexdigest(),
                                  info.filename)
                    for info, data in entries if info.filename != "SHA256SUMS")
    return [(info, lines.encode("ascii") if info.filename == "SHA256SUMS"
             else data) for info, data in entries]


def edited(name, change):
    return lambda entries: resummed(
        [(info, change(data) if info.filename == name else data)
         for info, data in entries])


def dropped(name):
    return lambda entries: resummed(
        [(info, data) for info, data in entries if info.filename != name])


def swapped(first, second):
    def swap(entries):
        names = [info.filename for info, _ in entries]
        i, j = names.index(first), names.index(second)
        entries = list(entries)
        entries[i], entries[j] = entries[j], entries[i]
        return entries
    return swap


def info_changed(name, field, value):
    def change(entries):
        result = []
        for info, data in entries:
            if info.filename == name:
                info = copy.copy(info)
                setattr(info, field, value)
            result.append((info, data))
        return result
    return change


def wrong_sum(entries):
    """SHA256SUMS with the first sum, that of Tandemis.auf, zeroed."""
    return [(info, b"0" * 64 + data[64:] if info.filename == "SHA256SUMS"
             else data) for info, data in entries]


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
    ("missing guide", dropped("readme-en.txt"), "files are"),
    ("modules out of order", swapped("Tandemis.auf", "Tandemis96.auf"),
     "files are"),
    ("wrong sum", wrong_sum, "wrong sum for Tandemis.auf"),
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
     "different dates"),
    ("missing screenshot", dropped("screenshot.png"), "files are"),
    ("screenshot after the sums", swapped("screenshot.png", "SHA256SUMS"),
     "files are"),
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


class CheckPackage(unittest.TestCase):
    def problems_of(self, entries):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, os.path.basename(PACKAGE))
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

    def test_each_fault_is_reported(self):
        for what, breaks, expected in BROKEN:
            with self.subTest(what):
                problems = self.problems_of(breaks(read_package()))
                self.assertTrue(any(expected in p for p in problems),
                                "%s: %s" % (what, problems))


class PackagedText(unittest.TestCase):
    """A guide's characters must come back unchanged from code page 932.
    Each case: the text, and the code points that must stop the build."""
    CASES = [
        ("full-width tilde and minus, kept", "10\uff5e20\uff0d\u00d7\n", None),
        ("wave dash, read back as a tilde", "10\u301c20\n", "U+301C"),
        ("minus sign, read back as a hyphen", "a \u2212 b\n", "U+2212"),
        ("double bar and not sign", "\u2016\u00ac\n", "U+00AC U+2016"),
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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
