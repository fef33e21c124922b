#!/usr/bin/env python3
"""Checks the user package as a user receives it: every file inside the one
folder Duoscope-<version>/, the files and their order, fixed dates and
permissions, SHA256SUMS against every file, the modules equal to the built
ones, each with the version resource expected for it and the package's
version, every text of it compared whole (version_resource.py), the
Japanese guide in code page 932 and the English one in ASCII, CRLF line
ends in every text and in SHA256SUMS, the modules' information texts quoted
in the Japanese guide as the modules hold them, each naming the editor
version its module's version resource names, no file named in a guide
that the package lacks, and the screenshot: a whole PNG, the one kept in
the tree, named by both guides. Each problem names the file it is in.

    check_package.py PACKAGE MODULE_DIR"""
import hashlib
import os
import re
import sys
import zipfile
import zlib

import version_resource

MODULES = ["Tandemis.auf", "Tandemis97.auf", "Tandemis96.auf"]
TEXTS = {"LICENSE.txt": "ascii", "readme-ja.txt": "cp932",
         "readme-en.txt": "ascii", "SHA256SUMS": "ascii"}
GUIDES = ["readme-ja.txt", "readme-en.txt"]
SCREENSHOT = "screenshot.png"
SCREENSHOT_IN_TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                  "..", "docs", "screenshot.png")
NAMES = MODULES + ["LICENSE.txt"] + GUIDES + [SCREENSHOT, "SHA256SUMS"]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
FILE_MODE = 0o100644
SUM_LINE = re.compile(r"([0-9a-f]{64})  (\S+)")
# What a guide names as a file: a name ending in the extension of a file the
# package holds or of the package itself, or SHA256SUMS.
NAMED_EXTENSIONS = sorted({os.path.splitext(n)[1][1:] for n in NAMES
                           if "." in n} | {"zip"})
NAMED_FILE = re.compile(r"(?<![A-Za-z0-9_.-])((?:[A-Za-z0-9_-]+\.)+(?:%s)|"
                        r"SHA256SUMS)(?![A-Za-z0-9_-])" %
                        "|".join(NAMED_EXTENSIONS))


def folder_of(path):
    """The one folder the package must hold: Duoscope-<version>/."""
    return "Duoscope-%s/" % package_version(path)


def check_folder(infos, folder):
    """Every entry inside the folder, so that extracting scatters nothing."""
    return ["%s lies outside the folder %s" % (info.filename, folder)
            for info in infos if not info.filename.startswith(folder)]


def check_entries(infos, folder):
    problems = []
    names = [info.filename[len(folder):] if info.filename.startswith(folder)
             else info.filename for info in infos]
    if names != NAMES:
        problems.append("files in %s are %s, not %s" % (folder, names, NAMES))
    if infos:
        problems += ["%s carries a date apart from %s's" % (
            info.filename, infos[0].filename) for info in infos
            if info.date_time != infos[0].date_time]
    for info in infos:
        if info.external_attr >> 16 != FILE_MODE:
            problems.append("%s has mode %o" % (info.filename,
                                                 info.external_attr >> 16))
    return problems


def check_sums(files):
    listed = files.get("SHA256SUMS", b"").decode("ascii", "replace")
    lines = listed.splitlines()
    expected = [name for name in NAMES if name != "SHA256SUMS"]
    problems = []
    named = []
    for line in lines:
        found = SUM_LINE.fullmatch(line)
        if not found:
            problems.append("SHA256SUMS line %r is malformed" % line)
            continue
        digest, name = found.groups()
        named.append(name)
        if name in files and hashlib.sha256(files[name]).hexdigest() != digest:
            problems.append("SHA256SUMS: wrong sum for %s" % name)
    if named != expected:
        problems.append("SHA256SUMS lists %s, not %s" % (named, expected))
    return problems


def check_modules(files, module_dir):
    problems = []
    for name in MODULES:
        with open(os.path.join(module_dir, name), "rb") as file:
            if files.get(name) != file.read():
                problems.append("%s differs from the built module" % name)
    return problems


def check_version_resources(files, version):
    problems = []
    for name in MODULES:
        if name in files:
            problems += version_resource.problems(files[name], name, version)
    return problems


def check_named_files(files, version):
    """A guide that names a file the package lacks sends the user looking
    for it; the package's own name is allowed."""
    present = set(NAMES) | {"Duoscope-%s.zip" % version}
    problems = []
    for guide in GUIDES:
        text = files.get(guide, b"").decode(TEXTS[guide], "replace")
        lacking = sorted({name for name in NAMED_FILE.findall(text)
                          if name not in present})
        problems += ["%s names %s, which the package lacks" % (guide, name)
                     for name in lacking]
    return problems


