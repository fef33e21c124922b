#!/usr/bin/env python3
"""Checks the user package as a user receives it: the files and their order,
fixed dates and permissions, SHA256SUMS against every file, the modules
equal to the built ones, the Japanese guide in code page 932 and the English
one in ASCII, CRLF line ends in every text, and the modules' information
texts quoted in the Japanese guide as the modules hold them.

    check_package.py PACKAGE MODULE_DIR"""
import hashlib
import os
import re
import sys
import zipfile

MODULES = ["Tandemis.auf", "Tandemis97.auf", "Tandemis96.auf"]
TEXTS = {"LICENSE.txt": "ascii", "readme-ja.txt": "cp932",
         "readme-en.txt": "ascii"}
NAMES = MODULES + ["LICENSE.txt", "readme-ja.txt", "readme-en.txt",
                   "SHA256SUMS"]
FILE_MODE = 0o100644
SUM_LINE = re.compile(r"([0-9a-f]{64})  (\S+)")


def check_entries(infos):
    problems = []
    names = [info.filename for info in infos]
    if names != NAMES:
        problems.append("files are %s, not %s" % (names, NAMES))
    if len({info.date_time for info in infos}) > 1:
        problems.append("entries carry different dates")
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


def check_texts(files):
    problems = []
    for name, encoding in TEXTS.items():
        data = files.get(name, b"")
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


def information_text(module, version):
    """The module's information text: the NUL-terminated text that starts
    with "Duoscope version " and the version."""
    start = module.find(b"Duoscope version " + version.encode("ascii") + b"(")
    if start < 0:
        return None
    return module[start:module.index(b"\0", start)]


def check_information_texts(files, version):
    problems = []
    for name in MODULES:
        text = information_text(files.get(name, b""), version)
        if text is None:
            problems.append("%s holds no information text of version %s" %
                            (name, version))
        elif text not in files.get("readme-ja.txt", b""):
            problems.append("readme-ja.txt does not quote %s's %r" %
                            (name, text))
    return problems


def package_version(path):
    found = re.fullmatch(r"Duoscope-(.+)\.zip", os.path.basename(path))
    return found.group(1) if found else ""


def package_problems(path, module_dir):
    with zipfile.ZipFile(path) as package:
        infos = package.infolist()
        files = {info.filename: package.read(info) for info in infos}
    return (check_entries(infos) + check_sums(files) +
            check_modules(files, module_dir) + check_texts(files) +
            check_information_texts(files, package_version(path)))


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
