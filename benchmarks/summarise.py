#!/usr/bin/env python3
"""Summarises a run of frame_intake_bench written with --benchmark_out_format=json: for each case
the median over the repetitions of the time per frame (on the thread that delivers it) and of
the frames per second (all delivering threads together), the ratio of the time per frame to the
plain copy's beside the goal where there is one, and the calls of case 6 at the median and in
the tail.

Usage: summarise.py RESULTS.json
"""

import json
import sys

# Case (run name), what it measures, and the most its ratio to the plain copy may be.
CASES = [
    ("BM_1_PlainCopy/real_time", "1 plain copy of 57,600 bytes (the floor)", None),
    ("BM_2_OnIR/real_time", "2 onIR after the tenth frame", 1.10),
    ("BM_3_OnIRWhileSnapshotting/real_time", "3 onIR while copyLatestFrame runs in a loop", 2.00),
    ("BM_4_OnIRTwoThreads/real_time/threads:2", "4 onIR from two threads at once", None),
    ("BM_5_CopyAfterAnotherCoreRead/manual_time", "5 plain copy into a frame another core read",
     None),
]
CALL_BY_CALL = [
    ("BM_6_OnIRCallByCall/pause_us:-1/real_time", "no snapshots"),
    ("BM_6_OnIRCallByCall/pause_us:0/real_time", "snapshots one after the other"),
    ("BM_6_OnIRCallByCall/pause_us:10/real_time", "a snapshot every 10 us"),
    ("BM_6_OnIRCallByCall/pause_us:100/real_time", "a snapshot every 100 us"),
]


def medians(results):
    found = {}
    for entry in results["benchmarks"]:
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") == "median":
            found[entry["run_name"]] = entry
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        results = json.load(f)
    found = medians(results)
    missing = [name for name, *_ in CASES + CALL_BY_CALL if name not in found]
    if missing:
        sys.exit("no median for %s: run with --benchmark_repetitions of 2 or more"
                 % ", ".join(missing))

    load = results["context"].get("load_avg", [])
    repetitions = found[CASES[0][0]].get("repetitions", "?")
    print()
    print("Medians of %s repetitions; load average at the start: %s"
          % (repetitions, ", ".join("%.2f" % x for x in load)))
    floor = found[CASES[0][0]]["frame_time"]
    print("%-45s %9s %10s %7s  %s" % ("case", "ns/frame", "frames/s", "x copy", "goal"))
    for name, title, goal in CASES:
        entry = found[name]
        ratio = entry["frame_time"] / floor
        verdict = ""
        if goal is not None:
            verdict = "at most %.2f: %s" % (goal, "met" if ratio <= goal else "MISSED")
        print("%-45s %9.0f %10.0f %7.2f  %s"
              % (title, entry["frame_time"] * 1e9, entry["fps"], ratio, verdict))
    contended = found[CASES[2][0]]
    print("case 3 beside case 5, the floor under contention: %.2f; snapshots per frame: %.2f"
          % (contended["frame_time"] / found[CASES[4][0]]["frame_time"],
             contended["snapshots_per_frame"]))
    print()
    print("6 onIR call by call (ns), while another thread takes:")
    print("%-32s %9s %9s %9s %9s %10s" % ("", "mean", "median", "99th", "99.9th", "snapshots"))
    for name, title in CALL_BY_CALL:
        entry = found[name]
        snapshots = entry.get("snapshots_per_frame")
        print("%-32s %9.0f %9.0f %9.0f %9.0f %10s"
              % (title, entry["frame_time"] * 1e9, entry["p50_ns"], entry["p99_ns"],
                 entry["p999_ns"], "-" if snapshots is None else "%.3f/frame" % snapshots))
    print()
    print("ns/frame: wall time of one call on the thread that makes it; frames/s: all delivering"
          " threads together.")


if __name__ == "__main__":
    main()
