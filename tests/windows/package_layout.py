#!/usr/bin/env python3
"""Builds the ZIP package with CPack into a temporary folder and checks what is in it: the harness
and README.md at the root, the simulated camera in simulated_camera/ and nowhere else, since a
ThermalSDK.dll beside the harness would shadow a real SDK's.

Usage: package_layout.py --cpack CPACK --config CPackConfig.cmake
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile
import zipfile

EXPECTED = {"thermal_sdk_harness.exe", "README.md", "simulated_camera/ThermalSDK.dll"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="thermal_package_") as work:
        subprocess.run([args.cpack, "-G", "ZIP", "--config", args.config, "-B", work],
                       check=True, stdout=subprocess.DEVNULL)
        packages = glob.glob(os.path.join(work, "*.zip"))
        if len(packages) != 1:
            print("expected one zip, found %s" % packages)
            return 1
        with zipfile.ZipFile(packages[0]) as package:
            files = {n for n in package.namelist() if not n.endswith("/")}
        print("%s: %s" % (os.path.basename(packages[0]), ", ".join(sorted(files))))
        if files != EXPECTED:
            print("missing: %s" % sorted(EXPECTED - files))
            print("unexpected: %s" % sorted(files - EXPECTED))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
