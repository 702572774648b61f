#!/usr/bin/env python3
"""End-to-end tests: each case runs the built harness in a fresh temporary working directory,
next to the library the case calls for, and checks its standard output line by line, its exit
status, the files it leaves and, where a case asks, the calls the simulated camera received. The
same table serves the native, sanitizer and Windows (Wine) builds; only line ends are normalised.

Usage: run_e2e.py --list | --harness EXE --simulator LIB [--variant NAME=LIB ...]
                   [--short-limits-harness EXE] [--fixtures DIR] [--emulator CMD...]
                   [--harness-line LINE] [--case NAME] [--skip-slow]
                   [--sanitizer-signals SIGNAL...]

Every run's standard error begins with the harness's name and version (--harness-line), checked
for every case; each case's pattern is for what follows it.

The cases of a library call that never returns run the harness built with short limits for the
library's calls (Start 2 s, every other call 1 s; the run ends after four times as long), so that
each takes seconds; every other case runs the real harness.

A case whose fixture library was not built (no mingw-w64 compilers) ends with status 77: skipped.
"""

import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

BMP = "official_render.bmp"
RGB = "official_render.rgb"
FRAME_BYTES = 160 * 120 * 3
# Hand-checked: "BM", 57,654 bytes, pixels at 54, 40-byte info header, 160 x 120, 1 plane, 24 bit.
BMP_HEADER = bytes.fromhex(
    "42 4d  36 e1 00 00  00 00  00 00  36 00 00 00"            # file header
    "28 00 00 00  a0 00 00 00  78 00 00 00  01 00  18 00"      # info header
    "00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
    "00 00 00 00  00 00 00 00")
# The simulated camera's call log (THERMAL_SIM_CALL_LOG), in the fresh directory.
CALL_LOG = "calls.log"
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
# 30 frames at 25 a second take 1.2 s, counted from the first frame, which comes in Start. A busy
# machine may take longer and let more frames in before the report: only the lower bounds hold.
AT_LEAST_30 = r"(3\d|[4-9]\d|\d{3,})"
RECEIVED_ABOUT_30 = re.compile(r"received %s IR frames in ([1-9]|\d{2,})\.\ds" % AT_LEAST_30)
# The wait ends at the first look at the clock that finds 20 s gone.
AT_LEAST_20_S = r"(2\d|[3-9]\d|\d{3,})\.\ds"
RECEIVED_NONE = re.compile(r"received 0 IR frames in " + AT_LEAST_20_S)
# Any time at all: where the count is the point, never how fast it came.
ANY_TIME = r"\d+\.\ds"


def at_least(n):
    """A pattern for the whole numbers from n up, written without leading zeros."""
    digits = str(n)
    options = [r"[1-9]\d{%d,}" % len(digits)]
    for i, digit in enumerate(digits):
        if digit != "9":
            options.append(digits[:i] + "[%d-9]" % (int(digit) + 1) + r"\d" * (len(digits) - i - 1))
    options.append(digits)
    return "(?:%s)" % "|".join(options)


# What standard error tells of the frames after the report line. The harness's clock advances in
# ticks of the system's timer (Linux: 1 to 10 ms; Windows: 15.6 ms), and each reading lags the true
# time by less than one: a gap the simulated camera made of G ms shows as no less than G - 16.
CLOCK_TICK_MS = 16


def first_frame(ms=r"\d+", start="after"):
    return (r"the first frame arrived %s ms after Start was called, %s Start returned\n"
            % (ms, start))


def rate(first=r"1", latest=r"\d+"):
    return (r"frames %s to %s came at \d+\.\d frames a second, from the first to the last\n"
            % (first, latest))


def largest_gap(ms=r"\d+", before=r"\d+", after=r"\d+"):
    return (r"the largest gap between two frames was %s ms, between frames %s and %s\n"
            % (ms, before, after))


# A good run's: the simulated camera delivers from its own thread, after Start has returned. Every
# row of a good run expects it, in its place among the row's other lines, and by default.
TIMING = first_frame() + rate() + largest_gap()
# Frames faster than the clock's tick: a rate and a gap, or that they came too close together.
FAST_FRAMES = (r"(?:%s%s|frames %s to %s all came within one tick of the clock: too close together "
               r"to tell a rate or a gap\n)" % (rate(r"\d+"), largest_gap(), r"\d+", r"\d+"))
# The facts the run has, then only the causes they leave open, then what to do.
NO_FRAME_ARRIVED = (r"not one frame arrived in the (?:2\d|[3-9]\d|\d{3,})\.\d s after Start was "
                    r"called\n"
                    r"Start returned 1: the library said capture started\n"
                    r"the frame handler was registered before Start was called, and the library "
                    r"never called it\n"
                    r"what that usually means, in the order to check it:\n"
                    r"the camera is not connected, or another program is using it\n"
                    r"the camera is still warming up: some take longer than the "
                    r"(?:2\d|[3-9]\d|\d{3,})\.\d s waited here before their first frame\n"
                    r"the library streams only after a call the harness does not make \(a "
                    r"trigger, a mode\)\n"
                    r"connect the camera, close any other program that uses it, give a camera "
                    r"that warms up slowly a minute after it is switched on, and run again; if "
                    r"still no frame arrives, send this run to the library's vendor\n")


def blank(pixel):
    return (r"the latest frame is blank: every pixel is %s, in the order the frame lines give a "
            r"pixel\n"
            r"the camera may be covered, pausing to calibrate \(its shutter closed\), or not "
            r"streaming images\n"
            r"uncover the lens, wait a few seconds for the camera to calibrate, and run again\n"
            % pixel)


def waits_more(seconds, keeps=True):
    """After a call's or a stage's overdue line: the rest of the wait, and Ctrl+C. Once Start was
    called, what arrived is kept."""
    if keeps:
        return (r"the harness waits %d s more, then ends the run with status 4, keeping what "
                r"arrived \(the count and the files\); Ctrl\+C ends it at once, keeping the "
                r"same\n" % seconds)
    return (r"the harness waits %d s more, then ends the run with status 4; Ctrl\+C ends it at "
            r"once\n" % seconds)


# After a call given up, and after the library's own exit: what to do.
HANG_ADVICE = (r"reconnect the camera \(or restart it, or the computer\) and run again; if it "
               r"hangs again, send this run to the library's vendor\n")
EXIT_ADVICE = (r"ask the library's vendor why it ends the process \(its documentation may tell "
               r"what the status means\)\n")
OTHER_GEOMETRY_ADVICE = (r"set the camera or its library to deliver 160x120x3 frames, if it can; "
                         r"otherwise ask the library's vendor for them\n")
OPTIONAL_ADVICE = (r"if the SDK's documentation lists these functions, take the SDK's own "
                   r"ThermalSDK\.dll, made for this camera\n")
WRITE_ADVICE = (r"start the harness in a folder where it may write, on a disk with room \(and no "
                r"file size limit\), and run again\n")


def stuck(frames):
    return (r"the last %s frames stored were identical\n"
            r"the camera may be delivering one buffer again and again\n"
            r"reconnect the camera and run again; if the frames stay the same, send this run to "
            r"the library's vendor\n" % frames)


# Two threads at full speed (the flood mode), from the moment Start makes them, and every frame
# of one grey value, a different one each: the latest frame is truly blank, and never stuck.
FLOOD_TIMING = (first_frame(start="(?:before|after)") + FAST_FRAMES +
                blank(r"(?P<grey>\d+),(?P=grey),(?P=grey)"))

# The simulated camera's fault modes of timing (simulator/delivery.cpp): a first frame 3 s
# late, a pause of 3 s after frame 12, frame 5's buffer again and again, a closed shutter's colour.
LATE_FIRST_FRAME_MS = 3000
LONG_GAP_MS = 3000
FRAMES_BEFORE_GAP = 12
FRAMES_BEFORE_STUCK = 5
SHUTTER_PIXEL = "71,0,21"


def head(version=10001, start=1):
    return ["ThermalSDK version: %d" % version, "Start() ...", "Start -> %d" % start]


def normal_run(version=10001, start=1, probe=PROBE_LINES, saved=True):
    lines = head(version, start) + [RECEIVED_ABOUT_30] + probe
    if saved:
        lines.append("saved official_render.bmp")
    return lines + ["done"]


CRASHED = "crashed"
# Ended by an interruption the harness handled: natively by the signal itself raised again (its
# exit status exactly), under Wine with STATUS_CONTROL_C_EXIT, of which Wine shows the low byte.
INTERRUPTED = "interrupted"
CONTROL_C_EXIT_UNDER_WINE = 0xC000013A & 0xFF
LOAD_FAILED = 1  # the one exit status of a run that did not get as far as loading the library
STUCK = 4  # a library call never returned: the harness ended the run
DUMP = "thermal_sdk_harness.dmp"


IN_START = r"0x[0-9a-f]+ past Start, the nearest export below it"
# The simulated camera's own code may lie below all its exports, or above one.
IN_THE_LIBRARY = (r"(0x[0-9a-f]+ past \w+, the nearest export below it|in a function the library "
                  r"does not export \(it lies before every export the harness binds\))")


# The modules of the calls that led to a crash, as its report names them.
HARNESS_EXE = r"thermal_sdk_harness\.exe"
HARNESS_EXE_POSIX = r"thermal_sdk_harness"
# A sanitizer's own abort, which the library's call goes through in a sanitizer's build.
SANITIZER_ABORT = r"(?:called from lib[at]san\.so[^\n]*, __interceptor_abort\+[^\n]*\n)?"
LIBRARY_DLL = r"ThermalSDK\.dll"
LIBRARY_SO = r"libThermalSDK\.so"
LIBRARY_SO_NAME = "libThermalSDK.so"
# Linux: where the loader looked for a library found nowhere (no LD_LIBRARY_PATH: the runner
# removes it), in its order.
LINUX_FOLDERS_SEARCHED = (r"libThermalSDK\.so is in none of the folders searched, in order:\n"
                          r"the harness's folder /[^\n]*\n"
                          r"(a folder of the loader's cache /[^\n]*\n)*"
                          r"(the loader's default folder /[^\n]*\n)+")
MINIDUMP = r"a minidump for the library's vendor: Z:\\[^\n]*\\" + re.escape(DUMP) + r"\n"
# A crash report's last line: what to do. It names the dump where one was written (Windows).
SEND_TO_VENDOR = r"send this run's output to the library's vendor\n"
SEND_WITH_DUMP = (r"send this run's output and %s to the library's vendor\n" % re.escape(DUMP))


def crash_end(system, save="", what_to_do=""):
    """A crash report's last lines on `system` ("posix" or "windows"): under Wine the dump's line,
    then `save` (the lines of the save after the crash), then what to do, `what_to_do` (a
    pattern) before the vendor's part."""
    if system == "windows":
        return MINIDUMP + save + what_to_do + SEND_WITH_DUMP
    return save + what_to_do + SEND_TO_VENDOR


def before_what_to_do(pattern, lines):
    """`pattern`, a crash report that ends in its what-to-do line, with `lines` just before it."""
    for advice in (SEND_WITH_DUMP, SEND_TO_VENDOR):
        if pattern.endswith(advice):
            return pattern[:-len(advice)] + lines + advice
    raise ValueError("not a crash report's end: %r" % pattern[-80:])


# Linux: a place the guardian named from the module's symbols, the function and the offset into
# it, and its source file and line where the symbols have them (the simulated camera is built
# with them, natively); then the calls that led there, unwound from outside.
NAMED = r"[^\s,]+\+0x[0-9a-f]+(?: \([^\n()]+:\d+\))?"
NAMED_CALLERS = r"(called from [^\n]+\n){1,16}(?!called from )"
# A library with no symbols beyond its exports (a fixture DLL linked with -s), said once.
DLL_WITHOUT_SYMBOLS = (r"no symbols were found for ThermalSDK\.dll beyond its exports \(none in "
                       r"the file, and no debug file found for it\): a place in it is told by the "
                       r"nearest export below it\n")


def called_from(first, *later):
    """The report's lines of the calls that led to the crash: at most 16, the first in the module
    `first` (a pattern: the raise functions before it are skipped), and further on one in each of
    `later`, in this order. Each is a module's pattern, or one and a pattern of where in it
    ("Start\+0x…")."""
    def line(module):
        if isinstance(module, tuple):
            return r"called from %s\+0x[0-9a-f]+, %s\n" % module
        return r"called from %s\+0x[0-9a-f]+(, [^\n]+)?\n" % module
    others = r"(called from [^\n]+\n)*"
    return (r"(?=(called from [^\n]+\n){1,16}(?!called from ))" + line(first) + others +
            "".join(line(module) + others for module in later))


def crash_report(where, thread, call, frames, windows_callers):
    """What standard error says after the loaded line when the simulated camera writes through a
    null pointer, natively and under Wine: the instruction inside the library, under Wine `where`
    in it (a pattern), natively named from the library's symbols; the calls that led there follow
    it (under Wine `windows_callers`, a pattern; natively named too)."""
    def lines(fault, module, place, callers):
        return (r"the process crashed: %s, a read or write of memory the process may not "
                r"touch\n"
                r"the faulting data address: 0x0 \(a write\)\n"
                r"the faulting instruction: %s\+0x[0-9a-f]+, %s\n" % (fault, module, place) +
                callers + re.escape(thread) + r"\n" + re.escape(call) + r"\n" +
                r"%s frames? had arrived\n" % frames)
    return {"posix": lines(r"SIGSEGV \(signal 11\)", LIBRARY_SO, NAMED, NAMED_CALLERS) +
            crash_end("posix"),
            "windows": lines(r"EXCEPTION_ACCESS_VIOLATION \(exception 0xc0000005\)",
                             LIBRARY_DLL, where, windows_callers) + crash_end("windows")}


CRASH_SAVE = r"the files were saved from the frames that had arrived before the crash\n"


def with_crash_save(report, timing=""):
    """A crash report (a dict by system) after the lines of the frames' timing, and then the line
    that the files were saved from the frames that had arrived, before what to do."""
    return {system: timing + before_what_to_do(pattern, CRASH_SAVE)
            for system, pattern in report.items()}


def raised_in_start(first_lines, callers, dump=True, what_to_do=""):
    """A crash raised inside Start, on the main thread, before any frame arrived: standard error
    after the loaded line, from the report's first lines (patterns) on, to its last, what to do
    (`what_to_do` before the vendor's part)."""
    return ("".join(line + r"\n" for line in first_lines) +
            r"the faulting instruction: [^\n]+\n" + callers +
            r"the crash was on the harness's main thread\n"
            r"the harness was calling Start\n"
            r"0 frames had arrived\n" +
            crash_end("windows" if dump else "posix", what_to_do=what_to_do))


def stack_overflow_in_start(thread):
    """Standard error after the loaded line when the simulated camera recurses without end inside
    Start, on `thread` (the report's line that names it): the overflow named as such, natively at
    an address just below that thread's stack; under Wine with the calls that led there, and the
    minidump."""
    def lines(fault, module, callers, system):
        return (r"the process crashed: %s\n" % fault + r"(the faulting data address: 0x[0-9a-f]+ "
                r"\(a (?:read|write)\)\n)?"
                r"the faulting instruction: %s\+0x[0-9a-f]+, %s\n" % (
                    module, NAMED if system == "posix" else IN_THE_LIBRARY) +
                callers + re.escape(thread) + r"\n"
                r"the harness was calling Start\n"
                r"0 frames had arrived\n" + crash_end(system))
    return {"posix": lines(r"SIGSEGV \(signal 11\), a stack overflow: the thread used up its "
                           r"stack", LIBRARY_SO, NAMED_CALLERS, "posix"),
            "windows": lines(r"EXCEPTION_STACK_OVERFLOW \(exception 0xc00000fd\), a thread ran "
                             r"out of stack", LIBRARY_DLL, called_from(LIBRARY_DLL), "windows")}


# A stack overflow under Wine: the status is its code's low byte.
STACK_OVERFLOW_STATUS = 0xC00000FD & 0xFF


# The load as a report names it, by the library's path as the harness names it.
START_UP = {"posix": r"the library's start-up code \(its constructors\) in %s",
            "windows": r"the library's start-up code \(DllMain\) in %s"}


def in_start_up_code(*rests):
    """Standard error's lines that each name the load, followed by one of `rests`."""
    return {system: (lambda path, words=words: "".join(words % path + rest for rest in rests))
            for system, words in START_UP.items()}


def crash_in_start_up_code():
    """A write through a null pointer in the library's start-up code: the instruction named in
    the library's module, though the modules are recorded only once it has loaded (natively the
    dynamic loader's list is walked, never dladdr, which waits for the load); under Wine the calls
    that led there follow."""
    def lines(system, fault, instruction, callers):
        return lambda path: (
            r"the process crashed: %s, a read or write of memory the process may not touch\n"
            r"the faulting data address: 0x0 \(a write\)\n"
            r"the faulting instruction: %s\n" % (fault, instruction) + callers +
            r"the crash was on the harness's main thread\n"
            r"the harness was calling " + START_UP[system] % path + r"\n"
            r"0 frames had arrived\n" + crash_end(system))
    return {"posix": lines("posix", r"SIGSEGV \(signal 11\)",
                           LIBRARY_SO + r"\+0x[0-9a-f]+, " + NAMED, NAMED_CALLERS),
            "windows": lines("windows", r"EXCEPTION_ACCESS_VIOLATION \(exception 0xc0000005\)",
                             LIBRARY_DLL + r"\+0x[0-9a-f]+", r"(called from [^\n]+\n)*")}


# How libstdc++'s own terminate handler names an exception no one caught.
TERMINATE_TEXT = (r"terminate called after throwing an instance of 'std::runtime_error'\n"
                  r"  what\(\):  camera not connected\n")
# A Visual C++ exception as the harness names it (Windows: exit status its code's low byte).
VISUAL_CPP_EXCEPTION = r"the process crashed: a Visual C\+\+ exception \(exception 0xe06d7363\), " \
                       r"thrown and never caught"
VISUAL_CPP_STATUS = 0x63

# What the diagnosis calls a decorated export.
CPP_NAME = re.escape('a C++ name (a function declared without extern "C")')
STDCALL_NAME = re.escape("a stdcall name (a function declared __stdcall)")

SKIPPED = 77
# Where a case runs: a POSIX program on its own system, the Windows program under Wine on a POSIX
# host, the Windows program on Windows itself.
POSIX, WINE, WINDOWS = "posix", "wine", "windows"
EVERYWHERE = (POSIX, WINE, WINDOWS)
# A library that is a text file.
CORRUPT = "corrupt"
# Where the harness looks for the library after its own folder, as seen inside the Wine prefix.
SDK_FOLDER = r"C:\Project\VELD72X\IR_Camera_SDK-1.0.1\windows\windows\app"
# How a Windows run that found the library beside itself but could not load it begins its
# standard error: the load error and the system's words for it, then where the library is.
LOAD_ERROR = r"load error \d+(: [^\n]+)?\n"
FOUND_BESIDE_HARNESS = LOAD_ERROR + r"found ThermalSDK\.dll at Z:\\[^\n]*\\ThermalSDK\.dll\n"


# What the diagnosis says to do after a damaged file, and after a missing helper DLL.
COPY_AGAIN = (r"copy or unpack it again: a copy cut short or changed on the way is no valid "
              r"DLL\n")


def put_harness_beside(library):
    """What to do when the library is in no folder searched; on Linux, LD_LIBRARY_PATH too."""
    library_path = (r", or name its folder in LD_LIBRARY_PATH \(LD_LIBRARY_PATH=<the SDK's folder> "
                    r"<the harness>\)" if library.endswith(".so") else "")
    return (r"put the harness beside the SDK's %s, or that file in one of these folders%s, and run "
            r"again\n" % (re.escape(library), library_path))


def put_beside(dll):
    return r"put %s beside ThermalSDK\.dll\n" % re.escape(dll)


def plant_folder_named_like_the_library(directory):
    os.mkdir(os.path.join(directory, "ThermalSDK.dll"))


def names_missing_dll(chain):
    """A failed load's standard error that names a missing DLL: somewhere a line with `chain` (a
    pattern, up to "not found in"), and nowhere a limit reached, a function said to be missing or
    a file said to be damaged: the DLLs the case puts beside the harness hold all it imports."""
    return (r"(?![\s\S]*(?:stopped|lacks the function|not a valid PE image))"
            r"[\s\S]*" + chain + r": not found in [^\n]*\n[\s\S]*")


# DLLs written at build time (tests/fixtures/write_load_fixtures.cpp), in the fixtures folder.
MANY_DLL_SDK = "generated/many_dll_sdk/"
MANY_DLL_SDK_VENDORS = ["vendor%d.dll" % v for v in range(1, 16)]


class Maybe:
    """A line of standard output that a run may print or not, by a race the row cannot settle
    (an exit from the library's own thread that may come just after it)."""

    def __init__(self, line):
        self.line = line


