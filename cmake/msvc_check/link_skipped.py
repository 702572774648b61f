#!/usr/bin/env python3
"""The link step of the MSVC-mode check (cmake/clang-cl-msvc.cmake), which compiles and does not
link: no Windows build of a C++ runtime is at hand. Called as link.exe would be, it checks what
it can of the command line (each object and library named is there) and writes a placeholder in
place of the program or DLL, and of its import library, so that the build goes on to the targets
that need them. Asked for a manifest (/MANIFESTFILE), it writes the one link.exe writes by
default, which CMake then has the manifest tool (llvm-mt) merge with the program's own, as in a
Visual Studio build: an invalid manifest fails there."""

import os
import sys

PLACEHOLDER = b"MSVC-mode check: compiled, not linked\n"
# link.exe's own manifest: no elevation asked for.
LINKER_MANIFEST = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="asInvoker" uiAccess="false"></requestedExecutionLevel>
      </requestedPrivileges>
    </security>
  </trustInfo>
</assembly>
"""


def arguments(argv):
    # CMake passes long command lines in a response file (@file).
    for argument in argv:
        if argument.startswith("@"):
            with open(argument[1:], encoding="utf-8", errors="replace") as response:
                yield from response.read().split()
        else:
            yield argument


def main():
    outputs = []
    manifests = []
    missing = []
    for argument in arguments(sys.argv[1:]):
        option = argument.lower()
        if option.startswith(("/out:", "-out:", "/implib:", "-implib:")):
            outputs.append(argument.split(":", 1)[1])
        elif option.startswith(("/manifestfile:", "-manifestfile:")):
            manifests.append(argument.split(":", 1)[1])
        elif not argument.startswith(("/", "-")) and argument.lower().endswith(
                (".obj", ".res", ".lib")):
            # A library without a folder is the system's (kernel32.lib ...): not on this machine.
            if os.path.dirname(argument) and not os.path.isfile(argument):
                missing.append(argument)
    for path in missing:
        print(f"link_skipped.py: {path} is not there", file=sys.stderr)
    if missing or not outputs:
        return 1
    for path in outputs:
        with open(path, "wb") as placeholder:
            placeholder.write(PLACEHOLDER)
    for path in manifests:
        with open(path, "w", encoding="utf-8") as manifest:
            manifest.write(LINKER_MANIFEST)
    return 0


if __name__ == "__main__":
    sys.exit(main())
