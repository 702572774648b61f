#!/usr/bin/env python3
"""The sources keep to their layers. Reads the layer order from docs/DEVELOPMENT.md itself (the
numbered list under its "## Layers" heading, each layer's files and folders in backticks, from
the top), reads every include of src/, and fails, with a line naming the files, on:

- an include loop between files (a .cpp and its .h, or any files of one name, count as one unit);
- an include loop between the folders of src/ (a file directly in src/ counts as a folder of its
  own);
- an include that runs up the layer order: a file may include files of its own layer and of the
  layers below it;
- a file of src/ that no layer names, or one that two layers name, and a layer's entry that names
  no file (the list must stay true);
- an include of src/pe/ (the PE reader, self-contained) of anything outside src/pe/, and an
  include from outside src/pe/ (in src/, tests/, simulator/ or benchmarks/) of one of its files
  other than its public headers.

Usage: layering.py [--root PROJECT_ROOT]   (by default the project this file is in)
       layering.py --self-test             the check on small planted trees: it must refuse each
"""

import argparse
import collections
import os
import re
import sys
import tempfile

SOURCE_EXTENSIONS = (".h", ".hpp", ".c", ".cc", ".cpp", ".inl")
# The PE reader: nothing outside its folder; outside it, only these headers.
PE_FOLDER = "src/pe/"
PE_PUBLIC_HEADERS = ("src/pe/pe_image.h", "src/pe/pe_delay_imports.h", "src/pe/pe_types.h")
# Folders beside src/ whose includes of the PE reader are checked too.
OTHER_SOURCE_FOLDERS = ("tests", "simulator", "benchmarks")
LAYER_DOCUMENT = "docs/DEVELOPMENT.md"
LAYERS_HEADING = "## Layers"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
LAYER_ITEM = re.compile(r"^(\d+)\.\s+(.*)$")
BACKTICKED = re.compile(r"`([^`]+)`")


class Layer:
    def __init__(self, number, patterns):
        self.number = number  # its place in the list, 1 at the top
        self.patterns = patterns

    def name(self):
        return "layer %d (%s)" % (self.number, ", ".join("`%s`" % p for p in self.patterns))


