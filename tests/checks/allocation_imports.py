#!/usr/bin/env python3
"""The harness's own logic allocates nothing on the heap: no object of the given static libraries
or object files may import an allocation function. Reads each object's undefined symbols with nm.

Usage: allocation_imports.py --nm NM ARCHIVE_OR_OBJECT...
"""

import argparse
import subprocess
import sys

# Exact names, demangled: "operator new(unsigned long)" and its kin match by prefix.
ALLOCATION_FUNCTIONS = ("malloc", "calloc", "realloc", "reallocarray", "aligned_alloc",
                        "posix_memalign", "memalign", "valloc", "strdup", "strndup",
                        "_aligned_malloc")
ALLOCATION_PREFIXES = ("operator new(", "operator new[](")


def allocation_imports(nm, path):
    """(object, symbol) for every allocation function the archive's objects import."""
    result = subprocess.run([nm, "-C", "--undefined-only", path], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("allocation_imports.py: %s failed on %s: %s" % (nm, path, result.stderr.strip()))
    found = []
    current = path
    for line in result.stdout.splitlines():
        if line.endswith(":") and not line.startswith(" "):
            current = line[:-1]
            continue
        fields = line.split(None, 1)
        if len(fields) != 2 or fields[0] != "U":
            continue
        symbol = fields[1].strip()
        # mingw's nm may show C names with a leading underscore on 32-bit targets.
        bare = symbol[1:] if symbol.startswith("_") and symbol[1:] in ALLOCATION_FUNCTIONS \
            else symbol
        if bare in ALLOCATION_FUNCTIONS or bare.startswith(ALLOCATION_PREFIXES):
            found.append((current, symbol))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", default="nm")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    failures = []
    for path in args.files:
        failures += [(path, obj, symbol) for obj, symbol in allocation_imports(args.nm, path)]
    for path, obj, symbol in failures:
        print("%s (%s) imports %s: the harness's logic must not allocate" % (obj, path, symbol))
    if failures:
        return 1
    print("no allocation function imported by %d file(s)" % len(args.files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