class Frames:
    """The frame lines a run must print: their numbers (in this order unless `ordered` is off,
    as when two library threads print at once) and a pattern for the first pixel."""

    def __init__(self, numbers=range(1, 11), pixel=SCENE_PIXEL, ordered=True):
        self.numbers = list(numbers)
        self.pixel = re.compile(pixel)
        self.ordered = ordered


NO_FRAMES = Frames(numbers=[])


class LibraryPrints:
    """Lines the library prints itself, from threads of its own: a pattern for a whole line whose
    groups are its thread and its number, and how many lines each thread prints on each stream
    (its thread's number: its count), numbered from 1."""

    def __init__(self, prefix, pattern, stdout_threads, stderr_threads):
        self.prefix = prefix  # how each such line starts: a line that starts so is the library's
        self.pattern = re.compile(pattern)
        self.threads = {"standard output": stdout_threads, "standard error": stderr_threads}


def take_library_prints(prints, stream, text):
    """The text without the library's lines, and what is wrong with them: each line whole (not
    torn, nothing else inside it), each of its thread's on this stream, all of them, in order."""
    kept = []
    numbers = {}
    problems = []
    for line in text.split("\n"):
        if prints.prefix not in line:
            kept.append(line)
            continue
        match = prints.pattern.fullmatch(line)
        if not match:
            problems.append("%s: a library line torn or mixed with another: %r" % (stream, line))
            continue
        numbers.setdefault(int(match.group(1)), []).append(int(match.group(2)))
    wanted = prints.threads[stream]
    for thread in sorted(set(numbers) | set(wanted)):
        got = numbers.get(thread, [])
        if got != list(range(1, wanted.get(thread, 0) + 1)):
            problems.append("%s: thread %d's lines %d to %d, %d of them (expected 1 to %d): "
                            "missing, out of order or on the wrong stream"
                            % (stream, thread, got[0] if got else 0, got[-1] if got else 0,
                               len(got), wanted.get(thread, 0)))
    return "\n".join(kept), problems


# The simulated camera's chatty_threads: 986 lines from three threads, two to standard output,
# one to standard error.
CHATTY_LIBRARY = LibraryPrints("simulated camera thread",
                               r"simulated camera thread (\d+): line (\d+) of \d+",
                               {1: 329, 2: 329}, {3: 328})

# The fixture libraries that run (tests/fixtures/sdk_with_helper.c): 30 zeroed frames inside
# Start, version 260, a zeroed temperature block; their version resource's line.
SELF_DELIVERED_RUN = (head(version=260) + [re.compile(r"received 30 IR frames in " + ANY_TIME)] +
                      ZERO_PROBE_LINES + ["saved official_render.bmp", "done"])
SELF_DELIVERED_FRAMES = Frames(pixel="0,0,0")
LIBRARY_VERSION = (r"Z:\\[^\n]*\\ThermalSDK\.dll: file version 2\.7\.1\.40, product "
                   r"\"Fixture Thermal SDK \(x64\)\"\n")
# Its 30 frames come inside Start, as fast as it can hand them over, and are all zeros: blank.
SELF_DELIVERED_TIMING = first_frame(start="before") + FAST_FRAMES + blank("0,0,0")


class Layout:
    """What a case puts in place before the run: the harness's folder and the files around it."""

    def __init__(self, library="simulator", helpers=(), in_sdk_folder=False, folder=None,
                 path_folder=None, setup=None, program=None, shadowed_copy=None):
        # The file put where the harness finds the library, under the library's name: "simulator",
        # a variant of it by its folder name ("without_start"), a fixture library by its path in
        # the fixtures folder ("x64/ThermalSDK.dll"), CORRUPT, or None for no library at all.
        self.library = library
        self.helpers = helpers  # fixture files put beside the harness too, by their paths
        # The library in the compiled-in SDK folder of Wine's prefix, not beside the harness.
        self.in_sdk_folder = in_sdk_folder
        # The folder, inside the fresh directory, that the harness sits and runs in (a path
        # with "/" between its parts), or a function of the fresh directory and the arguments
        # that names it; by default the fresh directory itself.
        self.folder = folder
        # A folder made beside the harness's, holding fixture files, and put on the library
        # search path (Wine: WINEPATH): (its name, the fixture files).
        self.path_folder = path_folder
        self.setup = setup  # a function of the harness's folder, called last
        # A folder of that name made in the fresh directory, holding a copy of the library, and
        # put on the library search path (LD_LIBRARY_PATH; Wine: WINEPATH), after the harness's
        # own folder: the copy there is not the one loaded.
        self.shadowed_copy = shadowed_copy
        # The harness's file name in its folder, or a function of the fresh directory that
        # names it; by default the built program's.
        self.program = program


class Run:
    """How the harness is started, and where."""

    def __init__(self, env=None, platforms=EVERYWHERE, short_limits=False, together=1,
                 reader_leaves=False, file_size_limit=None, comma_locale=False, timeout=240,
                 slow=False, act_on=None, stderr_filled=False, open_files_limit=None,
                 sanitizer_free=False, repeat=1, stdin_kept=False, stdout_filled=False,
                 stderr_full_at_start=False, windows_pipes=False, args=()):
        # Set for the run over the runner's environment, which loses its THERMAL_SIM_* and
        # LD_LIBRARY_PATH.
        self.env = env or {}
        self.platforms = platforms  # where the case runs: POSIX, WINE, WINDOWS
        self.short_limits = short_limits  # runs the harness built with short call limits
        self.together = together  # runs started at once in the one directory
        # Runs one after another in the one directory, the files checked after each.
        self.repeat = repeat
        self.reader_leaves = reader_leaves  # standard output's reader closes it at once
        self.file_size_limit = file_size_limit  # RLIMIT_FSIZE of the run, in bytes
        self.open_files_limit = open_files_limit  # RLIMIT_NOFILE of the run, in descriptors
        # Skipped in a sanitizer build (--sanitizer-signals given), saying why: this string.
        self.sanitizer_free = sanitizer_free
        # The run needs a C locale with a decimal comma (natively: de_DE.UTF-8, generated with
        # localedef when the system lacks it).
        self.comma_locale = comma_locale
        self.timeout = timeout  # seconds before the runner ends the run itself
        # Left out with --skip-slow, which every build but the default and the Wine one passes.
        self.slow = slow
        # (patterns, action): once lines of standard output have matched each pattern (a whole
        # line; one pattern or a tuple), the runner calls action(process, folder, run) at once.
        # The run has then reached a known point: never a guess of how long it takes to get
        # there.
        self.act_on = act_on
        # Standard error is a pipe the runner reads only after the run; an action may fill it
        # to the brim, so that the next line written there blocks.
        self.stderr_filled = stderr_filled
        # Standard input is a pipe with nothing to read, whose read end the runner keeps a copy
        # of: it must be blocking after the run, as it was before.
        self.stdin_kept = stdin_kept
        # Standard output is a pipe filled to the brim before the run, read only after it: the
        # filling is taken off what the run wrote.
        self.stdout_filled = stdout_filled
        # The same pipe, filled before the run starts: the harness's first line there blocks.
        # What the runner wrote is taken off before the run's standard error is compared, and
        # the first line is not checked: the harness's own never got in.
        self.stderr_full_at_start = stderr_full_at_start
        # Windows: the harness runs under with_windows_pipes.exe, its standard streams pipes of
        # Windows' own (the runner's are Unix pipes under Wine, whose mode no Windows call sets),
        # which says after the run which of them were left in no-wait mode. Skipped without it.
        self.windows_pipes = windows_pipes
        # The harness's command-line arguments.
        self.args = list(args)


class Expect:
    """What a run must show: its output, status and files."""

    def __init__(self, stdout, frames=None, status=0, stderr=None, check=None, signal=None,
                 windows_status=None, crash_dump=False, calls=None, interruption=None,
                 loads=True, summary=None, runs=True, library_prints=None):
        self.stdout = stdout  # every line but the frame lines: strings or compiled patterns
        self.frames = frames or (NO_FRAMES if status in (1, 2) else Frames())
        self.status = status  # an exit status, or CRASHED: killed, or ended by an abort
        # A regular expression for the whole of standard error, or a dict of them by the program's
        # system ("posix", or "windows" for Wine and Windows). A run that loads the library (any
        # status but LOAD_FAILED) first prints the line "loaded <path>": the pattern is for what
        # follows that line. Without a pattern a good run (status 0) prints TIMING after it, and
        # another nothing (a crash may print anything); a failed load's standard error is not
        # checked. A pattern may be a function of the library's path as the harness names it
        # (escaped for a pattern).
        self.stderr = stderr
        # False: the run ends inside the load (the library's start-up code), before that line.
        self.loads = loads
        self.check = check  # a function of the harness's folder that asserts what files are there
        # A crash of known kind: the signal that ends the run natively (its exit status exactly),
        # the exit status under Wine, and whether a minidump is left there. A row that crashes
        # under Wine only gives no signal.
        self.signal = signal
        self.windows_status = windows_status
        self.crash_dump = crash_dump
        # The simulated camera's calls, each line of its call log (THERMAL_SIM_CALL_LOG, set for
        # the run only when this is given) exactly: the export and its arguments, in order.
        self.calls = calls
        # For status INTERRUPTED: the signal the runner sends (natively the status is its own).
        self.interruption = interruption
        # A pattern for standard error's last line, the run's summary, which the runner takes off
        # before it matches `stderr`. A run that ends with `done` must have one (SUMMARY_DONE by
        # default); another may.
        self.summary = summary
        # False: the arguments ask for no run (--help, --version): no name line on standard
        # error, no summary, nothing loaded.
        self.runs = runs
        # The lines the library prints itself among the harness's (LibraryPrints): taken off both
        # streams, each checked, before the rest is compared.
        self.library_prints = library_prints


class Case:
    def __init__(self, name, expect, *settings):
        """`settings`: a Layout, a Run, both or neither; what is not given is the default."""
        kinds = [type(setting) for setting in settings]
        assert set(kinds) <= {Layout, Run} and len(set(kinds)) == len(kinds), name
        self.name = name
        self.expect = expect
        self.layout = next((s for s in settings if isinstance(s, Layout)), Layout())
        self.run = next((s for s in settings if isinstance(s, Run)), Run())


# Rows that need only a platform of their own.
WINE_ONLY = Run(platforms=(WINE,))
POSIX_ONLY = Run(platforms=(POSIX,))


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


