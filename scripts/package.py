#!/usr/bin/env python3
"""Writes the user package dist/Duoscope-<version>.zip from the built modules,
the licence, the two user guides and the screenshot the guides point to,
all in one folder Duoscope-<version>/, so that extracting the zip anywhere
gives that one folder and scatters nothing beside it.

The same tree gives the same zip bytes anywhere: the entries come in a fixed
order, with one fixed date (the commit's, or SOURCE_DATE_EPOCH), fixed
permissions and no compression, so that neither the umask, the time zone,
the locale nor the zlib at hand can change a byte.

The guides are kept in the tree as UTF-8 with LF line ends and @VERSION@ in
place of the version; the package holds the Japanese one in code page 932,
as the modules' own texts are, and JIS X 0208 characters only, and the
English one in ASCII, both with CRLF line ends so that they read correctly
on the host's system. The screenshot goes in as it is kept in the tree.
SHA256SUMS lists the plain SHA-256 of each file, as `certutil -hashfile
<file> SHA256` prints it on Windows and `sha256sum -c` reads it, with CRLF
line ends, so that old Notepad shows it as lines."""
import hashlib
import os
import subprocess
import sys
import time
import zipfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))
MODULES = ["Tandemis.auf", "Tandemis97.auf", "Tandemis96.auf"]
# name in the package, file in the tree, encoding of the packaged text
TEXTS = [
    ("LICENSE.txt", "LICENSE", "ascii"),
    ("readme-ja.txt", "docs/guide/readme-ja.txt", "cp932"),
    ("readme-en.txt", "docs/guide/readme-en.txt", "ascii"),
]
# name in the package, file in the tree, packaged byte for byte
PICTURES = [("screenshot.png", "docs/screenshot.png")]
SUMS_NAME = "SHA256SUMS"
FILE_MODE = 0o100644


def read_version():
    with open(os.path.join(ROOT, "version.txt"), encoding="ascii") as file:
        return file.readline().strip()


def package_name(version):
    return "Duoscope-%s.zip" % version


def folder_name(version):
    """The one folder the zip holds, every file inside it."""
    return "Duoscope-%s/" % version


def package_epoch():
    """The date every entry carries: SOURCE_DATE_EPOCH if set, else the
    commit date of the tree."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    found = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"],
                           capture_output=True, text=True, check=False)
    if found.returncode != 0 or not found.stdout.strip():
        sys.exit("package: no commit date; set SOURCE_DATE_EPOCH")
    return int(found.stdout.strip())


# Lead bytes of the code page 932 pairs that stand for JIS X 0208
# characters: rows 1-8 and 16-84. The others (0x87, 0xED-0xEE, 0xFA-0xFC)
# are one maker's additions, which other Japanese systems show otherwise.
JIS_X_0208_LEADS = set(range(0x81, 0x85)) | set(range(0x88, 0xA0)) | \
    set(range(0xE0, 0xEB))


def encodes_unchanged(character, encoding):
    """Whether the encoding holds the character and reads it back as it."""
    try:
        return character.encode(encoding).decode(encoding) == character
    except UnicodeEncodeError:
        return False


def in_jis_x_0208(character):
    """Whether code page 932 writes the character as printable ASCII, a
    line end, or a pair for a JIS X 0208 character: no half-width kana."""
    data = character.encode("cp932")
    if len(data) == 1:
        return 0x20 <= data[0] < 0x7F or character in "\r\n"
    return data[0] in JIS_X_0208_LEADS


def refused_characters(text, encoding):
    """The characters a user could not read as written: those the encoding
    lacks or reads back as others (code page 932 has a few), and in code
    page 932 those outside JIS X 0208."""
    refused = {c for c in text if not encodes_unchanged(c, encoding)}
    if encoding == "cp932":
        refused |= {c for c in set(text) - refused if not in_jis_x_0208(c)}
    return sorted(refused)


def user_text(path, encoding, version):
    """The guide or licence as packaged: version filled in, CRLF line ends,
    encoded strictly. A character refused_characters names stops the
    build, naming the file: the user would see another text."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as file:
        text = file.read().replace("@VERSION@", version)
    lines = text.replace("\r\n", "\n").split("\n")
    packaged = "\r\n".join(lines)
    refused = refused_characters(packaged, encoding)
    if refused:
        codes = " ".join("U+%04X" % ord(c) for c in refused)
        sys.exit("package: %s holds characters that %s lacks, reads back "
                 "changed or holds outside JIS X 0208: %s" %
                 (path, encoding, codes))
    return packaged.encode(encoding)


def tree_bytes(path):
    with open(os.path.join(ROOT, path), "rb") as file:
        return file.read()


def sums_text(entries):
    return "".join("%s  %s\r\n" % (hashlib.sha256(data).hexdigest(), name)
                   for name, data in entries).encode("ascii")


def package_entries(module_dir, version):
    entries = []
    for name in MODULES:
        with open(os.path.join(module_dir, name), "rb") as file:
            entries.append((name, file.read()))
    for name, path, encoding in TEXTS:
        entries.append((name, user_text(path, encoding, version)))
    for name, path in PICTURES:
        entries.append((name, tree_bytes(path)))
    entries.append((SUMS_NAME, sums_text(entries)))
    return entries


def zip_entry(name, epoch):
    # zip dates are local times without a zone; write the UTC one.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    info = zipfile.ZipInfo(name, date_time=stamp)
    info.compress_type = zipfile.ZIP_STORED
    info.create_system = 3
    info.external_attr = FILE_MODE << 16
    return info


def write_package(path, folder, entries, epoch):
    partial = path + ".partial"
    with zipfile.ZipFile(partial, "w") as package:
        for name, data in entries:
            package.writestr(zip_entry(folder + name, epoch), data)
    os.replace(partial, path)


def main():
    module_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "dist")
    version = read_version()
    path = os.path.join(module_dir, package_name(version))
    write_package(path, folder_name(version),
                  package_entries(module_dir, version), package_epoch())
    print("package: wrote %s" % os.path.relpath(path, os.getcwd()))


if __name__ == "__main__":
    main()