def check_texts(files):
    problems = []
    for name, encoding in TEXTS.items():
        if name not in files:
            continue  # reported by the list of files
        data = files[name]
        try:
            data.decode(encoding)
        except UnicodeDecodeError as error:
            problems.append("%s is not %s: %s" % (name, encoding, error))
        if not data.endswith(b"\r\n") or data.count(b"\n") != data.count(
                b"\r\n") or data.count(b"\r") != data.count(b"\r\n"):
            problems.append("%s has line ends other than CRLF" % name)
    if files.get("readme-ja.txt", b"").isascii():
        problems.append("readme-ja.txt holds no Japanese")
    return problems


def png_chunks(data):
    """The PNG's chunks as (type, body) pairs, each checked against its CRC;
    raises ValueError naming the first fault."""
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("has no PNG signature")
    chunks = []
    at = len(PNG_SIGNATURE)
    while at < len(data):
        if at + 12 > len(data):
            raise ValueError("ends inside a chunk header at byte %d" % at)
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        end = at + 12 + length
        if end > len(data):
            raise ValueError("chunk %r at byte %d runs past the end" %
                             (kind, at))
        body = data[at + 8:end - 4]
        if zlib.crc32(kind + body) != int.from_bytes(data[end - 4:end], "big"):
            raise ValueError("chunk %r at byte %d fails its CRC" % (kind, at))
        chunks.append((kind, body))
        at = end
    return chunks


def png_fault(data):
    """Why data is not a whole PNG image, or None: signature, chunk CRCs,
    IHDR first, IEND last, and image data that inflates to its end."""
    try:
        chunks = png_chunks(data)
    except ValueError as error:
        return str(error)
    kinds = [kind for kind, _ in chunks]
    if not kinds or kinds[0] != b"IHDR" or len(chunks[0][1]) != 13:
        return "does not start with a header chunk"
    if kinds[-1] != b"IEND" or kinds.count(b"IEND") != 1:
        return "does not end with its end chunk"
    inflater = zlib.decompressobj()
    try:
        inflater.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))
    except zlib.error as error:
        return "image data does not inflate: %s" % error
    if not inflater.eof:
        return "image data is cut short"
    return None


def check_screenshot(files):
    data = files.get(SCREENSHOT, b"")
    problems = []
    fault = png_fault(data)
    if fault:
        problems.append("%s is not a whole PNG: %s" % (SCREENSHOT, fault))
    with open(SCREENSHOT_IN_TREE, "rb") as file:
        if data != file.read():
            problems.append("%s differs from docs/screenshot.png" % SCREENSHOT)
    for guide in GUIDES:
        if SCREENSHOT.encode("ascii") not in files.get(guide, b""):
            problems.append("%s does not name %s" % (guide, SCREENSHOT))
    return problems


def information_text(module, version):
    """The module's information text: the NUL-terminated text that starts
    with "Duoscope version " and the version."""
    start = module.find(b"Duoscope version " + version.encode("ascii") + b"(")
    if start < 0:
        return None
    return module[start:module.index(b"\0", start)]


def described_editor(module):
    """The editor version the module's version resource names, as in
    "(本体97用)"; None where it has no readable description."""
    try:
        found = version_resource.read(module)
    except version_resource.Malformed:
        return None
    tables = found["strings"].values() if found else []
    descriptions = [t.get("FileDescription", "") for t in tables]
    named = [re.search(r"\(本体(.+)\)$", d) for d in descriptions]
    return named[0].group(1) if named and named[0] else None


def check_information_texts(files, version):
    """Each module's information text quoted by the Japanese guide, and
    naming the editor version its version resource names."""
    problems = []
    for name in MODULES:
        text = information_text(files.get(name, b""), version)
        if text is None:
            problems.append("%s holds no information text of version %s" %
                            (name, version))
            continue
        if text not in files.get("readme-ja.txt", b""):
            problems.append("readme-ja.txt does not quote %s's %r" %
                            (name, text))
        editor = text.decode("cp932", "replace").rsplit("(", 1)[-1][:-1]
        described = described_editor(files.get(name, b""))
        if editor != described:
            problems.append("%s: its information text is for editor %s, "
                            "its version resource for %s" %
                            (name, editor, described))
    return problems


def package_version(path):
    found = re.fullmatch(r"Duoscope-(.+)\.zip", os.path.basename(path))
    return found.group(1) if found else ""


def package_problems(path, module_dir):
    folder, version = folder_of(path), package_version(path)
    with zipfile.ZipFile(path) as package:
        infos = package.infolist()
        files = {info.filename[len(folder):]: package.read(info)
                 for info in infos if info.filename.startswith(folder)}
    return (check_folder(infos, folder) + check_entries(infos, folder) +
            check_sums(files) + check_modules(files, module_dir) +
            check_version_resources(files, version) + check_texts(files) +
            check_information_texts(files, version) +
            check_named_files(files, version) + check_screenshot(files))


def main():
    path, module_dir = sys.argv[1], sys.argv[2]
    problems = package_problems(path, module_dir)
    for problem in problems:
        print("package: %s" % problem, file=sys.stderr)
    if problems:
        sys.exit(1)
    print("package: %s holds %d files as expected" % (path, len(NAMES)))


if __name__ == "__main__":
    main()
