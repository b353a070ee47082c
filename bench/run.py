#!/usr/bin/env python3
"""Split benchmark: linechop-sim against GNU split and the floor program.

Three jobs, each cutting a generated CR LF input into 999 pieces:
  job 1: 9,989,001 lines of about 80 bytes at 9999 lines a piece
  job 2: 1,000,000 lines at 1002 lines a piece
  job 3:   299,700 lines at  300 lines a piece
Each tool runs in a fresh directory (the input hard-linked in), on the disk and
on /dev/shm, the tools and places interleaved, for several rounds.  Printed:
the median wall time of each, the ratios linechop/split and linechop/floor,
and the peak resident size of each; then linechop-sim's peak resident size on
an input of about 1 MB beside the one on job 1's 800 MB, which must be the
same (the memory does not grow with the input).

  bench/run.py [--quick] [--rounds N] [--build DIR] [--disk DIR] [--shm DIR]

Build in Release first (cmake -S . -B build -DCMAKE_BUILD_TYPE=Release).
"""

import argparse
import filecmp
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

FULL_JOBS = [("job 1", 9_989_001, 9999), ("job 2", 1_000_000, 1002), ("job 3", 299_700, 300)]
QUICK_JOBS = [("job 1", 999 * 120, 120), ("job 2", 999 * 40 - 3, 40), ("job 3", 999 * 30, 30)]
SMALL_INPUT_LINES = 12_500  # about 1 MB
SMALL_INPUT_PER_PIECE = 9999
BASE = "LC"


def generate(path, lines, seed):
    """Lines of 70 to 90 bytes (line end included): a number and filler text."""
    rng = random.Random(seed)
    words = [b"alpha", b"bravo", b"charlie", b"delta", b"echo", b"foxtrot", b"golf", b"hotel",
             b"india", b"juliet", b"kilo", b"lima", b"mike", b"november", b"oscar", b"papa"]
    fillers = []
    for _ in range(4096):
        text = b" ".join(rng.choice(words) for _ in range(20))
        fillers.append(text)
    with open(path, "wb", buffering=1 << 20) as out:
        batch = []
        for i in range(lines):
            head = b"%09d " % (i + 1)
            width = 70 + (i * 7919) % 21 - len(head) - 2
            batch.append(head + fillers[i & 4095][:width] + b"\r\n")
            if len(batch) == 65536:
                out.write(b"".join(batch))
                batch.clear()
        out.write(b"".join(batch))


TIME = "/usr/bin/time"


