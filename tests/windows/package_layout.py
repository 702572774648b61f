#!/usr/bin/env python3
"""Builds the ZIP package with CPack into a temporary folder and checks what is in it: one folder,
thermal_sdk_harness-<version>-Windows/, named as the zip, and nothing beside it, so that unpacking
never spreads files into the folder it happens in. In that folder: the harness, README.md and the
contract header thermal_sdk.h, the picture the README shows at the path it links to, the
simulated camera in simulated_camera/ and nowhere else, since a ThermalSDK.dll beside the harness
would shadow a real SDK's. Every link of the shipped README to a file must find that file in the
zip.

Usage: package_layout.py --cpack CPACK --config CPackConfig.cmake --version VERSION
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
# The folder's name, from the project's version.
FOLDER = "thermal_sdk_harness-%s-Windows"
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
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    folder = FOLDER % args.version
    with tempfile.TemporaryDirectory(prefix="thermal_package_") as work:
        subprocess.run([args.cpack, "-G", "ZIP", "--config", args.config, "-B", work],
                       check=True, stdout=subprocess.DEVNULL)
        packages = glob.glob(os.path.join(work, "*.zip"))
        if len(packages) != 1:
            print("expected one zip, found %s" % packages)
            return 1
        zip_name = os.path.basename(packages[0])
        with zipfile.ZipFile(packages[0]) as package:
            names = package.namelist()
            outside = sorted(n for n in names if not n.startswith(folder + "/"))
            # The files as found in the folder, the way the README's links see them.
            files = {n[len(folder) + 1:] for n in names
                     if n.startswith(folder + "/") and not n.endswith("/")}
            readme_path = folder + "/README.md"
            readme = package.read(readme_path).decode("utf-8") if readme_path in names else ""
        print("%s: %s/ with %s" % (zip_name, folder, ", ".join(sorted(files))))
        ok = True
        if zip_name != folder + ".zip":
            print("the zip is named %s, not after its folder %s" % (zip_name, folder))
            ok = False
        if outside:
            print("outside %s/: %s" % (folder, ", ".join(outside)))
            ok = False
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
