#!/usr/bin/env python3
"""The manifest tool of the MSVC-mode check (cmake/clang-cl-msvc.cmake), called as mt.exe would
be: llvm-mt merges the manifests (the linker's and the program's own) as mt.exe does, and fails on
an invalid one. It cannot write a resource into a program, and there is no program here (nothing
is linked): the merged manifest is written beside the placeholder instead, as PROGRAM.manifest.

llvm-mt takes one file for each /manifest and reads an argument beginning with / as an option,
as a Linux path begins: each file is handed on as its own /manifest, relative to this folder."""

import os
import sys

LLVM_MT = "/usr/lib/llvm-14/bin/llvm-mt"


def main():
    arguments = []
    for argument in sys.argv[1:]:
        option = argument.lower()
        if option == "/manifest":
            continue
        if option.startswith("/outputresource:"):
            program = argument.split(":", 1)[1].split(";", 1)[0]
            arguments.append("/out:" + os.path.relpath(program + ".manifest"))
        elif os.path.isfile(argument):
            arguments += ["/manifest", os.path.relpath(argument)]
        else:
            arguments.append(argument)
    # Without an output, llvm-mt writes a lone manifest back over itself: a source file here.
    if not any(argument.lower().startswith("/out:") for argument in arguments):
        print("manifest_tool.py: no output named: " + " ".join(sys.argv[1:]), file=sys.stderr)
        return 1
    os.execv(LLVM_MT, [LLVM_MT] + arguments)
    return 1


if __name__ == "__main__":
    sys.exit(main())
