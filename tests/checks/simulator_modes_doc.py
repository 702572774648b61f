#!/usr/bin/env python3
"""docs/SIMULATOR.md's table of modes lists simulator/modes.h's modes: the same names with the
same lines, in the same order. First proves on small fixtures that it catches each kind of
difference, then compares the two files.
usage: simulator_modes_doc.py MODES_H SIMULATOR_MD   exit 1 on a difference"""
import re
import sys

MACRO = "#define THERMAL_SIM_MODES(X)"
HEADING = "## Modes"
LITERAL = r'"((?:[^"\\]|\\.)*)"'


def modes_in_xlist(text):
    """[(name, line)] of the X-list, each line joined from its adjacent string literals; raises
    ValueError on what it cannot read."""
    start = text.find(MACRO)
    if start < 0:
        raise ValueError("no %s" % MACRO)
    body = []
    for source_line in text[start + len(MACRO):].splitlines():
        body.append(source_line.rstrip().rstrip("\\"))
        if not source_line.rstrip().endswith("\\"):
            break
    body = " ".join(body)
    entries = re.findall(r"\bX\(\s*(\w+)\s*,\s*((?:%s\s*)+)\)" % LITERAL, body)
    if len(entries) != len(re.findall(r"\bX\(", body)):
        raise ValueError("an entry that is not X(name, \"line\")")
    return [(name, "".join(re.sub(r"\\(.)", r"\1", part) for part in re.findall(LITERAL, parts)))
            for name, parts, _ in entries]


def modes_in_doc(text):
    """[(name, line)] of the first table under the heading; raises ValueError on what it cannot
    read."""
    lines = text.splitlines()
    if HEADING not in lines:
        raise ValueError("no heading %r" % HEADING)
    rows = []
    for line in lines[lines.index(HEADING) + 1:]:
        if line.startswith("#"):
            break
        if line.startswith("|"):
            rows.append(line)
        elif rows:
            break
    if len(rows) < 3:
        raise ValueError("no table of modes under %r" % HEADING)
    modes = []
    for row in rows[2:]:  # past the header and its rule
        cells = [cell.strip() for cell in row.strip().strip("|").split("|")]
        name = re.fullmatch(r"`(\w+)`", cells[0])
        if len(cells) != 2 or not name:
            raise ValueError("a row that is not | `name` | line |: %s" % row)
        modes.append((name.group(1), cells[1]))
    return modes


def differences(xlist, doc, xlist_name="modes.h", doc_name="SIMULATOR.md"):
    """What differs between the two lists, one sentence each."""
    found = []
    for modes, where in ((xlist, xlist_name), (doc, doc_name)):
        names = [name for name, _ in modes]
        found += ["%s lists %s more than once" % (where, name)
                  for name in sorted(set(n for n in names if names.count(n) > 1))]
    in_xlist, in_doc = dict(xlist), dict(doc)
    found += ["%s is in %s, not in %s" % (name, xlist_name, doc_name)
              for name, _ in xlist if name not in in_doc]
    found += ["%s is in %s, not in %s" % (name, doc_name, xlist_name)
              for name, _ in doc if name not in in_xlist]
    found += ["%s: %s says %r, %s says %r" % (name, xlist_name, line, doc_name, in_doc[name])
              for name, line in xlist if name in in_doc and in_doc[name] != line]
    if not found and [name for name, _ in xlist] != [name for name, _ in doc]:
        found.append("%s lists the modes in another order than %s" % (doc_name, xlist_name))
    return found


def compare(xlist_text, doc_text, xlist_name="modes.h", doc_name="SIMULATOR.md"):
    try:
        xlist = modes_in_xlist(xlist_text)
    except ValueError as error:
        return ["%s: %s" % (xlist_name, error)]
    try:
        doc = modes_in_doc(doc_text)
    except ValueError as error:
        return ["%s: %s" % (doc_name, error)]
    return differences(xlist, doc, xlist_name, doc_name)


XLIST = r'''// clang-format off
#define THERMAL_SIM_MODES(X)                \
    X(normal,                               \
      "no fault")                           \
    X(slow_stop,                            \
      "Stop returns " "after 2.5 s")        \
    X(exit_in_start, "Start calls exit(2)")
// clang-format on
enum class Mode { X(not_a_mode, "after the list") };
'''

DOC = '''# The simulated camera

## Modes

| mode | what it does |
|---|---|
| `normal` | no fault |
| `slow_stop` | Stop returns after 2.5 s |
| `exit_in_start` | Start calls exit(2) |

| other | table |
|---|---|
| `not_a_mode` | after the table |
'''

SLOW_STOP_ROW = "| `slow_stop` | Stop returns after 2.5 s |\n"
EXIT_ROW = "| `exit_in_start` | Start calls exit(2) |\n"
SLOW_STOP_ENTRY = ('    X(slow_stop,                            \\\n'
                   '      "Stop returns " "after 2.5 s")        \\\n')

# Each row: what it shows, the X-list, the doc, a piece of the one complaint expected (None: none).
ROWS = [
    ("the same modes, a line split over two literals", XLIST, DOC, None),
    ("a mode missing from the doc", XLIST, DOC.replace(SLOW_STOP_ROW, ""),
     "slow_stop is in modes.h, not in SIMULATOR.md"),
    ("a mode missing from the X-list", XLIST.replace(SLOW_STOP_ENTRY, ""), DOC,
     "slow_stop is in SIMULATOR.md, not in modes.h"),
    ("another line in the doc", XLIST, DOC.replace("after 2.5 s", "after 3 s"),
     "slow_stop: modes.h says 'Stop returns after 2.5 s', SIMULATOR.md says 'Stop returns after"),
    ("another line in the X-list", XLIST.replace("exit(2)", "exit(3)"), DOC,
     "exit_in_start: modes.h says 'Start calls exit(3)', SIMULATOR.md says 'Start calls exit(2)'"),
    ("another order", XLIST, DOC.replace(SLOW_STOP_ROW + EXIT_ROW, EXIT_ROW + SLOW_STOP_ROW),
     "SIMULATOR.md lists the modes in another order than modes.h"),
    ("a mode twice in the doc", XLIST, DOC.replace(EXIT_ROW, SLOW_STOP_ROW + EXIT_ROW),
     "SIMULATOR.md lists slow_stop more than once"),
    ("a doc row without its name in backticks", XLIST, DOC.replace("`slow_stop`", "slow_stop"),
     "a row that is not"),
    ("no heading of the modes", XLIST, DOC.replace("## Modes", "## Faults"), "no heading"),
    ("an X-list entry without its line",
     XLIST.replace('X(exit_in_start, "Start calls exit(2)")', "X(exit_in_start)"), DOC,
     "an entry that is not"),
]


def check_the_check():
    wrong = []
    for what, xlist_text, doc_text, expected in ROWS:
        found = compare(xlist_text, doc_text)
        caught = found == [] if expected is None else len(found) == 1 and expected in found[0]
        if not caught:
            wrong.append("the check itself is wrong on %s: wanted %s, got %s"
                         % (what, repr(expected) if expected else "no complaint", found))
    return wrong


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    wrong = check_the_check()
    if not wrong:
        xlist_path, doc_path = sys.argv[1:]
        with open(xlist_path, encoding="utf-8") as xlist, open(doc_path, encoding="utf-8") as doc:
            wrong = compare(xlist.read(), doc.read(), xlist_path, doc_path)
    for sentence in wrong:
        print(sentence)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