def read_layers(doc_path, problems):
    """The layers from the top, as listed under the Layers heading of the document."""
    try:
        with open(doc_path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as error:
        problems.append("cannot read the layer order: %s" % error)
        return []
    items = []
    inside = False
    for line in lines:
        if line.startswith("#"):
            inside = line.strip() == LAYERS_HEADING
            continue
        if not inside:
            continue
        item = LAYER_ITEM.match(line)
        if item:
            items.append([int(item.group(1)), item.group(2)])
        elif items and line.startswith((" ", "\t")) and line.strip():
            items[-1][1] += " " + line.strip()  # a continuation of the item
        elif items and line.strip():
            inside = False  # the list has ended
    layers = []
    for position, (number, text) in enumerate(items, start=1):
        patterns = [p for p in BACKTICKED.findall(text) if p.startswith("src/")]
        if number != position:
            problems.append("%s: the layer list's item %d is numbered %d" %
                            (doc_path, position, number))
        if not patterns:
            problems.append("%s: layer %d names no file or folder of src/ in backticks" %
                            (doc_path, number))
        layers.append(Layer(position, patterns))  # the list's order is the order
    if len(layers) < 2:
        problems.append("%s: no numbered list of at least two layers under a '%s' heading" %
                        (doc_path, LAYERS_HEADING))
    return layers


def pattern_matches(pattern, path):
    """`src/results/`: every file in that folder and below; `src/run_driver.*`: a glob whose * never
    crosses a folder; otherwise the file itself."""
    if pattern.endswith("/"):
        return path.startswith(pattern)
    expression = "".join("[^/]*" if c == "*" else re.escape(c) for c in pattern)
    return re.fullmatch(expression, path) is not None


def source_files(root, folder):
    """The C and C++ files under root/folder, as paths from root with '/' between parts."""
    found = []
    for directory, subdirectories, names in os.walk(os.path.join(root, folder)):
        subdirectories.sort()
        for name in sorted(names):
            if name.endswith(SOURCE_EXTENSIONS):
                path = os.path.relpath(os.path.join(directory, name), root)
                found.append(path.replace(os.sep, "/"))
    return found


def includes_of(root, path):
    """(kind, text) of each #include of the file, in order."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def resolve(root, path, kind, text):
    """The file an include names, as a path from root, as the compiler finds it: a quoted name
    first beside the including file, then in src/ (the include folder); a name in angle brackets
    in src/ only. None when neither holds it (a system header, or one made by the build)."""
    candidates = [os.path.join(os.path.dirname(path), text)] if kind == '"' else []
    candidates.append(os.path.join("src", text))
    for candidate in candidates:
        normal = os.path.normpath(candidate).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, normal)):
            return normal
    return None


def unit_of(path):
    return os.path.splitext(path)[0]


def folder_node(path):
    """A folder of src/ ('src/capture/'), or for a file directly in src/ its own unit."""
    directory = os.path.dirname(path)
    return unit_of(path) if directory == "src" else directory + "/"


def strongly_connected(graph):
    """The components of more than one node of the directed graph {node: set of nodes}, each
    sorted (Tarjan's algorithm, without recursion)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = len(index)
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(graph.get(successor, ())))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def a_loop(graph, component):
    """One loop through the component's first node, as a list of nodes ending where it began."""
    members = set(component)
    start = component[0]
    came_from = {start: None}
    queue = collections.deque([start])
    while queue:
        node = queue.popleft()
        for successor in sorted(graph.get(node, ())):
            if successor == start:
                path = [node]
                while came_from[path[-1]] is not None:
                    path.append(came_from[path[-1]])
                return [start] + list(reversed(path))[1:] + [start]
            if successor in members and successor not in came_from:
                came_from[successor] = node
                queue.append(successor)
    return component + [start]


def describe_loop(kind, graph, witnesses, component):
    loop = a_loop(graph, component)
    steps = ["%s includes %s" % witnesses[(a, b)] for a, b in zip(loop, loop[1:])]
    return "include loop between %s: %s (%s)" % (kind, " -> ".join(loop), "; ".join(steps))


def check(root):
    """The problems found in the project at root, each a line naming the files."""
    problems = []
    doc = LAYER_DOCUMENT
    layers = read_layers(os.path.join(root, doc), problems)
    files = source_files(root, "src")
    if not layers:
        return problems
    if not files:
        problems.append("no source files under %s" % os.path.join(root, "src"))
        return problems

    # Which layer each file is in.
    layer_of = {}
    for path in files:
        named = [layer for layer in layers if any(pattern_matches(p, path) for p in layer.patterns)]
        if not named:
            problems.append("%s is in no layer of %s: add it to the list under '%s'" %
                            (path, doc, LAYERS_HEADING))
        elif len(named) > 1:
            problems.append("%s is in %s" % (path, " and in ".join(l.name() for l in named)))
        else:
            layer_of[path] = named[0]
    for layer in layers:
        for pattern in layer.patterns:
            if not any(pattern_matches(pattern, path) for path in files):
                problems.append("%s of %s names `%s`, which matches no file" %
                                (layer.name(), doc, pattern))
    for header in PE_PUBLIC_HEADERS:
        if not os.path.isfile(os.path.join(root, header)):
            problems.append("the PE reader's public header %s is missing" % header)

    # Every include of src/ that names a file.
    file_edges = []
    for path in files:
        for kind, text in includes_of(root, path):
            target = resolve(root, path, kind, text)
            if path.startswith(PE_FOLDER) and kind == '"' and (
                    target is None or not target.startswith(PE_FOLDER)):
                problems.append("%s includes \"%s\", outside %s: the PE reader includes nothing "
                                "outside its folder" % (path, text, PE_FOLDER))
                continue
            if target is None:
                continue
            if not target.startswith("src/"):
                problems.append("%s includes %s, which is outside src/" % (path, target))
                continue
            if path.startswith(PE_FOLDER) and not target.startswith(PE_FOLDER):
                problems.append("%s includes %s, outside %s: the PE reader includes nothing "
                                "outside its folder" % (path, target, PE_FOLDER))
            file_edges.append((path, target))

    # The PE reader's own files, included from elsewhere.
    outside = [p for p in files if not p.startswith(PE_FOLDER)]
    for folder in OTHER_SOURCE_FOLDERS:
        outside += source_files(root, folder)
    for path in outside:
        for kind, text in includes_of(root, path):
            target = resolve(root, path, kind, text)
            if target and target.startswith(PE_FOLDER) and target not in PE_PUBLIC_HEADERS:
                problems.append("%s includes %s: outside %s only its public headers are "
                                "included (%s)" % (path, target, PE_FOLDER,
                                                   ", ".join(PE_PUBLIC_HEADERS)))

    # Up the layer order.
    for path, target in file_edges:
        if path in layer_of and target in layer_of:
            above = layer_of[target].number < layer_of[path].number
            if above:
                problems.append("%s includes %s, up the layer order: %s is above %s" %
                                (path, target, layer_of[target].name(), layer_of[path].name()))

    # Loops between files, then between folders.
    for kind, node_of in (("files", unit_of), ("folders", folder_node)):
        graph = collections.defaultdict(set)
        witnesses = {}
        for path, target in file_edges:
            a, b = node_of(path), node_of(target)
            if a != b:
                graph[a].add(b)
                witnesses.setdefault((a, b), (path, target))
        for component in strongly_connected(graph):
            problems.append(describe_loop(kind, graph, witnesses, component))
    return problems


# --- The check on planted trees ------------------------------------------------------------------

PLANTED_DOC = """# A tree

## Layers

1. `src/main.cpp`, `src/driver.*`: the top.
2. `src/middle/`, `src/beside/`: two folders in one layer.
3. `src/base.*`: console-like.
4. `src/pe/`: the reader; its public headers `pe_image.h`, `pe_delay_imports.h`, `pe_types.h`.

## After the list
"""

# The planted document with layers 2 and 3 the other way round.
SWAPPED_DOC = """# A tree

## Layers

1. `src/main.cpp`, `src/driver.*`: the top.
2. `src/base.*`: console-like.
3. `src/middle/`, `src/beside/`: two folders in one layer.
4. `src/pe/`: the reader.
"""

CLEAN_TREE = {
    "src/main.cpp": '#include "driver.h"\n#include <cstdio>\n',
    "src/driver.h": '#include "middle/m.h"\n',
    "src/driver.cpp": '#include "driver.h"\n#include "beside/b.h"\n#include "base.h"\n',
    "src/middle/m.h": '#include "pe/pe_image.h"\n',
    "src/middle/m.cpp": '#include "middle/m.h"\n#include "beside/b.h"\n#include "base.h"\n',
    "src/beside/b.h": '#include "base.h"\n',
    "src/beside/b.cpp": '#include "beside/b.h"\n#include "pe/pe_delay_imports.h"\n',
    "src/base.h": "#include <cstdint>\n",
    "src/base.cpp": '#include "base.h"\n',
    "src/pe/pe_types.h": "#include <cstdint>\n",
    "src/pe/pe_image.h": '#include "pe/pe_types.h"\n',
    "src/pe/pe_delay_imports.h": '#include "pe/pe_image.h"\n',
    "src/pe/pe_reading.h": '#include "pe/pe_types.h"\n',
    "src/pe/pe_image.cpp": '#include "pe/pe_image.h"\n#include "pe/pe_reading.h"\n',
    "tests/unit/pe_test.cpp": '#include "pe/pe_image.h"\n',
}

# Each fault: its name, the files changed from the clean tree, and the words the check must say.
PLANTED_FAULTS = [
    ("upward include", {"src/base.cpp": '#include "base.h"\n#include "middle/m.h"\n'},
     "src/base.cpp includes src/middle/m.h, up the layer order: layer 2"),
    ("loop between files",
     {"src/middle/n.h": '#include "middle/m.h"\n',
      "src/middle/m.cpp": '#include "middle/m.h"\n#include "middle/n.h"\n',
      "src/middle/m.h": '#include "pe/pe_image.h"\n#include "middle/n.h"\n'},
     "include loop between files: src/middle/m -> src/middle/n -> src/middle/m"),
    ("loop between a .cpp's unit and a header",
     {"src/middle/n.h": '#include "middle/m.h"\n',
      "src/middle/m.cpp": '#include "middle/m.h"\n#include "middle/n.h"\n'},
     "include loop between files: src/middle/m -> src/middle/n -> src/middle/m "
     "(src/middle/m.cpp includes src/middle/n.h; src/middle/n.h includes src/middle/m.h)"),
    ("loop between folders of one layer, with no loop between files",
     {"src/beside/c.cpp": '#include "middle/m.h"\n'},
     "include loop between folders: src/beside/ -> src/middle/ -> src/beside/"),
    ("the PE reader including outside its folder",
     {"src/pe/pe_image.cpp": '#include "pe/pe_image.h"\n#include "base.h"\n'},
     "src/pe/pe_image.cpp includes \"base.h\", outside src/pe/"),
    ("a private header of the PE reader included from src/",
     {"src/middle/m.cpp": '#include "middle/m.h"\n#include "pe/pe_reading.h"\n'},
     "src/middle/m.cpp includes src/pe/pe_reading.h: outside src/pe/ only its public headers"),
    ("a private header of the PE reader included from tests/",
     {"tests/unit/pe_test.cpp": '#include "pe/pe_reading.h"\n'},
     "tests/unit/pe_test.cpp includes src/pe/pe_reading.h"),
    ("a file of no layer", {"src/stray.cpp": '#include "base.h"\n'},
     "src/stray.cpp is in no layer"),
    ("an include of a file outside src/", {"src/base.cpp": '#include "../tests/unit/x.h"\n',
                                           "tests/unit/x.h": ""},
     "src/base.cpp includes tests/unit/x.h, which is outside src/"),
]


def plant(root, files, doc=PLANTED_DOC):
    os.makedirs(os.path.join(root, "docs"))
    with open(os.path.join(root, "docs", "DEVELOPMENT.md"), "w", encoding="utf-8") as f:
        f.write(doc)
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def self_test():
    failures = []
    with tempfile.TemporaryDirectory(prefix="thermal_layering_") as work:
        clean = os.path.join(work, "clean")
        plant(clean, CLEAN_TREE)
        problems = check(clean)
        print("clean tree: %s" % ("; ".join(problems) or "no problem"))
        if problems:
            failures.append("the clean tree was refused")
        for number, (name, changes, expected) in enumerate(PLANTED_FAULTS):
            tree = os.path.join(work, "fault%d" % number)
            plant(tree, dict(CLEAN_TREE, **changes))
            problems = check(tree)
            print("%s: %s" % (name, "; ".join(problems) or "no problem"))
            if not any(expected in problem for problem in problems):
                failures.append("%s: the check did not say '%s'" % (name, expected))
        # A document whose list names a folder that does not exist, and one without the list.
        for name, doc, expected in (
                ("a layer naming no file", PLANTED_DOC.replace("`src/beside/`", "`src/beside/`, "
                                                                "`src/gone/`"),
                 "names `src/gone/`, which matches no file"),
                ("no layer list", "# A tree\n\nNo list here.\n", "no numbered list"),
                # The same tree against an order that puts src/base.* above the folders.
                ("the order read from the document", SWAPPED_DOC,
                 "src/middle/m.cpp includes src/base.h, up the layer order: layer 2")):
            tree = os.path.join(work, name.replace(" ", "_"))
            plant(tree, CLEAN_TREE, doc)
            problems = check(tree)
            print("%s: %s" % (name, "; ".join(problems) or "no problem"))
            if not any(expected in problem for problem in problems):
                failures.append("%s: the check did not say '%s'" % (name, expected))
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    root = os.path.abspath(args.root)
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("%s: the includes of src/ keep to the layers of docs/DEVELOPMENT.md, without a loop" %
          root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
