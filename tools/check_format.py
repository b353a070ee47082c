#!/usr/bin/env python3
"""Checks that every C and C++ file of the tree is as clang-format leaves it.

usage: check_format.py [--root DIR] [--clang-format PROGRAM]

The style is the root's .clang-format, tuned with clang-format 14; another
version formats some constructs otherwise, so the check is skipped (exit 77)
under it, and without clang-format.  Folders that start with a dot, build
trees (folders that hold a CMakeCache.txt) and fuzz/corpus are passed over.
Exits 0 when every file is formatted, 1 with the files that are not (and
`clang-format -i FILE` formats one).
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

TUNED_FOR = 14
SUFFIXES = (".c", ".cpp", ".h")
SKIP = 77


def source_files(root):
    for directory, subdirectories, files in os.walk(root):
        if "CMakeCache.txt" in files:
            subdirectories[:] = []
            continue
        relative = os.path.relpath(directory, root)
        subdirectories[:] = sorted(d for d in subdirectories
                                   if not d.startswith(".") and os.path.normpath(os.path.join(relative, d)) !=
                                   os.path.join("fuzz", "corpus"))
        for name in sorted(files):
            if name.endswith(SUFFIXES):
                yield os.path.join(directory, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--clang-format", dest="program", default=None)
    options = parser.parse_args()
    program = options.program or shutil.which(f"clang-format-{TUNED_FOR}") or shutil.which("clang-format")
    if not program:
        print("check_format: clang-format is not installed; not checked")
        return SKIP
    version = subprocess.run([program, "--version"], capture_output=True, text=True).stdout
    match = re.search(r"version (\d+)", version)
    if not match or int(match.group(1)) != TUNED_FOR:
        print(f"check_format: {version.strip()}: the style is clang-format {TUNED_FOR}'s; not checked")
        return SKIP

    def unformatted(path):
        with open(path, "rb") as source:
            text = source.read()
        formatted = subprocess.run([program, "--style=file", f"--assume-filename={path}"], input=text,
                                   capture_output=True)
        if formatted.returncode != 0:
            return f"{path}: clang-format failed: {formatted.stderr.decode(errors='replace').strip()}"
        return None if formatted.stdout == text else os.path.relpath(path, options.root)

    paths = list(source_files(options.root))
    if not paths:
        print(f"check_format: no C or C++ file below {options.root}")
        return 1
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        problems = [p for p in pool.map(unformatted, paths) if p]
    for problem in problems:
        print(f"not formatted: {problem}")
    if problems:
        print(f"check_format: {len(problems)} of {len(paths)} files differ from what clang-format makes of them"
              " (clang-format -i FILE formats one)")
        return 1
    print(f"check_format: {len(paths)} files, every one formatted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
