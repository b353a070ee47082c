#!/usr/bin/env python3
"""The layer check itself: it passes the tree as it is, and fails on a wrong
include planted in a copy of it, naming the file and the line.

usage: check_layers_test.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = None

# One wrong include each: the file it is planted in, the line added (or the
# whole text of a new file), and what the report must say.
PLANTED = [
    ("host/cp437.cpp", '#include "driver/run_state.h"\n', "host/ may not include driver/"),
    ("runtime/console.cpp", '#include "toolkit/window.h"\n', "runtime/ may not include toolkit/"),
    ("toolkit/window.h", '#include "dialogs/screen_rows.h"\n', "toolkit/ may not include dialogs/"),
    ("dialogs/splash.cpp", '#include "runtime/io/piece_writer.h"\n', "dialogs/ may not include runtime/io/"),
    ("runtime/machine.h", '#include "runtime/io/piece_writer.h"\n', "runtime/ may not include runtime/io/"),
    ("app/linechop.cpp", '#include "tools/screen_dump.h"\n', "app/ may not include tools/"),
    ("driver/split_loop.cpp", '#include "runtime/io/blocks.h"\n', "only runtime/io, tests may include it"),
    ("runtime/console.cpp", '#include "runtime/file_table.h"\n', "may include it"),
    ("host/signals.h", '#include "no_such_header.h"\n', "names no file of the tree"),
    ("files/names.cpp", '#include "host/dos_names.h"\n', "files/names.cpp: in no folder of the layer table"),
]


def copy_tree(source, target):
    """The folders of the table and the table, without build trees."""
    for entry in os.listdir(source):
        path = os.path.join(source, entry)
        if entry.startswith(".") or not os.path.isdir(path) or os.path.isfile(os.path.join(path, "CMakeCache.txt")):
            continue
        shutil.copytree(path, os.path.join(target, entry),
                        ignore=lambda directory, names: [n for n in names if n == "corpus" or n == "cases"])


class LayerCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="linechop-layers.")
        cls.tree = os.path.join(cls.scratch, "tree")
        os.mkdir(cls.tree)
        copy_tree(SOURCE, cls.tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def run_check(self):
        return subprocess.run(
            [sys.executable, os.path.join(self.tree, "tools", "check_layers.py"), "--root", self.tree],
            capture_output=True, text=True)

    def test_the_tree_passes(self):
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_planted_include_fails(self):
        for relative, line, report in PLANTED:
            with self.subTest(file=relative, include=line.strip()):
                path = os.path.join(self.tree, relative)
                existed = os.path.exists(path)
                if existed:
                    with open(path, encoding="utf-8") as original:
                        kept = original.read()
                else:
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    kept = None
                try:
                    with open(path, "a", encoding="utf-8") as planted:
                        planted.write(line)
                    result = self.run_check()
                finally:
                    if kept is None:
                        os.remove(path)
                    else:
                        with open(path, "w", encoding="utf-8") as restored:
                            restored.write(kept)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(relative + ":", result.stdout)
                self.assertIn(report, result.stdout)
                # The planted include is the only one reported.
                self.assertEqual(len([l for l in result.stdout.splitlines() if not l.startswith("check_layers:")]), 1,
                                 result.stdout)

    def test_tests_and_the_includes_below_a_layer_pass(self):
        for relative, line in [("tests/host/cp437_test.cpp", '#include "driver/run_state.h"\n'),
                               ("driver/split_loop.cpp", '#include "host/cp437.h"\n'),
                               ("tools/screen_dump.cpp", '#include "driver/run_state.h"\n')]:
            with self.subTest(file=relative):
                path = os.path.join(self.tree, relative)
                with open(path, encoding="utf-8") as original:
                    kept = original.read()
                try:
                    with open(path, "a", encoding="utf-8") as planted:
                        planted.write(line)
                    result = self.run_check()
                finally:
                    with open(path, "w", encoding="utf-8") as restored:
                        restored.write(kept)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SOURCE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