def run_measured(argv, cwd):
    """Runs argv in cwd; returns (seconds, peak RSS in KiB, exit status, standard error).

    The peak comes from GNU time's %M: the rusage of a child forked straight
    from this interpreter would count the interpreter's own pages, which the
    child holds until its exec."""
    with tempfile.NamedTemporaryFile(mode="r", prefix="rss.", suffix=".txt") as rss, open(os.devnull, "wb") as null:
        start = time.perf_counter()
        child = subprocess.run([TIME, "-f", "%M", "-o", rss.name] + argv, cwd=cwd, stdout=null,
                               stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        lines = [line for line in rss.read().splitlines() if line.strip()]
    peak = int(lines[-1]) if lines and lines[-1].strip().isdigit() else 0
    return seconds, peak, child.returncode, child.stderr.decode(errors="replace")


def tool_command(tool, build, input_name, lines):
    if tool == "linechop":
        return [os.path.join(build, "linechop-sim"), "%s/%s/%d" % (input_name, BASE, lines)]
    if tool == "split":
        return ["split", "-l", str(lines), "-d", "-a", "3", "--numeric-suffixes=1",
                "--additional-suffix=.OUT", input_name, BASE]
    return [os.path.join(build, "bench", "floor"), input_name, BASE, str(lines)]


def pieces_of(directory):
    return sorted(n for n in os.listdir(directory) if n.startswith(BASE) and n.endswith(".OUT"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="small inputs (a check that it all runs)")
    parser.add_argument("--rounds", type=int, default=None, help="rounds (default 5, 3 with --quick)")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--disk", default=None, help="work directory on the disk (default: under --build)")
    parser.add_argument("--shm", default="/dev/shm", help="work directory in memory ('' to skip)")
    args = parser.parse_args()

    jobs = QUICK_JOBS if args.quick else FULL_JOBS
    rounds = args.rounds or (3 if args.quick else 5)
    build = os.path.abspath(args.build)
    tools = ["linechop", "split", "floor"]
    if shutil.which("split") is None:
        sys.exit("bench: GNU split is not on the PATH")
    if not os.access(TIME, os.X_OK):
        sys.exit("bench: %s (GNU time) is needed for the peak resident sizes" % TIME)
    for exe in (os.path.join(build, "linechop-sim"), os.path.join(build, "bench", "floor")):
        if not os.access(exe, os.X_OK):
            sys.exit("bench: %s is missing; build first" % exe)

    places = [("disk", args.disk or build)]
    if args.shm and os.path.isdir(args.shm):
        places.append(("shm", args.shm))

    workdirs = {}
    try:
        for place, parent in places:
            workdirs[place] = tempfile.mkdtemp(prefix="linechop-bench.", dir=parent)
            for number, (job, lines, per_piece) in enumerate(jobs):
                path = os.path.join(workdirs[place], "input-%d.txt" % number)
                if place == places[0][0]:
                    print("generating %s: %d lines ..." % (job, lines), file=sys.stderr, flush=True)
                    generate(path, lines, number)
                else:
                    shutil.copyfile(os.path.join(workdirs[places[0][0]], "input-%d.txt" % number), path)

        for place, _ in places:
            generate(os.path.join(workdirs[place], "small.txt"), SMALL_INPUT_LINES, 99)

        times = {}
        peaks = {}
        small_peaks = {}
        checked = set()
        sequence = 0
        for round_number in range(rounds):
            print("round %d of %d" % (round_number + 1, rounds), file=sys.stderr, flush=True)
            for number, (job, lines, per_piece) in enumerate(jobs):
                for place, _ in places:
                    # Rotate the order of the tools from round to round.
                    order = tools[round_number % 3:] + tools[:round_number % 3]
                    outputs = {}
                    for tool in order:
                        sequence += 1
                        run_dir = os.path.join(workdirs[place], "run-%d" % sequence)
                        os.mkdir(run_dir)
                        os.link(os.path.join(workdirs[place], "input-%d.txt" % number),
                                os.path.join(run_dir, "IN.TXT"))
                        seconds, peak, status, err = run_measured(
                            tool_command(tool, build, "IN.TXT", per_piece), run_dir)
                        if status != 0:
                            sys.exit("bench: %s failed on %s (%s), status %d\n%s" % (tool, job, place, status, err))
                        count = len(pieces_of(run_dir))
                        if count != 999:
                            sys.exit("bench: %s made %d pieces on %s (%s)" % (tool, count, job, place))
                        key = (job, place, tool)
                        times.setdefault(key, []).append(seconds)
                        peaks[key] = max(peaks.get(key, 0), peak)
                        outputs[tool] = run_dir
                    if (job, place) not in checked:
                        checked.add((job, place))
                        names = pieces_of(outputs["split"])
                        for tool in ("linechop", "floor"):
                            _, differ, errors = filecmp.cmpfiles(outputs["split"], outputs[tool], names, shallow=False)
                            if differ or errors:
                                sys.exit("bench: %s pieces differ from split's on %s: %s" % (tool, job, (differ + errors)[:3]))
                    for run_dir in outputs.values():
                        shutil.rmtree(run_dir)
            for place, _ in places:
                sequence += 1
                run_dir = os.path.join(workdirs[place], "run-%d" % sequence)
                os.mkdir(run_dir)
                os.link(os.path.join(workdirs[place], "small.txt"), os.path.join(run_dir, "IN.TXT"))
                _, peak, status, err = run_measured(
                    tool_command("linechop", build, "IN.TXT", SMALL_INPUT_PER_PIECE), run_dir)
                if status != 0:
                    sys.exit("bench: linechop failed on the small input (%s), status %d\n%s" % (place, status, err))
                small_peaks[place] = max(small_peaks.get(place, 0), peak)
                shutil.rmtree(run_dir)
    finally:
        for directory in workdirs.values():
            shutil.rmtree(directory, ignore_errors=True)

    print("%d rounds; median wall seconds; peak RSS in KiB" % rounds)
    header = "%-6s %-5s %9s %9s %9s %8s %8s %9s %9s %9s" % (
        "job", "place", "linechop", "split", "floor", "lc/split", "lc/floor", "RSS lc", "RSS split", "RSS floor")
    print(header)
    for job, lines, per_piece in jobs:
        for place, _ in places:
            med = {t: statistics.median(times[(job, place, t)]) for t in tools}
            print("%-6s %-5s %9.3f %9.3f %9.3f %8.2f %8.2f %9d %9d %9d" % (
                job.replace(" ", ""), place, med["linechop"], med["split"], med["floor"],
                med["linechop"] / med["split"], med["linechop"] / med["floor"],
                peaks[(job, place, "linechop")], peaks[(job, place, "split")], peaks[(job, place, "floor")]))
    big_job = jobs[0]
    print("linechop peak RSS in KiB: %d-line input (%.1f MB) against %s's %d lines (%.0f MB)" % (
        SMALL_INPUT_LINES, SMALL_INPUT_LINES * 80 / 1e6, big_job[0], big_job[1], big_job[1] * 80 / 1e6))
    for place, _ in places:
        print("%-5s %9d %9d" % (place, small_peaks[place], peaks[(big_job[0], place, "linechop")]))


if __name__ == "__main__":
    main()
