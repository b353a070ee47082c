#!/usr/bin/env python3
"""The real linechop in a terminal against linechop-sim, on job 1.

linechop runs in a tmux pane (its splash takes its ten seconds there) and
linechop-sim in the same place, in turns, each after the disk has taken what
the run before wrote; linechop-sim after ten idle seconds, as the splash
leaves linechop.  Compared is the split phase of each: from
the first piece made (its birth time) to the last piece written (the latest
modification time), which leaves the splash out.  The progress line must not
make the terminal run slower than the simulated screen.

  bench/terminal.py [--rounds N] [--build DIR] [--dir DIR]

Needs tmux and a file system that keeps birth times (ext4, tmpfs).
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run as bench  # noqa: E402  (the input generator)

LINES, PER_PIECE = 9_989_001, 9999
SESSION = "linechop-terminal-bench"
SPLASH_SECONDS = 10


def split_phase(directory):
    pieces = [os.path.join(directory, n) for n in os.listdir(directory) if n.endswith(".OUT")]
    first = os.path.join(directory, "LC001.OUT")
    born = subprocess.check_output(["stat", "-c", "%.9W", first]).decode().strip().replace(",", ".")
    last = max(os.stat(p).st_mtime_ns for p in pieces) / 1e9
    return last - float(born), len(pieces)


def run_in_tmux(linechop, directory):
    subprocess.run(["tmux", "new-session", "-d", "-s", SESSION, "-x", "100", "-y", "30"], check=True)
    try:
        subprocess.run(["tmux", "send-keys", "-t", SESSION,
                        "cd %s && %s IN.TXT/LC/%d; echo LINECHOP-DONE-$?" % (directory, linechop, PER_PIECE),
                        "Enter"], check=True)
        for _ in range(240):
            time.sleep(0.25)
            pane = subprocess.check_output(["tmux", "capture-pane", "-p", "-t", SESSION]).decode()
            done = re.findall(r"LINECHOP-DONE-([0-9]+)", pane)
            if done:
                return done[-1]
        return "timeout"
    finally:
        subprocess.run(["tmux", "kill-session", "-t", SESSION])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("--dir", default=None, help="where to work (default: under --build)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if shutil.which("tmux") is None:
        sys.exit("terminal bench: tmux is needed")
    work = tempfile.mkdtemp(prefix="linechop-terminal.", dir=args.dir or build)
    try:
        source = os.path.join(work, "job1.txt")
        print("generating job 1: %d lines ..." % LINES, file=sys.stderr, flush=True)
        bench.generate(source, LINES, 0)
        ratios = []
        for round_number in range(args.rounds):
            spans = {}
            tools = ("linechop", "linechop-sim") if round_number % 2 == 0 else ("linechop-sim", "linechop")
            for tool in tools:
                # The pieces of the run before go to the disk first, not during this one.
                os.sync()
                directory = os.path.join(work, "%s-%d" % (tool, round_number))
                os.mkdir(directory)
                os.link(source, os.path.join(directory, "IN.TXT"))
                exe = os.path.join(build, tool)
                if tool == "linechop":
                    status = run_in_tmux(exe, directory)
                else:
                    # As idle as linechop's splash leaves the machine.
                    time.sleep(SPLASH_SECONDS)
                    status = str(subprocess.run([exe, "IN.TXT/LC/%d" % PER_PIECE], cwd=directory,
                                                stdout=subprocess.DEVNULL).returncode)
                if status != "0":
                    sys.exit("terminal bench: %s ended with %s" % (tool, status))
                spans[tool] = split_phase(directory)
                shutil.rmtree(directory)
            ratios.append(spans["linechop"][0] / spans["linechop-sim"][0])
            print("round %d: linechop in tmux %.3f s, linechop-sim %.3f s, ratio %.2f (%d pieces)" % (
                round_number + 1, spans["linechop"][0], spans["linechop-sim"][0], ratios[-1], spans["linechop"][1]))
        print("median ratio %.2f" % statistics.median(ratios))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
