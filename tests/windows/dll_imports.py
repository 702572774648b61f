#!/usr/bin/env python3
"""Checks that Windows programs and DLLs import only DLLs that Windows itself ships, so that they
run on a machine with nothing else installed: no MinGW runtime (libstdc++-6.dll,
libgcc_s_seh-1.dll, libwinpthread-1.dll) and no ThermalSDK.dll bound at start-up.

Usage: dll_imports.py --objdump OBJDUMP FILE...
Prints each file's imports; exits 1 when a file imports any other DLL or shows no import at all.
"""

import argparse
import re
import subprocess
import sys

# DLLs of Windows itself (compared without regard to case), and its API sets.
SYSTEM_DLLS = {
    "kernel32.dll", "ntdll.dll", "msvcrt.dll", "ucrtbase.dll", "user32.dll", "advapi32.dll",
    "gdi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll", "ws2_32.dll", "bcrypt.dll",
    "version.dll",
}
SYSTEM_PREFIXES = ("api-ms-win-",)

DLL_NAME = re.compile(r"^\s*DLL Name:\s*(\S+)\s*$", re.MULTILINE)


def is_system_dll(name):
    name = name.lower()
    return name in SYSTEM_DLLS or name.startswith(SYSTEM_PREFIXES)


def imports_of(objdump, path):
    result = subprocess.run([objdump, "-p", path], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("%s -p %s failed: %s" % (objdump, path, result.stderr.strip()))
    return DLL_NAME.findall(result.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    ok = True
    for path in args.files:
        name = path
        try:
            imports = imports_of(args.objdump, path)
        except RuntimeError as error:
            print(error)
            ok = False
            continue
        if not imports:
            # Every Windows program imports at least KERNEL32.dll: none means a misread.
            print("%s: no imports found" % name)
            ok = False
            continue
        print("%s: %s" % (name, ", ".join(imports)))
        for dll in imports:
            if not is_system_dll(dll):
                print("%s imports %s, which Windows does not ship" % (name, dll))
                ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
