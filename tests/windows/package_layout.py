#!/usr/bin/env python3
"""Builds the ZIP package with CPack into a temporary folder and checks what is in it: the harness,
README.md and the contract header thermal_sdk.h at the root, the picture the README shows at the
path it links to, the simulated camera in simulated_camera/ and nowhere else, since a
ThermalSDK.dll beside the harness would shadow a real SDK's. Every link of the shipped README to
a file must find that file in the zip.

Usage: package_layout.py --cpack CPACK --config CPackConfig.cmake
"""

import argparse
import glob
import os
import posixpath
import re
import subprocess
import sys
import tempfile
import zipfile

EXPECTED = {"thermal_sdk_harness.exe", "README.md", "thermal_sdk.h", "docs/simulated_frame.png",
            "simulated_camera/ThermalSDK.dll"}
# A Markdown link or image: [text](target) or ![text](target).
LINK = re.compile(r"\]\(([^)\s]+)\)")


def unresolved_links(readme, files):
    """The README's links to files that the zip does not hold (links within the page and to the
    web aside)."""
    missing = []
    for target in LINK.findall(readme):
        if target.startswith("#") or re.match(r"[a-z]+:", target):
            continue
        path = posixpath.normpath(target.split("#", 1)[0])
        if path not in files:
            missing.append(target)
    return missing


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
            readme = package.read("README.md").decode("utf-8") if "README.md" in files else ""
        print("%s: %s" % (os.path.basename(packages[0]), ", ".join(sorted(files))))
        ok = True
        if files != EXPECTED:
            print("missing: %s" % sorted(EXPECTED - files))
            print("unexpected: %s" % sorted(files - EXPECTED))
            ok = False
        missing = unresolved_links(readme, files)
        if missing:
            print("README.md links to files the zip does not hold: %s" % ", ".join(missing))
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
