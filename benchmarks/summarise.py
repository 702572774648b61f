#!/usr/bin/env python3
"""Summarises a run of frame_intake_bench written with --benchmark_out_format=json: the median
over the repetitions of each case's time per frame and frames per second, and onIR's ratio to
the plain copy beside its goal.

Usage: summarise.py RESULTS.json
"""

import json
import sys

COPY = "BM_PlainCopy/real_time"
ONE_THREAD = "BM_OnIR/real_time/threads:1"
TWO_THREADS = "BM_OnIR/real_time/threads:2"
GOAL = 1.05  # onIR from one thread, at most this many times the plain copy


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        results = json.load(f)
    medians = {e["run_name"]: e for e in results["benchmarks"]
               if e.get("run_type") == "aggregate" and e.get("aggregate_name") == "median"}
    missing = [n for n in (COPY, ONE_THREAD, TWO_THREADS) if n not in medians]
    if missing:
        sys.exit("no median for %s: run with --benchmark_repetitions of 2 or more"
                 % ", ".join(missing))
    load = results["context"].get("load_avg", [])
    print()
    print("Medians of %s repetitions; load average at the start: %s"
          % (medians[COPY].get("repetitions", "?"), ", ".join("%.2f" % x for x in load)))
    floor = medians[COPY]["frame_time"]
    print("%-34s %9s %10s %7s" % ("case", "ns/frame", "frames/s", "x copy"))
    for name, title in ((COPY, "plain copy of 57,600 bytes"), (ONE_THREAD, "onIR, one thread"),
                        (TWO_THREADS, "onIR, two threads at once")):
        entry = medians[name]
        print("%-34s %9.0f %10.0f %7.2f" % (title, entry["frame_time"] * 1e9, entry["fps"],
                                             entry["frame_time"] / floor))
    ratio = medians[ONE_THREAD]["frame_time"] / floor
    print("goal: onIR from one thread at most %.2f x the copy: %.2f, %s"
          % (GOAL, ratio, "met" if ratio <= GOAL else "MISSED"))


if __name__ == "__main__":
    main()
