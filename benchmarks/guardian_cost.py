#!/usr/bin/env python3
"""The guardian's cost: the time from a process's start to the `ThermalSDK version` line, for
the harness (a guardian that starts the run's own process) and for the same harness built without
the guardian, in pairs run one right after the other in a random order, so that load from
elsewhere falls on both alike; the median of each and of the pairs' differences. Natively, also
the peak resident memory (VmHWM) of the guardian and of the run's process, read from /proc at
the `saved` line in five runs of their own (the simulated camera's slow Stop keeps the run's
process there), and of a program that only loads the library (baseline_load).

Usage: guardian_cost.py --guarded EXE --unguarded EXE [--baseline EXE --library LIB]
                        [--runs N] [--busy] [--emulator CMD...]
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time


def vm_hwm_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


def one_run(command, work, measure_memory):
    env = dict(os.environ, THERMAL_SIM_FPS="1000")
    if measure_memory:
        env["THERMAL_SIM_MODE"] = "slow_stop"  # the run's process is still there at `saved`
    began = time.perf_counter()
    process = subprocess.Popen(command, cwd=work, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    to_version = None
    memory = None
    for raw in iter(process.stdout.readline, b""):
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        if to_version is None and line.startswith("ThermalSDK version"):
            to_version = time.perf_counter() - began
        if measure_memory and line.startswith("saved"):
            children_path = "/proc/%d/task/%d/children" % (process.pid, process.pid)
            with open(children_path) as f:
                children = [int(c) for c in f.read().split()]
            # The run's process has the library loaded; the guardian's other child, the keeper of
            # the streams, is the guardian's own cost.
            workers = [c for c in children if "ThermalSDK" in open("/proc/%d/maps" % c).read()]
            keepers = [c for c in children if c not in workers]
            memory = (vm_hwm_kb(process.pid), vm_hwm_kb(workers[0]) if workers else None,
                      vm_hwm_kb(keepers[0]) if keepers else 0)
    process.wait()
    return to_version, memory


def busy_loops(count):
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--guarded", required=True)
    parser.add_argument("--unguarded", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--library")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--busy", action="store_true", help="beside two busy loops")
    parser.add_argument("--emulator", nargs=argparse.REMAINDER, default=[])
    args = parser.parse_args()
    # The runs start in a temporary folder: paths given relative to where this was started are
    # made absolute first.
    for name in ("guarded", "unguarded", "baseline", "library"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    args.emulator = [os.path.abspath(a) if os.path.exists(a) else a for a in args.emulator]
    loops = busy_loops(2) if args.busy else []
    try:
        with tempfile.TemporaryDirectory() as work:
            print("load average before: %s" % open("/proc/loadavg").read().split()[:3])
            # Warm-up: the page cache and, under Wine, the wineserver.
            for exe in (args.guarded, args.unguarded):
                one_run(args.emulator + [exe], work, False)
            guarded, unguarded, memories = [], [], []
            for _ in range(args.runs):
                pair = [("guarded", args.guarded), ("unguarded", args.unguarded)]
                random.shuffle(pair)
                for name, exe in pair:
                    to_version, _ = one_run(args.emulator + [exe], work, False)
                    (guarded if name == "guarded" else unguarded).append(to_version)
            if not args.emulator:
                for _ in range(5):
                    memories.append(one_run([args.guarded], work, True)[1])
            differences = [g - u for g, u in zip(guarded, unguarded)]
            print("runs: %d pairs%s%s" % (args.runs, " beside two busy loops" if args.busy else "",
                                          " under " + args.emulator[0] if args.emulator else ""))
            print("to the version line, median: with the guardian %.2f ms, without %.2f ms"
                  % (1000 * statistics.median(guarded), 1000 * statistics.median(unguarded)))
            print("the guardian's cost, the median of the pairs' differences: %.2f ms"
                  % (1000 * statistics.median(differences)))
            if memories:
                print("peak resident memory, median: the guardian %d kB, its keeper of the "
                      "streams %d kB, the run's process %d kB"
                      % (statistics.median(m[0] for m in memories),
                         statistics.median(m[2] for m in memories),
                         statistics.median(m[1] for m in memories)))
            if args.baseline and args.library:
                peaks = []
                for _ in range(10):
                    # GNU time: a small program's fork, not this Python's, is measured.
                    measured = subprocess.run(["/usr/bin/time", "-f", "%M", args.baseline,
                                               args.library], capture_output=True, text=True,
                                              check=True)
                    peaks.append(int(measured.stderr.split()[-1]))
                print("peak resident memory of a program that only loads the library, median: "
                      "%d kB" % statistics.median(peaks))
            print("load average after: %s" % open("/proc/loadavg").read().split()[:3])
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


if __name__ == "__main__":
    main()
