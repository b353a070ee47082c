#!/usr/bin/env python3
"""Split benchmark: linechop-sim against GNU split and the floor program.

Four jobs, each cutting a generated CR LF input (lines of 70 to 90 bytes):
  job 1: 9,989,001 lines at 9999 lines per piece (800 MB, 999 pieces)
  job 2: 1,000,000 lines at 1002 lines per piece (999 pieces)
  job 3:   299,700 lines at  300 lines per piece (999 pieces)
  job 4:        10 lines at   30 lines per piece (one piece: the 10-line file)
split is `split -l N -d -a 3 --numeric-suffixes=1 --additional-suffix=.OUT`;
the floor is bench/floor.c, the least work that gives the same pieces.

Every job runs on the disk and on /dev/shm, and under three processor sets:
all this process may use, one processor (as `taskset -c 0`) and two (as
`taskset -c 0,1`; skipped with only one usable).  These two take the first
processors this process may use, so where it is kept off processor 0 the
labels name the ones taken.  In each round the three tools run one after
the other on the same job, place and set, each in a fresh directory with the
input hard-linked in, their order rotating from round to round.  Job 4 is
about a millisecond per run: each tool runs --small-runs times per round
(interleaved) and the round counts the median of those.

Timed runs are started straight from here and reaped with wait4: the wall time
is from the start to the reaping, the CPU time the child's user+sys of all its
threads (microseconds, where GNU time prints hundredths).  GNU time would add
about 1.5 ms to every run.  The peak resident size needs GNU time's %M (a
child of this interpreter counts the interpreter's pages until its exec), so
in the first round every tool also runs once under it, untimed, on every
job, place and set; those runs' pieces are compared with split's.

Printed: the machine, the medians of the wall and CPU times of each, the
ratios linechop/split as the median of the per-round ratios (and, for
comparison, the ratio of the medians), the peak resident sizes, linechop's
peak on an input of about 1 MB beside job 1's, and a table of the targets,
the worst cell (largest measured/limit) first.

  bench/run.py [--quick] [--rounds N] [--jobs 1,3] [--load N] [--small-runs N]
               [--build DIR] [--against DIR] [--disk DIR] [--shm DIR]
               [--env NAME=VALUE ...]

--against DIR adds the linechop-sim of another build (say, of the last
commit of main) as a fourth tool, run in the same rotation: its ratios
are printed beside this build's, and every cell where this build's ratio
is worse than the other's.

--load N keeps N processes spinning on the processors for the whole
measurement (after the inputs are made) and kills them at the end.

linechop-sim gets LINECHOP_WRITERS and LINECHOP_THREADS_FROM from the
environment when they are set, and the run prints them:
LINECHOP_WRITERS=0 bench/run.py runs everything synchronously (no writer
threads), to compare against the default.

--env NAME=VALUE (repeatable) sets a variable for the linechop-sim runs
only, this build's and the --against build's alike; split and the floor
run in the environment as it is.  It wins over the same name exported, and
the header prints every variable the linechop runs were given this way:
--env LINECHOP_WRITERS=3 --env LINECHOP_THREADS_FROM=0.

Build in Release first (make build).
"""

import argparse
import datetime
import filecmp
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# job number -> (lines, lines per piece)
FULL_JOBS = {1: (9_989_001, 9999), 2: (1_000_000, 1002), 3: (299_700, 300), 4: (10, 30)}
QUICK_JOBS = {1: (999 * 120, 120), 2: (999 * 40 - 3, 40), 3: (999 * 30, 30), 4: (10, 30)}
SMALL_JOB = 4  # run --small-runs times per round
SMALL_INPUT_LINES = 12_500  # about 1 MB, for the peak resident size only
SMALL_INPUT_PER_PIECE = 9999
BASE = "LC"
TOOLS = ["linechop", "split", "floor"]  # "before" joins them with --against
PASSED_ON = ["LINECHOP_WRITERS", "LINECHOP_THREADS_FROM", "LINECHOP_INPUT"]
ENV_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
TIME = "/usr/bin/time"
RSS_LIMIT_KIB = 16 * 1024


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


