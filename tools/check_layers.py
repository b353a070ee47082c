#!/usr/bin/env python3
"""Checks every #include "..." of the tree against the layer table.

usage: check_layers.py [--root DIR] [--table FILE]

The table (tools/layers.txt by default) says which folders the files of
each folder may include, and which headers only some files may include.
Every C and C++ file below the root is read (folders that start with a dot
and build trees, the folders that hold a CMakeCache.txt, are passed over).
An include is looked for from the root first, then beside the file; one
that names no file of the tree, from a folder whose includes are checked,
is refused too.  Exits 0 when every include keeps to the table, 1 with a
line for each one that does not, 2 when the table cannot be read.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class Table:
    def __init__(self):
        self.allowed = {}  # folder -> set of folders, or None for any
        self.only = {}  # header -> list of files or folders

    def folder_of(self, path):
        """The longest folder of the table that holds path, or None."""
        best = None
        for folder in self.allowed:
            if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
                best = folder
        return best


def read_table(path):
    table = Table()
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] == "only":
                if len(words) < 3:
                    raise ValueError(f"{path}:{number}: 'only' needs a header and who may include it")
                table.only[words[1]] = words[2:]
            elif len(words) < 2:
                raise ValueError(f"{path}:{number}: a folder needs the folders it may include")
            else:
                table.allowed[words[0]] = None if words[1:] == ["*"] else set(words[1:])
    return table


def source_files(root):
    for directory, subdirectories, files in os.walk(root):
        if "CMakeCache.txt" in files:
            subdirectories[:] = []
            continue
        subdirectories[:] = sorted(d for d in subdirectories if not d.startswith("."))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def resolve(root, including, included):
    """The tree path of an included file: from the root, else beside the includer."""
    if os.path.isfile(os.path.join(root, included)):
        return os.path.normpath(included).replace(os.sep, "/")
    beside = os.path.normpath(os.path.join(os.path.dirname(including), included)).replace(os.sep, "/")
    if not beside.startswith("../") and os.path.isfile(os.path.join(root, beside)):
        return beside
    return None


def may_include_private(includer, permitted):
    return any(includer == who or includer.startswith(who + "/") for who in permitted)


def check(root, table):
    problems = []
    count = 0
    for path in source_files(root):
        folder = table.folder_of(path)
        if folder is None:
            problems.append(f"{path}: in no folder of the layer table")
            continue
        allowed = table.allowed[folder]
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                count += 1
                included = match.group(1)
                if allowed is None:
                    continue
                target = resolve(root, path, included)
                where = f"{path}:{number}: #include \"{included}\""
                if target is None:
                    problems.append(f"{where} names no file of the tree")
                    continue
                target_folder = table.folder_of(target)
                if target_folder not in allowed:
                    problems.append(f"{where}: {folder}/ may not include {target_folder or 'that folder'}/")
                    continue
                permitted = table.only.get(target)
                if permitted is not None and not may_include_private(path, permitted):
                    problems.append(f"{where}: only {', '.join(permitted)} may include it")
    return problems, count


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--table", default=os.path.join(here, "layers.txt"))
    options = parser.parse_args()
    try:
        table = read_table(options.table)
    except (OSError, ValueError) as error:
        print(f"check_layers: {error}", file=sys.stderr)
        return 2
    problems, count = check(options.root, table)
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} include(s) against the layer table ({options.table})")
        return 1
    print(f"check_layers: {count} includes, every one within the layer table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
