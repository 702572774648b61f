#!/usr/bin/env bash
# The whole-run figure: the harness against the simulated camera at 1,000 frames a second,
# beside a program that only loads the same library (baseline_load), with public tools:
# hyperfine for the wall time, GNU time for the peak resident memory. Runs in
# BUILD_DIR/whole_run, where the harness leaves its two files.
#
# Usage: whole_run.sh BUILD_DIR [RUNS]     (BUILD_DIR holds thermal_sdk_harness, baseline_load
#                                           and libThermalSDK.so; RUNS defaults to 40)
set -euo pipefail

build_dir=$(cd "${1:?usage: whole_run.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-40}
harness=$build_dir/thermal_sdk_harness
baseline=$build_dir/baseline_load
library=$build_dir/libThermalSDK.so
for file in "$harness" "$baseline" "$library"; do
  [ -e "$file" ] || { echo "whole_run.sh: $file is missing; build first" >&2; exit 1; }
done
for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "whole_run.sh: $tool is missing" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "whole_run.sh: /usr/bin/time is missing (Debian: time)" >&2; exit 1; }

export THERMAL_SIM_FPS=1000
unset THERMAL_SIM_FRAMES THERMAL_SIM_MODE THERMAL_SIM_START_RESULT THERMAL_SIM_VERSION
work=$build_dir/whole_run
mkdir -p "$work"
cd "$work"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "one run of the harness at THERMAL_SIM_FPS=1000:"
"$harness" 2>/dev/null | grep -E '^(received|saved|done)' | sed 's/^/  /'

hyperfine --shell=none --warmup 3 --runs "$runs" --export-json wall.json \
  "$baseline $library" "$harness" >/dev/null

# Peak resident memory (kB) of each run; the median is reported.
: >baseline_rss.txt
: >harness_rss.txt
for _ in $(seq "$runs"); do
  /usr/bin/time -f %M -a -o baseline_rss.txt "$baseline" "$library"
  /usr/bin/time -f %M -a -o harness_rss.txt "$harness" >/dev/null 2>&1
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$runs" <<'PYTHON'
import json
import statistics
import sys

runs = int(sys.argv[1])
frames, fps, poll = 30, 1000.0, 0.100
wall = json.load(open("wall.json"))["results"]
base, harness = wall[0], wall[1]
base_rss = statistics.median(int(x) for x in open("baseline_rss.txt").read().split())
harness_rss = statistics.median(int(x) for x in open("harness_rss.txt").read().split())

def seconds(result):
    return "median %.3f s (min %.3f, max %.3f, sd %.3f)" % (
        result["median"], result["min"], result["max"], result["stddev"])

limit = base["median"] + frames / fps + poll
print()
print("Whole run, %d runs each, THERMAL_SIM_FPS=1000" % runs)
print("  baseline_load  wall %s, peak RSS median %d kB" % (seconds(base), base_rss))
print("  harness        wall %s, peak RSS median %d kB" % (seconds(harness), harness_rss))
print("  wall: harness - baseline = %.3f s; goal: at most the 30th frame (%.3f s) + one poll"
      " (%.3f s) = %.3f s beyond start-up, i.e. %.3f s: %s"
      % (harness["median"] - base["median"], frames / fps, poll, frames / fps + poll, limit,
         "met" if harness["median"] <= limit else "MISSED"))
print("  peak memory: harness / baseline = %.2f; goal at most 1.50: %s"
      % (harness_rss / base_rss, "met" if harness_rss <= 1.5 * base_rss else "MISSED"))
PYTHON
