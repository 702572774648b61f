#!/usr/bin/env bash
# Counts the heap allocations of one harness run against the simulated camera at 1,000 frames a
# second, and tells whose each is (see heap_census.c): the harness's own code, the harness
# through a run-time function it called, the simulated camera, or the run-time libraries alone.
# The goal: no allocation made by the harness's own code (malloc, new and the like called from a
# harness function, or the C++ library allocating for one). Runs in BUILD_DIR/heap_census.
#
# Usage: heap_census.sh BUILD_DIR     (BUILD_DIR holds thermal_sdk_harness, libThermalSDK.so and
#                                      libheap_census.so)
set -euo pipefail

build_dir=$(cd "${1:?usage: heap_census.sh BUILD_DIR}" && pwd)
census=$build_dir/libheap_census.so
harness=$build_dir/thermal_sdk_harness
for file in "$census" "$harness" "$build_dir/libThermalSDK.so"; do
  [ -e "$file" ] || { echo "heap_census.sh: $file is missing; build first" >&2; exit 1; }
done
for tool in addr2line c++filt; do
  command -v "$tool" >/dev/null || { echo "heap_census.sh: $tool is missing" >&2; exit 1; }
done

work=$build_dir/heap_census
mkdir -p "$work"
cd "$work"
THERMAL_SIM_FPS=1000 HEAP_CENSUS_OUTPUT=census.tsv LD_PRELOAD=$census "$harness" >/dev/null

echo
echo "Heap allocations of one harness run (THERMAL_SIM_FPS=1000), by whose they are:"
printf '  %-8s %5s %8s  %-36s %s\n' whose calls bytes "from (function)" "through (run-time entry)"
own=0
while IFS=$'\t' read -r kind calls bytes frame through; do
  function=-
  if [ "$frame" != - ]; then
    function=$(addr2line -f -e "${frame%+*}" "${frame##*+}" | head -n1 | c++filt -p)
  fi
  library=${through%%:*}
  entry=$(c++filt -p "${through#*:}")
  [ "$entry" = "?" ] && entry="(internal)"
  [ "$through" != - ] && entry="$entry in $library"
  # The harness's own: an allocation function called from a harness function, or the C++
  # library working for one (a container or a string the harness made).
  if [ "$kind" = program ]; then
    case "$through" in
      *:malloc | *:calloc | *:realloc | *:memalign | *:aligned_alloc | *:posix_memalign | \
      *:valloc | *:pvalloc | libstdc++*) own=$((own + calls)) ;;
    esac
  fi
  printf '  %-8s %5d %8d  %-36s %s\n' "$kind" "$calls" "$bytes" "$function" "$entry"
done < <(sort -t$'\t' -k1,1 census.tsv)
awk -F'\t' '{ calls[$1] += $2; bytes[$1] += $3 }
  END { for (k in calls) printf "  total %-8s %3d calls, %6d bytes\n", k, calls[k], bytes[k] }' \
  census.tsv | sort
echo "  made by the harness's own code (malloc, new, ... or the C++ library for it): $own"
echo "  goal, none: $([ "$own" -eq 0 ] && echo met || echo MISSED)"
