#!/usr/bin/env python3
"""The README's examples of a run's output, each produced again by the run that made it.

A block the README presents as a run's output is marked, on the line before its fence, with

    <!-- output of e2e case NAME: STREAM -->      STREAM: stdout, stderr, or both
    <!-- output of e2e case NAME under Wine: STREAM, part -->

naming the row of the end-to-end table (tests/e2e/run_e2e.py) whose run shows it, and, for a
block of one platform's output, the platform ("on Linux", "under Wine"). This script runs each
such row whose platform is this build's, through the end-to-end runner (so the row's own checks
hold too), and compares the block with what the run printed:

- `stdout`, `stderr`: the block is that stream whole; `both`: the two streams as a terminal
  shows them, the lines of each in their order; `part`: the block is a run of lines anywhere in
  the stream(s);
- a line "..." in the block stands for any lines, or none;
- on both sides, before comparing: the run's folder reads /tmp/bringup (Z:\\tmp\\bringup under
  Wine), and what changes from run to run or build to build (times, the call limits the rows
  of a call that never returns shorten, frame counts and numbers, offsets in a module) is
  blanked; trailing blanks are dropped.

Usage: readme_examples.py --readme README.md [run_e2e.py's options, but --case]
Status 0 when every example checked matches, 1 otherwise, 77 when none could be checked here.
"""

import functools
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import run_e2e  # noqa: E402

MARKER = re.compile(r"\s*<!-- output of e2e case (\w+)(?: (on Linux|under Wine))?: "
                    r"(stdout|stderr|both)(, part)? -->\s*")
PLATFORMS = {"on Linux": run_e2e.POSIX, "under Wine": run_e2e.WINE}
FENCE = re.compile(r"(\s*)```")
ANY_LINES = "..."

# What differs between two runs of one row, blanked on both sides.
VARYING = [
    (re.compile(r"\d+\.\d+( ?)s\b"), r"#\1s"),
    (re.compile(r"\b\d+ ms\b"), "# ms"),
    # The limits of a call, which the rows of a call that never returns shorten.
    (re.compile(r"\b\d+ s\b"), "# s"),
    (re.compile(r"\d+\.\d frames a second"), "# frames a second"),
    (re.compile(r"frames \d+ to \d+"), "frames # to #"),
    (re.compile(r"frames \d+ and \d+"), "frames # and #"),
    (re.compile(r"received \d+ IR frames"), "received # IR frames"),
    (re.compile(r"\d+ frames (received|had arrived)"), r"# frames \1"),
    (re.compile(r"the last \d+ frames stored"), "the last # frames stored"),
    (re.compile(r"\+0x[0-9a-f]+"), "+0x#"),
    # A place told by the nearest export: its distance past it.
    (re.compile(r"\b0x[0-9a-f]+ past "), "0x# past "),
    # A source line a symbol names, which moves with every edit of that file (the end-to-end
    # rows check the fixtures' own lines).
    (re.compile(r"(\.\w+):\d+\)"), r"\1:#)"),
]


def examples(readme):
    """(line number, case, platform, stream, part, block lines) for each marked block."""
    lines = open(readme, encoding="utf-8").read().split("\n")
    found = []
    for number, line in enumerate(lines):
        marker = MARKER.fullmatch(line)
        if not marker:
            continue
        fence = FENCE.match(lines[number + 1]) if number + 1 < len(lines) else None
        if not fence:
            found.append((number + 1, marker.group(1), None, None, False, []))
            continue
        indent = len(fence.group(1))
        end = number + 2
        while end < len(lines) and not FENCE.match(lines[end]):
            end += 1
        block = [text[indent:] for text in lines[number + 2:end]]
        found.append((number + 1, marker.group(1), PLATFORMS.get(marker.group(2)),
                      marker.group(3), bool(marker.group(4)), block))
    return found


def normalised(lines, folder):
    result = []
    for line in lines:
        line = line.rstrip()
        if folder:
            line = line.replace(folder, "{run folder}")
        for pattern, blank in VARYING:
            line = pattern.sub(blank, line)
        result.append(line)
    return result


def matches(block, out, err):
    """Whether the block is the lines of `out` and `err` interleaved, each in its order, with
    "..." standing for any lines of either."""
    @functools.lru_cache(maxsize=None)
    def match(b, o, e):
        if b == len(block):
            return o == len(out) and e == len(err)
        if block[b].strip() == ANY_LINES:
            return (match(b + 1, o, e) or (o < len(out) and match(b, o + 1, e)) or
                    (e < len(err) and match(b, o, e + 1)))
        return ((o < len(out) and out[o] == block[b] and match(b + 1, o + 1, e)) or
                (e < len(err) and err[e] == block[b] and match(b + 1, o, e + 1)))
    return match(0, 0, 0)


def main():
    argv = sys.argv[1:]
    readme = argv[argv.index("--readme") + 1]
    del argv[argv.index("--readme"):argv.index("--readme") + 2]
    sys.argv = [sys.argv[0]] + argv
    args = run_e2e.parse_args()
    cases = {case.name: case for case in run_e2e.selected_cases(args)}
    shown_folder = (r"Z:\tmp\bringup" if run_e2e.platform(args) != run_e2e.POSIX
                    else "/tmp/bringup")
    problems = []
    checked = 0
    for line_number, name, shown_on, stream, part, block in examples(readme):
        where = "README.md:%d (%s)" % (line_number, name)
        if name not in [c.name for c in run_e2e.CASES]:
            problems.append("%s: no such row of the end-to-end table" % where)
            continue
        if stream is None:
            problems.append("%s: the marker is not followed by a fenced block" % where)
            continue
        if name not in cases or shown_on not in (None, run_e2e.platform(args)):
            print("not here %s: the example is of another platform's run" % where)
            continue
        if run_e2e.run_case(cases[name], args) is not True:
            problems.append("%s: the row itself failed (above)" % where)
            continue
        checked += 1
        fresh, result = run_e2e.LAST_RUN
        folder = run_e2e.program_path(fresh, args)
        texts = [result.stdout, result.stderr]
        out, err = [normalised(text.decode("utf-8", "replace").replace("\r\n", "\n")
                               .split("\n")[:-1], folder) for text in texts]
        out = out if stream in ("stdout", "both") else []
        err = err if stream in ("stderr", "both") else []
        wanted = normalised(block, shown_folder)
        if part:
            wanted = [ANY_LINES] + wanted + [ANY_LINES]
        if not matches(wanted, tuple(out), tuple(err)):
            problems.append("%s: the README's block differs from the run's %s:\n--- README\n%s\n"
                            "--- run (normalised)\n%s" % (where, stream, "\n".join(block),
                                                          "\n".join(out + err)))
    for problem in problems:
        print("FAIL " + problem)
    if problems:
        return 1
    print("%d examples of the README match their runs" % checked)
    return 0 if checked else run_e2e.SKIPPED


if __name__ == "__main__":
    sys.exit(main())
