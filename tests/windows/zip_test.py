#!/usr/bin/env python3
"""The Windows release's zip (make windows-zip) holds what it says: both
programs, without their debugging sections, the help files, the manuals
as plain text and the licence, each text with CR LF line ends and nothing
but ASCII.

    zip_test.py ZIP VERSION        (77: no zip was made)
"""
import os
import sys
import zipfile


def main():
    path, version = sys.argv[1], sys.argv[2]
    if not os.path.exists(path):
        print("no %s: make windows-zip makes it" % path)
        return 77
    folder = "linechop-%s/" % version
    wanted = ["linechop.exe", "linechop-sim.exe", "LINECHOP.DOC", "TRIMLINE.DOC", "linechop.txt",
              "linechop-sim.txt", "LICENSE.txt"]
    faults = []
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        if sorted(names) != sorted(folder + name for name in wanted):
            faults.append("the entries are %s" % names)
        for name in names:
            data = archive.read(name)
            if name.endswith(".exe"):
                if not data.startswith(b"MZ"):
                    faults.append("%s is no Windows program" % name)
                if b".debug_info" in data:
                    faults.append("%s keeps its debugging sections" % name)
                continue
            if any(byte > 126 or (byte < 32 and byte not in (9, 10, 12, 13)) for byte in data):
                faults.append("%s holds bytes that are not plain ASCII text" % name)
            if data.count(b"\n") != data.count(b"\r\n") or not data.endswith(b"\r\n"):
                faults.append("%s has lines that do not end with CR LF" % name)
        manual = archive.read(folder + "linechop.txt").decode("ascii", "replace")
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION"):
            if "\r\n%s\r\n" % heading not in manual:
                faults.append("linechop.txt has no %s" % heading)
    for fault in faults:
        print(fault)
    if not faults:
        print("%s: %d entries as they should be" % (path, len(wanted)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
