#!/usr/bin/env python3
"""End-to-end tests: each case runs the built harness in a fresh temporary working directory,
next to the library the case calls for, and checks its standard output line by line, its exit
status and the files it leaves. The same table serves the native, sanitizer and Windows (Wine)
builds; only line ends are normalised.

Usage: run_e2e.py --list | --harness EXE --simulator LIB [--variant NAME=LIB ...]
                   [--short-limits-harness EXE] [--fixtures DIR] [--emulator CMD...]
                   [--case NAME] [--skip-slow]

The cases of a library call that never returns run the harness built with short limits for the
library's calls (Start 2 s, every other call 1 s; the run ends after four times as long), so that
each takes seconds; every other case runs the real harness.

A case whose fixture library was not built (no mingw-w64 compilers) ends with status 77: skipped.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

BMP = "official_render.bmp"
RGB = "official_render.rgb"
FRAME_BYTES = 160 * 120 * 3
# Hand-checked: "BM", 57,654 bytes, pixels at 54, 40-byte info header, 160 x 120, 1 plane, 24 bit.
BMP_HEADER = bytes.fromhex(
    "42 4d  36 e1 00 00  00 00  00 00  36 00 00 00"            # file header
    "28 00 00 00  a0 00 00 00  78 00 00 00  01 00  18 00"      # info header
    "00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
    "00 00 00 00  00 00 00 00")
EARLIER_BMP = b"an earlier run's bitmap"
EARLIER_RGB = b"an earlier run's raw frame"

# The simulated camera's first pixel (bottom-left, blue-green-red) never changes.
SCENE_PIXEL = "48,0,14"
FRAME_LINE = re.compile(r"  IR frame (\d+): first px RGB=(\d+,\d+,\d+)")
PROBE_LINES = [
    "center temp result bytes: 50 00 00 00 3c 00 00 00 00 00 00 00 00 80 42 40 "
    "5c 8f c2 f5 28 5c ef 3f 00 00 00 00 00 00 00 00 ",
    "  raw=37.0000 arm=0.9800 (guessed layout)",
]
ZERO_PROBE_LINES = [
    "center temp result bytes: " + "00 " * 32,
    "  raw=0.0000 arm=0.0000 (guessed layout)",
]
# 30 frames at 25 a second take 1.2 s; slower builds (sanitizers, Wine) may take a little more.
RECEIVED_ABOUT_30 = re.compile(r"received (3\d|4\d) IR frames in (1\.[0-9]|2\.[0-9])s")
RECEIVED_NONE = re.compile(r"received 0 IR frames in 20\.[0-2]s")


def head(version=10001, start=1):
    return ["ThermalSDK version: %d" % version, "Start() ...", "Start -> %d" % start]


def normal_run(version=10001, start=1, probe=PROBE_LINES, saved=True):
    lines = head(version, start) + [RECEIVED_ABOUT_30] + probe
    if saved:
        lines.append("saved official_render.bmp")
    return lines + ["done"]


CRASHED = "crashed"
STUCK = 4  # a library call never returned: the harness ended the run
SKIPPED = 77
# Where the harness looks for the library after its own folder, as seen inside the Wine prefix.
SDK_FOLDER = r"C:\Project\VELD72X\IR_Camera_SDK-1.0.1\windows\windows\app"


class Frames:
    """The frame lines a run must print: their numbers (in this order unless `ordered` is off,
    as when two library threads print at once) and a pattern for the first pixel."""

    def __init__(self, numbers=range(1, 11), pixel=SCENE_PIXEL, ordered=True):
        self.numbers = list(numbers)
        self.pixel = re.compile(pixel)
        self.ordered = ordered


NO_FRAMES = Frames(numbers=[])


class Case:
    def __init__(self, name, expect, frames=None, status=0, library="simulator", env=None,
                 setup=None, check=None, posix_only=False, timeout=60, stderr=None,
                 reader_leaves=False, windows_only=False, together=1, slow=False,
                 posix_host=False, file_size_limit=None, folder=None, short_limits=False):
        self.name = name
        self.expect = expect  # every line but the frame lines: strings or compiled patterns
        self.frames = frames or (NO_FRAMES if status in (1, 2) else Frames())
        self.status = status  # an exit status, or CRASHED: killed, or ended by an abort
        # "simulator", a variant's folder name, "none", "corrupt", "sdk_folder" (the simulator in
        # the compiled-in SDK folder of the Wine prefix), or a tuple of fixture files (paths in
        # the fixtures folder) copied beside the harness
        self.library = library
        self.env = env or {}
        self.setup = setup
        self.check = check
        self.posix_only = posix_only
        self.timeout = timeout
        # A regular expression the standard error must match, or a dict of them by platform
        # ("posix", "windows"). Without one, a run that loaded the library must print on standard
        # error exactly the line naming the file it loaded.
        self.stderr = stderr
        self.windows_only = windows_only
        self.reader_leaves = reader_leaves  # standard output's reader closes it at once
        self.together = together  # runs started at once in the one directory
        self.slow = slow  # left out with --skip-slow (ThreadSanitizer)
        self.posix_host = posix_host  # the test itself needs POSIX (symbolic links)
        self.file_size_limit = file_size_limit  # RLIMIT_FSIZE of the run, in bytes
        # The folder, inside the fresh directory, that the harness sits and runs in (a path
        # with "/" between its parts); by default the fresh directory itself.
        self.folder = folder
        self.short_limits = short_limits  # runs the harness built with short call limits


# --- Checks of the files a run leaves -----------------------------------------------------------

def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def no_partial_files(directory, planted=()):
    left = [n for n in os.listdir(directory) if n.endswith(".partial") and n not in planted]
    assert not left, "temporary files left behind: %s" % left


def identify(path):
    """An independent reader's view of the bitmap: ImageMagick's identify, or None when it is not
    installed (the decode check is then skipped, and the output says so)."""
    if shutil.which("identify") is None:
        print("skipped: decoding %s with ImageMagick's identify, which is not installed "
              "(Debian package: imagemagick)" % os.path.basename(path))
        return None
    result = subprocess.run(["identify", "-format", "%m %w %h %z %[channels]", path],
                            capture_output=True, text=True)
    assert result.returncode == 0, "identify failed: %s" % result.stderr.strip()
    return result.stdout.strip()


def check_snapshot(directory, planted=()):
    for name in (BMP, RGB):
        assert os.path.isfile(os.path.join(directory, name)), name + " missing"
    bmp = read(directory, BMP)
    rgb = read(directory, RGB)
    assert len(bmp) == 54 + FRAME_BYTES, "bmp is %d bytes" % len(bmp)
    assert len(rgb) == FRAME_BYTES, "rgb is %d bytes" % len(rgb)
    assert bmp[:54] == BMP_HEADER, "bmp header: %s" % bmp[:54].hex()
    assert bmp[54:] == rgb, "the bitmap's pixels differ from the raw file"
    described = identify(os.path.join(directory, BMP))
    assert described is None or described.startswith("BMP3 160 120 8 srgb"), \
        "identify: %r" % described
    no_partial_files(directory, planted)
    return bmp, rgb


def check_uniform_snapshot(directory):
    bmp, rgb = check_snapshot(directory)
    assert len(set(rgb)) == 1, "the raw file mixes frames: byte values %s" % sorted(set(rgb))


def check_whole_uniform_files(directory):
    """Each file whole and one frame, though the two may come from different runs."""
    bmp = read(directory, BMP)
    rgb = read(directory, RGB)
    assert len(bmp) == 54 + FRAME_BYTES and bmp[:54] == BMP_HEADER, "the bitmap is not whole"
    assert len(rgb) == FRAME_BYTES, "rgb is %d bytes" % len(rgb)
    for name, pixels in ((BMP, bmp[54:]), (RGB, rgb)):
        assert len(set(pixels)) == 1, "%s mixes frames: byte values %s" % (name, sorted(set(pixels)))
    no_partial_files(directory)


def check_no_files(directory):
    for name in (BMP, RGB):
        assert not os.path.exists(os.path.join(directory, name)), name + " was written"
    no_partial_files(directory)


def plant_earlier_files(directory):
    with open(os.path.join(directory, BMP), "wb") as f:
        f.write(EARLIER_BMP)
    with open(os.path.join(directory, RGB), "wb") as f:
        f.write(EARLIER_RGB)


def check_earlier_files_untouched(directory):
    others = [n for n in os.listdir(directory) if n not in (BMP, RGB) and
              not n.startswith(("thermal_sdk_harness", "libThermalSDK", "ThermalSDK"))]
    assert not others, "files written: %s" % others
    assert read(directory, BMP) == EARLIER_BMP, "the earlier bitmap was changed"
    assert read(directory, RGB) == EARLIER_RGB, "the earlier raw file was changed"
    no_partial_files(directory)


def plant_directory_as_bitmap(directory):
    os.mkdir(os.path.join(directory, BMP))


def check_directory_kept_and_rgb_written(directory):
    assert os.path.isdir(os.path.join(directory, BMP)), "the directory in the bitmap's place"
    assert len(read(directory, RGB)) == FRAME_BYTES
    no_partial_files(directory)


def check_files_where_the_run_started(directory):
    check_snapshot(directory)
    home = os.path.join(directory, "sdk_home")
    assert os.path.isdir(home), "the library did not change directory"
    assert not os.listdir(home), "files written in the library's folder: %s" % os.listdir(home)


# Temporary names as a careless writer would choose them, taken by links: one to a file of the
# user's, one to the bitmap itself.
VICTIM = "notes.txt"
VICTIM_TEXT = b"the user's own notes"
PLANTED_LINKS = {BMP + ".partial": VICTIM, RGB + ".partial": BMP}


def plant_links_at_temporary_names(directory):
    with open(os.path.join(directory, VICTIM), "wb") as f:
        f.write(VICTIM_TEXT)
    for name, target in PLANTED_LINKS.items():
        os.symlink(target, os.path.join(directory, name))


def check_links_not_followed(directory):
    victim = os.path.join(directory, VICTIM)
    assert os.path.isfile(victim) and read(directory, VICTIM) == VICTIM_TEXT, \
        "a file behind a link was moved or overwritten"
    for name, target in PLANTED_LINKS.items():
        path = os.path.join(directory, name)
        assert os.path.islink(path) and os.readlink(path) == target, name + " was replaced"
    check_snapshot(directory, planted=PLANTED_LINKS)


CASES = [
    Case("normal_run", normal_run(), check=check_snapshot),
    Case("no_frames", head() + [RECEIVED_NONE] + PROBE_LINES + ["done"], frames=NO_FRAMES,
         env={"THERMAL_SIM_FRAMES": "0"}, setup=plant_earlier_files,
         check=check_earlier_files_untouched),
    Case("start_false", normal_run(version=42, start=0),
         env={"THERMAL_SIM_START_RESULT": "0", "THERMAL_SIM_VERSION": "42"},
         check=check_snapshot),
    Case("version_absent", normal_run(version=-1), library="without_version",
         check=check_snapshot,
         stderr=r"\nthe library lacks GetSDKVersion; the harness skips their calls\n"
                r"without GetSDKVersion, the version -1 is the harness's, not the library's\n\Z"),
    Case("optional_exports_absent", normal_run(version=-1, probe=ZERO_PROBE_LINES),
         library="without_optional", check=check_snapshot,
         stderr=r"\nthe library lacks Stop, SetNewDistanceDelegate, SetDistanceError, "
                r"ReadTemperatureAtPoint, SetTempBoundary, SetEmissivity, GetSDKVersion, "
                r"SetUnitMode; the harness skips their calls\n"
                r"without Stop, capture is never stopped\n"
                r"without ReadTemperatureAtPoint, the temperature dump shows the harness's own "
                r"zeroed block, not a reading\n"
                r"without GetSDKVersion, the version -1 is the harness's, not the library's\n\Z"),
    Case("missing_start", ["missing exports"], status=2, library="without_start",
         check=check_no_files,
         stderr=r"\nthe library lacks Start, which the harness requires\n\Z"),
    Case("missing_ir_delegate", ["missing exports"], status=2, library="without_ir_delegate",
         check=check_no_files,
         stderr=r"\nthe library lacks SetNewIRFrameDelegate, which the harness requires\n\Z"),
    Case("missing_both_required", ["missing exports"], status=2, library="without_required",
         check=check_no_files,
         stderr=r"\nthe library lacks Start, which the harness requires\n"
                r"the library lacks SetNewIRFrameDelegate, which the harness requires\n\Z"),
    Case("no_library", ["ThermalSDK load failed 126"], status=1, library="none",
         check=check_no_files,
         stderr={"posix": r"\AlibThermalSDK\.so: cannot open shared object file: No such file",
                 "windows": r"\Afolders searched for ThermalSDK\.dll, in order:\n"
                            r"ThermalSDK\.dll is not in the harness's folder Z:\\.*\n"
                            r"ThermalSDK\.dll is not in the SDK folder C:\\Project\\.*\n"
                            r"ThermalSDK\.dll is not in the system folder C:\\windows\\system32\n"
                            r"(.*\n)*ThermalSDK\.dll is in none of these folders\n\Z"}),
    Case("corrupt_library", ["ThermalSDK load failed 193"], status=1, library="corrupt",
         check=check_no_files,
         stderr={"posix": r"libThermalSDK\.so: (invalid ELF header|file too short)\n\Z",
                 "windows": r"\nZ:\\.*\\ThermalSDK\.dll: not a valid PE image: "
                            r"no MZ signature at its start\n\Z"}),
    # The loader's own words for a missing file in the folder's name: the code still comes from
    # what the loader found.
    Case("corrupt_library_in_a_folder_named_like_an_error", ["ThermalSDK load failed 193"],
         status=1, library="corrupt", folder="No such file or directory", check=check_no_files,
         stderr={"posix": r"/No such file or directory/libThermalSDK\.so: "
                          r"(invalid ELF header|file too short)\n\Z",
                 "windows": r"\\No such file or directory\\ThermalSDK\.dll: not a valid PE "
                            r"image: no MZ signature at its start\n\Z"}),
    # A folder deeper than any line buffer: the loader's reason, over 2,000 characters, arrives
    # whole on one line.
    Case("corrupt_library_in_a_deep_folder", ["ThermalSDK load failed 193"], status=1,
         library="corrupt", folder="/".join(["d" * 200] * 10), posix_only=True,
         check=check_no_files,
         stderr=r"\A/[^\n]{2000,}/libThermalSDK\.so: (invalid ELF header|file too short)\n\Z"),
    # Why a library that is there does not load: the fixture DLLs of tests/fixtures.
    Case("helpers_missing", ["ThermalSDK load failed 126"], status=1,
         library=("x64/ThermalSDK.dll",), windows_only=True, check=check_no_files,
         stderr=r"\nThermalSDK\.dll is in the harness's folder .*\n"
                r"(ThermalSDK\.dll is not in [^\n]*\n)+"
                r"ThermalSDK\.dll needs camera_io\.dll: not found in Z:\\[^\n]*; "
                r"C:\\Project\\[^\n]*; C:\\windows\\system32[^\n]*\n"
                r"ThermalSDK\.dll needs vendor_core\.dll: not found in [^\n]*\n\Z"),
    Case("helper_of_helper_missing", ["ThermalSDK load failed 126"], status=1,
         library=("x64/ThermalSDK.dll", "x64/vendor_core.dll", "x64/camera_io.dll"),
         windows_only=True, check=check_no_files,
         stderr=r"\nThermalSDK\.dll needs vendor_core\.dll, which needs imaging\.dll: "
                r"not found in Z:\\[^\n]*\n\Z"),
    Case("library_of_32_bits", ["ThermalSDK load failed 193"], status=1,
         library=("x86/ThermalSDK.dll",), windows_only=True, check=check_no_files,
         stderr=r"\nZ:\\.*\\ThermalSDK\.dll is a 32-bit x86 DLL; the harness is 64-bit x64 "
                r"and loads only 64-bit x64 DLLs\n\Z"),
    Case("needed_function_missing", ["ThermalSDK load failed 127"], status=1,
         library=("undefined_symbol/libThermalSDK.so",), posix_only=True, check=check_no_files,
         stderr=r"libThermalSDK\.so: undefined symbol: vendor_missing_function"),
    # Neither beside the harness nor on the path: only in the compiled-in SDK folder.
    Case("library_in_sdk_folder", normal_run(), library="sdk_folder", windows_only=True,
         check=check_snapshot),
    Case("bitmap_name_taken_by_directory", normal_run(saved=False),
         setup=plant_directory_as_bitmap, check=check_directory_kept_and_rgb_written,
         stderr=r"could not write official_render\.bmp: rename: "),
    # A hostile library: the simulated camera's fault modes.
    Case("burst_inside_start",
         ["ThermalSDK version: 10001", "Start() ...", "Start -> 1",
          re.compile(r"received 100000 IR frames in 0\.\ds")] + PROBE_LINES +
         ["saved official_render.bmp", "done"],
         frames=Frames(ordered=False), env={"THERMAL_SIM_MODE": "burst"}, check=check_snapshot),
    Case("flood_from_two_threads",
         head() + [re.compile(r"received \d+ IR frames in 0\.\ds")] + PROBE_LINES +
         ["saved official_render.bmp", "done"],
         frames=Frames(pixel=r"(\d+),\1,\1", ordered=False), env={"THERMAL_SIM_MODE": "flood"},
         check=check_uniform_snapshot),
    # Six frames of other geometries come first and take numbers 1 to 6 without a line.
    Case("odd_geometry", normal_run(), frames=Frames(numbers=range(7, 11)),
         env={"THERMAL_SIM_MODE": "odd_geometry"}, check=check_snapshot,
         stderr=r"\A6 frames of another geometry arrived, the first 320x240x3; only 160x120x3 "
                r"frames are shown and saved\n\Z"),
    Case("null_frames", normal_run(),
         env={"THERMAL_SIM_MODE": "null_frames", "THERMAL_SIM_FPS": "50"}, check=check_snapshot),
    Case("probe_overrun",
         normal_run(probe=[
             "center temp result bytes: 50 00 00 00 3c 00 00 00 00 00 00 00 00 80 42 40 "
             "5c 8f c2 f5 28 5c ef 3f ee ee ee ee ee ee ee ee ",
             "  raw=37.0000 arm=0.9800 (guessed layout)",
             "  warning: ReadTemperatureAtPoint wrote 192 bytes past its 64-byte result block"]),
         env={"THERMAL_SIM_MODE": "probe_overrun"}, check=check_snapshot),
    Case("start_byte_with_high_bits_set", normal_run(start=2),
         env={"THERMAL_SIM_START_RESULT": "0xABCDEF02"}, check=check_snapshot),
    # Everything up to the crash has reached the pipe already.
    Case("crash_in_stop", normal_run()[:-1], status=CRASHED,
         env={"THERMAL_SIM_MODE": "crash_in_stop"}, check=check_snapshot),
    # Nobody reads the output (`| head -1` that has ended): the run still saves and stops.
    Case("output_reader_gone", [], frames=NO_FRAMES, reader_leaves=True, check=check_snapshot),
    # Only the limit is set: the signal it raises keeps its default action, which ends a
    # process that does not see to it.
    Case("file_size_limit", normal_run(saved=False), setup=plant_earlier_files,
         check=check_earlier_files_untouched, posix_only=True, file_size_limit=20000,
         stderr=r"could not write official_render\.bmp: (write|close): File too large"),
    # Real SDKs' habits.
    Case("other_geometry_only", normal_run(saved=False), frames=NO_FRAMES,
         env={"THERMAL_SIM_MODE": "other_geometry"}, setup=plant_earlier_files,
         check=check_earlier_files_untouched,
         stderr=r"\A\d+ frames of another geometry arrived, the first 256x192x2; only 160x120x3 "
                r"frames are shown and saved\r?\n"
                r"no 160x120x3 frame arrived: no file written\r?\n\Z"),
    # Every other frame is 160 x 120 x 4, the first among them: numbers 1, 3, 5 ... get no line.
    Case("mixed_geometry", normal_run(), frames=Frames(numbers=range(2, 11, 2)),
         env={"THERMAL_SIM_MODE": "mixed_geometry"}, check=check_snapshot,
         stderr=r"\A\d+ frames of another geometry arrived, the first 160x120x4; only 160x120x3 "
                r"frames are shown and saved\r?\n\Z"),
    # 2^31 calls inside Start (10 frames, then tiny frames of another geometry), frames after.
    # About half a minute natively; too slow under ThreadSanitizer.
    Case("count_beyond_int32",
         head() + [re.compile(r"received 2147483647 IR frames in \d+\.\ds")] + PROBE_LINES +
         ["saved official_render.bmp", "done"],
         env={"THERMAL_SIM_MODE": "count_overflow"}, check=check_snapshot, slow=True,
         timeout=280,
         stderr=r"\A(Start\(\) has not returned after 20 s; \d+ frames received so far\r?\n)?"
                r"2147483638 frames of another geometry arrived, the first 1x1x1; only "
                r"160x120x3 frames are shown and saved\r?\n\Z"),
    Case("library_changes_directory", normal_run(), env={"THERMAL_SIM_MODE": "chdir_in_start"},
         check=check_files_where_the_run_started),
    # The library restores SIGPIPE's default action; the reader has gone before the first line,
    # and frame lines are written from the library's thread.
    Case("sigpipe_default_and_reader_gone", [], frames=NO_FRAMES, reader_leaves=True,
         env={"THERMAL_SIM_MODE": "sigpipe_default_in_start"}, check=check_snapshot,
         posix_only=True),
    Case("links_at_temporary_names", normal_run(), setup=plant_links_at_temporary_names,
         check=check_links_not_followed, posix_host=True),
    # Two runs in one folder, each with frames of its own: each file whole, from one run, and
    # neither complains. The library holds both runs just before their snapshots until both are
    # there, so that they write at the same moment.
    Case("two_runs_at_once",
         head() + [re.compile(r"received \d+ IR frames in 0\.\ds")] + PROBE_LINES +
         ["saved official_render.bmp", "done"],
         frames=Frames(pixel=r"(\d+),\1,\1", ordered=False),
         env={"THERMAL_SIM_MODE": "flood", "THERMAL_SIM_FRAMES": "2000", "THERMAL_SIM_PEERS": "2"},
         together=2, check=check_whole_uniform_files, stderr=r"\A\Z"),
    # Library calls that never return (short limits). Start never returns while frames flow:
    # the run reports what arrived by then and saves it, but calls the library no more.
    Case("start_never_returns",
         ["ThermalSDK version: 10001", "Start() ...",
          re.compile(r"received \d+ IR frames in (8|9|10)\.\ds"), "saved official_render.bmp"],
         status=STUCK, short_limits=True, env={"THERMAL_SIM_MODE": "start_never_returns"},
         check=check_snapshot,
         stderr=r"\AStart\(\) has not returned after 2 s; \d+ frames received so far\n"
                r"Start\(\) has still not returned after 8 s, with \d+ frames received: the run "
                r"ends here, with status 4\n\Z"),
    Case("stop_never_returns", normal_run()[:-1], status=STUCK, short_limits=True,
         env={"THERMAL_SIM_MODE": "stop_never_returns"}, check=check_snapshot,
         stderr=r"\AStop\(\) has not returned after 1 s; \d+ frames received so far\n"
                r"Stop\(\) has still not returned after 4 s, with \d+ frames received: the run "
                r"ends here, with status 4\n\Z"),
    # Slow but healthy: Stop returns after 2.5 s, past its limit but within the grace.
    Case("slow_stop_completes", normal_run(), short_limits=True,
         env={"THERMAL_SIM_MODE": "slow_stop"}, check=check_snapshot,
         stderr=r"\AStop\(\) has not returned after 1 s; \d+ frames received so far\n\Z"),
    # The library calls exit(2) inside Start: the status stays the library's, and standard error
    # says who ended the process (on Windows, the C runtime's exit does not tell the status).
    Case("library_exits_in_start", ["ThermalSDK version: 10001", "Start() ..."], status=2,
         env={"THERMAL_SIM_MODE": "exit_in_start"}, check=check_no_files,
         stderr={"posix": r"\Aloaded [^\n]*\n"
                          r"the library ended the process with status 2 during Start\n\Z",
                 "windows": r"\Aloaded [^\n]*\n"
                            r"the library ended the process during Start \(its exit status "
                            r"cannot be seen from here\)\n\Z"}),
    # A frame handed over by the library's static destructor, after "done", with three frames
    # logged before: counted, but no line after "done".
    Case("frame_at_teardown",
         head() + [re.compile(r"received 3 IR frames in 20\.[0-2]s")] + PROBE_LINES +
         ["saved official_render.bmp", "done"],
         frames=Frames(numbers=range(1, 4)), posix_only=True,
         env={"THERMAL_SIM_MODE": "frame_at_teardown", "THERMAL_SIM_FRAMES": "3"},
         check=check_snapshot),
]


# --- Running a case -------------------------------------------------------------------------

def compare(actual, expected, frames):
    """Lines must match exactly (a compiled pattern matches a whole line). Frame lines come from
    the library's thread and may fall anywhere after "Start() ...", so they are compared as a
    sequence of their own."""
    problems = []
    start_seen = False
    numbers = []
    rest = []
    for line in actual:
        if line == "Start() ...":
            start_seen = True
        if not line.startswith("  IR frame "):
            rest.append(line)
            continue
        match = FRAME_LINE.fullmatch(line)
        if not match or not start_seen:
            problems.append("frame line out of place or malformed: %r" % line)
            continue
        numbers.append(int(match.group(1)))
        if not frames.pixel.fullmatch(match.group(2)):
            problems.append("frame line %r: first pixel should match %r"
                            % (line, frames.pixel.pattern))
    wanted = frames.numbers if frames.ordered else sorted(frames.numbers)
    got = numbers if frames.ordered else sorted(numbers)
    if got != wanted:
        problems.append("frame numbers %r, expected %r" % (numbers, frames.numbers))
    if len(rest) != len(expected):
        problems.append("%d lines besides frame lines, expected %d" % (len(rest), len(expected)))
    for got_line, want in zip(rest, expected):
        ok = want.fullmatch(got_line) if isinstance(want, re.Pattern) else got_line == want
        if not ok:
            problems.append("line %r, expected %r" % (got_line, getattr(want, "pattern", want)))
    return problems


def start_program(command, work, env, case):
    def limit_file_size():
        import resource  # POSIX only, as are the cases that set a limit

        resource.setrlimit(resource.RLIMIT_FSIZE, (case.file_size_limit, case.file_size_limit))

    stdout = subprocess.PIPE
    write_end = None
    if case.reader_leaves:
        # Standard output is a pipe whose reader has gone before the harness writes a line.
        read_end, write_end = os.pipe()
        os.close(read_end)
        stdout = write_end
    try:
        return subprocess.Popen(command, cwd=work, env=env, stdout=stdout,
                                stderr=subprocess.PIPE,
                                preexec_fn=limit_file_size if case.file_size_limit else None)
    finally:
        if write_end is not None:
            os.close(write_end)


def finish_program(process, command, case):
    try:
        raw_stdout, raw_stderr = process.communicate(timeout=case.timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        raw_stdout, raw_stderr = process.communicate()
        raw_stderr += b"\n(the run was ended after %d s)\n" % case.timeout
    return subprocess.CompletedProcess(command, process.returncode, raw_stdout or b"",
                                       raw_stderr)


def under_wine(args):
    return bool(args.emulator) and os.path.basename(args.emulator[0]) == "wine-run.sh"


def program_path(path, args):
    """A path as the harness names it: under Wine, on the Z: drive that maps the Unix root."""
    path = os.path.realpath(path)
    return "Z:" + path.replace("/", "\\") if under_wine(args) else path


def sdk_folder_in_prefix(args):
    drive_c = os.path.join(args.emulator[1], "drive_c")
    return os.path.join(drive_c, *SDK_FOLDER[3:].split("\\")), os.path.join(drive_c, "Project")


def expected_stderr(case, args, loaded_path):
    """The pattern standard error must match. A run that loaded the library begins it with the
    loaded line, so a case's pattern anchored at the start (\\A) means what follows that line."""
    if isinstance(case.stderr, dict):
        return case.stderr["windows" if under_wine(args) else "posix"]
    loaded = r"\Aloaded " + re.escape(loaded_path) + r"\n"
    if case.stderr is not None:
        if case.status in (0, CRASHED, STUCK) and case.stderr.startswith(r"\A"):
            return loaded + case.stderr[2:]
        return case.stderr
    if case.status == 0:
        return loaded + r"\Z"
    if case.status == CRASHED:  # what the crash itself prints follows
        return loaded
    return None


