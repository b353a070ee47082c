#!/usr/bin/env python3
"""Checks that every test tests/doc_facts.md names exists.

usage: check_doc_facts.py --facts FILE --program TEST_PROGRAM... [--ctest CTEST --build DIR]

The names are those of the Test column of the file's tables, cut at the
commas; a note in parentheses after a name is not part of it, and a name
with * or ? stands for the tests it matches (at least one).  The tests that
exist are the ones the test programs list (--gtest_list_tests) and, with
--ctest, the ones ctest knows in the build folder (the scripts and checks
that are no test program's).  Exits 0 when every name is a test, 1 with a
line for each one that is not, 2 when a list cannot be had.
"""
import argparse
import fnmatch
import re
import subprocess
import sys


def listed_tests(program):
    """The full names of the tests a GoogleTest program lists."""
    listing = subprocess.run([program, "--gtest_list_tests"], capture_output=True, text=True, check=True).stdout
    names, suite = set(), None
    for line in listing.splitlines():
        entry = line.split("#", 1)[0].rstrip()
        if not entry.strip():
            continue
        if not entry.startswith(" "):
            suite = entry.strip()  # "Suite." or "Prefix/Suite."
        elif suite is not None:
            names.add(suite + entry.strip())
    return names


def ctest_tests(ctest, build):
    """The names of the tests ctest knows in a build folder."""
    listing = subprocess.run([ctest, "-N"], cwd=build, capture_output=True, text=True, check=True).stdout
    return {m.group(1) for m in re.finditer(r"^\s*Test\s+#\d+: (\S+)", listing, re.MULTILINE)}


def split_names(cell):
    """The names in a Test cell: cut at the commas outside parentheses, notes and backquotes dropped."""
    names, depth, current = [], 0, ""
    for c in cell:
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif c == "," and depth == 0:
            names.append(current)
            current = ""
        elif depth == 0:
            current += c
    names.append(current)
    return [n.strip().strip("`").strip() for n in names if n.strip()]


def named_tests(facts):
    """(line number, name) for every name in the Test column of the tables."""
    named = []
    column = None
    with open(facts, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            if not line.startswith("|"):
                column = None
                continue
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if column is None:
                column = cells.index("Test") if "Test" in cells else -1
                continue
            if column < 0 or column >= len(cells) or set(cells[column]) <= set("-: "):
                continue
            named.extend((number, name) for name in split_names(cells[column]))
    return named


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--facts", required=True)
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("--ctest")
    parser.add_argument("--build")
    args = parser.parse_args()
    try:
        known = set()
        for program in args.program:
            known |= listed_tests(program)
        if args.ctest:
            known |= ctest_tests(args.ctest, args.build or ".")
    except (OSError, subprocess.CalledProcessError) as error:
        print("check_doc_facts: cannot list the tests: %s" % error, file=sys.stderr)
        return 2
    missing = 0
    for number, name in named_tests(args.facts):
        wild = any(c in name for c in "*?[")
        if (wild and not fnmatch.filter(known, name)) or (not wild and name not in known):
            print("%s:%d: no test %s" % (args.facts, number, name))
            missing += 1
    if missing:
        print("%d names of tests in %s are no test of the build" % (missing, args.facts))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