def start(argv, cwd, err, env=None):
    """The child in a process group of its own, so that an interrupt can end
    it and what it started (the tool under GNU time) before the directories go.
    env None: this process's environment."""
    return subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=err, process_group=0)


def wait_for(child):
    """Reaps the child with wait4; returns its rusage (all its threads, and what it waited for)."""
    try:
        _, status, usage = os.wait4(child.pid, 0)
    except BaseException:
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()
        raise
    child.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
    return usage


def run_timed(argv, cwd, env=None):
    """Runs argv in cwd; returns (wall seconds, CPU seconds, exit status, standard error)."""
    with tempfile.TemporaryFile() as err:
        begin = time.perf_counter()
        child = start(argv, cwd, err, env)
        usage = wait_for(child)
        seconds = time.perf_counter() - begin
        err.seek(0)
        text = err.read().decode(errors="replace")
    return seconds, usage.ru_utime + usage.ru_stime, child.returncode, text


def run_peak(argv, cwd, env=None):
    """Runs argv in cwd under GNU time; returns (peak RSS in KiB, exit status, standard error)."""
    with tempfile.NamedTemporaryFile(mode="r", prefix="rss.", suffix=".txt") as rss, tempfile.TemporaryFile() as err:
        child = start([TIME, "-f", "%M", "-o", rss.name] + argv, cwd, err, env)
        wait_for(child)
        lines = [line for line in rss.read().splitlines() if line.strip()]
        err.seek(0)
        text = err.read().decode(errors="replace")
    peak = int(lines[-1]) if lines and lines[-1].strip().isdigit() else 0
    return peak, child.returncode, text


AGAINST = None  # the other build's directory, with --against
LINECHOP_ENV = {}  # NAME -> VALUE from --env, for the linechop runs only


def tool_env(tool):
    """The environment a tool runs in: None (this process's) but for linechop with --env."""
    if tool in ("linechop", "before") and LINECHOP_ENV:
        return {**os.environ, **LINECHOP_ENV}
    return None


def tool_command(tool, build, input_name, lines):
    if tool == "linechop":
        return [os.path.join(build, "linechop-sim"), "%s/%s/%d" % (input_name, BASE, lines)]
    if tool == "before":
        return [os.path.join(AGAINST, "linechop-sim"), "%s/%s/%d" % (input_name, BASE, lines)]
    if tool == "split":
        return ["split", "-l", str(lines), "-d", "-a", "3", "--numeric-suffixes=1",
                "--additional-suffix=.OUT", input_name, BASE]
    return [os.path.join(build, "bench", "floor"), input_name, BASE, str(lines)]


def pieces_of(directory):
    return sorted(n for n in os.listdir(directory) if n.startswith(BASE) and n.endswith(".OUT"))


class Processors:
    """Runs the tools under a processor set: this process takes the set for the
    runs (the children inherit it, as under taskset) and gives it back after."""

    def __init__(self, cpus):
        self.cpus = cpus

    def __enter__(self):
        self.saved = os.sched_getaffinity(0)
        os.sched_setaffinity(0, self.cpus)

    def __exit__(self, *exc):
        os.sched_setaffinity(0, self.saved)


def processor_sets():
    """[(kind, label, cpus)]: all usable, the first one, the first two."""
    usable = sorted(os.sched_getaffinity(0))
    sets = [("all", "all %d" % len(usable), set(usable)),
            ("one", "-c %d" % usable[0], {usable[0]})]
    if len(usable) >= 2:
        sets.append(("two", "-c %d,%d" % (usable[0], usable[1]), set(usable[:2])))
    return sets


