#!/usr/bin/env python3
"""How little CPU time a split can take: the references against split.

bench/run.py holds linechop-sim's CPU time against split's.  This measures
what any program doing the same work takes, with all processors, on the
disk and on /dev/shm, on jobs 1 to 3 of bench/run.py:

  linechop  linechop-sim, as bench/run.py runs it
  floor     bench/floor.c: one thread, 64 KiB reads, the least work
  stretches bench/stretches.cpp at 1, 2, 3 and 6 threads (1 MiB stretches):
            every thread reads, counts and writes its own stretch of the
            input, so that no processor copies bytes another one read
  writes    bench/write_cost.c at 1, 2, 3 and 6 threads: the pieces'
            writes alone (999 files of the job's piece size, from buffers
            that stay in each thread's cache), no input
  mapped    bench/mapped_pieces.cpp at 0, 1, 2, 3 and 4 writers (an 8 MiB
            window): the input read through a window of memory, the scan
            on the program's thread, whole pieces written with write()
            straight from the mapping by the writers (at 0 by the
            program's thread), each byte copied once

Each round runs every tool once on every job and place, in an order that
rotates from round to round, each in a fresh directory; printed are the
medians of the CPU times (user+sys, all threads) and of the wall times,
and the CPU and wall times against split's (the medians of the per-round
ratios).  The pieces of linechop, floor, stretches and mapped are compared
with split's in the first round.  Under `taskset -c 0` (or -c 0,1) it
measures the same with one processor (or two).

  bench/cpu_floor.py [--rounds N] [--jobs 1,2,3] [--quick] [--build DIR] [--disk DIR] [--shm DIR]

Build in Release first (make build).
"""

