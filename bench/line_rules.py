#!/usr/bin/env python3
"""Inputs whose bytes the line rules must look at, against split.

Two inputs that the plain-line scan cannot pass over as they are:
  zeros:  1 GiB of zero bytes, which the rules drop (no line at all);
  utf16:  text of CR LF lines written as UTF-16 (a zero byte in every other
          place), about 48 MB, cut at 300 lines per piece (999 pieces).
Each runs linechop-sim and split (`split -l N -d -a 3 --numeric-suffixes=1
--additional-suffix=.OUT`) in turns, in a fresh directory with the input
hard-linked in, on /dev/shm (or --dir); printed are the medians of wall and
CPU time and the median of the per-round ratios linechop/split, with the
limit of 1.5 x split's wall.

  bench/line_rules.py [--rounds N] [--build DIR] [--dir DIR]

Build in Release first (make build).
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run as bench  # noqa: E402  (the generator and the timed runs)

LIMIT = 1.5
ZERO_BYTES = 1 << 30
# The zero byte after the last line end joins piece 999; after 299,700 lines
# it would start a thousandth, one too many.
UTF16_LINES, PER_PIECE = 299_699, 300


def make_inputs(directory):
    zeros = os.path.join(directory, "zeros.txt")
    with open(zeros, "wb") as out:
        block = bytes(1 << 20)
        for _ in range(ZERO_BYTES // len(block)):
            out.write(block)
    text = os.path.join(directory, "text.txt")
    bench.generate(text, UTF16_LINES, 3)
    utf16 = os.path.join(directory, "utf16.txt")
    with open(text, "rb") as source, open(utf16, "wb") as out:
        out.write(source.read().decode("ascii").encode("utf-16-le"))
    os.remove(text)
    return {"zeros": zeros, "utf16": utf16}


def command(tool, build):
    if tool == "linechop":
        return [os.path.join(build, "linechop-sim"), "IN.TXT/%s/%d" % (bench.BASE, PER_PIECE)]
    return ["split", "-l", str(PER_PIECE), "-d", "-a", "3", "--numeric-suffixes=1", "--additional-suffix=.OUT",
            "IN.TXT", bench.BASE]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(bench.ROOT, "build"))
    parser.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="linechop-line-rules.", dir=args.dir)
    try:
        inputs = make_inputs(work)
        times = {(name, tool): ([], []) for name in inputs for tool in ("linechop", "split")}
        ratios = {name: [] for name in inputs}
        for round_number in range(args.rounds):
            print("round %d of %d" % (round_number + 1, args.rounds), file=sys.stderr)
            for name, path in inputs.items():
                walls = {}
                order = ("linechop", "split") if round_number % 2 == 0 else ("split", "linechop")
                for tool in order:
                    run_dir = os.path.join(work, "run")
                    os.mkdir(run_dir)
                    os.link(path, os.path.join(run_dir, "IN.TXT"))
                    wall, cpu, status, err = bench.run_timed(command(tool, args.build), run_dir)
                    shutil.rmtree(run_dir)
                    if status != 0:
                        sys.exit("%s on %s ended with %d: %s" % (tool, name, status, err))
                    times[(name, tool)][0].append(wall)
                    times[(name, tool)][1].append(cpu)
                    walls[tool] = wall
                ratios[name].append(walls["linechop"] / walls["split"])
        print("%d rounds on %s; times in ms, medians; lc/split: the median of the per-round ratios"
              % (args.rounds, args.dir or "the current directory"))
        print("%-6s %10s %10s %10s %10s %9s %6s  %s" % ("input", "lc wall", "split wall", "lc CPU", "split CPU",
                                                      "lc/split", "limit", "result"))
        for name in inputs:
            lc, split = times[(name, "linechop")], times[(name, "split")]
            ratio = statistics.median(ratios[name])
            print("%-6s %10.1f %10.1f %10.1f %10.1f %9.2f %6.2f  %s" % (
                name, statistics.median(lc[0]) * 1e3, statistics.median(split[0]) * 1e3,
                statistics.median(lc[1]) * 1e3, statistics.median(split[1]) * 1e3, ratio, LIMIT,
                "PASS" if ratio <= LIMIT else "FAIL"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
