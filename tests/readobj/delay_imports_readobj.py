#!/usr/bin/env python3
"""The harness's delay-import reader against llvm-readobj --coff-imports.

Each file's delay-loaded DLLs, and each one's functions by name (with the hint) or by ordinal,
as print_delay_imports reads them, must be what llvm-readobj lists. The files: the delay-load
fixture DLLs (one with the directory filled in as a Visual C++ link does, two as GNU ld leaves
it: empty) and the PE reader's fuzz seeds. Not compared, each with a line saying why: a file the
reader opens no PE image in, a directory it finds damaged (llvm-readobj checks less, and would
list what the reader refuses), and a descriptor of the old form, whose addresses llvm-readobj
reads as RVAs. Nor is a file llvm-readobj opens no image in when the reader finds its import or
export directory damaged: llvm-readobj checks those on opening. Exits 77 (skipped) when
llvm-readobj is not installed.
"""
import argparse
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SKIPPED = 77
READOBJ_NAMES = ("llvm-readobj-14", "llvm-readobj")
# The delay-load fixtures, from the fixtures' folder; each must be compared.
FIXTURES = ("delay_codec/ThermalSDK.dll", "delay_loads_missing_dll/ThermalSDK.dll",
            "delay_loads_missing_function/ThermalSDK.dll")
SYMBOL = re.compile(rb"^    Symbol: (.*) \((\d+)\)$")


def reader_view(reader, path):
    """(status, why, dlls, other_damage): status 'read', 'damaged' or 'not-opened'; dlls a
    list of (name, old_form, functions), each function (name, number): b'' and the ordinal for
    one imported by ordinal, else its name and hint; other_damage what the reader finds damaged
    in the import and export directories."""
    output = subprocess.run([reader, str(path)], check=True, stdout=subprocess.PIPE).stdout
    dlls = []
    other_damage = []
    for line in output.splitlines():
        kind, _, rest = line.partition(b" ")
        if kind in (b"damaged", b"not-opened"):
            return kind.decode(), rest.decode(errors="replace"), dlls, other_damage
        if kind == b"other-damage":
            other_damage.append(rest.decode(errors="replace"))
        elif kind == b"dll":
            old_form = rest.endswith(b" old-form")
            name = rest[:-len(b" old-form")] if old_form else rest
            dlls.append((name, old_form, []))
        elif kind == b"function":
            name, _, hint = rest.rpartition(b" ")
            dlls[-1][2].append((name, int(hint)))
        elif kind == b"ordinal":
            dlls[-1][2].append((b"", int(rest)))
        else:
            raise ValueError(f"{path}: unexpected line from the reader: {line!r}")
    return "read", "", dlls, other_damage


def readobj_view(readobj, path):
    """The delay-loaded DLLs llvm-readobj lists, as reader_view gives them; or the error text."""
    run = subprocess.run([readobj, "--coff-imports", str(path)], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    if run.returncode != 0:
        return None, run.stderr.decode(errors="replace").strip()
    dlls = []
    in_delay_import = False
    for line in run.stdout.splitlines():
        if line and not line.startswith(b" "):
            in_delay_import = line == b"DelayImport {"
            if in_delay_import:
                dlls.append([None, False, []])
        elif in_delay_import and line.startswith(b"  Name: "):
            dlls[-1][0] = line[len(b"  Name: "):]
        elif in_delay_import and SYMBOL.match(line):
            match = SYMBOL.match(line)
            dlls[-1][2].append((match.group(1), int(match.group(2))))
    return [tuple(dll) for dll in dlls], ""


def shown(dlls):
    lines = []
    for name, _, functions in dlls:
        lines.append(f"    {name!r}")
        lines += [f"      {f!r} ({n})" if f else f"      ordinal {n}" for f, n in functions]
    return "\n".join(lines) if lines else "    no delay-loaded DLL"


def compare(reader, readobj, path, label, must_compare):
    """True when the views agree or the file is not for comparing (and need not be)."""
    status, why, dlls, other_damage = reader_view(reader, path)
    reason = None
    if status == "not-opened":
        reason = f"the reader opens no PE image in it ({why})"
    elif status == "damaged":
        reason = f"the reader finds its delay-import directory damaged ({why})"
    elif any(old_form for _, old_form, _ in dlls):
        reason = "a descriptor of the old form, whose addresses llvm-readobj reads as RVAs"
    if reason is not None:
        print(f"{label}: not compared: {reason}")
        if must_compare:
            print(f"{label}: FAIL: this file must be compared")
        return not must_compare
    expected, error = readobj_view(readobj, path)
    if expected is None and other_damage:
        print(f"{label}: not compared: llvm-readobj opens no image in it ({error}), and the "
              f"reader finds: {'; '.join(other_damage)}")
        return not must_compare
    if expected is None:
        print(f"{label}: FAIL: the reader reads it, llvm-readobj fails: {error}")
        return False
    if expected != dlls:
        print(f"{label}: FAIL: the reader's delay imports\n{shown(dlls)}\n"
              f"  differ from llvm-readobj's\n{shown(expected)}")
        return False
    count = sum(len(functions) for _, _, functions in dlls)
    print(f"{label}: agrees: {len(dlls)} delay-loaded DLLs, {count} functions")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reader", required=True, help="the built print_delay_imports")
    parser.add_argument("--seed-writer", required=True, help="the built write_pe_seeds")
    parser.add_argument("--fixtures", required=True, help="the built fixtures' folder")
    options = parser.parse_args()

    readobj = next(filter(None, map(shutil.which, READOBJ_NAMES)), None)
    if readobj is None:
        print(f"none of {', '.join(READOBJ_NAMES)} found: the delay-import reader is not "
              "compared with llvm-readobj (Debian: apt-get install llvm-14)")
        return SKIPPED

    ok = True
    fixtures = Path(options.fixtures)
    for fixture in FIXTURES:
        if not (fixtures / fixture).is_file():
            print(f"{fixture}: not built (mingw-w64 missing): not compared")
            continue
        ok = compare(options.reader, readobj, fixtures / fixture, fixture, True) and ok
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([options.seed_writer, folder], check=True)
        seeds = sorted(Path(folder).glob("*.dll"))
        for seed in seeds:
            must = seed.name == "minimal.dll"  # the valid image: never for leaving out
            ok = compare(options.reader, readobj, seed, f"seed {seed.name}", must) and ok
        if not seeds:
            print("FAIL: the seed writer wrote no seed")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