def check_shutter_snapshot(directory):
    bmp, rgb = check_snapshot(directory)
    pixel = bytes(int(value) for value in SHUTTER_PIXEL.split(","))
    assert rgb == pixel * (FRAME_BYTES // 3), "not every pixel is %s" % SHUTTER_PIXEL


def check_whole_uniform_files(directory):
    """Each file whole and one frame, though the two may come from different runs."""
    bmp = read(directory, BMP)
    rgb = read(directory, RGB)
    assert len(bmp) == 54 + FRAME_BYTES and bmp[:54] == BMP_HEADER, "the bitmap is not whole"
    assert len(rgb) == FRAME_BYTES, "rgb is %d bytes" % len(rgb)
    for name, pixels in ((BMP, bmp[54:]), (RGB, rgb)):
        assert len(set(pixels)) == 1, "%s mixes frames: byte values %s" % (name, sorted(set(pixels)))
    no_partial_files(directory)


def check_whole_files_or_none(directory):
    """Each file whole, or not there at all; no temporary file."""
    for name, size in ((BMP, 54 + FRAME_BYTES), (RGB, FRAME_BYTES)):
        if os.path.exists(os.path.join(directory, name)):
            assert len(read(directory, name)) == size, "%s is not whole" % name
    no_partial_files(directory)


def check_no_files(directory):
    for name in (BMP, RGB):
        assert not os.path.exists(os.path.join(directory, name)), name + " was written"
    no_partial_files(directory)


def check_dump_of_exception(code):
    """A check that the minidump, where one was written (under Wine), holds the crash itself:
    its exception stream names `code`, a thread the dump lists, and that thread's context at the
    faulting instruction (not the context of a thread that wrote the report for it)."""
    def check(directory):
        path = os.path.join(directory, DUMP)
        if not os.path.exists(path):
            return
        dump = read(directory, DUMP)
        try:
            check_dump(dump)
        except struct.error:
            raise AssertionError("the dump is cut short (%d bytes)" % len(dump))

    def check_dump(dump):
        count, directory_at = struct.unpack_from("<II", dump, 8)
        streams = dict((kind, at) for kind, _, at in
                       (struct.unpack_from("<III", dump, directory_at + 12 * i)
                        for i in range(count)))
        assert 6 in streams and 3 in streams, "the dump has no exception or thread list stream"
        thread_id, = struct.unpack_from("<I", dump, streams[6])
        exception_code, = struct.unpack_from("<I", dump, streams[6] + 8)
        exception_address, = struct.unpack_from("<Q", dump, streams[6] + 8 + 16)
        _, context_at = struct.unpack_from("<II", dump, streams[6] + 8 + 152)
        instruction, = struct.unpack_from("<Q", dump, context_at + 0xF8)  # CONTEXT.Rip (x64)
        thread_count, = struct.unpack_from("<I", dump, streams[3])
        threads = [struct.unpack_from("<I", dump, streams[3] + 4 + 48 * i)[0]
                   for i in range(thread_count)]
        assert exception_code == code, "the dump's exception is 0x%x" % exception_code
        assert thread_id in threads, "the dump's crashing thread %d is not among its threads" % \
            thread_id
        assert instruction == exception_address, \
            "the dump's context is at 0x%x, the exception at 0x%x" % (instruction, exception_address)
    return lambda directory: (check_no_files(directory), check(directory))


TOOK_STREAM = (r"the library took standard %s from the run's process \(closed it, or gave its "
               r"number to another file\): the harness's lines written to it after that came "
               r"here another way, once that process had ended\n")


def check_leftover_process_lives(directory):
    """The process the library left behind still runs after the run; it is ended here."""
    with open(os.path.join(directory, "leftover.pid")) as f:
        pid = int(f.read())
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        raise AssertionError("the process the library left behind (%d) was ended" % pid)


RECORD_OVERWRITTEN = (r"the run's record was overwritten, most likely by the library: "
                      r"[a-z_0-9\[\]., ]+ (?:is|are) out of range and (?:was|were) ignored\n")


def check_service_was_up(directory):
    """The library's service started and wrote its id: the run's output was held by it, if
    anything held it."""
    with open(os.path.join(directory, "leftover.pid")) as f:
        assert f.read().strip().isdigit(), "leftover.pid holds no process id"


def check_snapshot_and_victim(directory):
    check_snapshot(directory)
    assert read(directory, "victim.txt") == b"the user's own file\n", "victim.txt was touched"


def check_victim_untouched(directory):
    """The file the library planted and named in the run's record is as it was; nothing saved
    from frames whose sequences do not check, and no temporary file."""
    assert read(directory, "victim.txt") == b"the user's own file\n", "victim.txt was touched"
    check_no_files(directory)


def plant_earlier_files(directory):
    with open(os.path.join(directory, BMP), "wb") as f:
        f.write(EARLIER_BMP)
    with open(os.path.join(directory, RGB), "wb") as f:
        f.write(EARLIER_RGB)


def check_earlier_files_untouched(directory):
    others = [n for n in os.listdir(directory) if n not in (BMP, RGB, CALL_LOG) and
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


# Folder names no ANSI code page of Western Europe holds: Cyrillic with CJK; a Polish city whose
# name Windows' best-fit mapping turns into that of a folder beside it.
UNICODE_FOLDER = "Камера 温度"
LODZ = "Łódź"
LODZ_BEST_FIT = "Lódz"


def plant_best_fit_folder(directory):
    os.mkdir(os.path.join(os.path.dirname(directory), LODZ_BEST_FIT))


def check_snapshot_not_in_best_fit_folder(directory):
    check_snapshot(directory)
    best_fit = os.path.join(os.path.dirname(directory), LODZ_BEST_FIT)
    assert not os.listdir(best_fit), "files written in %s: %s" % (LODZ_BEST_FIT,
                                                                  os.listdir(best_fit))


# Windows' path limit without the \\?\ prefix: 260 characters with the terminating null.
WINDOWS_MAX_PATH = 260


# A folder inside the fresh directory whose path is longer than Windows' loader takes.
LONG_PATH_FOLDER = "l" * 150 + "/" + "m" * 150


def plant_simulated_camera(directory):
    """The Windows zip's simulated_camera folder beside the harness. The diagnosis only looks
    whether its ThermalSDK.dll is there, so a stand-in file does."""
    os.mkdir(os.path.join(directory, "simulated_camera"))
    with open(os.path.join(directory, "simulated_camera", "ThermalSDK.dll"), "wb") as f:
        f.write(b"MZ: stands in for the simulated camera\n")


def plant_installed_simulated_camera(directory):
    """The simulated camera where `cmake --install` puts it, apart from the harness's bin/."""
    folder = os.path.join(os.path.dirname(directory), "lib", "thermal_sdk_harness",
                          "simulated_camera")
    os.makedirs(folder)
    with open(os.path.join(folder, LIBRARY_SO_NAME), "wb") as f:
        f.write(b"\x7fELF: stands in for the simulated camera\n")


def folder_near_the_path_limit(fresh, args):
    """A folder whose path, with official_render.bmp, is as long as Windows allows: the
    temporary file's path must fit too."""
    room = WINDOWS_MAX_PATH - 1 - len("\\" + BMP) - len(program_path(fresh, args) + "\\")
    return "Камера_" + "d" * (room - len("Камера_"))


def load_failed(code, stderr, check=check_no_files):
    """A run that did not get as far as loading the library: its error code, status 1, and by
    default no file written."""
    return Expect(["ThermalSDK load failed %d" % code], status=LOAD_FAILED, stderr=stderr,
                  check=check)


def missing_exports(stderr):
    """A library that loaded but lacks a required export: status 2, no file written; standard
    error ends with what to do."""
    return Expect(["missing exports"], status=2, check=check_no_files,
                  stderr=stderr + r"take the SDK's own ThermalSDK\.dll, made for this camera; if "
                         r"it is that one, ask its vendor for a build that exports these "
                         r"functions by their plain C names\n")


# --- The endings: a frame store held, an interruption, a library that closes what is not its own

FRAME_TEN = r"  IR frame 10: first px RGB=%s" % SCENE_PIXEL
# The frame store held by a library thread that faulted inside the frame handler (the test
# build waits 1 s for it): the report of the frames' timing, after the report line, is the first
# to read the store.
FRAME_STORE_HELD = (r"reporting the frames received: a library thread has held the frame store "
                    r"for 1 s \(likely a fault inside the frame handler that the library caught, "
                    r"or a thread stopped there\); nothing is saved\n")
WITHOUT_FRAME_STORE = (r"the run cannot go on without the frame store, with \d+ frames received: "
                       r"the run ends here, with status 4\n"
                       r"a library that catches faults in the frame handler may hide a frame "
                       r"shorter than it declared: send this run to the library's vendor\n")

# The save after a crash inside the frame handler, which holds the frame store for good.
SAVE_WITHOUT_FRAME_STORE = (r"saving the files: a library thread has held the frame store for "
                            r"5 s \(likely a fault inside the frame handler that the library "
                            r"caught, or a thread stopped there\); nothing is saved\n")


# Natively, after a hung call's last line: where each thread but the watchdog waits, from /proc,
# the main thread first (the system lists threads by id). The system call's name depends on the
# C library and the sanitizer, so any is taken. Windows tells none on a line.
THREADS_WAIT = (r"thread \d+, the main thread, waits in [^\n]*system call[^\n]*\n"
                r"(thread \d+ [^\n]+\n)*")


# Under Wine, the guardian's minidump of every thread of a hung run, named after its last line.
HANG_DUMP = r"a minidump of every thread where it stood, for the library's vendor: [^\n]+\n"


def check_snapshot_and_hang_dump(directory):
    """The files, and the hung run's minidump where one was written (under Wine, as its line
    says): its thread list holds the main thread, the watchdog and the library's own."""
    check_snapshot(directory)
    path = os.path.join(directory, DUMP)
    if not os.path.exists(path):
        return
    dump = read(directory, DUMP)
    try:
        count, directory_at = struct.unpack_from("<II", dump, 8)
        streams = dict((kind, at) for kind, _, at in
                       (struct.unpack_from("<III", dump, directory_at + 12 * i)
                        for i in range(count)))
        assert 3 in streams, "the dump has no thread list stream"
        thread_count, = struct.unpack_from("<I", dump, streams[3])
    except struct.error:
        raise AssertionError("the dump is cut short (%d bytes)" % len(dump))
    assert thread_count >= 3, "the dump lists %d threads" % thread_count


def with_threads_told(stderr, then=""):
    """`stderr` (a pattern, or a dict of them by system; each may be a function of the library's
    path) with the threads' lines after it natively, under Wine the line of their dump, and
    `then` after those."""
    if not isinstance(stderr, dict):
        stderr = {"posix": stderr, "windows": stderr}

    def told(pattern, extra):
        if callable(pattern):
            return lambda path: pattern(path) + extra
        return pattern + extra
    return {system: told(pattern, (THREADS_WAIT if system == "posix" else HANG_DUMP) + then)
            for system, pattern in stderr.items()}


def interrupted_line(where):
    """The last line of a run interrupted `where` (a pattern): natively SIGINT, under Wine the
    Ctrl+C that Wine makes of it."""
    return {"posix": r"interrupted by SIGINT %s, with \d+ frames received: the run ends here, "
                     r"as SIGINT ends a process \(status 130 in a shell\)\n" % where,
            "windows": r"interrupted by Ctrl\+C %s, with \d+ frames received: the run ends "
                       r"here, with status 0xC000013A \(STATUS_CONTROL_C_EXIT\)\n" % where}


# The harness's handlers of SIGINT and SIGTERM found blocked on the main thread after the load.
INTERRUPTIONS_BLOCKED = "".join(
    r"%s was blocked by the library on the main thread; the harness took it back\n" % name
    for name in ("SIGINT", "SIGTERM"))


def check_files_beside_the_library_settings(directory):
    check_snapshot(directory)
    assert os.path.isfile(os.path.join(directory, "sdk_settings.cfg")), \
        "the library did not open its settings file"


VENDOR_FILES = ("vendor_settings.cfg", "vendor_log.txt")


def check_vendor_files_hold_nothing(directory):
    """The library's own two files, which took the numbers of the harness's copies of standard
    output and error: none of the harness's lines went into them."""
    check_snapshot(directory)
    for name in VENDOR_FILES:
        assert os.path.isfile(os.path.join(directory, name)), "the library did not open " + name
        assert read(directory, name) == b"", "%s holds %r" % (name, read(directory, name)[:200])


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def check_snapshot_readable(directory):
    """The files' permissions are those the runner's umask gives, not the library's 0777."""
    check_snapshot(directory)
    wanted = 0o666 & ~current_umask()
    for name in (BMP, RGB):
        mode = os.stat(os.path.join(directory, name)).st_mode & 0o7777
        assert mode == wanted, "%s has mode %o, expected %o" % (name, mode, wanted)


# --- Actions at a known point of a run (Run.act_on) --------------------------------------------

def send_signal(name):
    """Sends the signal to the harness (under Wine to the Wine process that runs it, which hands
    SIGINT to the program's console control handler as Ctrl+C)."""
    def action(process, work, run):
        process.send_signal(getattr(signal, name))
    return action


def signal_worker(name):
    """Sends the signal to the run's own process: the child of the process the runner started
    (the guardian), as /proc lists it, that has the library loaded (its other child, the keeper
    of the streams, never loads it)."""
    def action(process, work, run):
        with open("/proc/%d/task/%d/children" % (process.pid, process.pid)) as f:
            children = f.read().split()
        workers = []
        for child in children:
            with open("/proc/%s/maps" % child) as f:
                if LIBRARY_SO_NAME in f.read():
                    workers.append(child)
        assert len(workers) == 1, "the guardian's children %r, with the library: %r" % (
            children, workers)
        os.kill(int(workers[0]), getattr(signal, name))
    return action


def terminate_worker_under_wine(process, work, run):
    """Ends the run's own process with TerminateProcess, as Task Manager does: Wine's own
    taskkill /F, in the run's Wine prefix. Wine's processes are no Linux children of the ones that
    start them, so the run's process is found by Windows' own list: the one process of the
    harness's name (unique to the row's folder) whose parent is the other."""
    emulator = process.args[:-1]  # wine-run.sh and its prefix
    names = [n for n in os.listdir(work) if n.lower().endswith(".exe")]
    assert len(names) == 1, "programs in the run's folder: %r" % names
    listing = subprocess.run(emulator + ["wmic.exe", "process", "get",
                                         "Name,ParentProcessId,ProcessId"],
                             stdout=subprocess.PIPE, check=True).stdout
    rows = [line.split() for line in listing.decode("utf-16").splitlines()]
    ids = [(int(row[1]), int(row[2])) for row in rows
           if len(row) == 3 and row[0].lower() == names[0].lower()]
    workers = [pid for parent, pid in ids if parent in [p for _, p in ids]]
    assert len(ids) == 2 and len(workers) == 1, "processes named %s: %r" % (names[0], ids)
    subprocess.run(emulator + ["taskkill.exe", "/F", "/PID", str(workers[0])],
                   stdout=subprocess.DEVNULL, check=True)


def interrupt_until_ended(process, work, run):
    """Ctrl+C again and again until the run ends: a second one comes however the first is met
    (two signals that come together count once)."""
    while process.returncode is None:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=0.5)
        except subprocess.TimeoutExpired:
            pass


# What a run that stops inside Start shows: ten frames, then the report line and the files the
# guardian delivers.
STOPPED_IN_START = ["ThermalSDK version: 10001", "Start() ...",
                    re.compile(r"received 10 IR frames in " + ANY_TIME), "saved official_render.bmp"]


def worker_ended(how, where, frames, ending):
    """The guardian's lines for a run's process that ended without its last word."""
    return (r"the run's process %s %s, with %s frames received, and told nothing of it: the run "
            r"ends here, %s\n" % (how, where, frames, ending) + WORKER_ENDED_ADVICE)


WORKER_ENDED_ADVICE = (r"if no one and no other program ended it, the library did \(an exit, a "
                       r"kill or a crash handler of its own\): send this output to the library's "
                       r"vendor\n")


def crashing_camera_on_linux(places):
    """A run of tests/fixtures/crashing_camera.c natively: four frames, then the crash inside
    Start, its `places` (the faulting instruction and the calls) told as the row expects."""
    return Expect(head(version=500)[:2] + ["saved official_render.bmp"],
                  frames=Frames(numbers=range(1, 5), pixel="0,0,0"), status=CRASHED,
                  check=check_snapshot, signal="SIGSEGV",
                  stderr=SYMBOLS_LACKED +
                  r"the process crashed: SIGSEGV \(signal 11\), a read or write of memory the "
                  r"process may not touch\n"
                  r"the faulting data address: 0x0 \(a write\)\n" + places +
                  r"the crash was on the harness's main thread\n"
                  r"the harness was calling Start\n"
                  r"4 frames had arrived\n" + CRASH_SAVE + SEND_TO_VENDOR)


CRASH_NOW = "crash_now"
# What the user's shell sees of a Wine process that another ended with TerminateProcess(…, 9).
WINE_STATUS_OF_A_PROCESS_ENDED_FROM_OUTSIDE = (9, 0)


def fill_stderr(process, work, run):
    """Fills standard error's pipe, which nobody reads: the harness's next line there blocks."""
    fill_pipe(run.stderr_write_end)


def fill_stderr_then_crash(process, work, run):
    """Fills standard error's pipe, which nobody reads, then tells the simulated camera's
    threads to crash: the first report meets a full pipe on its first line."""
    fill_stderr(process, work, run)
    with open(os.path.join(work, CRASH_NOW), "w") as f:
        f.write("now\n")


# What a run calls, in this order and with these arguments: the settings it gives the camera,
# its three handlers before Start, the probe at the frame's centre, Stop last.
# --- The arguments answered without a run, the summary, and files of an earlier run -----------

# A run's last line on standard error, its summary: frames, rate, files, how it ended.
# The run's process's summary: its last line, but for the guardian's own that may follow it (the
# user's streams put back, lines the library's taking of a stream kept aside).
SUMMARY_LINE = re.compile(r"summary: [^\n]*\n(?=(?:(?:the library left|the library took|\d+ lines "
                          r"of standard|lines of standard output were lost)[^\n]*\n)*\Z)")
SUMMARY_DONE = r"summary: [^\n]*; done, status 0"
# A good run's: the frames, their rate, both files and the folder they are in.
SUMMARY_GOOD = (r"summary: \d+ frames received at \d+\.\d frames a second; saved "
                r"official_render\.bmp and official_render\.rgb in (/|Z:\\)[^\n]+; done, status 0")

HELP_LINES = [
    re.compile(r"thermal_sdk_harness \d+\.\d+\.\d+"),
    "Brings up a thermal camera through its vendor's library, ThermalSDK.dll",
    "(libThermalSDK.so on Linux), and tells what comes back: the library's version,",
    "whether capture starts, how many frames arrive (it waits for 30, 20 s at most),",
    "the centre temperature, and the latest frame, saved as official_render.bmp",
    "and official_render.rgb in the folder the harness is started in.",
    "",
    "usage:",
    "  thermal_sdk_harness            a run: loads the library, beside the harness first",
    "  thermal_sdk_harness --help     this text (also -h and /?), without a run",
    "  thermal_sdk_harness --version  the name and version alone",
    "",
    "A run ignores any other argument. Standard output carries the library's",
    "answers; standard error says what went wrong and what to do, and its last line",
    "sums the run up. Status 0: the run went through. README.md tells every line",
    "and status.",
]


def check_nothing_written(directory):
    """The harness and its library alone: no file of the run, no call log, no minidump."""
    others = [n for n in os.listdir(directory)
              if not n.startswith(("thermal_sdk_harness", "libThermalSDK", "ThermalSDK")) or
              n == DUMP]
    assert not others, "files written: %s" % others


EARLIER_DUMP = b"MDMP: an earlier run's crash"


def plant_earlier_dump(directory):
    with open(os.path.join(directory, DUMP), "wb") as f:
        f.write(EARLIER_DUMP)


def check_earlier_dump_kept(directory):
    check_snapshot(directory)
    assert read(directory, DUMP) == EARLIER_DUMP, "the earlier crash dump was changed"


def earlier_file_told(name, why):
    return (r"%s in (/|Z:\\)[^\n]+ is an earlier run's, kept as it was: %s\n"
            % (re.escape(name), why))


EARLIER_DUMP_TOLD = earlier_file_told(DUMP, "this run wrote no minidump")
EARLIER_FILES_TOLD = (earlier_file_told(BMP, "this run did not write it") +
                      earlier_file_told(RGB, "this run did not write it"))
# A copy of the library the search reaches after the one loaded (%s: the loaded one's path).
SHADOWED_COPY = (r"another copy, [^\n]*[/\\]other_sdk[/\\](lib)?ThermalSDK\.(so|dll) \(in the "
                 r"(LD_LIBRARY_PATH|PATH) folder\), was not loaded: the copy loaded, %s \(in the "
                 r"harness's folder\), comes first in the search\n"
                 r"to run another copy, move the loaded one out of the search \(or start a "
                 r"harness beside the copy you want\): the first copy found is the one loaded\n")


def move_helpers_into_deps(directory):
    """The SDK's layout with its helpers one folder down (bin\\deps): vendor_core.dll and the
    imaging.dll it needs in deps, camera_io.dll beside the library."""
    os.mkdir(os.path.join(directory, "deps"))
    for name in ("vendor_core.dll", "imaging.dll"):
        os.rename(os.path.join(directory, name), os.path.join(directory, "deps", name))


RUN_CALLS = ["GetSDKVersion", "SetUnitMode 0", "SetTempBoundary 30 44 37", "SetEmissivity 0.98",
             "SetNewDistanceDelegate set", "SetDistanceError set", "SetNewIRFrameDelegate set",
             "Start", "ReadTemperatureAtPoint 80 60", "Stop"]


# The stand-in library with symbols (tests/fixtures/crashing_camera.c) exports only Start, Stop,
# SetNewIRFrameDelegate and GetSDKVersion: the lines that say so, before its crash.
SYMBOLS_LACKED = (r"the library lacks [^\n]+; the harness skips their calls\n"
                  r"(?:[^\n]*ReadTemperatureAtPoint[^\n]*\n|[^\n]*SDK's documentation[^\n]*\n)*")


CASES = [
    Case("normal_run", Expect(normal_run(), check=check_snapshot)),
    Case("library_calls_in_order", Expect(normal_run(), check=check_snapshot, calls=RUN_CALLS)),
    Case("no_frames",
         Expect(head() + [RECEIVED_NONE] + PROBE_LINES + ["done"], frames=NO_FRAMES,
                check=check_earlier_files_untouched,
                stderr=NO_FRAME_ARRIVED + EARLIER_FILES_TOLD),
         Layout(setup=plant_earlier_files), Run(env={"THERMAL_SIM_FRAMES": "0"})),
    # The simulated camera's faults of timing and of the image. Bounds only below, never above,
    # and the frame numbers exactly.
    Case("first_frame_late",
         Expect(normal_run(), check=check_snapshot,
                stderr=first_frame(at_least(LATE_FIRST_FRAME_MS - CLOCK_TICK_MS)) + rate() +
                largest_gap()),
         Run(env={"THERMAL_SIM_MODE": "late_first_frame"})),
    Case("long_gap_between_frames",
         Expect(normal_run(), check=check_snapshot,
                stderr=first_frame() + rate() +
                largest_gap(at_least(LONG_GAP_MS - CLOCK_TICK_MS), str(FRAMES_BEFORE_GAP),
                            str(FRAMES_BEFORE_GAP + 1))),
         Run(env={"THERMAL_SIM_MODE": "long_gap"})),
    # 30 frames or more by the report, the fifth and every one after it alike.
    Case("stuck_buffer",
         Expect(normal_run(), check=check_snapshot,
                stderr=TIMING + stuck(at_least(30 - FRAMES_BEFORE_STUCK + 1))),
         Run(env={"THERMAL_SIM_MODE": "stuck_buffer"})),
    Case("blank_camera",
         Expect(normal_run(), frames=Frames(pixel=SHUTTER_PIXEL), check=check_shutter_snapshot,
                stderr=TIMING + blank(SHUTTER_PIXEL)),
         Run(env={"THERMAL_SIM_MODE": "blank_camera"})),
    Case("start_false", Expect(normal_run(version=42, start=0), check=check_snapshot),
         Run(env={"THERMAL_SIM_START_RESULT": "0", "THERMAL_SIM_VERSION": "42"})),
    Case("version_absent",
         Expect(normal_run(version=-1), check=check_snapshot,
                stderr=r"the library lacks GetSDKVersion; the harness skips their calls\n"
                       r"without GetSDKVersion, the version -1 is the harness's, not the "
                       r"library's\n" + OPTIONAL_ADVICE + TIMING),
         Layout(library="without_version")),
    Case("optional_exports_absent",
         Expect(normal_run(version=-1, probe=ZERO_PROBE_LINES), check=check_snapshot,
                stderr=r"the library lacks Stop, SetNewDistanceDelegate, SetDistanceError, "
                       r"ReadTemperatureAtPoint, SetTempBoundary, SetEmissivity, GetSDKVersion, "
                       r"SetUnitMode; the harness skips their calls\n"
                       r"without Stop, capture is never stopped\n"
                       r"without ReadTemperatureAtPoint, the temperature dump shows the "
                       r"harness's own zeroed block, not a reading\n"
                       r"without GetSDKVersion, the version -1 is the harness's, not the "
                       r"library's\n" + OPTIONAL_ADVICE + TIMING),
         Layout(library="without_optional")),
    Case("missing_start",
         missing_exports(r"the library lacks Start, which the harness requires\n"),
         Layout(library="without_start")),
    Case("missing_ir_delegate",
         missing_exports(r"the library lacks SetNewIRFrameDelegate, which the harness "
                         r"requires\n"),
         Layout(library="without_ir_delegate")),
    Case("missing_both_required",
         missing_exports(r"the library lacks Start, which the harness requires\n"
                         r"the library lacks SetNewIRFrameDelegate, which the harness "
                         r"requires\n"),
         Layout(library="without_required")),
    Case("no_library",
         load_failed(126, {
             "posix": r"libThermalSDK\.so: cannot open shared object file: No such file or "
                      r"directory\n" + LINUX_FOLDERS_SEARCHED + put_harness_beside(LIBRARY_SO_NAME),
             "windows": LOAD_ERROR +
                        r"ThermalSDK\.dll is in none of the folders searched, in order:\n"
                        r"the harness's folder Z:\\.*\n"
                        r"the SDK folder C:\\Project\\.*\n"
                        r"the system folder C:\\windows\\system32, also on PATH\n"
                        r"the Windows folder C:\\windows, also on PATH\n"
                        r"(the PATH folder .*\n)*" + put_harness_beside("ThermalSDK.dll")}),
         Layout(library=None)),
    Case("corrupt_library",
         load_failed(193, {
             "posix": r"/.*/libThermalSDK\.so: (invalid ELF header|file too short)\n",
             "windows": FOUND_BESIDE_HARNESS +
                        r"Z:\\.*\\ThermalSDK\.dll: not a valid PE image: "
                        r"no MZ signature at its start\n" + COPY_AGAIN}),
         Layout(library=CORRUPT)),
    # The loader's own words for a missing file in the folder's name: the code still comes from
    # what the loader found.
    Case("corrupt_library_in_a_folder_named_like_an_error",
         load_failed(193, {
             "posix": r"/.*/No such file or directory/libThermalSDK\.so: "
                      r"(invalid ELF header|file too short)\n",
             "windows": FOUND_BESIDE_HARNESS +
                        r"Z:\\.*\\No such file or directory\\ThermalSDK\.dll: not a valid PE "
                        r"image: no MZ signature at its start\n" + COPY_AGAIN}),
         Layout(library=CORRUPT, folder="No such file or directory")),
    # A folder deeper than any line buffer: the loader's reason, over 2,000 characters, arrives
    # whole on one line.
    Case("corrupt_library_in_a_deep_folder",
         load_failed(193,
                     r"/[^\n]{2000,}/libThermalSDK\.so: (invalid ELF header|file too short)\n"),
         Layout(library=CORRUPT, folder="/".join(["d" * 200] * 10)), POSIX_ONLY),
    # Why a library that is there does not load: the fixture DLLs of tests/fixtures.
    Case("helpers_missing",
         load_failed(126, FOUND_BESIDE_HARNESS +
                     r"ThermalSDK\.dll needs camera_io\.dll: not found in Z:\\[^\n]*; "
                     r"C:\\Project\\[^\n]*; C:\\windows\\system32[^\n]*\n" +
                     put_beside("camera_io.dll") +
                     r"ThermalSDK\.dll needs vendor_core\.dll: not found in [^\n]*\n" +
                     put_beside("vendor_core.dll")),
         Layout(library="x64/ThermalSDK.dll"), WINE_ONLY),
    Case("helper_of_helper_missing",
         load_failed(126, FOUND_BESIDE_HARNESS +
                     r"ThermalSDK\.dll needs Z:\\[^\n]*\\vendor_core\.dll, which needs "
                     r"imaging\.dll: not found in Z:\\[^\n]*\n" + put_beside("imaging.dll")),
         Layout(library="x64/ThermalSDK.dll", helpers=("x64/vendor_core.dll", "x64/camera_io.dll")),
         WINE_ONLY),
    Case("library_of_32_bits",
         load_failed(193, FOUND_BESIDE_HARNESS +
                     r"Z:\\.*\\ThermalSDK\.dll is a 32-bit x86 DLL; the harness is 64-bit x64 "
                     r"and loads only 64-bit x64 DLLs\n"
                     r"take the SDK's 64-bit ThermalSDK\.dll instead \(SDKs often keep it in a "
                     r"folder named x64 or win64\)\n"),
         Layout(library="x86/ThermalSDK.dll"), WINE_ONLY),
    Case("needed_function_missing",
         load_failed(127, r"/.*/libThermalSDK\.so: undefined symbol: vendor_missing_function\n"),
         Layout(library="undefined_symbol/libThermalSDK.so"), POSIX_ONLY),
    # An older vendor_core.dll, another program's, in a folder on PATH beside the harness's
    # (inside the fresh directory): the line names it by its path. Wine loads a DLL whose helper
    # lacks a function (a stub takes the function's place), so the load fails here by
    # camera_io.dll, which is missing too.
    Case("stale_helper_on_path",
         load_failed(126, FOUND_BESIDE_HARNESS +
                     r"ThermalSDK\.dll needs camera_io\.dll: not found in [^\n]*\n" +
                     put_beside("camera_io.dll") +
                     r"Z:\\[^\n]*\\otherapp\\vendor_core\.dll lacks the function vendor_init, "
                     r"which ThermalSDK\.dll imports\n"
                     r"put the vendor_core\.dll that came with the SDK beside ThermalSDK\.dll: "
                     r"this one is another version\n"),
         Layout(library="x64/ThermalSDK.dll", folder="sdk",
                path_folder=("otherapp", ("old_core/vendor_core.dll",))),
         WINE_ONLY),
    # Start and GetSDKVersion exported only under C++ and stdcall names: each one told, in the
    # order of the export table.
    Case("decorated_exports",
         missing_exports(r"the library lacks Start, which the harness requires\n" + "".join(
             r"the library exports %s, %s for %s: the harness looks up plain C names, so the "
             r"library must export %s under that name\n" % (re.escape(name), kind, plain, plain)
             for name, kind, plain in (
                 ("?Start@@YAEXZ", CPP_NAME, "Start"), ("Start@0", STDCALL_NAME, "Start"),
                 ("_GetSDKVersion@0", STDCALL_NAME, "GetSDKVersion"),
                 ("_Start@0", STDCALL_NAME, "Start"), ("_Z5Startv", CPP_NAME, "Start")))),
         Layout(library="decorated/ThermalSDK.dll"), WINE_ONLY),
    # The library's DllMain refuses to start (a licence or driver check): 1114, in words.
    Case("initialisation_fails",
         load_failed(1114,
                     r"load error 1114: [^\n]+\n"
                     r"load error 1114: the DLL's initialisation routine \(DllMain\) "
                     r"failed[^\n]*\n"
                     r"found ThermalSDK\.dll at Z:\\[^\n]*\\ThermalSDK\.dll\n"
                     r"found no DLL or function missing for ThermalSDK\.dll: the cause is the "
                     r"one load error 1114 names\n"),
         Layout(library="init_fails/ThermalSDK.dll"), WINE_ONLY),
    # A folder where the DLL should be: Windows' loader may not open it (5, access denied).
    Case("folder_in_place_of_library",
         load_failed(5,
                     r"load error 5: [^\n]+\nload error 5: access denied[^\n]*\n"
                     r"ThermalSDK\.dll is in none of the folders searched, in order:\n"
                     r"(the [^\n]* folder [^\n]*\n)+" + put_harness_beside("ThermalSDK.dll"),
                     check=None),
         Layout(library=None, setup=plant_folder_named_like_the_library), WINE_ONLY),
    # An api-ms-win-crt-* API set the loader does not know, as on an old Windows without the
    # Universal C runtime (Wine resolves its API sets inside its loader, so WINEDLLOVERRIDES
    # cannot take the real ones away): the loader is asked, and the runtime named.
    Case("api_set_missing",
         load_failed(126, FOUND_BESIDE_HARNESS +
                     r"ThermalSDK\.dll needs api-ms-win-crt-thermal-l1-1-0\.dll: Windows has no "
                     r"such API set, so the Universal C runtime \(ucrtbase\.dll\) is missing: "
                     r"[^\n]+\n"),
         Layout(library="needs_api_set/ThermalSDK.dll"), WINE_ONLY),
    # Neither beside the harness nor on the path: only in the compiled-in SDK folder.
    Case("library_in_sdk_folder", Expect(normal_run(), check=check_snapshot),
         Layout(in_sdk_folder=True), WINE_ONLY),
    Case("bitmap_name_taken_by_directory",
         Expect(normal_run(saved=False), check=check_directory_kept_and_rgb_written,
                stderr=TIMING + r"could not write official_render\.bmp in [^\n]+: rename: "
                       r"[^\n]+\n" + WRITE_ADVICE),
         Layout(setup=plant_directory_as_bitmap)),
    # A hostile library: the simulated camera's fault modes.
    Case("burst_inside_start",
         Expect(["ThermalSDK version: 10001", "Start() ...", "Start -> 1",
                 re.compile(r"received 10000 IR frames in " + ANY_TIME)] + PROBE_LINES +
                ["saved official_render.bmp", "done"],
                frames=Frames(ordered=False), check=check_snapshot,
                stderr=first_frame(start="before") + FAST_FRAMES + stuck("10000")),
         Run(env={"THERMAL_SIM_MODE": "burst"})),
    Case("flood_from_two_threads",
         Expect(head() + [re.compile(r"received \d+ IR frames in " + ANY_TIME)] + PROBE_LINES +
                ["saved official_render.bmp", "done"],
                frames=Frames(pixel=r"(\d+),\1,\1", ordered=False), check=check_uniform_snapshot,
                stderr=FLOOD_TIMING),
         Run(env={"THERMAL_SIM_MODE": "flood"})),
    # Six frames of other geometries come first and take numbers 1 to 6 without a line.
    Case("odd_geometry",
         Expect(normal_run(), frames=Frames(numbers=range(7, 11)), check=check_snapshot,
                stderr=TIMING +
                       r"6 frames of another geometry arrived, the first 320x240x3; only "
                       r"160x120x3 frames are shown and saved\n" + OTHER_GEOMETRY_ADVICE),
         Run(env={"THERMAL_SIM_MODE": "odd_geometry"})),
    Case("null_frames", Expect(normal_run(), check=check_snapshot),
         Run(env={"THERMAL_SIM_MODE": "null_frames", "THERMAL_SIM_FPS": "50"})),
    Case("probe_overrun",
         Expect(normal_run(probe=[
             "center temp result bytes: 50 00 00 00 3c 00 00 00 00 00 00 00 00 80 42 40 "
             "5c 8f c2 f5 28 5c ef 3f ee ee ee ee ee ee ee ee ",
             "  raw=37.0000 arm=0.9800 (guessed layout)",
             "  warning: ReadTemperatureAtPoint wrote 192 bytes past its 64-byte result block"]),
             check=check_snapshot,
             stderr=TIMING + r"tell the library's vendor that ReadTemperatureAtPoint writes past "
                    r"the 64 bytes its caller gives it: a program with a 64-byte block would be "
                    r"damaged\n"),
         Run(env={"THERMAL_SIM_MODE": "probe_overrun"})),
    Case("start_byte_with_high_bits_set", Expect(normal_run(start=2), check=check_snapshot),
         Run(env={"THERMAL_SIM_START_RESULT": "0xABCDEF02"})),
    # Everything up to the crash has reached the pipe already.
    Case("crash_in_stop", Expect(normal_run()[:-1], status=CRASHED, check=check_snapshot),
         Run(env={"THERMAL_SIM_MODE": "crash_in_stop"})),
    # Crashes inside the library: the report on standard error, and under Wine a minidump.
    Case("null_write_in_start",
         Expect(head()[:2], frames=NO_FRAMES, status=CRASHED, check=check_no_files,
                signal="SIGSEGV", windows_status=5, crash_dump=True,
                stderr=crash_report(IN_START, "the crash was on the harness's main thread",
                                    "the harness was calling Start", 0,
                                    called_from(HARNESS_EXE))),
         Run(env={"THERMAL_SIM_MODE": "null_write_in_start"})),
    # A crash after frames arrived keeps them: the watchdog saves the files from the frame store.
    Case("null_write_on_delivery_thread",
         Expect(head() + ["saved official_render.bmp"], frames=Frames(numbers=range(1, 6)),
                status=CRASHED, check=check_snapshot, signal="SIGSEGV", windows_status=5,
                crash_dump=True,
                stderr=with_crash_save(crash_report(
                    IN_THE_LIBRARY, "the crash was on a thread of the library's own",
                    "the harness was in no call of the library", 5,
                    called_from(LIBRARY_DLL)))),
         Run(env={"THERMAL_SIM_MODE": "null_write_on_delivery_thread"})),
    # A stack overflow is told as one, on the main thread (its alternate signal stack was set
    # at the start) and on a thread the library makes (the harness's pthread_create gives it
    # one); without that, the process would end with no word. On Windows the overflowing thread
    # hands the report to the crash helper, a thread with a stack of its own, and waits.
    Case("stack_overflow_in_start",
         Expect(head()[:2], frames=NO_FRAMES, status=CRASHED,
                signal="SIGSEGV", windows_status=STACK_OVERFLOW_STATUS, crash_dump=True,
                check=check_dump_of_exception(0xC00000FD),
                stderr=stack_overflow_in_start("the crash was on the harness's main thread")),
         Run(env={"THERMAL_SIM_MODE": "stack_overflow_in_start"})),
    Case("stack_overflow_on_library_thread",
         Expect(head()[:2], frames=NO_FRAMES, status=CRASHED,
                signal="SIGSEGV", windows_status=STACK_OVERFLOW_STATUS, crash_dump=True,
                check=check_dump_of_exception(0xC00000FD),
                stderr=stack_overflow_in_start("the crash was on a thread of the library's own")),
         Run(env={"THERMAL_SIM_MODE": "stack_overflow_on_library_thread"})),
    Case("null_write_in_probe",
         Expect(head() + [RECEIVED_ABOUT_30, "saved official_render.bmp"], status=CRASHED,
                check=check_snapshot, signal="SIGSEGV", windows_status=5, crash_dump=True,
                stderr=with_crash_save(crash_report(
                    IN_THE_LIBRARY,
                    "the crash was on the harness's main thread",
                    "the harness was calling ReadTemperatureAtPoint", AT_LEAST_30,
                    called_from(HARNESS_EXE)), timing=TIMING)),
         Run(env={"THERMAL_SIM_MODE": "null_write_in_probe"})),
    # The library resets SIGSEGV to its default action in Start; after Start has returned (the
    # probe asks for it) its own thread faults: the harness took its handler back, and reports.
    Case("segv_default_then_fault_on_library_thread",
         Expect(head() + [RECEIVED_ABOUT_30, "saved official_render.bmp"], status=CRASHED,
                check=check_snapshot, signal="SIGSEGV",
                stderr=r"SIGSEGV's handler was reset by the library \(to the default action\); "
                       r"the harness took it back\n" +
                       with_crash_save(crash_report(
                           IN_THE_LIBRARY, "the crash was on a thread of the library's own",
                           "the harness was calling ReadTemperatureAtPoint", AT_LEAST_30, ""),
                           timing=TIMING)["posix"]),
         Run(env={"THERMAL_SIM_MODE": "segv_default_in_start"}, platforms=(POSIX,))),
    # The same with a SIGSEGV handler of the library's own (a crash reporter of its vendor's),
    # installed in Start: named by where it lies in the library, taken back, and never called.
    Case("segv_handler_then_fault_on_library_thread",
         Expect(head() + [RECEIVED_ABOUT_30, "saved official_render.bmp"], status=CRASHED,
                check=check_snapshot, signal="SIGSEGV",
                stderr=r"SIGSEGV's handler was replaced by the library \(with %s\+0x[0-9a-f]+\); "
                       r"the harness took it back\n" % LIBRARY_SO +
                       with_crash_save(crash_report(
                           IN_THE_LIBRARY, "the crash was on a thread of the library's own",
                           "the harness was calling ReadTemperatureAtPoint", AT_LEAST_30, ""),
                           timing=TIMING)["posix"]),
         Run(env={"THERMAL_SIM_MODE": "segv_handler_in_start"}, platforms=(POSIX,))),
    # The library turns the main thread's alternate signal stack off in Start; in the probe it
    # overflows its stack: the harness set its own again as Start returned, and the overflow is
    # told as one, with the frames that had arrived saved.
    Case("alternate_stack_off_then_stack_overflow_in_probe",
         Expect(head() + [RECEIVED_ABOUT_30, "saved official_render.bmp"], status=CRASHED,
                check=check_snapshot, signal="SIGSEGV",
                stderr=r"the main thread's alternate signal stack was turned off by the library; "
                       r"the harness took it back\n" + TIMING +
                       r"the process crashed: SIGSEGV \(signal 11\), a stack overflow: the thread "
                       r"used up its stack\n"
                       r"the faulting data address: 0x[0-9a-f]+ \(a (?:read|write)\)\n"
                       r"the faulting instruction: %s\+0x[0-9a-f]+, %s\n" % (LIBRARY_SO,
                                                                              NAMED) +
                       NAMED_CALLERS +
                       r"the crash was on the harness's main thread\n"
                       r"the harness was calling ReadTemperatureAtPoint\n"
                       r"%s frames had arrived\n" % AT_LEAST_30 +
                       crash_end("posix", save=CRASH_SAVE)),
         Run(env={"THERMAL_SIM_MODE": "alternate_stack_off_in_start"}, platforms=(POSIX,))),
    # Heap corruption, as Windows' heap raises it: on current Windows no filter sees it, only the
    # vectored handler that hands it to the crash helper. Under Wine the filter would see it
    # too: one report all the same.
    Case("heap_corruption_in_start",
         Expect(head()[:2], frames=NO_FRAMES, status=CRASHED, windows_status=0xC0000374 & 0xFF,
                crash_dump=True, check=check_dump_of_exception(0xC0000374),
                stderr=raised_in_start(
                    [r"the process crashed: STATUS_HEAP_CORRUPTION \(exception 0xc0000374\), a "
                     r"heap's own records were found damaged \(a write past a block, a block freed "
                     r"twice\)"],
                    called_from(LIBRARY_DLL, HARNESS_EXE))),
         Run(env={"THERMAL_SIM_MODE": "heap_corruption_in_start"}, platforms=(WINE, WINDOWS))),
    # The library installs its own unhandled-exception filter in Start (a crash reporter's), or
    # sets it to null; after Start has returned its own thread faults: the harness took its
    # filter back, names the one it replaced once, and reports. The library's filter is not
    # called after the report: its line would show on standard error.
    Case("own_filter_then_fault_on_library_thread",
         Expect(head() + [RECEIVED_ABOUT_30, "saved official_render.bmp"], status=CRASHED,
                check=check_snapshot, windows_status=5, crash_dump=True,
                stderr=r"the unhandled-exception filter was replaced by the library \(with "
                       r"ThermalSDK\.dll\+0x[0-9a-f]+\); the harness took it back\n" +
                       with_crash_save(crash_report(
                           IN_THE_LIBRARY, "the crash was on a thread of the library's own",
                           "the harness was calling ReadTemperatureAtPoint", AT_LEAST_30,
                           called_from(LIBRARY_DLL)), timing=TIMING)["windows"]),
         Run(env={"THERMAL_SIM_MODE": "own_filter_in_start"}, platforms=(WINE, WINDOWS))),
    Case("null_filter_then_fault_on_library_thread",
         Expect(head() + [RECEIVED_ABOUT_30, "saved official_render.bmp"], status=CRASHED,
                check=check_snapshot, windows_status=5, crash_dump=True,
                stderr=r"the unhandled-exception filter was replaced by the library \(with "
                       r"null\); the harness took it back\n" +
                       with_crash_save(crash_report(
                           IN_THE_LIBRARY, "the crash was on a thread of the library's own",
                           "the harness was calling ReadTemperatureAtPoint", AT_LEAST_30,
                           called_from(LIBRARY_DLL)), timing=TIMING)["windows"]),
         Run(env={"THERMAL_SIM_MODE": "null_filter_in_start"}, platforms=(WINE, WINDOWS))),
    # An abort in Stop, reported. Under Wine the abort goes through the C runtime the harness
    # shares with the simulated camera (msvcrt.dll), which calls the harness's SIGABRT handler
    # before it ends the process with status 3; the report walks back past the runtime's abort.
    Case("abort_in_stop_reported",
         Expect(normal_run()[:-1], status=CRASHED, check=check_snapshot, signal="SIGABRT",
                windows_status=3, crash_dump=True,
                stderr={"posix": TIMING +
                                 r"the process crashed: SIGABRT \(signal 6\), the process "
                                 r"aborted itself \(abort, a failed assertion\)\n"
                                 r"the faulting instruction: libc\.so\.6\+0x[0-9a-f]+, %s\n"
                                 % NAMED + SANITIZER_ABORT +
                                 called_from(LIBRARY_SO, HARNESS_EXE_POSIX) +
                                 r"the crash was on the harness's main thread\n"
                                 r"the harness was calling Stop\n"
                                 r"(3\d|4\d) frames had arrived\n" + crash_end("posix"),
                        "windows": TIMING +
                                   r"the process crashed: SIGABRT \(signal 22\), the process "
                                   r"aborted itself \(abort, a failed assertion\)\n"
                                   r"the faulting instruction: msvcrt\.dll\+0x[0-9a-f]+"
                                   r"(?:, %s)?\n" % NAMED +
                                   called_from(LIBRARY_DLL, HARNESS_EXE) +
                                   r"the crash was on the harness's main thread\n"
                                   r"the harness was calling Stop\n"
                                   r"(3\d|4\d) frames had arrived\n" + crash_end("windows")}),
         Run(env={"THERMAL_SIM_MODE": "crash_in_stop"})),
    # A C++ exception out of Start. Natively the library shares the harness's C++ runtime, whose
    # terminate handler the harness has set: the report names the type and the message, then
    # libstdc++'s own handler has its say. Under Wine the simulated camera carries a C++ runtime
    # of its own, whose terminate handler names the exception and aborts through msvcrt.dll: the
    # harness reports that abort.
    Case("cpp_exception_out_of_start",
         Expect(head()[:2], frames=NO_FRAMES, status=CRASHED, check=check_no_files,
                signal="SIGABRT", windows_status=3, crash_dump=True,
                stderr={"posix": raised_in_start(
                    [r"the process crashed: SIGABRT \(signal 6\), a C\+\+ exception thrown and "
                     r"never caught \(std::terminate\)",
                     r"the exception thrown: std::runtime_error: camera not connected"],
                    called_from(LIBRARY_SO, r"thermal_sdk_harness"), dump=False) +
                    TERMINATE_TEXT,
                    "windows": TERMINATE_TEXT + raised_in_start(
                        [r"the process crashed: SIGABRT \(signal 22\), the process aborted "
                         r"itself \(abort, a failed assertion\)"],
                        called_from(LIBRARY_DLL, HARNESS_EXE))}),
         Run(env={"THERMAL_SIM_MODE": "cpp_exception_in_start"})),
    # Exceptions raised as a library built with Visual C++ raises them, told as a debugger tells
    # them: the type and message read from the exception's records, the DLL a delay-loaded call
    # needed, and the calls that led there, the library's first.
    Case("visual_cpp_exception_out_of_start",
         Expect(head()[:2], frames=NO_FRAMES, status=CRASHED, check=check_no_files,
                windows_status=VISUAL_CPP_STATUS, crash_dump=True,
                stderr=raised_in_start(
                    [VISUAL_CPP_EXCEPTION,
                     r"the exception thrown: std::runtime_error: camera not connected"],
                    called_from(LIBRARY_DLL, HARNESS_EXE))),
         Run(env={"THERMAL_SIM_MODE": "visual_cpp_exception_in_start"}, platforms=(WINE,))),
    Case("visual_cpp_exception_unreadable",
         Expect(head()[:2], frames=NO_FRAMES, status=CRASHED, check=check_no_files,
                windows_status=VISUAL_CPP_STATUS, crash_dump=True,
                stderr=raised_in_start(
                    [VISUAL_CPP_EXCEPTION,
                     r"its details could not be read: the exception points to memory that "
                     r"cannot be read"],
                    called_from(LIBRARY_DLL, HARNESS_EXE))),
         Run(env={"THERMAL_SIM_MODE": "visual_cpp_exception_unreadable"}, platforms=(WINE,))),
    Case("delay_loaded_dll_missing",
         Expect(head()[:2], frames=NO_FRAMES, status=CRASHED, check=check_no_files,
                windows_status=0x7e, crash_dump=True,
                stderr=raised_in_start(
                    [r"the process crashed: a delay-load failure \(exception 0xc06d007e\), a DLL "
                     r"that the library loads at its first call into it could not be found",
                     r"camera_extras\.dll could not be found: the call to the function "
                     r"extras_open in it failed"],
                    called_from(LIBRARY_DLL, (LIBRARY_DLL, IN_START), HARNESS_EXE) +
                    DLL_WITHOUT_SYMBOLS,
                    what_to_do=r"put the SDK's camera_extras\.dll beside ThermalSDK\.dll and run "
                               r"again; if the SDK has none, ")),
         Layout(library="delay_loads_missing_dll/ThermalSDK.dll"), WINE_ONLY),
    Case("delay_loaded_function_missing",
         Expect(head()[:2], frames=NO_FRAMES, status=CRASHED, check=check_no_files,
                windows_status=0x7f, crash_dump=True,
                stderr=raised_in_start(
                    [r"the process crashed: a delay-load failure \(exception 0xc06d007f\), a DLL "
                     r"that the library loads at its first call into it lacks a function",
                     r"camera_io\.dll lacks the function camera_calibrate: the call to it failed"],
                    called_from(LIBRARY_DLL, (LIBRARY_DLL, IN_START), HARNESS_EXE) +
                    DLL_WITHOUT_SYMBOLS,
                    what_to_do=r"put the camera_io\.dll that came with the SDK beside "
                               r"ThermalSDK\.dll and run again: this one is another version; if "
                               r"it is that one, ")),
         Layout(library="delay_loads_missing_function/ThermalSDK.dll",
                helpers=("x64/camera_io.dll",)), WINE_ONLY),
    # The crash's places named from the library's own symbols: a library built with -g and
    # without frame pointers (tests/fixtures/crashing_camera.c) crashes in a static function,
    # called by another, on its fifth frame, inside Start. The guardian unwinds the crashed
    # thread from outside by the unwind tables, so the callers are there too, each named with
    # its file and line; stripped, the same places are told by the nearest export, as what it
    # is, and the missing symbols said once.
    Case("crash_named_from_symbols",
         crashing_camera_on_linux(
             r"the faulting instruction: libThermalSDK\.so\+0x[0-9a-f]+, "
             r"decode_row_checksum\+0x[0-9a-f]+ \(crashing_camera\.c:4\d\)\n"
             r"called from libThermalSDK\.so\+0x[0-9a-f]+, deliver_frame\+0x[0-9a-f]+ "
             r"\(crashing_camera\.c:\d+\)\n"
             r"called from libThermalSDK\.so\+0x[0-9a-f]+, capture_frames\+0x[0-9a-f]+ "
             r"\(crashing_camera\.c:\d+\)\n"
             r"called from libThermalSDK\.so\+0x[0-9a-f]+, Start\+0x[0-9a-f]+ "
             r"\(crashing_camera\.c:\d+\)\n"
             r"called from thermal_sdk_harness\+0x[0-9a-f]+, [^\n]+\n"
             r"(called from [^\n]+\n){0,11}"),
         Layout(library="crash_symbols/libThermalSDK.so"), POSIX_ONLY),
    Case("crash_without_symbols",
         crashing_camera_on_linux(
             r"the faulting instruction: libThermalSDK\.so\+0x[0-9a-f]+, "
             r"0x[0-9a-f]+ past Start, the nearest export below it\n"
             r"(called from libThermalSDK\.so\+0x[0-9a-f]+, 0x[0-9a-f]+ past Start, the "
             r"nearest export below it\n){2}"
             r"called from libThermalSDK\.so\+0x[0-9a-f]+, Start\+0x[0-9a-f]+\n"
             r"called from thermal_sdk_harness\+0x[0-9a-f]+, [^\n]+\n"
             r"(called from [^\n]+\n){0,11}"
             r"no symbols were found for libThermalSDK\.so beyond its exports \(none in the "
             r"file, and no debug file found for it\): a place in it is told by the nearest "
             r"export below it\n"),
         Layout(library="crash_symbols_stripped/libThermalSDK.so"), POSIX_ONLY),
    # The same library as a DLL with its PDB beside it (clang and lld wrote it): the system's
    # debug-help library, in the process the user started, names the places the run's process
    # walked.
    Case("crash_named_from_pdb",
         Expect(head(version=500)[:2] + ["saved official_render.bmp"],
                frames=Frames(numbers=range(1, 5), pixel="0,0,0"), status=CRASHED,
                check=check_snapshot, windows_status=5, crash_dump=True,
                stderr=SYMBOLS_LACKED +
                r"the process crashed: EXCEPTION_ACCESS_VIOLATION \(exception 0xc0000005\), a "
                r"read or write of memory the process may not touch\n"
                r"the faulting data address: 0x0 \(a write\)\n"
                r"the faulting instruction: ThermalSDK\.dll\+0x[0-9a-f]+, "
                r"decode_row_checksum\+0x[0-9a-f]+ \(crashing_camera\.c:4\d\)\n"
                r"called from ThermalSDK\.dll\+0x[0-9a-f]+, deliver_frame\+0x[0-9a-f]+ "
                r"\(crashing_camera\.c:\d+\)\n"
                r"called from ThermalSDK\.dll\+0x[0-9a-f]+, capture_frames\+0x[0-9a-f]+ "
                r"\(crashing_camera\.c:\d+\)\n"
                r"called from ThermalSDK\.dll\+0x[0-9a-f]+, Start\+0x[0-9a-f]+ "
                r"\(crashing_camera\.c:\d+\)\n"
                r"called from thermal_sdk_harness\.exe\+0x[0-9a-f]+[^\n]*\n"
                r"(called from [^\n]+\n){0,11}"
                r"the crash was on the harness's main thread\n"
                r"the harness was calling Start\n"
                r"4 frames had arrived\n" + MINIDUMP + CRASH_SAVE + SEND_WITH_DUMP),
         Layout(library="crash_symbols/ThermalSDK.dll", helpers=("crash_symbols/ThermalSDK.pdb",)),
         WINE_ONLY),
    # Nobody reads the output (`| head -1` that has ended): the run still saves and stops.
    Case("output_reader_gone", Expect([], frames=NO_FRAMES, check=check_snapshot),
         Run(reader_leaves=True)),
    # Only the limit is set: the signal it raises keeps its default action, which ends a
    # process that does not see to it.
    Case("file_size_limit",
         Expect(normal_run(saved=False), check=check_earlier_files_untouched,
                stderr=TIMING +
                       r"could not write official_render\.bmp in [^\n]+: (write|close): File too "
                       r"large\n"
                       r"could not write official_render\.rgb in [^\n]+: (write|close): File too "
                       r"large\n" + WRITE_ADVICE + EARLIER_FILES_TOLD),
         Layout(setup=plant_earlier_files), Run(platforms=(POSIX,), file_size_limit=20000)),
    # Real SDKs' habits.
    Case("other_geometry_only",
         Expect(normal_run(saved=False), frames=NO_FRAMES, check=check_earlier_files_untouched,
                stderr=TIMING +
                       r"\d+ frames of another geometry arrived, the first 256x192x2; only "
                       r"160x120x3 frames are shown and saved\n"
                       r"no 160x120x3 frame arrived: no file written\n" + OTHER_GEOMETRY_ADVICE +
                       EARLIER_FILES_TOLD),
         Layout(setup=plant_earlier_files), Run(env={"THERMAL_SIM_MODE": "other_geometry"})),
    # Every other frame is 160 x 120 x 4, the first among them: numbers 1, 3, 5 ... get no line.
    Case("mixed_geometry",
         Expect(normal_run(), frames=Frames(numbers=range(2, 11, 2)), check=check_snapshot,
                stderr=TIMING +
                       r"\d+ frames of another geometry arrived, the first 160x120x4; only "
                       r"160x120x3 frames are shown and saved\n" + OTHER_GEOMETRY_ADVICE),
         Run(env={"THERMAL_SIM_MODE": "mixed_geometry"})),
    # 2^31 calls inside Start (10 frames, then tiny frames of another geometry), frames after.
    # About half a minute natively, minutes on a busy machine: the harness built for the tests
    # runs it with an hour for Start, so that it never races the watchdog. The default and Wine
    # builds run it, the others leave it out (--skip-slow), as the counter's cap is unit-tested.
    Case("count_beyond_int32",
         Expect(head() + [re.compile(r"received 2147483647 IR frames in " + ANY_TIME)] +
                PROBE_LINES + ["saved official_render.bmp", "done"],
                check=check_snapshot,
                stderr=first_frame(start="before") + FAST_FRAMES +
                       r"2147483638 frames of another geometry arrived, the first 1x1x1; only "
                       r"160x120x3 frames are shown and saved\n" + OTHER_GEOMETRY_ADVICE),
         Run(env={"THERMAL_SIM_MODE": "count_overflow", "THERMAL_TEST_START_LIMIT_S": "3600"},
             short_limits=True, timeout=900, slow=True)),
    Case("library_changes_directory",
         Expect(normal_run(), check=check_files_where_the_run_started),
         Run(env={"THERMAL_SIM_MODE": "chdir_in_start"})),
    # The library restores SIGPIPE's default action; the reader has gone before the first line,
    # and frame lines are written from the library's thread.
    Case("sigpipe_default_and_reader_gone", Expect([], frames=NO_FRAMES, check=check_snapshot),
         Run(env={"THERMAL_SIM_MODE": "sigpipe_default_in_start"}, platforms=(POSIX,),
             reader_leaves=True)),
    Case("links_at_temporary_names", Expect(normal_run(), check=check_links_not_followed),
         Layout(setup=plant_links_at_temporary_names), Run(platforms=(POSIX, WINE))),
    # Two runs in one folder, each with frames of its own: each file whole, from one run, and
    # neither complains. The library holds both runs just before their snapshots until both are
    # there, so that they write at the same moment.
    Case("two_runs_at_once",
         Expect(head() + [re.compile(r"received \d+ IR frames in " + ANY_TIME)] + PROBE_LINES +
                ["saved official_render.bmp", "done"],
                frames=Frames(pixel=r"(\d+),\1,\1", ordered=False), stderr=FLOOD_TIMING,
                check=check_whole_uniform_files),
         Run(env={"THERMAL_SIM_MODE": "flood", "THERMAL_SIM_FRAMES": "2000",
                  "THERMAL_SIM_PEERS": "2"}, together=2)),
    # Folders named outside the ANSI code page (Wine runs with code page 1252): files saved
    # there, and the loaded line names the library whole, in UTF-8.
    Case("run_in_a_unicode_folder", Expect(normal_run(), check=check_snapshot),
         Layout(folder=UNICODE_FOLDER)),
    Case("run_in_lodz_beside_lodz",
         Expect(normal_run(), check=check_snapshot_not_in_best_fit_folder),
         Layout(folder=LODZ, setup=plant_best_fit_folder)),
    Case("start_folder_near_the_path_limit", Expect(normal_run(), check=check_snapshot),
         Layout(folder=folder_near_the_path_limit)),
    Case("helpers_missing_in_a_unicode_folder",
         load_failed(126, LOAD_ERROR + r"found ThermalSDK\.dll at Z:\\[^\n]*\\" + UNICODE_FOLDER +
                     r"\\ThermalSDK\.dll\n"
                     r"ThermalSDK\.dll needs camera_io\.dll: not found in Z:\\[^\n]*\\" +
                     UNICODE_FOLDER + r"; C:\\Project\\[^\n]*\n" + put_beside("camera_io.dll") +
                     r"ThermalSDK\.dll needs vendor_core\.dll: not found in [^\n]*\n" +
                     put_beside("vendor_core.dll")),
         Layout(library="x64/ThermalSDK.dll", folder=UNICODE_FOLDER), WINE_ONLY),
    # imaging.dll, which vendor_core.dll needs, only in a PATH folder named outside the code
    # page: read there, it leaves camera_io.dll the one DLL missing.
    Case("helper_in_a_unicode_path_folder",
         load_failed(126, FOUND_BESIDE_HARNESS +
                     r"ThermalSDK\.dll needs camera_io\.dll: not found in "
                     r"Z:\\[^\n]*\\" + LODZ + r"; [^\n]*; Z:\\[^\n]*\\" + UNICODE_FOLDER +
                     r"(; [^\n]*)?\n" + put_beside("camera_io.dll")),
         Layout(library="x64/ThermalSDK.dll", helpers=("x64/vendor_core.dll",), folder=LODZ,
                path_folder=(UNICODE_FOLDER, ("x64/imaging.dll",))),
         WINE_ONLY),
    # A library that switches the C locale to one with a decimal comma before it delivers: the
    # numbers on standard output keep their point.
    Case("library_switches_to_a_decimal_comma", Expect(normal_run(), check=check_snapshot),
         Run(env={"THERMAL_SIM_MODE": "decimal_comma_locale"}, comma_locale=True)),
    # Library calls that never return (short limits). Start never returns while frames flow:
    # the run reports what arrived by then and saves it, but calls the library no more.
    Case("start_never_returns",
         Expect(["ThermalSDK version: 10001", "Start() ...",
                 re.compile(r"received \d+ IR frames in ([89]|\d{2,})\.\ds"),
                 "saved official_render.bmp"],
                status=STUCK, check=check_snapshot_and_hang_dump,
                stderr=with_threads_told(
                    r"Start\(\) has not returned after 2 s; \d+ frames received so far\n" +
                    waits_more(6) +
                    r"Start\(\) has still not returned after 8 s, with \d+ frames received: "
                    r"the run ends here, with status 4\n", then=HANG_ADVICE)),
         Run(env={"THERMAL_SIM_MODE": "start_never_returns"}, short_limits=True)),
    # The same while standard error is a full pipe that nobody reads (a caller that reads
    # standard output to its end first): the watchdog gives its lines there up after a bound, and
    # the run still ends by itself, with what arrived and status 4. The runner's wait is only a
    # hang detector.
    Case("start_never_returns_with_standard_error_full",
         Expect(["ThermalSDK version: 10001", "Start() ...",
                 re.compile(r"received \d+ IR frames in ([89]|\d{2,})\.\ds"),
                 "saved official_render.bmp"],
                status=STUCK, check=check_snapshot, stderr=r"[\s\S]*x{4096}[\s\S]*"),
         Run(env={"THERMAL_SIM_MODE": "start_never_returns"}, platforms=(POSIX, WINE),
             short_limits=True, stderr_filled=True, timeout=120,
             act_on=(FRAME_TEN, fill_stderr))),
    Case("stop_never_returns",
         Expect(normal_run()[:-1], status=STUCK, check=check_snapshot,
                stderr=with_threads_told(
                    TIMING +
                    r"Stop\(\) has not returned after 1 s; \d+ frames received so far\n" +
                    waits_more(3) +
                    r"Stop\(\) has still not returned after 4 s, with \d+ frames received: "
                    r"the run ends here, with status 4\n", then=HANG_ADVICE)),
         Run(env={"THERMAL_SIM_MODE": "stop_never_returns"}, short_limits=True)),
    # Slow but healthy: Stop returns after 2.5 s, past its limit but within the grace.
    Case("slow_stop_completes",
         Expect(normal_run(), check=check_snapshot,
                stderr=TIMING +
                       r"Stop\(\) has not returned after 1 s; \d+ frames received so far\n" +
                       waits_more(3)),
         Run(env={"THERMAL_SIM_MODE": "slow_stop"}, short_limits=True)),
    # The library calls exit(2) inside Start: the status stays the library's, and standard error
    # says who ended the process (on Windows, the C runtime's exit does not tell the status).
    Case("library_exits_in_start",
         Expect(["ThermalSDK version: 10001", "Start() ..."], status=2, check=check_no_files,
                stderr={"posix": r"the library ended the process with status 2 during Start\n" +
                                 EXIT_ADVICE,
                        "windows": r"the library ended the process during Start \(its exit "
                                   r"status cannot be seen from here\)\n" + EXIT_ADVICE}),
         Run(env={"THERMAL_SIM_MODE": "exit_in_start"})),
    # The library's start-up code, which runs inside its load, and its clean-up at exit
    # (short limits): watched from before the load, and named with the file the load takes.
    Case("load_never_returns",
         Expect([], status=STUCK, frames=NO_FRAMES, check=check_no_files, loads=False,
                stderr=with_threads_told(in_start_up_code(
                    r" has not returned after 1 s; 0 frames received so far\n" +
                    waits_more(3, keeps=False),
                    r" has still not returned after 4 s, with 0 frames received: the run ends "
                    r"here, with status 4\n"), then=HANG_ADVICE)),
         Run(env={"THERMAL_SIM_LOAD_FAULT": "never_returns"}, short_limits=True)),
    Case("library_exits_in_its_start_up_code",
         Expect([], status=7, frames=NO_FRAMES, check=check_no_files, loads=False,
                stderr={"posix": lambda path: r"the library ended the process with status 7 "
                                              r"during " + START_UP["posix"] % path + r"\n" +
                                              EXIT_ADVICE,
                        "windows": lambda path: r"the library ended the process during " +
                                                START_UP["windows"] % path + r" \(its exit "
                                                r"status cannot be seen from here\)\n" +
                                                EXIT_ADVICE}),
         Run(env={"THERMAL_SIM_LOAD_FAULT": "exit"})),
    # A crash there: on Windows the loader would catch it, so it is taken first.
    Case("crash_in_the_start_up_code",
         Expect([], status=CRASHED, signal="SIGSEGV", windows_status=0xC0000005 & 0xFF,
                crash_dump=True, frames=NO_FRAMES, check=check_no_files, loads=False,
                stderr=crash_in_start_up_code()),
         Run(env={"THERMAL_SIM_LOAD_FAULT": "crash"})),
    # Every thread started after the load blocks in DllMain (DLL_THREAD_ATTACH), and Start never
    # returns: the watchdog, started before the load, still ends the run.
    Case("thread_attach_blocks_and_start_never_returns",
         Expect(["ThermalSDK version: 10001", "Start() ...",
                 re.compile(r"received 0 IR frames in ([89]|\d{2,})\.\ds")],
                status=STUCK, frames=NO_FRAMES, check=check_no_files,
                stderr=r"Start\(\) has not returned after 2 s; 0 frames received so far\n" +
                       waits_more(6) +
                       r"Start\(\) has still not returned after 8 s, with 0 frames received: "
                       r"the run ends here, with status 4\n" + HANG_DUMP + HANG_ADVICE),
         Run(env={"THERMAL_SIM_MODE": "start_never_returns",
                  "THERMAL_SIM_LOAD_FAULT": "thread_attach_blocks"}, platforms=(WINE, WINDOWS),
             short_limits=True)),
    # The library's destructor never returns at exit, after "done": the files stand.
    Case("teardown_never_returns",
         Expect(normal_run(), status=STUCK, check=check_snapshot,
                stderr=TIMING + SUMMARY_GOOD + r"\n"
                                r"the library's clean-up at exit has not returned after 10 s; the "
                                r"run was done and its files saved: the process ends here, with "
                                r"status 4\n"
                                r"the results stand; tell the library's vendor that its clean-up "
                                r"hangs\n",
                summary=r"summary: [^\n]*; done, but the library's clean-up at exit never "
                        r"returned, status 4"),
         Run(env={"THERMAL_SIM_TEARDOWN_FAULT": "never_returns"}, platforms=(POSIX,),
             short_limits=True)),
    # The same under Wine: Windows ends every other thread before DLL_PROCESS_DETACH, so the
    # guardian ends the worker whose exit never ends.
    Case("teardown_never_returns_under_wine",
         Expect(normal_run(), status=STUCK, check=check_snapshot,
                stderr=TIMING + SUMMARY_GOOD + r"\n"
                                r"the library's clean-up at exit \(DLL_PROCESS_DETACH\) has not "
                                r"returned after 10 s; the run was done and its files saved: the "
                                r"process ends here, with status 4\n"),
         Run(env={"THERMAL_SIM_TEARDOWN_FAULT": "never_returns"}, platforms=(WINE, WINDOWS),
             short_limits=True)),
    # A frame handed over by the library's static destructor, after "done", with three frames
    # logged before: counted, but no line after "done".
    Case("frame_at_teardown",
         Expect(head() + [re.compile(r"received 3 IR frames in " + AT_LEAST_20_S)] +
                PROBE_LINES + ["saved official_render.bmp", "done"],
                frames=Frames(numbers=range(1, 4)), check=check_snapshot),
         Run(env={"THERMAL_SIM_MODE": "frame_at_teardown", "THERMAL_SIM_FRAMES": "3"},
             platforms=(POSIX,))),
    # The endings. A library thread faults inside the frame handler (a 4,096-byte buffer
    # declared 160 x 120 x 3) and the library catches the fault: the store's lock stays held.
    # The harness waits for it a bounded time, saves nothing it cannot copy, and the run ends.
    Case("frame_store_held_by_a_caught_fault",
         Expect(head() + [re.compile(r"received 30 IR frames in " + ANY_TIME)],
                status=STUCK, check=check_no_files,
                stderr=FRAME_STORE_HELD + WITHOUT_FRAME_STORE),
         Run(env={"THERMAL_SIM_MODE": "short_frame_caught"}, short_limits=True)),
    # The same short frame, not caught: the crash report says whose copy faulted. The crashed
    # copy holds the frame store: the save after the crash waits for it, 5 s, and gives up.
    Case("short_frame_crash_report",
         Expect(head(), frames=Frames(numbers=range(1, 6)), status=CRASHED,
                check=check_no_files, signal="SIGSEGV", windows_status=5, crash_dump=True,
                stderr={"posix": r"the process crashed: SIGSEGV \(signal 11\)[^\n]*\n"
                                 r"the faulting data address: 0x[0-9a-f]+ \(a read\)\n"
                                 r"the faulting instruction: [^\n]+\n(called from [^\n]+\n)*"
                                 r"the crash was on a thread of the library's own\n"
                                 r"the crash was inside the harness's frame handler, copying a "
                                 r"frame the library declared as 160 x 120 x 3: the library's "
                                 r"buffer was shorter than the 57600 bytes it declared\n"
                                 r"the harness was (in no call of the library|calling Start)\n"
                                 r"5 frames had arrived\n" +
                                 crash_end("posix", save=SAVE_WITHOUT_FRAME_STORE),
                        "windows": r"the process crashed: EXCEPTION_ACCESS_VIOLATION[^\n]*\n"
                                   r"the faulting data address: 0x[0-9a-f]+ \(a read\)\n"
                                   r"the faulting instruction: [^\n]+\n"
                                   r"(called from [^\n]+\n)*"
                                   r"the crash was on a thread of the library's own\n"
                                   r"the crash was inside the harness's frame handler, copying "
                                   r"a frame the library declared as 160 x 120 x 3: the "
                                   r"library's buffer was shorter than the 57600 bytes it "
                                   r"declared\n"
                                   r"the harness was (in no call of the library|calling Start)\n"
                                   r"5 frames had arrived\n" +
                                   crash_end("windows", save=SAVE_WITHOUT_FRAME_STORE)}),
         Run(env={"THERMAL_SIM_MODE": "short_frame"})),
    # Ctrl+C (natively SIGINT; under Wine the same signal, which Wine hands to the console
    # control handler as Ctrl+C), sent once the run is known to be there: the report line, the
    # files, a line that says where, and the signal's own ending.
    Case("interrupted_during_start",
         Expect(["ThermalSDK version: 10001", "Start() ...",
                 re.compile(r"received \d+ IR frames in " + ANY_TIME),
                 "saved official_render.bmp"],
                status=INTERRUPTED, interruption="SIGINT", check=check_snapshot,
                stderr=interrupted_line("during Start")),
         Run(env={"THERMAL_SIM_MODE": "start_never_returns"},
             act_on=(FRAME_TEN, send_signal("SIGINT")))),
    # Twelve frames, then silence: the wait would take 20 s.
    Case("interrupted_while_waiting",
         Expect(head() + [re.compile(r"received 1[0-2] IR frames in " + ANY_TIME),
                          "saved official_render.bmp"],
                status=INTERRUPTED, interruption="SIGINT", check=check_snapshot,
                stderr=interrupted_line("while waiting for frames")),
         Run(env={"THERMAL_SIM_FRAMES": "12"},
             act_on=(("Start -> 1", FRAME_TEN), send_signal("SIGINT")))),
    # The run's own process killed during the wait (the out-of-memory killer, say): the guardian
    # prints the report line, saves the files from the frame store they share, and says how the
    # process ended and where it was; it ends the same way.
    Case("worker_killed_while_waiting",
         Expect(head() + [re.compile(r"received 1[0-2] IR frames in " + ANY_TIME),
                          "saved official_render.bmp"],
                status=CRASHED, signal="SIGKILL", check=check_snapshot,
                stderr=worker_ended("was killed by SIGKILL", "while waiting for frames", "1[0-2]",
                                    r"as SIGKILL ends a process \(status 137 in a shell\)")),
         Run(env={"THERMAL_SIM_FRAMES": "12"}, platforms=(POSIX,),
             act_on=(("Start -> 1", FRAME_TEN), signal_worker("SIGKILL")))),
    # The same under Wine, the run's process ended from outside by TerminateProcess, as Task
    # Manager ends a process: Wine's taskkill /F passes status 0, which a run without `done`
    # never ends with; the guardian ends with 4. The harness has a name of the row's folder, so
    # that Windows' list of processes tells its two processes from any other run's.
    Case("worker_terminated_while_waiting_under_wine",
         Expect(head() + [re.compile(r"received 1[0-2] IR frames in " + ANY_TIME),
                          "saved official_render.bmp"],
                status=4, check=check_snapshot,
                stderr=worker_ended(r"ended with status 0 \(0x0\) \(an ExitProcess or "
                                    r"TerminateProcess with status 0\)",
                                    "while waiting for frames", "1[0-2]",
                                    r"with status 4 \(0 would tell a run that went through\)")),
         Layout(program=lambda fresh: os.path.basename(fresh) + ".exe"),
         Run(env={"THERMAL_SIM_FRAMES": "12"}, platforms=(WINE,),
             act_on=(("Start -> 1", FRAME_TEN), terminate_worker_under_wine))),
    # The library's thread ends the process as no handler of the process sees, after ten frames:
    # under Wine (as on Windows) a real __fastfail, natively SIGKILL to its own process. The
    # guardian tells it as the kill above.
    Case("worker_fails_fast_while_waiting",
         Expect(head() + [re.compile(r"received 10 IR frames in " + ANY_TIME),
                          "saved official_render.bmp"],
                frames=Frames(numbers=range(1, 11)), status=CRASHED, signal="SIGKILL",
                windows_status=0xC0000409 & 0xFF, check=check_snapshot,
                stderr={"posix": worker_ended("was killed by SIGKILL", "while waiting for frames",
                                              "10", r"as SIGKILL ends a process \(status "
                                                        r"137 in a shell\)"),
                        "windows": worker_ended(r"ended with status 0xC0000409 \(a fail-fast, "
                                                r"which no crash handler sees\)",
                                                "while waiting for frames", "10",
                                                "with status 0xC0000409")}),
         Run(env={"THERMAL_SIM_MODE": "fail_fast_on_delivery_thread"})),
    # The library's own exception handler, first in line, ends the process on a fault of its
    # delivery thread (a vendor's crash reporter that calls TerminateProcess): no handler of
    # the harness's runs; the guardian still speaks.
    Case("library_handler_ends_the_process",
         Expect(head() + [re.compile(r"received 10 IR frames in " + ANY_TIME),
                          "saved official_render.bmp"],
                frames=Frames(numbers=range(1, 11)), status=3, check=check_snapshot,
                stderr=worker_ended(r"ended with status 3 \(0x3\)", "while waiting for frames",
                                    "10", "with status 3")),
         Run(env={"THERMAL_SIM_MODE": "own_handler_ends_process"}, platforms=(WINE, WINDOWS))),
    # The guardian's own clock: a run's process that goes no further (stopped, suspended,
    # blocked on a write) is ended within the limits of a hung call, by the guardian, with what
    # arrived. Natively the stop is seen (waitpid) and told, and the call's own limit ends it
    # (Start's 8 s in the build with short limits); under Wine a suspended process looks busy,
    # and the guardian leaves the worker's own ending its time first.
    Case("worker_stops_its_process",
         Expect(STOPPED_IN_START, frames=Frames(numbers=range(1, 11)), status=STUCK,
                check=check_snapshot,
                stderr={"posix": r"the run's process was stopped by SIGSTOP during Start and "
                                 r"stayed so for %s s, with 10 frames received: the harness ended "
                                 r"it; the run ends here, with status 4\n" % at_least(8),
                        "windows": r"the run's process went no further during Start for %s s, "
                                   r"with 10 frames received: the harness ended it; the run ends "
                                   r"here, with status 4\n" % at_least(28)}),
         Run(env={"THERMAL_SIM_MODE": "stop_process_in_start"}, platforms=(POSIX, WINE),
             short_limits=True, timeout=120)),
    # Ctrl+C on such a run: natively the stopped process cannot end the run, and the guardian
    # ends it at once; under Wine it waits for the worker's own ending first.
    Case("worker_stopped_then_interrupted",
         Expect(STOPPED_IN_START, frames=Frames(numbers=range(1, 11)), status=INTERRUPTED,
                interruption="SIGINT", check=check_snapshot,
                stderr={"posix": r"interrupted by SIGINT during Start, with 10 frames received, "
                                 r"and the run's process was stopped by SIGSTOP: the run ends "
                                 r"here, as SIGINT ends a process \(status 130 in a shell\)\n",
                        "windows": r"interrupted by Ctrl\+C during Start, with 10 frames "
                                   r"received, and the run's process had not ended the run after "
                                   r"\d+ s: the run ends here, with status 0xC000013A "
                                   r"\(STATUS_CONTROL_C_EXIT\)\n"}),
         Run(env={"THERMAL_SIM_MODE": "stop_process_in_start"}, platforms=(POSIX, WINE),
             short_limits=True, timeout=120, act_on=(FRAME_TEN, send_signal("SIGINT")))),
    # A second Ctrl+C ends it at once, told as the user's. (Natively the first one does.)
    Case("worker_stopped_then_interrupted_twice",
         Expect(STOPPED_IN_START, frames=Frames(numbers=range(1, 11)), status=INTERRUPTED,
                interruption="SIGINT", check=check_snapshot,
                stderr=r"interrupted by Ctrl\+C again during Start, with 10 frames received: the "
                       r"run ends here, with status 0xC000013A \(STATUS_CONTROL_C_EXIT\)\n"),
         Run(env={"THERMAL_SIM_MODE": "stop_process_in_start"}, platforms=(WINE,),
             short_limits=True, timeout=120, act_on=(FRAME_TEN, interrupt_until_ended))),
    # Standard error a full pipe nobody reads from the start. Under Wine the run's process blocks
    # on its first line, before any limit of its own is armed; the guardian still ends the run,
    # within the limits of the code between two calls. Nothing arrived, nothing is owed on
    # standard output.
    Case("standard_error_full_from_the_start",
         Expect([], frames=NO_FRAMES, status=STUCK, check=check_no_files, stderr="",
                loads=False),
         Run(platforms=(WINE,), short_limits=True, stderr_full_at_start=True, timeout=120)),
    # Natively the run's process writes into the guardian's pipe, which never blocks it: the run
    # goes through, and the guardian gives standard error's lines up after its bound.
    Case("standard_error_full_from_the_start_relayed",
         Expect(normal_run(), check=check_snapshot, stderr="", loads=False),
         Run(platforms=(POSIX,), short_limits=True, stderr_full_at_start=True, timeout=120)),
    # The library ends the process the user started (the guardian): the shell has its status
    # already. The run's process learns it and ends the run as an interruption ends it: the
    # report line, the ten frames' files, and a line that says what happened. The runner reads
    # the pipes to their end, which the run's process holds (Windows: the run's process writes
    # to the user's streams itself).
    # The library ends the guardian (kill(getppid(), SIGKILL); TerminateProcess(guardian, 9)):
    # the shell has its status at once. The run's process learns of it and ends the run as an
    # interruption ends it, with the files saved and a line of what happened, which reaches the
    # user's streams: natively by the keeper, the guardian's process that holds them beside the
    # relay's pipes (the runner reads to their end, so the files are there by then).
    # Windows passes 9 on; Wine passes 9 or, as often as one time in three on a busy machine, 0:
    # the Unix process of a Wine process ended from outside exits with the status of whichever of
    # its threads ends last (tried with a program of a few lines and three idle threads).
    Case("guardian_killed_by_the_library",
         Expect(head() + [re.compile(r"received 10 IR frames in " + ANY_TIME),
                          "saved official_render.bmp"],
                frames=Frames(numbers=range(1, 11)), status=CRASHED, signal="SIGKILL",
                windows_status=WINE_STATUS_OF_A_PROCESS_ENDED_FROM_OUTSIDE, check=check_snapshot,
                stderr=r"the process the user started, which guards the run, was ended by "
                       r"something other than the harness, most likely the library, while "
                       r"waiting for frames, with 10 frames received: the run ends here; its "
                       r"status went with that process\n"),
         Run(env={"THERMAL_SIM_MODE": "kill_parent_after_frames"}, platforms=(POSIX, WINE))),
    # The library sets SIGINT to be ignored in Start: the harness takes its handler back as Start
    # returns (or at the watchdog's tick before), and Ctrl+C ends the run as it always does.
    Case("sigint_ignored_then_interrupted",
         Expect(head() + [re.compile(r"received 1[0-2] IR frames in " + ANY_TIME),
                          "saved official_render.bmp"],
                status=INTERRUPTED, interruption="SIGINT", check=check_snapshot,
                stderr=r"SIGINT's handler was reset by the library \(to ignore the signal\); the "
                       r"harness took it back\n" + interrupted_line("while waiting for frames")[
                           "posix"]),
         Run(env={"THERMAL_SIM_MODE": "sigint_ignored_in_start", "THERMAL_SIM_FRAMES": "12"},
             platforms=(POSIX,), act_on=(("Start -> 1", FRAME_TEN), send_signal("SIGINT")))),
    # The library blocks SIGINT and SIGTERM in its start-up code, on the thread that loads it
    # (the main thread, whose mask every thread it makes inherits): the harness unblocks them
    # once the load is done, and Ctrl+C or a kill ends the run as ever.
    Case("interruptions_blocked_at_load_then_interrupted",
         Expect(head() + [re.compile(r"received 1[0-2] IR frames in " + ANY_TIME),
                          "saved official_render.bmp"],
                status=INTERRUPTED, interruption="SIGINT", check=check_snapshot,
                stderr=INTERRUPTIONS_BLOCKED + interrupted_line("while waiting for frames")[
                    "posix"]),
         Run(env={"THERMAL_SIM_LOAD_FAULT": "block_interruptions", "THERMAL_SIM_FRAMES": "12"},
             platforms=(POSIX,), act_on=(("Start -> 1", FRAME_TEN), send_signal("SIGINT")))),
    Case("interruptions_blocked_at_load_then_terminated",
         Expect(head() + [re.compile(r"received 1[0-2] IR frames in " + ANY_TIME),
                          "saved official_render.bmp"],
                status=INTERRUPTED, interruption="SIGTERM", check=check_snapshot,
                stderr=INTERRUPTIONS_BLOCKED +
                       r"interrupted by SIGTERM while waiting for frames, with \d+ frames "
                       r"received: the run ends here, as SIGTERM ends a process \(status 143 in "
                       r"a shell\)\n"),
         Run(env={"THERMAL_SIM_LOAD_FAULT": "block_interruptions", "THERMAL_SIM_FRAMES": "12"},
             platforms=(POSIX,), act_on=(("Start -> 1", FRAME_TEN), send_signal("SIGTERM")))),
    Case("terminated_while_waiting",
         Expect(head() + [re.compile(r"received 1[0-2] IR frames in " + ANY_TIME),
                          "saved official_render.bmp"],
                status=INTERRUPTED, interruption="SIGTERM", check=check_snapshot,
                stderr=r"interrupted by SIGTERM while waiting for frames, with \d+ frames "
                       r"received: the run ends here, as SIGTERM ends a process \(status 143 in "
                       r"a shell\)\n"),
         Run(env={"THERMAL_SIM_FRAMES": "12"}, platforms=(POSIX,),
             act_on=(("Start -> 1", FRAME_TEN), send_signal("SIGTERM")))),
    # A library that closes standard output: the next file takes its number, never a line.
    Case("library_closes_standard_output", Expect(normal_run(), check=check_snapshot),
         Run(env={"THERMAL_SIM_MODE": "close_stdout_in_start"})),
    # A library that closes the start folder's descriptor, then opens its own folder, or a
    # file, at that number: the files still go where the run started.
    Case("library_closes_start_folder",
         Expect(normal_run(), check=check_files_where_the_run_started),
         Run(env={"THERMAL_SIM_MODE": "close_start_folder_in_start"}, platforms=(POSIX,))),
    Case("library_closes_start_folder_for_a_file",
         Expect(normal_run(), check=check_files_beside_the_library_settings),
         Run(env={"THERMAL_SIM_MODE": "close_start_folder_for_a_file"}, platforms=(POSIX,))),
    # A library that closes descriptors 3 and up, the harness's copies of standard output and
    # error among them, and opens two files of its own at those numbers: every line still goes
    # where it went, and none into the library's files.
    Case("library_closes_descriptors_for_its_files",
         Expect(normal_run(), check=check_vendor_files_hold_nothing),
         Run(env={"THERMAL_SIM_MODE": "close_descriptors_in_start"}, platforms=(POSIX,))),
    # The same, standard output closed too: descriptor 1 becomes the library's first file, so
    # the harness cannot take its copy of standard output again. It drops it, writes nothing into
    # the library's files, and keeps its lines for the guardian, which writes them where they
    # belong and says what the library did.
    Case("library_takes_standard_output_for_its_files",
         Expect(normal_run(), check=check_vendor_files_hold_nothing,
                stderr=TIMING + TOOK_STREAM % "output"),
         Run(env={"THERMAL_SIM_MODE": "close_output_and_descriptors_in_start"},
             platforms=(POSIX,))),
    # A library that sets umask 0777: the files get the permissions the run started with.
    Case("library_masks_all_permissions",
         Expect(normal_run(), check=check_snapshot_readable),
         Layout(setup=plant_earlier_files),
         Run(env={"THERMAL_SIM_MODE": "umask_in_start"}, platforms=(POSIX,))),
    # The library's own thread calls exit(3) while the harness saves. Natively the bitmap's
    # rename is held for good (a file system that stopped answering): the exit waits for the
    # save a bounded time, removes its temporary file, and standard error's last line names the
    # status the process ends with. Under Wine the exit comes as soon as the library sees a
    # temporary file (or, should it look too late, the last file): the save finishes first.
    Case("library_exits_during_save",
         Expect(normal_run(saved=False)[:-1], status=3, check=check_no_files,
                stderr=TIMING + r"the library ended the process with status 3 before the run "
                                r"finished\n" + EXIT_ADVICE),
         Run(env={"THERMAL_SIM_MODE": "exit_during_save"}, platforms=(POSIX,),
             short_limits=True)),
    Case("library_exits_during_save_under_wine",
         Expect(normal_run()[:-1], status=3, check=check_snapshot,
                stderr=TIMING + r"the library ended the process (before the run finished|during "
                                r"Stop) \(its exit status cannot be seen from here\)\n" +
                       EXIT_ADVICE),
         Run(env={"THERMAL_SIM_MODE": "exit_during_save"}, platforms=(WINE, WINDOWS))),
    # The same with _exit(3), which runs no exit handler: the run's process says nothing, and
    # leaves at most a temporary name it recorded. Natively the save's first link or rename is
    # held, so every run ends inside the save. The guardian removes that name, saves the files
    # again from the frame store it shares, and says how the process ended, with its status.
    # Repeated, each run's files checked.
    Case("library_exits_suddenly_during_save",
         Expect(normal_run()[:-1], status=3, check=check_snapshot,
                stderr=TIMING + worker_ended(r"exited with status 3 \(0x3\)",
                                             "while saving the files", r"\d+", "with status 3")),
         Run(env={"THERMAL_SIM_MODE": "sudden_exit_during_save"}, platforms=(POSIX,),
             repeat=5)),
    Case("library_exits_suddenly_while_replacing_earlier_files",
         Expect(normal_run()[:-1], status=3, check=check_snapshot,
                stderr=TIMING + worker_ended(r"exited with status 3 \(0x3\)",
                                             "while saving the files", r"\d+", "with status 3")),
         Layout(setup=plant_earlier_files),
         Run(env={"THERMAL_SIM_MODE": "sudden_exit_during_save"}, platforms=(POSIX,),
             repeat=5)),
    # The same, held at the save's first rename, after its links: over earlier files the new
    # one has a temporary name then, which the run's process recorded. The guardian removes it
    # and saves again. Repeated, each run's files checked.
    Case("library_exits_suddenly_while_renaming_over_earlier_files",
         Expect(normal_run()[:-1], status=3, check=check_snapshot,
                stderr=TIMING + worker_ended(r"exited with status 3 \(0x3\)",
                                             "while saving the files", r"\d+", "with status 3")),
         Layout(setup=plant_earlier_files),
         Run(env={"THERMAL_SIM_MODE": "sudden_exit_while_replacing"}, platforms=(POSIX,),
             repeat=3)),
    # The same under Wine and on Windows, where nothing holds the save: the exit comes as soon as
    # the library sees a temporary file, in the middle of a save or between its two files (or,
    # should it look too late, once the save is done); no temporary file is left, not even one
    # the exit caught as it was created. The guardian saves again what the run's process left
    # unfinished (`saved` once, whoever said it) and says how it ended. Run once: a later run in
    # the same folder would see the earlier run's last file at once.
    Case("library_exits_suddenly_during_save_under_wine",
         Expect(normal_run()[:-1], status=3, check=check_snapshot,
                stderr=TIMING + worker_ended(r"ended with status 3 \(0x3\)",
                                             r"(?:while saving the files|during Stop|between the "
                                             r"library's calls)", r"\d+", "with status 3")),
         Run(env={"THERMAL_SIM_MODE": "sudden_exit_during_save"}, platforms=(WINE, WINDOWS))),
    # Two library threads crash at once while nobody reads standard error, which is full. The
    # run's process writes its report into the guardian's pipe, which never blocks it; the
    # guardian gives the report up after its bound, and ends as the run's process ended, which
    # said its last word: the run ends as any crash of a library thread does, bounded.
    Case("second_crash_while_the_report_is_blocked",
         Expect(head(), frames=NO_FRAMES, status=CRASHED, signal="SIGSEGV",
                check=check_no_files),
         Run(env={"THERMAL_SIM_MODE": "two_threads_crash", "THERMAL_SIM_FRAMES": "0"},
             platforms=(POSIX,), stderr_filled=True,
             act_on=("Start -> 1", fill_stderr_then_crash))),
    # A library that unloads itself (FreeLibraryAndExitThread) while Start is under way: Start
    # returns into code that is no longer there, and the report says so. Linux cannot show it:
    # dlclose leaves a library the program bound with dlopen's reference in place.
    Case("library_unloads_itself_during_start",
         Expect(head()[:2], frames=NO_FRAMES, status=CRASHED, windows_status=5, crash_dump=True,
                check=check_no_files,
                stderr={"windows": r"the process crashed: EXCEPTION_ACCESS_VIOLATION \(exception "
                                   r"0xc0000005\), a read or write of memory the process may not "
                                   r"touch\n"
                                   r"the faulting data address: 0x[0-9a-f]+ \(an instruction "
                                   r"fetch\)\n"
                                   r"the faulting instruction: 0x[0-9a-f]+, in code the library "
                                   r"unloaded\n"
                                   r"(called from [^\n]+\n)*"
                                   r"the crash was on the harness's main thread\n"
                                   r"the harness was calling Start\n"
                                   r"0 frames had arrived\n" + crash_end("windows"),
                        "posix": None}),
         Run(env={"THERMAL_SIM_MODE": "unload_itself_in_start"}, platforms=(WINE, WINDOWS))),
    # One library thread crashes while nobody reads standard error, which is full: the report's
    # first line waits 2 s for it, then its lines are given up, and the minidump and the
    # crash's own status still come. The crash report's limit (20 s here) counts only the time
    # the report does not go on: the minidump, which Wine writes slowly on a busy machine (the
    # run's threads suspended meanwhile), is bounded on its own. On Linux the guardian relays
    # standard error: see second_crash_while_the_report_is_blocked.
    Case("crash_report_while_standard_error_full",
         Expect(head(), frames=NO_FRAMES, status=CRASHED, windows_status=5, crash_dump=True,
                check=check_no_files, stderr=r"[\s\S]*x{4096}[\s\S]*"),
         Run(env={"THERMAL_SIM_MODE": "one_thread_crashes", "THERMAL_SIM_FRAMES": "0"},
             platforms=(WINE, WINDOWS), short_limits=True, stderr_filled=True, timeout=120,
             act_on=("Start -> 1", fill_stderr_then_crash))),
    # Processes and signals the library brings in. A child it forks inherits the harness's
    # handlers, but only the harness speaks for the harness: the child's crash and its exit end
    # it silently, and the run goes on as a normal one (the library waits for its child).
    # Under a sanitizer the child's fault is the sanitizer's to report.
    Case("forked_child_crashes",
         Expect(normal_run(), check=check_snapshot),
         Run(env={"THERMAL_SIM_MODE": "child_crashes_in_start"}, platforms=(POSIX,),
             sanitizer_free="the sanitizer reports the forked child's SIGSEGV itself")),
    Case("forked_child_exits",
         Expect(normal_run(), check=check_snapshot),
         Run(env={"THERMAL_SIM_MODE": "child_exits_in_start"}, platforms=(POSIX,),
             sanitizer_free="the sanitizer's exit check in the forked child speaks of the "
                            "threads it did not inherit")),
    # A closed terminal, a quit key, and a timer the library set: each ends the run as Ctrl+C
    # does, with the signal's own status.
    Case("hung_up_while_waiting",
         Expect(head() + [re.compile(r"received 1[0-2] IR frames in " + ANY_TIME),
                          "saved official_render.bmp"],
                status=INTERRUPTED, interruption="SIGHUP", check=check_snapshot,
                stderr=r"interrupted by SIGHUP while waiting for frames, with \d+ frames "
                       r"received: the run ends here, as SIGHUP ends a process \(status 129 in "
                       r"a shell\)\n"),
         Run(env={"THERMAL_SIM_FRAMES": "12"}, platforms=(POSIX,),
             act_on=(("Start -> 1", FRAME_TEN), send_signal("SIGHUP")))),
    Case("quit_while_waiting",
         Expect(head() + [re.compile(r"received 1[0-2] IR frames in " + ANY_TIME),
                          "saved official_render.bmp"],
                status=INTERRUPTED, interruption="SIGQUIT", check=check_snapshot,
                stderr=r"interrupted by SIGQUIT while waiting for frames, with \d+ frames "
                       r"received: the run ends here, as SIGQUIT ends a process \(status 131 in "
                       r"a shell\)\n"),
         Run(env={"THERMAL_SIM_FRAMES": "12"}, platforms=(POSIX,),
             act_on=(("Start -> 1", FRAME_TEN), send_signal("SIGQUIT")))),
    # Ten frames inside Start, then alarm(1), and Start never returns.
    Case("library_alarm_during_start",
         Expect(["ThermalSDK version: 10001", "Start() ...",
                 re.compile(r"received 10 IR frames in " + ANY_TIME),
                 "saved official_render.bmp"],
                status=INTERRUPTED, interruption="SIGALRM", check=check_snapshot,
                stderr=r"interrupted by SIGALRM, from a timer the library arranged, during "
                       r"Start, with 10 frames received: the run ends here, as SIGALRM ends a "
                       r"process \(status 142 in a shell\)\n"),
         Run(env={"THERMAL_SIM_MODE": "alarm_in_start"}, platforms=(POSIX,))),
    # Four descriptors: the standard three and the start folder's. The library's file cannot be
    # opened: too many open files, 4 as on Windows, with the loader's words and the harness's.
    Case("too_many_open_files",
         load_failed(4, r"/.*/libThermalSDK\.so: cannot open shared object file: Too many open "
                        r"files\n"
                        r"load error 4: too many files open: [^\n]*; raise the limit [^\n]*\n"),
         Run(platforms=(POSIX,), open_files_limit=4,
             sanitizer_free="the sanitizer's own descriptors take the few the row allows")),
    # What a load that succeeds brought in: the fixture library hands 30 zeroed frames over inside
    # Start, and has a version resource.
    Case("library_with_a_version",
         Expect(SELF_DELIVERED_RUN, frames=SELF_DELIVERED_FRAMES, check=check_snapshot,
                stderr=LIBRARY_VERSION + SELF_DELIVERED_TIMING),
         Layout(library="versioned/ThermalSDK.dll",
                helpers=("x64/vendor_core.dll", "x64/imaging.dll")), WINE_ONLY),
    # The same library with its helpers in another program's folder on PATH, beside the SDK's
    # folder (one below it is the SDK's own): each named.
    Case("helpers_from_a_path_folder",
         Expect(SELF_DELIVERED_RUN, frames=SELF_DELIVERED_FRAMES, check=check_snapshot,
                stderr=LIBRARY_VERSION + r"(?:Z:\\[^\n]*\\otherapp\\(?P<helper>vendor_core|imaging)"
                r"\.dll was loaded from the PATH folder, outside the library's folder and the "
                r"system's \(no file version\): a copy of another program or another version "
                r"may make the library misbehave\n"
                r"put the SDK's own (?P=helper)\.dll beside ThermalSDK\.dll\n){2}" +
                SELF_DELIVERED_TIMING),
         Layout(library="versioned/ThermalSDK.dll", folder="sdk",
                path_folder=("otherapp", ("x64/vendor_core.dll", "x64/imaging.dll"))), WINE_ONLY),
    Case("delay_loaded_dll_nowhere",
         Expect(SELF_DELIVERED_RUN, frames=SELF_DELIVERED_FRAMES, check=check_snapshot,
                stderr=LIBRARY_VERSION + r"Z:\\[^\n]*\\ThermalSDK\.dll delay-loads codec\.dll, "
                r"which is not found in Z:\\[^\n]*: the first call of one of its functions "
                r"\(codec_decode, codec_open\) will fail with exception 0xC06D007E, perhaps "
                r"inside Start; put codec\.dll beside ThermalSDK\.dll\n" + SELF_DELIVERED_TIMING),
         Layout(library="delay_codec/ThermalSDK.dll"), WINE_ONLY),
    # Libraries that Wine's loader fails for a missing DLL, each behind what once stopped the
    # diagnosis early or kept it busy for minutes. 4,094 descriptors naming kernel32.dll
    # (2.7 MB), then the missing one: each (importer, DLL) pair is checked once, in seconds.
    Case("crafted_many_descriptors",
         load_failed(126, names_missing_dll(r"ThermalSDK\.dll needs absent_helper\.dll")),
         Layout(library="generated/crafted/ThermalSDK.dll"), WINE_ONLY),
    # 16 vendor DLLs, each naming 50 of Windows' DLLs and the next vendor DLL, the last one a
    # missing DLL: Windows' DLLs count against no limit. Each DLL found is named by its path.
    Case("many_dll_sdk",
         load_failed(126, names_missing_dll(
             r"ThermalSDK\.dll needs " +
             "".join(r"Z:\\[^\n]*\\" + re.escape(name) + ", which needs "
                     for name in MANY_DLL_SDK_VENDORS) +
             r"deep_missing\.dll")),
         Layout(library=MANY_DLL_SDK + "ThermalSDK.dll",
                helpers=tuple(MANY_DLL_SDK + name for name in MANY_DLL_SDK_VENDORS)),
         WINE_ONLY),
    # C++ names of 1,000 bytes imported from a DLL that exports them, before a missing DLL: read
    # whole, they neither hide it nor make the file look damaged.
    Case("long_cpp_names",
         load_failed(126, names_missing_dll(r"ThermalSDK\.dll needs vendor_codec\.dll")),
         Layout(library="generated/long_names/ThermalSDK.dll",
                helpers=("generated/long_names/vendor_cpp.dll",)),
         WINE_ONLY),
    # A PATH folder whose path with ThermalSDK.dll is longer than Windows' loader takes (259
    # characters): named as not searched, in its place in the order, never left out silently.
    Case("path_folder_beyond_the_loaders_reach",
         load_failed(126, LOAD_ERROR +
                     r"ThermalSDK\.dll is in none of the folders searched, in order:\n"
                     r"(the [^\n]* folder [^\n]*\n)*"
                     r"the PATH folder Z:\\[^\n]*\\" + LONG_PATH_FOLDER.split("/")[-1] +
                     r" is not searched for ThermalSDK\.dll: its path there would be 3\d\d "
                     r"characters, more than the 259 Windows' loader takes\n"
                     r"(the PATH folder [^\n]*\n)*" + put_harness_beside("ThermalSDK.dll")),
         Layout(library=None, path_folder=(LONG_PATH_FOLDER, ())), WINE_ONLY),
    # No library anywhere, but the simulated camera of the Windows zip beside the harness.
    Case("simulated_camera_beside_the_harness",
         load_failed(126, LOAD_ERROR +
                     r"ThermalSDK\.dll is in none of the folders searched, in order:\n"
                     r"(the [^\n]* folder [^\n]*\n)+"
                     r"(?P<harness>Z:\\[^\n]*)\\simulated_camera\\ThermalSDK\.dll is the "
                     r"simulated camera that comes with the harness: to try the harness on it, "
                     r"copy that file beside the harness, or copy the harness into "
                     r"(?P=harness)\\simulated_camera and run it from there\n" +
                     put_harness_beside("ThermalSDK.dll")),
         Layout(library=None, setup=plant_simulated_camera), WINE_ONLY),
    # The installed harness (bin/) run without LD_LIBRARY_PATH: the folders the loader searched,
    # and the simulated camera installed apart from it, in lib/.
    Case("installed_without_library_path",
         load_failed(126, r"libThermalSDK\.so: cannot open shared object file: No such file or "
                          r"directory\n" + LINUX_FOLDERS_SEARCHED +
                          r"(?P<prefix>/[^\n]*)/lib/thermal_sdk_harness/simulated_camera/"
                          r"libThermalSDK\.so is the simulated camera installed with the "
                          r"harness: to try the harness on it, run it with LD_LIBRARY_PATH="
                          r"(?P=prefix)/lib/thermal_sdk_harness/simulated_camera\n" +
                          put_harness_beside(LIBRARY_SO_NAME)),
         Layout(library=None, folder="bin", setup=plant_installed_simulated_camera), POSIX_ONLY),
    # The guardian trusts nothing the run's process wrote. After ten frames the library plants
    # victim.txt, writes garbage over the shared run record (every field; names of the victim
    # bare, by `../` and by its full path where a name once went), then ends its process. The
    # guardian does not crash, removes and writes nothing the record names, says the record was
    # overwritten, keeps no frame whose sequence does not check, and ends with the status.
    Case("library_overwrites_the_run_record",
         Expect(head(), frames=Frames(numbers=range(1, 11), pixel=r"\d+,\d+,\d+"), status=3,
                check=check_victim_untouched,
                stderr={"posix": RECORD_OVERWRITTEN + worker_ended(
                            r"exited with status 3 \(0x3\)", r"[^,]*", r"\d+", "with status 3"),
                        "windows": RECORD_OVERWRITTEN + worker_ended(
                            r"ended with status 3 \(0x3\)[^,]*", r"[^,]*", r"\d+",
                            "with status 3")}),
         Run(env={"THERMAL_SIM_MODE": "record_overwritten_on_delivery_thread"})),
    # A child the library forks in Start shares no run record with the harness: it plants
    # victim.txt and writes garbage over every shared mapping it has, and the run goes on as a
    # normal one, its record whole.
    Case("forked_child_cannot_reach_the_run_record",
         Expect(normal_run(), check=check_snapshot_and_victim),
         Run(env={"THERMAL_SIM_MODE": "child_overwrites_record_in_start"}, platforms=(POSIX,))),
    # The worker closed the section's handle before the library's code ran: the library that
    # maps the section its command line names finds nothing, and the run is a normal one.
    Case("library_cannot_map_the_section_it_is_named",
         Expect(normal_run(), check=check_snapshot),
         Run(env={"THERMAL_SIM_MODE": "map_section_in_start"}, platforms=(WINE, WINDOWS))),

    # --- The user's streams ---------------------------------------------------------------------
    # A library that leaves standard input, output and error non-blocking (open files the shell
    # shares): the run goes through, and standard input is put back before the harness ends,
    # saying so (output and error reach the library as pipes of the harness's own). The runner
    # keeps a copy of standard input's pipe to look.
    Case("library_leaves_streams_non_blocking",
         Expect(normal_run(),
                stderr=TIMING + r"the library left standard input non-blocking; each put back as "
                                r"it was before the run\n"),
         Run(env={"THERMAL_SIM_MODE": "non_blocking_streams_in_start"}, stdin_kept=True,
             platforms=(POSIX,))),
    # A library that leaves a service's process behind, with the run's descriptors: the capture
    # of the run's output ends with the harness, not 120 s later with that process (the runner
    # gives up on the run after 90 s, which its standard error then says). The process is not
    # the harness's to end: it is there after the run, and the row ends it.
    Case("library_leaves_a_process_holding_the_streams",
         Expect(normal_run(), check=check_leftover_process_lives),
         Run(env={"THERMAL_SIM_MODE": "leaves_process_in_start"}, timeout=90,
             platforms=(POSIX,))),
    # Standard output a full pipe that nobody reads until the run has ended: the run goes through
    # all the same, its lines of standard output given up after a bound, counted and told; a run
    # whose done never reached standard output ends with status 4, not 0. (Under Wine the run's
    # process writes to the user's streams itself.)
    Case("standard_output_full",
         Expect([], frames=NO_FRAMES, status=STUCK, check=check_snapshot,
                stderr=TIMING + r"\d+ lines of standard output were given up: nothing was "
                                r"reading it\nlines of standard output were lost, done perhaps "
                                r"among them: the run ends with status 4, not 0\n"),
         Run(stdout_filled=True, platforms=(POSIX,))),
    # A library that closes every descriptor and opens /dev/null at 0, 1 and 2 (Windows: closes
    # every small handle value): the harness's lines it took reach the user all the same, after
    # what came before, and the run says what the library did.
    Case("library_closes_every_descriptor",
         Expect(normal_run(), stderr=TOOK_STREAM % "output" + TIMING + TOOK_STREAM % "error"),
         Run(env={"THERMAL_SIM_MODE": "close_every_descriptor_in_start"})),

    # --- The user's streams under Windows, and a chatty library ----------------------------------
    # A library that makes the standard streams no-wait pipes (PIPE_NOWAIT), the harness run on
    # pipes of Windows' own, which a library can set so and which the harness shares with the
    # program that started it: each is put back before the harness ends, saying so, and that
    # program finds them all in wait mode again (with_windows_pipes.exe says otherwise).
    Case("library_leaves_windows_pipes_no_wait",
         Expect(normal_run(),
                stderr=TIMING + r"the library left standard input non-blocking, standard output "
                                r"non-blocking and standard error non-blocking; each put back as "
                                r"it was before the run\n"),
         Run(env={"THERMAL_SIM_MODE": "non_blocking_streams_in_start"}, windows_pipes=True,
             platforms=(WINE, WINDOWS))),
    # The same with pipes of 512 bytes that their reader leaves unread for 3 s: a full no-wait
    # pipe takes nothing (WriteFile succeeds, with 0 bytes written), and the harness waits for
    # room as a full pipe in wait mode would make it wait: no line is lost or kept aside.
    Case("library_leaves_windows_pipes_no_wait_and_full",
         Expect(normal_run(),
                stderr=TIMING + r"the library left standard input non-blocking, standard output "
                                r"non-blocking and standard error non-blocking; each put back as "
                                r"it was before the run\n"),
         Run(env={"THERMAL_SIM_MODE": "non_blocking_streams_in_start",
                  "WITH_WINDOWS_PIPES_BYTES": "512", "WITH_WINDOWS_PIPES_READ_AFTER_MS": "3000"},
             windows_pipes=True, platforms=(WINE, WINDOWS))),
    # The same on the runner's own pipes, which Wine gives the harness as handles whose wait mode
    # no Windows call reads or sets (SetNamedPipeHandleState fails, error 6): the library changes
    # nothing, the harness has nothing to put back and says nothing, and the runner's standard
    # input is still blocking after the run. What a library's PIPE_NOWAIT does to them cannot be
    # seen here: the row above shows it on Windows' pipes.
    Case("library_leaves_streams_non_blocking_under_wine",
         Expect(normal_run()),
         Run(env={"THERMAL_SIM_MODE": "non_blocking_streams_in_start"}, stdin_kept=True,
             platforms=(WINE,))),
    # A library that starts a service of its own (rundll32 running an export of the library) with
    # the run's standard handles, waits for it to be up (it writes leftover.pid), and leaves it
    # running: the job the run's process is in ends it once the harness has ended, so that the
    # capture of the run's output (the runner reads it to its end) ends with the harness. Were it
    # still holding standard output, its line after 60 s would be in the output, and the capture
    # would end only with it, after 120 s: the runner gives up after 90 s, and says so.
    Case("library_leaves_a_service_holding_the_streams",
         Expect(normal_run(), check=check_service_was_up),
         Run(env={"THERMAL_SIM_MODE": "leaves_process_in_start"}, timeout=90,
             platforms=(WINE, WINDOWS))),
    # A chatty library: 986 lines from three threads while frames come, two threads on standard
    # output, C stdio's, which the library never flushes (natively fully buffered into the pipe:
    # they come when the run's process ends, flushed by the C runtime's exit, after done; under
    # Wine the C runtime wrote each line at once, among the frame lines), one on standard error
    # (unbuffered: a line a write, among the harness's lines). Every line arrives whole, each
    # thread's in its own order, the harness's lines are a normal run's, and the summary is
    # standard error's last line.
    Case("chatty_library",
         Expect(normal_run(), library_prints=CHATTY_LIBRARY),
         Run(env={"THERMAL_SIM_MODE": "chatty_threads"})),

    # --- What a new user meets: the arguments answered without a run, the run's summary, files
    # of an earlier run, a shadowed copy of the library, a helper DLL one folder down.
    # Each argument answers on standard output and loads nothing: the simulated camera logs any
    # call into calls.log, and a corrupt library would fail the load with status 1; no file is
    # written.
    Case("help_argument", Expect(HELP_LINES, frames=NO_FRAMES, stderr="", runs=False,
                                 check=check_nothing_written),
         Run(args=["--help"], env={"THERMAL_SIM_CALL_LOG": CALL_LOG})),
    Case("short_help_argument", Expect(HELP_LINES, frames=NO_FRAMES, stderr="", runs=False,
                                       check=check_nothing_written),
         Layout(library=CORRUPT), Run(args=["-h"])),
    Case("question_mark_among_other_arguments",
         Expect(HELP_LINES, frames=NO_FRAMES, stderr="", runs=False, check=check_nothing_written),
         Run(args=["--frames", "5", "/?"], env={"THERMAL_SIM_CALL_LOG": CALL_LOG})),
    Case("version_argument",
         Expect([re.compile(r"thermal_sdk_harness \d+\.\d+\.\d+")], frames=NO_FRAMES, stderr="",
                runs=False, check=check_nothing_written),
         Layout(library=CORRUPT), Run(args=["--version"])),
    # Any other argument is ignored: a whole run, as without it.
    Case("other_arguments_ignored", Expect(normal_run(), check=check_snapshot, calls=RUN_CALLS),
         Run(args=["--frames", "5", "-v"])),
    # The summary, standard error's last line: the frames, their rate, both files, the folder.
    Case("good_run_summary", Expect(normal_run(), check=check_snapshot, summary=SUMMARY_GOOD)),
    # A crash dump of an earlier run beside a good run's new files: told as the earlier run's,
    # and kept.
    Case("earlier_crash_dump_told",
         Expect(normal_run(), check=check_earlier_dump_kept, summary=SUMMARY_GOOD,
                stderr=TIMING + EARLIER_DUMP_TOLD),
         Layout(setup=plant_earlier_dump)),
    # No frame: the bitmap and raw file of an earlier run are told as such, and kept.
    Case("earlier_files_told_when_no_frame_came",
         Expect(head() + [RECEIVED_NONE] + PROBE_LINES + ["done"], frames=NO_FRAMES,
                check=check_earlier_files_untouched, stderr=NO_FRAME_ARRIVED + EARLIER_FILES_TOLD,
                summary=r"summary: no frame received; no file saved; done, status 0"),
         Layout(setup=plant_earlier_files), Run(env={"THERMAL_SIM_FRAMES": "0"})),
    # A copy of the library in a folder the search reaches later (LD_LIBRARY_PATH; under Wine a
    # folder on PATH) is not the one loaded: both named.
    Case("shadowed_copy_told",
         Expect(normal_run(), check=check_snapshot, summary=SUMMARY_GOOD,
                stderr=lambda loaded: SHADOWED_COPY % loaded + TIMING),
         Layout(shadowed_copy="other_sdk")),
    # A helper DLL the SDK keeps one folder down from the library: the advice names where it is.
    Case("helper_in_a_subfolder",
         load_failed(126, FOUND_BESIDE_HARNESS +
                     r"ThermalSDK\.dll needs vendor_core\.dll: not found in [^\n]*\n"
                     r"put vendor_core\.dll beside ThermalSDK\.dll: the SDK keeps one in a folder "
                     r"below the library's, Z:\\[^\n]*\\deps\\vendor_core\.dll, where the loader "
                     r"does not look\n"),
         Layout(library="x64/ThermalSDK.dll",
                helpers=("x64/camera_io.dll", "x64/vendor_core.dll", "x64/imaging.dll"),
                setup=move_helpers_into_deps), WINE_ONLY),
    # That folder on PATH: the SDK's own helpers load from it, and are not told as another
    # program's.
    Case("sdk_subfolder_on_path",
         Expect(SELF_DELIVERED_RUN, frames=SELF_DELIVERED_FRAMES, check=check_snapshot,
                stderr=LIBRARY_VERSION + SELF_DELIVERED_TIMING),
         Layout(library="versioned/ThermalSDK.dll",
                path_folder=("deps", ("x64/vendor_core.dll", "x64/imaging.dll"))), WINE_ONLY),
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
    # Lines a run may print or not (Maybe): all kept when the count of lines says they came.
    if len(rest) < len(expected):
        expected = [want for want in expected if not isinstance(want, Maybe)]
    expected = [want.line if isinstance(want, Maybe) else want for want in expected]
    if len(rest) != len(expected):
        problems.append("%d lines besides frame lines, expected %d" % (len(rest), len(expected)))
    for got_line, want in zip(rest, expected):
        ok = want.fullmatch(got_line) if isinstance(want, re.Pattern) else got_line == want
        if not ok:
            problems.append("line %r, expected %r" % (got_line, getattr(want, "pattern", want)))
    return problems


def start_program(command, work, env, case):
    def set_limits():
        import resource  # POSIX only, as are the cases that set a limit

        if case.run.file_size_limit:
            limit = case.run.file_size_limit
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        if case.run.open_files_limit:
            limit = case.run.open_files_limit
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    stdout = subprocess.PIPE
    write_end = None
    if case.run.reader_leaves:
        # Standard output is a pipe whose reader has gone before the harness writes a line.
        read_end, write_end = os.pipe()
        os.close(read_end)
        stdout = write_end
    stdout_ends = None
    stdout_filled = 0
    if case.run.stdout_filled:
        stdout_ends = os.pipe()
        stdout = stdout_ends[1]
        stdout_filled = fill_pipe(stdout_ends[1])
    stderr = subprocess.PIPE
    stderr_ends = None
    filler = 0
    if case.run.stderr_filled or case.run.stderr_full_at_start:
        stderr_ends = os.pipe()
        stderr = stderr_ends[1]
    if case.run.stderr_full_at_start:
        filler = fill_pipe(stderr_ends[1])
    stdin = None
    kept_stdin = None
    if case.run.stdin_kept:
        stdin, stdin_write_end = os.pipe()
        os.close(stdin_write_end)
        kept_stdin = os.dup(stdin)
    try:
        process = subprocess.Popen(command, cwd=work, env=env, stdin=stdin, stdout=stdout,
                                   stderr=stderr,
                                   preexec_fn=set_limits if case.run.file_size_limit or
                                   case.run.open_files_limit else None)
    finally:
        if write_end is not None:
            os.close(write_end)
        if stdin is not None:
            os.close(stdin)
    process.kept_stdin = kept_stdin
    process.stdout_ends = stdout_ends
    process.stdout_ends_filled = stdout_filled
    # The runner keeps the write end, to fill the pipe when the case says so.
    process.stderr_ends = stderr_ends
    process.stderr_filler = filler
    process.work = work
    return process


def fill_pipe(descriptor):
    """Fills the pipe to its last byte through an open file description of its own (the
    harness's stays blocking), so that not even a short line of the harness's gets in; returns
    how many bytes went in."""
    filler = os.open("/proc/self/fd/%d" % descriptor, os.O_WRONLY | os.O_NONBLOCK)
    written = 0
    try:
        for piece in (b"x" * 4096, b"x"):
            try:
                while True:
                    written += os.write(filler, piece)
            except BlockingIOError:
                pass
    finally:
        os.close(filler)
    return written


def unread_stderr(process):
    """Standard error from the pipe the runner did not read during the run, without what the
    runner filled it with before the run."""
    os.close(process.stderr_ends[1])
    raw_stderr = drain(process.stderr_ends[0])
    os.close(process.stderr_ends[0])
    return raw_stderr[process.stderr_filler:]


def drain(descriptor):
    os.set_blocking(descriptor, False)
    chunks = []
    try:
        while True:
            chunk = os.read(descriptor, 65536)
            if not chunk:
                break
            chunks.append(chunk)
    except BlockingIOError:
        pass
    return b"".join(chunks)


def finish_acted_program(process, command, case):
    """Reads standard output line by line, acting once on the line the case names."""
    pattern, action = case.run.act_on
    out_lines = []
    err_chunks = []

    class RunState:
        stderr_write_end = process.stderr_ends[1] if process.stderr_ends else None

    awaited = [pattern] if isinstance(pattern, str) else list(pattern)

    def read_stdout():
        for raw in iter(process.stdout.readline, b""):
            out_lines.append(raw)
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            seen = [p for p in awaited if re.fullmatch(p, line)]
            for p in seen:
                awaited.remove(p)
            if seen and not awaited:
                action(process, process.work, RunState)

    readers = [threading.Thread(target=read_stdout)]
    if process.stderr is not None:
        readers.append(threading.Thread(
            target=lambda: err_chunks.append(process.stderr.read())))
    for reader in readers:
        reader.start()
    ended_by_runner = False
    try:
        process.wait(timeout=case.run.timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        ended_by_runner = True
    for reader in readers:
        reader.join()
    raw_stderr = b"".join(err_chunks)
    if process.stderr_ends:
        raw_stderr = unread_stderr(process)
    if ended_by_runner:
        raw_stderr += b"\n(the run was ended after %d s)\n" % case.run.timeout
    return subprocess.CompletedProcess(command, process.returncode, b"".join(out_lines),
                                       raw_stderr)


def finish_program(process, command, case):
    result = finish_started_program(process, command, case)
    if process.stdout_ends:
        os.close(process.stdout_ends[1])
        written = drain(process.stdout_ends[0])
        os.close(process.stdout_ends[0])
        result.stdout = written[process.stdout_ends_filled:]
    result.stdin_left_non_blocking = False
    if process.kept_stdin is not None:
        result.stdin_left_non_blocking = not os.get_blocking(process.kept_stdin)
        os.close(process.kept_stdin)
    return result


def finish_started_program(process, command, case):
    if case.run.act_on:
        return finish_acted_program(process, command, case)
    try:
        raw_stdout, raw_stderr = process.communicate(timeout=case.run.timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        raw_stdout, raw_stderr = process.communicate()
        raw_stderr = (raw_stderr or b"") + b"\n(the run was ended after %d s)\n" % case.run.timeout
    if process.stderr_ends:
        raw_stderr = unread_stderr(process) + (raw_stderr or b"")
    return subprocess.CompletedProcess(command, process.returncode, raw_stdout or b"",
                                       raw_stderr)


def platform(args):
    """Where the harness runs: the cross build's emulator is Wine."""
    if args.emulator:
        return WINE
    return POSIX if os.name == "posix" else WINDOWS


def program_path(path, args):
    """A path as the harness names it: under Wine, on the Z: drive that maps the Unix root."""
    path = os.path.realpath(path)
    return "Z:" + path.replace("/", "\\") if platform(args) == WINE else path


def sdk_folder_in_prefix(args):
    drive_c = os.path.join(args.emulator[1], "drive_c")
    return os.path.join(drive_c, *SDK_FOLDER[3:].split("\\")), os.path.join(drive_c, "Project")


def library_file(name, args):
    """The built file that a case's library or helper names."""
    if name == "simulator":
        return args.simulator
    if "/" in name:  # a fixture, by its path in the fixtures folder
        return os.path.join(args.fixtures or "", name)
    return args.variant[name]


def expected_stderr(case, args, loaded_path):
    """The pattern the whole of standard error must match, or None: not checked."""
    pattern = case.expect.stderr
    if isinstance(pattern, dict):
        pattern = pattern["posix" if platform(args) == POSIX else "windows"]
    if callable(pattern):
        pattern = pattern(re.escape(loaded_path))
    if pattern is None:
        if case.expect.status == LOAD_FAILED:
            return None
        pattern = {CRASHED: r"[\s\S]*", 0: TIMING}.get(case.expect.status, "")
    if case.expect.status == LOAD_FAILED or not case.expect.loads or not case.expect.runs:
        return pattern
    return "loaded " + re.escape(loaded_path) + "\n(?:" + pattern + ")"


def comma_locale_path(fresh):
    """Where the de_DE.UTF-8 locale is: None when the system has it, a private folder when
    localedef made it there, False when neither."""
    installed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    if "de_DE.utf8" in installed or "de_DE.UTF-8" in installed:
        return None
    folder = os.path.join(fresh, "locales")
    if shutil.which("localedef") is None:
        return False
    os.makedirs(folder)
    made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                           os.path.join(folder, "de_DE.UTF-8")], capture_output=True)
    # localedef warns (status 1) about some locales' sources yet writes them whole.
    if made.returncode > 1 or not os.path.isdir(os.path.join(folder, "de_DE.UTF-8")):
        return False
    return folder


def run_program(command, work, env, case):
    return finish_program(start_program(command, work, env, case), command, case)


def check_run(case, result, stdout, stderr, wanted_stderr, wanted_status=None):
    lines = stdout.split("\n")
    problems = []
    if lines[-1] != "":
        problems.append("output does not end in a line end: %r" % lines[-1])
    problems += compare(lines[:-1], case.expect.stdout, case.expect.frames)
    # A tuple: any of those (Wine's status of a process ended from outside varies).
    allowed = wanted_status if isinstance(wanted_status, tuple) else (wanted_status,)
    if case.expect.status == CRASHED:
        if result.returncode == 0 and 0 not in allowed:
            problems.append("exit status 0, expected a crash")
        elif wanted_status is not None and result.returncode not in allowed:
            problems.append("exit status %d, expected %s" % (result.returncode, wanted_status))
    elif wanted_status is not None and case.expect.status == INTERRUPTED:
        if result.returncode != wanted_status:
            problems.append("exit status %d, expected %d" % (result.returncode, wanted_status))
    elif result.returncode != case.expect.status:
        problems.append("exit status %d, expected %d" % (result.returncode, case.expect.status))
    if getattr(result, "stdin_left_non_blocking", False):
        problems.append("standard input was left non-blocking")
    for report in ("Sanitizer", "runtime error:"):
        if report in stderr:
            problems.append("a sanitizer reported a fault")
    if wanted_stderr is not None and not re.fullmatch(wanted_stderr, stderr.replace("\r\n", "\n")):
        problems.append("standard error does not match %r" % wanted_stderr)
    if problems:
        problems.append("--- stdout ---\n" + stdout + "--- stderr ---\n" + stderr)
    return problems




def take_summary(expect, stderr):
    """Standard error without its summary line, and what is wrong with that line: a run that
    ends with `done` must end its standard error with one, and a row's pattern must match it."""
    found = SUMMARY_LINE.search(stderr)
    summary = found.group(0)[:-1] if found else None
    wanted = expect.summary or (SUMMARY_DONE if expect.status == 0 else None)
    problems = []
    if wanted is not None and summary is None:
        problems.append("standard error does not end with the summary %r" % wanted)
    elif wanted is not None and not re.fullmatch(wanted, summary):
        problems.append("summary %r, expected %r" % (summary, wanted))
    return (stderr[:found.start()] + stderr[found.end():] if found else stderr), problems


def check_crash_dump(case, args, work):
    """Under Wine a crash the filter saw leaves a minidump in the start folder; natively, and
    after an abort that no handler sees, there is none."""
    path = os.path.join(work, DUMP)
    if not (case.expect.crash_dump and platform(args) != POSIX):
        return ["files: %s was written" % DUMP] if os.path.exists(path) else []
    if not os.path.isfile(path):
        return ["files: no %s" % DUMP]
    if read(work, DUMP)[:4] != b"MDMP":
        return ["files: %s does not start with MDMP" % DUMP]
    return []


def check_calls(wanted, path):
    """The simulated camera's call log, line for line."""
    if not os.path.isfile(path):
        return ["calls: no call log %s" % path]
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8", "replace").split("\n")
    if lines[-1] != "":
        return ["calls: the log does not end in a line end: %r" % lines]
    if lines[:-1] != wanted:
        return ["calls %r, expected %r" % (lines[:-1], wanted)]
    return []


def run_case(case, args):
    if case.expect.signal in args.sanitizer_signals and platform(args) == POSIX:
        print("skipped %s: the sanitizer handles %s itself, so the harness leaves it alone and "
              "prints no report of its own" % (case.name, case.expect.signal))
        return SKIPPED
    if case.run.sanitizer_free and args.sanitizer_signals and platform(args) == POSIX:
        print("skipped %s: %s" % (case.name, case.run.sanitizer_free))
        return SKIPPED
    layout, expect = case.layout, case.expect
    library_name = os.path.basename(args.simulator)  # ThermalSDK.dll or libThermalSDK.so
    fresh = tempfile.mkdtemp(prefix="thermal_e2e_%s_" % case.name)
    work = fresh
    sdk_tree = None
    try:
        if layout.folder:
            folder = layout.folder(fresh, args) if callable(layout.folder) else layout.folder
            work = os.path.join(fresh, *folder.split("/"))
            os.makedirs(work)
        program = layout.program(fresh) if callable(layout.program) else layout.program
        harness = os.path.join(work, program or os.path.basename(args.harness))
        shutil.copy2(args.short_limits_harness if case.run.short_limits else args.harness, harness)
        library_path = os.path.join(work, library_name)
        loaded_path = program_path(library_path, args)
        if layout.in_sdk_folder:
            sdk_folder, sdk_tree = sdk_folder_in_prefix(args)
            os.makedirs(sdk_folder, exist_ok=True)
            library_path = os.path.join(sdk_folder, library_name)
            loaded_path = SDK_FOLDER + "\\" + library_name
        copies = [(helper, os.path.join(work, os.path.basename(helper)))
                  for helper in layout.helpers]
        if layout.library == CORRUPT:
            with open(library_path, "w") as f:
                f.write("this is a text file, not a library\n")
        elif layout.library is not None:
            copies.append((layout.library, library_path))
        for name, destination in copies:
            source = library_file(name, args)
            if "/" in name and not os.path.isfile(source):
                print("skipped %s: the fixture %s was not built" % (case.name, source))
                return SKIPPED
            shutil.copy2(source, destination)
        search_folder = None
        if layout.path_folder:
            name, fixtures = layout.path_folder
            search_folder = os.path.join(fresh, name)
            os.makedirs(search_folder)
            for fixture in fixtures:
                shutil.copy2(os.path.join(args.fixtures or "", fixture), search_folder)
        if layout.shadowed_copy:
            search_folder = os.path.join(fresh, layout.shadowed_copy)
            os.makedirs(search_folder)
            shutil.copy2(args.simulator, search_folder)
        if layout.setup:
            layout.setup(work)

        env = {k: v for k, v in os.environ.items()
               if not k.startswith("THERMAL_SIM_") and k != "LD_LIBRARY_PATH"}
        if platform(args) == WINE:
            # Wine takes its code pages from the Unix locale: C.UTF-8 gives UTF-8 file names on
            # the Unix side and Windows' code page 1252, which holds no Cyrillic, CJK or "Ł".
            env = {k: v for k, v in env.items() if not k.startswith("LC_")}
            env["LANG"] = "C.UTF-8"
            if search_folder:
                env["WINEPATH"] = program_path(search_folder, args)
        if layout.shadowed_copy and platform(args) == POSIX:
            env["LD_LIBRARY_PATH"] = search_folder
        if case.run.comma_locale and platform(args) == POSIX:
            locale_path = comma_locale_path(fresh)
            if locale_path is False:
                print("skipped %s: no de_DE.UTF-8 locale, and localedef could not make one"
                      % case.name)
                return SKIPPED
            if locale_path:
                env["LOCPATH"] = locale_path
        env.update(case.run.env)
        call_log = os.path.join(fresh, CALL_LOG)
        if expect.calls is not None:
            env["THERMAL_SIM_CALL_LOG"] = program_path(call_log, args)
        launcher = []
        if case.run.windows_pipes:
            if not args.with_windows_pipes:
                print("skipped %s: no with_windows_pipes.exe (--with-windows-pipes)" % case.name)
                return SKIPPED
            launcher = [args.with_windows_pipes]
        command = (args.emulator or []) + launcher + [harness] + case.run.args
        if case.run.together > 1:
            processes = [start_program(command, work, env, case)
                         for _ in range(case.run.together)]
            results = [finish_program(process, command, case) for process in processes]
        else:
            results = []
            file_problems = []
            for run in range(case.run.repeat):
                results.append(run_program(command, work, env, case))
                if expect.check and case.run.repeat > 1:
                    try:
                        expect.check(work)
                    except AssertionError as error:
                        file_problems.append("run %d: files: %s" % (run + 1, error))
        # The README's examples compare their text with the first run's.
        LAST_RUN[:] = [fresh, results[0]]
        wanted_stderr = expected_stderr(case, args, loaded_path)
        wanted_status = None
        if platform(args) != POSIX:
            wanted_status = expect.windows_status
        elif expect.signal:
            wanted_status = -getattr(signal, expect.signal)
        if expect.status == INTERRUPTED:
            wanted_status = (CONTROL_C_EXIT_UNDER_WINE if platform(args) != POSIX
                             else -getattr(signal, expect.interruption))
        problems = file_problems if case.run.together == 1 else []
        for run, result in enumerate(results):
            stdout = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
            stderr = result.stderr.decode("utf-8", "replace")
            # Every run names the harness first; the rows' patterns are for what follows.
            first_line, _, rest = stderr.replace("\r\n", "\n").partition("\n")
            run_problems = []
            if expect.library_prints:
                stdout, print_problems = take_library_prints(expect.library_prints,
                                                             "standard output", stdout)
                run_problems += print_problems
            if case.run.stderr_full_at_start or not expect.runs:
                pass  # the harness's first line never got into the full pipe, or none is owed
            elif first_line != args.harness_line:
                run_problems.append("standard error's first line %r, expected %r"
                                    % (first_line, args.harness_line))
            else:
                stderr, summary_problems = take_summary(expect, rest)
                run_problems += summary_problems
                if expect.library_prints:
                    stderr, print_problems = take_library_prints(expect.library_prints,
                                                                 "standard error", stderr)
                    run_problems += print_problems
            run_problems += check_run(case, result, stdout, stderr, wanted_stderr, wanted_status)
            if len(results) > 1:
                run_problems = ["run %d: %s" % (run + 1, p) for p in run_problems]
            problems += run_problems
        if expect.check and case.run.repeat == 1:
            try:
                expect.check(work)
            except AssertionError as error:
                problems.append("files: %s" % error)
        if expect.signal or expect.windows_status is not None:
            problems += check_crash_dump(case, args, work)
        if expect.calls is not None:
            problems += check_calls(expect.calls, call_log)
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


# The last case's fresh directory and its first run's output (tests/checks/readme_examples.py).
LAST_RUN = [None, None]


def selected_cases(args):
    return [c for c in CASES
            if platform(args) in c.run.platforms and not (args.skip_slow and c.run.slow)]


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--list-short-limits", action="store_true",
                        help="list the cases that run the harness built with short limits")
    parser.add_argument("--harness")
    parser.add_argument("--simulator")
    parser.add_argument("--short-limits-harness",
                        help="the harness built with short limits for the library's calls")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=PATH",
                        help="a built variant of the simulated camera, by its folder name")
    parser.add_argument("--fixtures")
    parser.add_argument("--with-windows-pipes",
                        help="with_windows_pipes.exe, for the rows that run the harness on pipes "
                             "of Windows' own")
    parser.add_argument("--harness-line", default="",
                        help="the first line of standard error of every run: name and version")
    parser.add_argument("--emulator", nargs="+")
    parser.add_argument("--case")
    parser.add_argument("--skip-slow", action="store_true")
    parser.add_argument("--sanitizer-signals", nargs="+", default=[], metavar="SIGNAL",
                        help="signals a sanitizer of this build handles itself (SIGSEGV ...): "
                             "the rows that crash by them are skipped")
    args = parser.parse_args()
    args.variant = dict(v.split("=", 1) for v in args.variant)
    return args


def main():
    args = parse_args()
    cases = selected_cases(args)
    if args.list:
        print("\n".join(c.name for c in cases))
        return 0
    if args.list_short_limits:
        print("\n".join(c.name for c in cases if c.run.short_limits))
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
