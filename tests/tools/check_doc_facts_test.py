#!/usr/bin/env python3
"""The check of tests/doc_facts.md itself: it passes the file as it is, and
fails on names of no test planted in a copy, naming each with its line.

usage: check_doc_facts_test.py SOURCE_DIR CTEST BUILD_DIR TEST_PROGRAM...
"""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = CTEST = BUILD = None
PROGRAMS = []


def check(facts):
    command = [sys.executable, os.path.join(SOURCE, "tools", "check_doc_facts.py"), "--facts", facts,
               "--ctest", CTEST, "--build", BUILD]
    for program in PROGRAMS:
        command += ["--program", program]
    return subprocess.run(command, capture_output=True, text=True)


class DocFactsCheck(unittest.TestCase):
    def test_the_file_as_it_is_passes(self):
        result = check(os.path.join(SOURCE, "tests", "doc_facts.md"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_planted_names_fail(self):
        # A renamed test, a pattern that matches none, and a real one beside
        # them with a note (which is no part of its name).
        row = ("| a planted fact | L | LineEditor.EveryKeyOfTheTable (keys), CollisionDialog.NewNameAnswers, "
               "Run/LinechopInTmux.*/NoSuchCase |\n")
        with open(os.path.join(SOURCE, "tests", "doc_facts.md"), encoding="utf-8") as source:
            text = source.read()
        with tempfile.TemporaryDirectory(prefix="linechop-facts.") as scratch:
            facts = os.path.join(scratch, "doc_facts.md")
            with open(facts, "w", encoding="utf-8") as planted:
                planted.write(text.rstrip("\n") + "\n" + row)
            line = text.rstrip("\n").count("\n") + 2
            result = check(facts)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines()[:2],
                         ["%s:%d: no test CollisionDialog.NewNameAnswers" % (facts, line),
                          "%s:%d: no test Run/LinechopInTmux.*/NoSuchCase" % (facts, line)])


if __name__ == "__main__":
    SOURCE, CTEST, BUILD = sys.argv[1:4]
    PROGRAMS = sys.argv[4:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
