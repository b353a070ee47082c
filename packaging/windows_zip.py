#!/usr/bin/env python3
"""The Windows release as one zip: the two programs, the help files, the
manuals as plain text and the licence, in a folder linechop-VERSION.

    windows_zip.py --source TREE --version V --program linechop.exe
                   --program linechop-sim.exe --output linechop-V-windows-x64.zip

The programs go in without their symbol tables (--strip names the
tool), the manuals rendered with mandoc (or groff) as plain ASCII, the
text files with CR LF line ends.  Every entry has the same fixed time, so the
same inputs give the same bytes.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def render_manual(page):
    """The page as plain text: bold and underline by backspace taken out."""
    if shutil.which("mandoc"):
        command = ["mandoc", "-T", "ascii", page]
    elif shutil.which("groff"):
        command = ["groff", "-man", "-T", "ascii", "-P", "-c", page]
    else:
        sys.exit("windows_zip.py: neither mandoc nor groff is installed (Debian: mandoc)")
    text = subprocess.run(command, check=True, capture_output=True).stdout.decode("ascii", "replace")
    return re.sub(".\b", "", text)


def program_bytes(program, strip):
    """The program, stripped when a tool is given, its link time taken out."""
    if strip:
        with tempfile.TemporaryDirectory() as scratch:
            stripped = os.path.join(scratch, os.path.basename(program))
            subprocess.run([strip, "-o", stripped, program], check=True)
            with open(stripped, "rb") as f:
                data = bytearray(f.read())
    else:
        with open(program, "rb") as f:
            data = bytearray(f.read())
    # The PE header's TimeDateStamp, 8 bytes after its signature, which
    # the linker and strip set to the time they ran; then the checksum of
    # the optional header (64 bytes into it) made again.
    header = int.from_bytes(data[0x3C:0x40], "little")
    if data[header:header + 4] == b"PE\0\0":
        data[header + 8:header + 12] = bytes(4)
        at = header + 24 + 64
        data[at:at + 4] = bytes(4)
        data[at:at + 4] = pe_checksum(data).to_bytes(4, "little")
    return bytes(data)


def pe_checksum(data):
    """The image's checksum: its 16-bit words summed with the carries
    folded in, plus its length (the checksum field itself zero)."""
    padded = bytes(data) + bytes(len(data) % 2)
    total = 0
    for k in range(0, len(padded), 2):
        total += padded[k] | (padded[k + 1] << 8)
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def with_crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii", "replace")


def add(archive, name, data, executable=False):
    entry = zipfile.ZipInfo(name, FIXED_TIME)
    entry.compress_type = zipfile.ZIP_DEFLATED
    entry.create_system = 3  # Unix, so that the mode below is read
    entry.external_attr = (0o100755 if executable else 0o100644) << 16
    archive.writestr(entry, data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--strip")
    args = parser.parse_args()
    folder = "linechop-%s/" % args.version
    docs = os.path.join(args.source, "docs")
    partial = args.output + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for program in args.program:
            add(archive, folder + os.path.basename(program), program_bytes(program, args.strip), executable=True)
        for help_file in ("LINECHOP.DOC", "TRIMLINE.DOC"):
            with open(os.path.join(docs, help_file), encoding="ascii") as f:
                add(archive, folder + help_file, with_crlf(f.read()))
        for page in ("linechop.1", "linechop-sim.1"):
            text = render_manual(os.path.join(docs, page))
            add(archive, folder + page[:-2] + ".txt", with_crlf(text))
        with open(os.path.join(args.source, "LICENSE"), encoding="ascii") as f:
            add(archive, folder + "LICENSE.txt", with_crlf(f.read()))
    os.replace(partial, args.output)
    print("wrote " + args.output)


if __name__ == "__main__":
    main()
