#!/usr/bin/env python3
"""Summarises a run of frame_intake_bench written with --benchmark_out_format=json: for each case
the median time per frame (on the thread that delivers it), the frames per second of all
delivering threads together, and the ratio of the time per frame to the plain copy's, beside
the goal where there is one.

Usage: summarise.py RESULTS.json
"""

import json
import sys

# Case name prefix, what it measures, and the most its ratio to the plain copy may be.
CASES = [
    ("BM_1_PlainCopy", "1 plain copy of 57,600 bytes (the floor)", None),
    ("BM_2_OnIR", "2 onIR after the tenth frame", 1.10),
    ("BM_3_OnIRWhileSnapshotting", "3 onIR while copyLatestFrame runs in a loop", 2.00),
    ("BM_4_OnIRTwoThreads", "4 onIR from two threads at once", None),
]


def medians(results):
    found = {}
    for entry in results["benchmarks"]:
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") == "median":
            found[entry["run_name"].split("/")[0]] = entry
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        results = json.load(f)
    found = medians(results)
    missing = [name for name, _, _ in CASES if name not in found]
    if missing:
        sys.exit("no median for %s: run with --benchmark_repetitions of 2 or more"
                 % ", ".join(missing))

    context = results["context"]
    load = context.get("load_avg", [])
    repetitions = found[CASES[0][0]].get("repetitions", "?")
    print()
    print("Medians of %s repetitions; load average at the start: %s"
          % (repetitions, ", ".join("%.2f" % x for x in load)))
    floor = found[CASES[0][0]]["frame_time"]
    print("%-46s %12s %14s %8s %6s" % ("case", "ns per frame", "frames per s", "x copy", "goal"))
    for name, title, goal in CASES:
        entry = found[name]
        ratio = entry["frame_time"] / floor
        verdict = ""
        if goal is not None:
            verdict = "<= %.2f %s" % (goal, "met" if ratio <= goal else "MISSED")
        print("%-46s %12.0f %14.0f %8.2f %s"
              % (title, entry["frame_time"] * 1e9, entry["fps"], ratio, verdict))
    print("ns per frame: wall time of one onIR call on the thread that makes it; frames per s:"
          " all delivering threads together.")


if __name__ == "__main__":
    main()