def run_program(command, work, env, case):
    return finish_program(start_program(command, work, env, case), command, case)


def check_run(case, result, stdout, stderr, wanted_stderr):
    lines = stdout.split("\n")
    problems = []
    if lines[-1] != "":
        problems.append("output does not end in a line end: %r" % lines[-1])
    problems += compare(lines[:-1], case.expect, case.frames)
    if case.status == CRASHED:
        if result.returncode == 0:
            problems.append("exit status 0, expected a crash")
    elif result.returncode != case.status:
        problems.append("exit status %d, expected %d" % (result.returncode, case.status))
    for report in ("Sanitizer", "runtime error:"):
        if report in stderr:
            problems.append("a sanitizer reported a fault")
    if wanted_stderr and not re.search(wanted_stderr, stderr.replace("\r\n", "\n")):
        problems.append("standard error does not match %r" % wanted_stderr)
    if problems:
        problems.append("--- stdout ---\n" + stdout + "--- stderr ---\n" + stderr)
    return problems


def run_case(case, args):
    library_name = os.path.basename(args.simulator)  # ThermalSDK.dll or libThermalSDK.so
    fresh = tempfile.mkdtemp(prefix="thermal_e2e_%s_" % case.name)
    work = fresh
    sdk_tree = None
    try:
        if case.folder:
            work = os.path.join(fresh, *case.folder.split("/"))
            os.makedirs(work)
        harness = os.path.join(work, os.path.basename(args.harness))
        shutil.copy2(args.short_limits_harness if case.short_limits else args.harness, harness)
        library_path = os.path.join(work, library_name)
        loaded_path = program_path(library_path, args)
        if case.library == "simulator":
            shutil.copy2(args.simulator, library_path)
        elif case.library == "corrupt":
            with open(library_path, "w") as f:
                f.write("this is a text file, not a library\n")
        elif case.library == "sdk_folder":
            sdk_folder, sdk_tree = sdk_folder_in_prefix(args)
            os.makedirs(sdk_folder, exist_ok=True)
            shutil.copy2(args.simulator, os.path.join(sdk_folder, library_name))
            loaded_path = SDK_FOLDER + "\\" + library_name
        elif isinstance(case.library, tuple):
            for fixture in case.library:
                source = os.path.join(args.fixtures or "", fixture)
                if not os.path.isfile(source):
                    print("skipped %s: the fixture %s was not built" % (case.name, source))
                    return SKIPPED
                shutil.copy2(source, os.path.join(work, os.path.basename(fixture)))
        elif case.library != "none":
            shutil.copy2(args.variant[case.library], library_path)
        if case.setup:
            case.setup(work)

        env = {k: v for k, v in os.environ.items()
               if not k.startswith("THERMAL_SIM_") and k != "LD_LIBRARY_PATH"}
        env.update(case.env)
        command = (args.emulator or []) + [harness]
        if case.together > 1:
            processes = [start_program(command, work, env, case) for _ in range(case.together)]
            results = [finish_program(process, command, case) for process in processes]
        else:
            results = [run_program(command, work, env, case)]
        wanted_stderr = expected_stderr(case, args, loaded_path)
        problems = []
        for run, result in enumerate(results):
            stdout = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
            stderr = result.stderr.decode("utf-8", "replace")
            run_problems = check_run(case, result, stdout, stderr, wanted_stderr)
            if len(results) > 1:
                run_problems = ["run %d: %s" % (run + 1, p) for p in run_problems]
            problems += run_problems
        if case.check:
            try:
                case.check(work)
            except AssertionError as error:
                problems.append("files: %s" % error)
        if problems:
            print("FAIL %s" % case.name)
            for problem in problems:
                print("  " + problem)
            return False
        print("ok   %s" % case.name)
        return True
    finally:
        shutil.rmtree(fresh, ignore_errors=True)
        if sdk_tree:
            shutil.rmtree(sdk_tree, ignore_errors=True)