def file_system(path):
    """(type, source) of the mount that holds path, from /proc/self/mountinfo."""
    path = os.path.realpath(path)
    best, found = -1, ("?", "?")
    try:
        with open("/proc/self/mountinfo") as table:
            for line in table:
                left, _, right = line.partition(" - ")
                mount = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), left.split()[4])
                inside = path == mount or path.startswith(mount.rstrip("/") + "/")
                if inside and len(mount) >= best:  # the last of equal mounts is the one on top
                    best, found = len(mount), tuple(right.split()[:2])
    except OSError:
        pass
    return found


def first_value(path, key):
    try:
        with open(path) as text:
            for line in text:
                name, _, value = line.partition(":")
                if name.strip() == key:
                    return value.strip()
    except OSError:
        pass
    return "?"


def start_load(count):
    """count processes spinning on the processors; each ends by itself if this one dies."""
    spin = ("import os\nparent = os.getppid()\n"
            "while os.getppid() == parent:\n    for _ in range(1000000):\n        pass\n")
    return [subprocess.Popen([sys.executable, "-c", spin], stdin=subprocess.DEVNULL) for _ in range(count)]


def stop_load(spinners):
    for spinner in spinners:
        spinner.kill()
    for spinner in spinners:
        spinner.wait()


class Bench:
    def __init__(self, args, jobs, places, sets, build):
        self.args, self.jobs, self.places, self.sets, self.build = args, jobs, places, sets, build
        self.workdirs = {}
        self.sequence = 0
        self.wall = {}   # (job, place, set kind, tool) -> a value per round
        self.cpu = {}
        self.ratio = {}  # (job, place, set kind, "wall" or "cpu") -> linechop/split per round
        self.before = {}  # the same for the other build (--against)
        self.peak = {}   # (job, place, set kind, tool) -> KiB
        self.small_peak = {}  # (place, set kind) -> KiB

    def input_path(self, place, job):
        return os.path.join(self.workdirs[place], "input-%d.txt" % job)

    def fresh_dir(self, place, input_path):
        self.sequence += 1
        run_dir = os.path.join(self.workdirs[place], "run-%d" % self.sequence)
        os.mkdir(run_dir)
        os.link(input_path, os.path.join(run_dir, "IN.TXT"))
        return run_dir

    def make_inputs(self):
        first = self.places[0][0]
        for place, parent in self.places:
            self.workdirs[place] = tempfile.mkdtemp(prefix="linechop-bench.", dir=parent)
        for job, (lines, _) in self.jobs.items():
            print("generating job %d: %d lines ..." % (job, lines), file=sys.stderr, flush=True)
            generate(self.input_path(first, job), lines, job)
            for place, _ in self.places[1:]:
                shutil.copyfile(self.input_path(first, job), self.input_path(place, job))
        for place, _ in self.places:
            generate(os.path.join(self.workdirs[place], "small.txt"), SMALL_INPUT_LINES, 99)

    def expect(self, tool, job, place, run_dir, status, err):
        lines, per_piece = self.jobs[job]
        if status != 0:
            sys.exit("bench: %s failed on job %d (%s), status %d\n%s" % (tool, job, place, status, err))
        count = len(pieces_of(run_dir))
        if count != -(-lines // per_piece):
            sys.exit("bench: %s made %d pieces on job %d (%s)" % (tool, count, job, place))

    def first_runs(self, job, place, kind):
        """One run of each tool under GNU time: the peaks, and the pieces compared with split's."""
        outputs = {}
        for tool in TOOLS:
            run_dir = self.fresh_dir(place, self.input_path(place, job))
            peak, status, err = run_peak(tool_command(tool, self.build, "IN.TXT", self.jobs[job][1]), run_dir,
                                         tool_env(tool))
            self.expect(tool, job, place, run_dir, status, err)
            self.peak[(job, place, kind, tool)] = peak
            outputs[tool] = run_dir
        names = pieces_of(outputs["split"])
        for tool in ("linechop", "floor"):
            if pieces_of(outputs[tool]) != names:
                sys.exit("bench: %s's pieces are not named as split's on job %d (%s)" % (tool, job, place))
            _, differ, errors = filecmp.cmpfiles(outputs["split"], outputs[tool], names, shallow=False)
            if differ or errors:
                sys.exit("bench: %s pieces differ from split's on job %d (%s): %s"
                         % (tool, job, place, (differ + errors)[:3]))
        for run_dir in outputs.values():
            shutil.rmtree(run_dir)

    def timed_runs(self, job, place, order, runs):
        """Each tool `runs` times, interleaved; returns {tool: (median wall, median CPU)}."""
        walls, cpus = {t: [] for t in TOOLS}, {t: [] for t in TOOLS}
        for run in range(runs):
            for tool in order[run % len(order):] + order[:run % len(order)]:
                run_dir = self.fresh_dir(place, self.input_path(place, job))
                wall, cpu, status, err = run_timed(tool_command(tool, self.build, "IN.TXT", self.jobs[job][1]), run_dir,
                                                   tool_env(tool))
                self.expect(tool, job, place, run_dir, status, err)
                shutil.rmtree(run_dir)
                walls[tool].append(wall)
                cpus[tool].append(cpu)
        return {t: (statistics.median(walls[t]), statistics.median(cpus[t])) for t in TOOLS}

    def small_input_peak(self, place, kind):
        run_dir = self.fresh_dir(place, os.path.join(self.workdirs[place], "small.txt"))
        peak, status, err = run_peak(tool_command("linechop", self.build, "IN.TXT", SMALL_INPUT_PER_PIECE), run_dir,
                                     tool_env("linechop"))
        if status != 0:
            sys.exit("bench: linechop failed on the small input (%s), status %d\n%s" % (place, status, err))
        self.small_peak[(place, kind)] = peak
        shutil.rmtree(run_dir)

    def measure(self, rounds):
        for round_number in range(rounds):
            print("round %d of %d" % (round_number + 1, rounds), file=sys.stderr, flush=True)
            order = TOOLS[round_number % len(TOOLS):] + TOOLS[:round_number % len(TOOLS)]
            for job in self.jobs:
                runs = self.args.small_runs if job == SMALL_JOB else 1
                for place, _ in self.places:
                    for kind, _, cpus in self.sets:
                        with Processors(cpus):
                            if round_number == 0:
                                self.first_runs(job, place, kind)
                            medians = self.timed_runs(job, place, order, runs)
                        for tool, (wall, cpu) in medians.items():
                            self.wall.setdefault((job, place, kind, tool), []).append(wall)
                            self.cpu.setdefault((job, place, kind, tool), []).append(cpu)
                        for what, index in (("wall", 0), ("cpu", 1)):
                            self.ratio.setdefault((job, place, kind, what), []).append(
                                medians["linechop"][index] / medians["split"][index])
                            if "before" in medians:
                                self.before.setdefault((job, place, kind, what), []).append(
                                    medians["before"][index] / medians["split"][index])
            if round_number == 0:
                for place, _ in self.places:
                    for kind, _, cpus in self.sets:
                        with Processors(cpus):
                            self.small_input_peak(place, kind)

    def cleanup(self):
        for directory in self.workdirs.values():
            for _ in range(5):  # a tool killed by an interrupt may still be ending
                shutil.rmtree(directory, ignore_errors=True)
                if not os.path.exists(directory):
                    break
                time.sleep(0.1)


def report_times(bench, what, table, title):
    print()
    print(title)
    other = "before" in TOOLS
    print("%-5s %-5s %-9s %9s %9s %9s %8s %8s %11s %8s" % (
        "job", "place", "procs", "linechop", "split", "floor", "lc/split", "(medians)", "(range)", "lc/floor")
        + (" %9s %8s" % ("before", "bf/split") if other else ""))
    for job in bench.jobs:
        for place, _ in bench.places:
            for kind, label, _ in bench.sets:
                med = {t: statistics.median(table[(job, place, kind, t)]) for t in TOOLS}
                per_round = bench.ratio[(job, place, kind, what)]
                print("%-5s %-5s %-9s %9.2f %9.2f %9.2f %8.2f %9.2f %5.2f-%5.2f %8.2f" % (
                    "job%d" % job, place, label, med["linechop"] * 1e3, med["split"] * 1e3, med["floor"] * 1e3,
                    statistics.median(per_round), med["linechop"] / med["split"], min(per_round), max(per_round),
                    med["linechop"] / med["floor"])
                    + (" %9.2f %8.2f" % (med["before"] * 1e3, statistics.median(bench.before[(job, place, kind, what)]))
                       if other else ""))


def target_cells(bench, ratios=None):
    """[(name, measured, limit, counts)] for the cells this run measured.

    The all-processor wall cells are for machines of 8 processors or more;
    elsewhere they are shown but not counted (the CPU and the one- and
    two-processor cells count everywhere).  The 10-line file has its own
    cell; "every job" in the others is jobs 1 to 3.  Writers may spend CPU
    only where they buy wall time: for every job, place and set, CPU ratio
    - 1 <= 1 - wall ratio, shown as CPU + wall ratio against 2; and with one
    processor the CPU ratio is at most 1."""
    ratios = bench.ratio if ratios is None else ratios
    kinds = {kind: label for kind, label, _ in bench.sets}
    places = [place for place, _ in bench.places]
    enough = len(os.sched_getaffinity(0)) >= 8
    wanted = []
    for job, disk, shm in ((1, 0.25, 0.35), (2, 0.30, 0.50), (3, 0.35, 0.55)):
        wanted += [(job, "disk", "all", "wall", disk), (job, "shm", "all", "wall", shm)]
    for job in (1, 2, 3):
        wanted += [(job, "disk", "all", "cpu", 0.8), (job, "shm", "all", "cpu", 1.05)]
    wanted.append((1, "disk", "one", "wall", 0.7))
    wanted += [(job, "shm", "one", "wall", 1.0) for job in (1, 2, 3)]
    for job in (1, 2, 3):
        wanted += [(job, place, "two", "wall", 0.8) for place in ("disk", "shm")]
    wanted += [(SMALL_JOB, place, "one", "wall", 1.3) for place in ("disk", "shm")]
    for job in (1, 2, 3):
        for place, cpu in (("disk", 0.9), ("shm", 1.0)):
            wanted += [(job, place, kind, "cpu+wall", 2.0) for kind in ("all", "two", "one")]
            wanted.append((job, place, "one", "cpu", cpu))
    cells = []
    for job, place, kind, what, limit in wanted:
        if job in bench.jobs and place in places and kind in kinds:
            shown = {"wall": "wall", "cpu": "CPU", "cpu+wall": "CPU+wall"}[what]
            name = "job%d %-4s %-9s %s" % (job, place, kinds[kind], shown)
            counts = enough or kind != "all" or what != "wall"
            if what == "cpu+wall":
                measured = statistics.median(a + b for a, b in zip(ratios[(job, place, kind, "cpu")],
                                                                   ratios[(job, place, kind, "wall")]))
            else:
                measured = statistics.median(ratios[(job, place, kind, what)])
            cells.append((name, measured, limit, counts))
    if ratios is bench.ratio:
        for job in bench.jobs:
            peak = max(bench.peak[(job, p, k, "linechop")] for p in places for k in kinds)
            cells.append(("job%d peak RSS KiB (any place, procs)" % job, peak, RSS_LIMIT_KIB, True))
        cells.append(("1 MB input peak RSS KiB", max(bench.small_peak.values()), RSS_LIMIT_KIB, True))
    return cells


def report_against(bench):
    """This build beside the other one (--against): every cell, and the
    ratios to split of both, the worse first."""
    mine = {name: measured for name, measured, _, _ in target_cells(bench)}
    theirs = {name: measured for name, measured, _, _ in target_cells(bench, bench.before)}
    print()
    print("Against %s (ratios to split; median of the per-round ratios), the worst change first" % AGAINST)
    print("%-38s %9s %9s %8s" % ("cell", "this", "before", "change"))
    rows = [(name, mine[name], theirs[name]) for name in theirs]
    rows.sort(key=lambda row: -(row[1] / row[2]))
    for name, now, then in rows:
        print("%-38s %9.2f %9.2f %+7.0f%%" % (name, now, then, 100 * (now / then - 1)))


def report(bench, rounds, machine_lines):
    print("\n".join(machine_lines))
    print("%d rounds; job %d: median of %d runs of each tool per round" % (rounds, SMALL_JOB, bench.args.small_runs)
          if SMALL_JOB in bench.jobs else "%d rounds" % rounds)
    print("times in ms, medians over the rounds; lc/split: the median of the per-round ratios;")
    print("(medians): the ratio of the medians; (range): the least and largest per-round ratio")
    report_times(bench, "wall", bench.wall, "Wall time")
    report_times(bench, "cpu", bench.cpu, "CPU time (user+sys, all threads)")

    print()
    print("Peak RSS in KiB (one run of each under GNU time)")
    print("%-5s %-5s %-9s" % ("job", "place", "procs") + "".join(" %9s" % t for t in TOOLS))
    for job in bench.jobs:
        for place, _ in bench.places:
            for kind, label, _ in bench.sets:
                print("%-5s %-5s %-9s" % ("job%d" % job, place, label)
                      + "".join(" %9d" % bench.peak[(job, place, kind, t)] for t in TOOLS))
    big = max(bench.jobs, key=lambda job: bench.jobs[job][0])
    print("linechop peak RSS in KiB: %d-line input (%.1f MB) beside job %d's %d lines (%.0f MB)" % (
        SMALL_INPUT_LINES, SMALL_INPUT_LINES * 80 / 1e6, big, bench.jobs[big][0], bench.jobs[big][0] * 80 / 1e6))
    for place, _ in bench.places:
        for kind, label, _ in bench.sets:
            print("%-5s %-9s %9d %9d" % (place, label, bench.small_peak[(place, kind)],
                                         bench.peak[(big, place, kind, "linechop")]))

    cells = target_cells(bench)
    cells.sort(key=lambda cell: (not cell[3], -cell[1] / cell[2]))
    print()
    print("Targets, the worst first (ratios linechop/split: median of the per-round ratios)")
    print("%-38s %9s %9s %8s  %s" % ("cell", "measured", "limit", "of limit", "result"))
    for name, measured, limit, counts in cells:
        passed = measured <= limit
        result = ("PASS" if passed else "FAIL") if counts else \
            ("(pass)" if passed else "(fail)") + " not counted: fewer than 8 processors"
        shown = ("%9d %9d" if limit == RSS_LIMIT_KIB else "%9.2f %9.2f") % (measured, limit)
        print("%-38s %s %7.0f%%  %s" % (name, shown, 100 * measured / limit, result))
    counted = [cell for cell in cells if cell[3]]
    print("%d of %d counted targets pass" % (sum(1 for c in counted if c[1] <= c[2]), len(counted)))
    if bench.before:
        report_against(bench)


def machine_lines(args, places, sets, load):
    memory = first_value("/proc/meminfo", "MemTotal").split()[0]  # in kB
    lines = ["linechop bench, %s" % datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z"),
             "machine: %d processors usable (of %s), %s, %s GB of memory, Linux %s" % (
                 len(os.sched_getaffinity(0)), os.cpu_count(), first_value("/proc/cpuinfo", "model name"),
                 "%.1f" % (int(memory) / 1e6) if memory.isdigit() else "?", os.uname().release)]
    for place, parent in places:
        kind, source = file_system(parent)
        lines.append("%-4s %s (%s on %s)" % (place, os.path.realpath(parent), kind, source))
    lines.append("processor sets (as taskset): " + ", ".join(label for _, label, _ in sets))
    with open("/proc/loadavg") as text:
        average = " ".join(text.read().split()[:3])
    lines.append(("load: --load %d, %d spinning processes ran throughout" % (load, load) if load
                  else "load: quiet (no --load)") + "; load average before: %s" % average)
    given = {**os.environ, **LINECHOP_ENV}  # what the linechop runs see
    lines.append("environment: " + ", ".join(
        "%s=%s%s" % (name, given[name], " (--env)" if name in LINECHOP_ENV else "") if name in given
        else "%s unset" % name for name in PASSED_ON))
    if LINECHOP_ENV:
        lines.append("--env, for linechop only%s: " % (" (both builds)" if AGAINST else "") + ", ".join(
            "%s=%s" % item for item in LINECHOP_ENV.items()))
    if args.quick:
        lines.append("--quick: small inputs, a check that it all runs; not a measurement")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="small inputs (a check that it all runs)")
    parser.add_argument("--rounds", type=int, default=None, help="rounds (default 5, 3 with --quick)")
    parser.add_argument("--jobs", default="1,2,3,4", help="the jobs to run, e.g. 1,3 (default 1,2,3,4)")
    parser.add_argument("--load", type=int, default=0, metavar="N", help="N spinning processes meanwhile")
    parser.add_argument("--small-runs", type=int, default=None, metavar="N",
                        help="runs of each tool per round on job 4 (default 50, 10 with --quick)")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--against", default=None, metavar="DIR",
                        help="another build whose linechop-sim runs beside this one's")
    parser.add_argument("--disk", default=None, help="work directory on the disk (default: under --build)")
    parser.add_argument("--shm", default="/dev/shm", help="work directory in memory ('' to skip)")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="a variable for the linechop runs only (repeatable)")
    args = parser.parse_args()

    all_jobs = QUICK_JOBS if args.quick else FULL_JOBS
    try:
        chosen = sorted({int(j) for j in args.jobs.split(",") if j.strip()})
    except ValueError:
        sys.exit("bench: --jobs takes job numbers such as 1,3")
    if not chosen or any(j not in all_jobs for j in chosen):
        sys.exit("bench: --jobs takes numbers from 1 to %d" % len(all_jobs))
    jobs = {j: all_jobs[j] for j in chosen}
    rounds = args.rounds or (3 if args.quick else 5)
    args.small_runs = args.small_runs or (10 if args.quick else 50)
    if rounds < 1 or args.small_runs < 1 or args.load < 0:
        sys.exit("bench: --rounds and --small-runs must be at least 1, --load at least 0")
    for setting in args.env:
        name, equals, value = setting.partition("=")
        if not equals or not ENV_NAME.match(name):
            sys.exit("bench: --env takes NAME=VALUE, such as LINECHOP_WRITERS=3 (not %r)" % setting)
        LINECHOP_ENV[name] = value
    build = os.path.abspath(args.build)
    if shutil.which("split") is None:
        sys.exit("bench: GNU split is not on the PATH")
    if not os.access(TIME, os.X_OK):
        sys.exit("bench: %s (GNU time) is needed for the peak resident sizes" % TIME)
    for exe in (os.path.join(build, "linechop-sim"), os.path.join(build, "bench", "floor")):
        if not os.access(exe, os.X_OK):
            sys.exit("bench: %s is missing; build first" % exe)

    if args.against:
        global AGAINST
        AGAINST = os.path.abspath(args.against)
        if not os.access(os.path.join(AGAINST, "linechop-sim"), os.X_OK):
            sys.exit("bench: %s/linechop-sim is missing" % AGAINST)
        TOOLS.append("before")

    places = [("disk", args.disk or build)]
    if args.shm and os.path.isdir(args.shm):
        places.append(("shm", args.shm))
    sets = processor_sets()

    # A SIGTERM ends the run as an interrupt does: the spinners stopped, the work directories removed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    bench = Bench(args, jobs, places, sets, build)
    spinners = []
    try:
        bench.make_inputs()
        header = machine_lines(args, places, sets, args.load)
        spinners = start_load(args.load)
        bench.measure(rounds)
    finally:
        stop_load(spinners)
        bench.cleanup()
    report(bench, rounds, header)


if __name__ == "__main__":
    main()