import argparse
import filecmp
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402  (the inputs, the timing and the machine's description)

THREADS = (1, 2, 3, 6)
WRITERS = (0, 1, 2, 3, 4)


def tools(build, piece_bytes):
    """[(name, argv builder(input, lines))]"""
    exe = lambda name: os.path.join(build, "bench", name)  # noqa: E731
    table = [("split", lambda i, n: bench.tool_command("split", build, i, n)),
             ("linechop", lambda i, n: bench.tool_command("linechop", build, i, n)),
             ("floor", lambda i, n: bench.tool_command("floor", build, i, n))]
    for t in THREADS:
        table.append(("stretches %d" % t, lambda i, n, t=t: [exe("stretches"), i, bench.BASE, str(n), str(t)]))
    for t in THREADS:
        table.append(("writes %d" % t, lambda i, n, t=t: [exe("write_cost"), str(t), str(piece_bytes)]))
    for w in WRITERS:
        table.append(("mapped %d" % w, lambda i, n, w=w: [exe("mapped_pieces"), i, bench.BASE, str(n), str(w)]))
    return table


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--jobs", default="1,2,3", help="jobs of bench/run.py, 1 to 3 (default all three)")
    parser.add_argument("--quick", action="store_true", help="small inputs (a check that it all runs)")
    parser.add_argument("--build", default=os.path.join(bench.ROOT, "build"))
    parser.add_argument("--disk", default=None, help="work directory on the disk (default: under --build)")
    parser.add_argument("--shm", default="/dev/shm", help="work directory in memory ('' to skip)")
    args = parser.parse_args()
    all_jobs = bench.QUICK_JOBS if args.quick else bench.FULL_JOBS
    try:
        chosen = sorted({int(j) for j in args.jobs.split(",") if j.strip()})
    except ValueError:
        sys.exit("cpu_floor: --jobs takes job numbers such as 1,3")
    if not chosen or any(j not in (1, 2, 3) for j in chosen) or args.rounds < 1:
        sys.exit("cpu_floor: --jobs takes 1 to 3, --rounds at least 1")
    build = os.path.abspath(args.build)
    for name in ("linechop-sim", "bench/floor", "bench/stretches", "bench/write_cost", "bench/mapped_pieces"):
        if not os.access(os.path.join(build, name), os.X_OK):
            sys.exit("cpu_floor: %s is missing; build first" % os.path.join(build, name))
    places = [("disk", args.disk or build)]
    if args.shm and os.path.isdir(args.shm):
        places.append(("shm", args.shm))

    workdirs = {place: tempfile.mkdtemp(prefix="linechop-floor.", dir=parent) for place, parent in places}
    try:
        inputs = {}
        for job in chosen:
            lines, _ = all_jobs[job]
            print("generating job %d: %d lines ..." % (job, lines), file=sys.stderr, flush=True)
            first = os.path.join(workdirs[places[0][0]], "input-%d.txt" % job)
            bench.generate(first, lines, job)
            for place, _ in places:
                inputs[(place, job)] = os.path.join(workdirs[place], "input-%d.txt" % job)
                if inputs[(place, job)] != first:
                    shutil.copyfile(first, inputs[(place, job)])
        header = bench.machine_lines(args, places, [("all", "all %d" % len(os.sched_getaffinity(0)), None)], 0)
        cpu, wall, ratio = {}, {}, {}
        sequence = 0
        for round_number in range(args.rounds):
            print("round %d of %d" % (round_number + 1, args.rounds), file=sys.stderr, flush=True)
            for job in chosen:
                lines, per_piece = all_jobs[job]
                piece_bytes = os.path.getsize(inputs[(places[0][0], job)]) // -(-lines // per_piece)
                table = tools(build, piece_bytes)
                shift = round_number % len(table)
                for place, _ in places:
                    times, kept = {}, {}
                    for name, command in table[shift:] + table[:shift]:
                        sequence += 1
                        run_dir = os.path.join(workdirs[place], "run-%d" % sequence)
                        os.mkdir(run_dir)
                        os.link(inputs[(place, job)], os.path.join(run_dir, "IN.TXT"))
                        seconds, used, status, err = bench.run_timed(command("IN.TXT", per_piece), run_dir)
                        if status != 0:
                            sys.exit("cpu_floor: %s failed on job %d (%s), status %d\n%s" % (name, job, place, status, err))
                        times[name] = (seconds, used)
                        if round_number == 0 and not name.startswith("writes"):
                            kept[name] = run_dir
                        else:
                            shutil.rmtree(run_dir)
                    if kept:
                        names = bench.pieces_of(kept["split"])
                        for name, run_dir in kept.items():
                            _, differ, errors = filecmp.cmpfiles(kept["split"], run_dir, names, shallow=False)
                            if bench.pieces_of(run_dir) != names or differ or errors:
                                sys.exit("cpu_floor: %s's pieces are not split's on job %d (%s)" % (name, job, place))
                        for run_dir in kept.values():
                            shutil.rmtree(run_dir)
                    for name, (seconds, used) in times.items():
                        wall.setdefault((job, place, name), []).append(seconds)
                        cpu.setdefault((job, place, name), []).append(used)
                        ratio.setdefault((job, place, name), []).append(used / times["split"][1])
    finally:
        for directory in workdirs.values():
            shutil.rmtree(directory, ignore_errors=True)

    print("\n".join(header))
    print("%d rounds; times in ms, medians; CPU/split: the median of the per-round ratios" % args.rounds)
    print("%-5s %-5s %-13s %9s %9s %10s %10s" % ("job", "place", "tool", "CPU", "wall", "CPU/split", "wall/split"))
    for job in chosen:
        for place, _ in places:
            for name, _ in tools(build, 0):
                key = (job, place, name)
                split_walls = wall[(job, place, "split")]
                print("%-5s %-5s %-13s %9.1f %9.1f %10.2f %10.2f" % (
                    "job%d" % job, place, name, statistics.median(cpu[key]) * 1e3,
                    statistics.median(wall[key]) * 1e3, statistics.median(ratio[key]),
                    statistics.median(w / s for w, s in zip(wall[key], split_walls))))


if __name__ == "__main__":
    main()