def selected_cases(args):
    posix_host_and_program = os.name == "posix" and not args.emulator
    # Cases of Windows' own loader need a Windows program; the SDK folder case needs Wine's
    # prefix (on Windows itself it would touch the real C: drive).
    return [c for c in CASES if (posix_host_and_program or not c.posix_only) and
            (not c.windows_only or under_wine(args)) and
            (os.name == "posix" or not c.posix_host) and not (args.skip_slow and c.slow)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--harness")
    parser.add_argument("--simulator")
    parser.add_argument("--short-limits-harness",
                        help="the harness built with short limits for the library's calls")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=PATH",
                        help="a built variant of the simulated camera, by its folder name")
    parser.add_argument("--fixtures")
    parser.add_argument("--emulator", nargs="+")
    parser.add_argument("--case")
    parser.add_argument("--skip-slow", action="store_true")
    args = parser.parse_args()
    args.variant = dict(v.split("=", 1) for v in args.variant)
    cases = selected_cases(args)
    if args.list:
        print("\n".join(c.name for c in cases))
        return 0
    if args.case:
        cases = [c for c in cases if c.name == args.case]
        if not cases:
            print("no case named %r" % args.case)
            return 2
    results = [run_case(case, args) for case in cases]
    if results and all(result == SKIPPED for result in results):
        return SKIPPED
    return 0 if all(result in (True, SKIPPED) for result in results) else 1


if __name__ == "__main__":
    sys.exit(main())
