#!/usr/bin/env python3
"""No GCC-only construct in code that Visual C++ compiles. clang-cl accepts most of them
silently, so the MSVC-mode build cannot be trusted to refuse them: this check reads the sources.

The constructs: __attribute__, __builtin_*, inline assembly (asm, __asm__, __asm), __typeof__,
__extension__ and #pragma GCC. Each may stand only where Visual C++ never compiles it:

- behind a compiler guard with a branch for Visual C++: `#if defined(__GNUC__)` ... `#else`, or
  `#ifdef _MSC_VER` ... `#else` (the construct in the branch Visual C++ skips);
- behind a platform guard that Windows skips (`#ifndef _WIN32`, `#ifdef __linux__` ...);
- in a file no Windows build compiles: a Linux backend (named `posix_*` or `linux_*`: CMake
  compiles them only on Linux), or a fixture DLL's C source (`tests/fixtures/*.c`, built by
  mingw-w64's C compilers in every build, never by Visual C++).

Every other C and C++ file of src/, simulator/, tests/ and benchmarks/ is read, so a new file
is covered without being named anywhere. Comments and string literals are left out.

Usage: gcc_constructs.py [--root PROJECT_ROOT]   (by default the project this file is in)
       gcc_constructs.py --self-test             the check on planted files: it must refuse
                                                 each fault and accept each guarded construct
"""

import argparse
import itertools
import os
import re
import sys
import tempfile

SOURCE_FOLDERS = ("src", "simulator", "tests", "benchmarks")
SOURCE_EXTENSIONS = (".h", ".hpp", ".c", ".cc", ".cpp", ".inl")
CONSTRUCTS = re.compile(
    r"\b(__attribute__|__builtin_\w+|__asm__|__asm|asm|__typeof__|__typeof|__extension__)\b")
PRAGMA_GCC = re.compile(r"^\s*pragma\s+GCC\b")
# What Visual C++ on 64-bit Windows defines, and the compilers' and platforms' macros it does not.
MSVC_DEFINED = {"_WIN32": 1, "_WIN64": 1, "_MSC_VER": 1930, "_M_X64": 100, "_M_AMD64": 100}
MSVC_UNDEFINED = ("__GNUC__", "__GNUG__", "__clang__", "__MINGW32__", "__MINGW64__", "__linux__",
                  "__linux", "linux", "__unix__", "__unix", "unix", "__APPLE__", "__CYGWIN__")
COMPILER_MACROS = ("__GNUC__", "__GNUG__", "__clang__", "_MSC_VER")
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
UNKNOWN = None


def windows_compiles(relative_path):
    name = os.path.basename(relative_path)
    if name.startswith(("posix_", "linux_")):
        return False
    if relative_path.startswith("tests/fixtures/") and name.endswith(".c"):
        return False
    return True


def without_comments_and_strings(text):
    """The text with comments and string and character literals blanked, lines kept."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            open_paren = text.find("(", i + 2)
            delimiter = ")" + text[i + 2:open_paren] + '"'
            end = text.find(delimiter, open_paren)
            end = n if end < 0 else end + len(delimiter)
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def evaluate(condition):
    """True, False or UNKNOWN: the #if condition as Visual C++ on Windows sees it. Macros it
    neither defines nor leaves undefined are tried both ways."""
    condition = re.sub(r"\bdefined\s*\(\s*(\w+)\s*\)|\bdefined\s+(\w+)",
                       lambda m: "defined_" + (m.group(1) or m.group(2)), condition)
    unknown = sorted({name for name in IDENTIFIER.findall(condition)
                      if name.removeprefix("defined_") not in MSVC_DEFINED
                      and name.removeprefix("defined_") not in MSVC_UNDEFINED
                      and name not in ("and", "or", "not")})
    expression = condition.replace("&&", " and ").replace("||", " or ")
    expression = re.sub(r"!(?!=)", " not ", expression)
    expression = re.sub(r"\b(\d+)[uUlL]+\b", r"\1", expression)
    results = set()
    for values in itertools.product((0, 1), repeat=min(len(unknown), 10)):
        names = dict(zip(unknown, values))
        for name in IDENTIFIER.findall(expression):
            if name in ("and", "or", "not") or name in names:
                continue
            macro = name.removeprefix("defined_")
            if name.startswith("defined_"):
                names[name] = 1 if macro in MSVC_DEFINED else 0
            else:
                names[name] = MSVC_DEFINED.get(name, 0)
        try:
            results.add(bool(eval(expression, {"__builtins__": {}}, names)))  # noqa: S307
        except Exception:  # an expression beyond this reader: it may be either
            return UNKNOWN
    return results.pop() if len(results) == 1 else UNKNOWN


def both(a, b):
    if a is False or b is False:
        return False
    return True if a is True and b is True else UNKNOWN


def either(a, b):
    if a is True or b is True:
        return True
    return False if a is False and b is False else UNKNOWN


def negated(a):
    return UNKNOWN if a is UNKNOWN else not a


class Conditional:
    def __init__(self, condition, line):
        self.line = line
        self.compiler_guard = any(macro in condition for macro in COMPILER_MACROS)
        self.current = evaluate(condition)
        self.any_taken = self.current
        self.branch_for_msvc = self.current is not False
        self.waiting = []  # constructs it keeps from Visual C++, if a branch is for it


def violations(relative_path, text):
    """Lines (number, what) of the constructs Visual C++ would compile in `text`."""
    found = []
    stack = []
    lines = without_comments_and_strings(text).split("\n")
    number = 0
    while number < len(lines):
        line = lines[number]
        first = number + 1
        while line.endswith("\\") and number + 1 < len(lines):
            number += 1
            line = line[:-1] + " " + lines[number]
        number += 1
        stripped = line.strip()
        if stripped.startswith("#"):
            directive = stripped[1:].strip()
            keyword = IDENTIFIER.match(directive)
            keyword = keyword.group(0) if keyword else ""
            rest = directive[len(keyword):].strip()
            if keyword == "if":
                stack.append(Conditional(rest, first))
            elif keyword in ("ifdef", "ifndef"):
                condition = ("" if keyword == "ifdef" else "!") + "defined(" + rest + ")"
                stack.append(Conditional(condition, first))
            elif keyword in ("elif", "else") and stack:
                frame = stack[-1]
                this = evaluate(rest) if keyword == "elif" else True
                frame.current = both(negated(frame.any_taken), this)
                frame.any_taken = either(frame.any_taken, this)
                frame.branch_for_msvc |= frame.current is not False
            elif keyword == "endif" and stack:
                frame = stack.pop()
                if not frame.branch_for_msvc:
                    found += [(line_number, f"{what}: its guard (line {frame.line}) has no branch "
                               "for Visual C++") for line_number, what in frame.waiting]
            elif PRAGMA_GCC.match(directive):
                place(found, stack, first, "#pragma GCC")
            continue
        for match in CONSTRUCTS.finditer(line):
            place(found, stack, first, match.group(1))
    return found


def place(found, stack, line_number, what):
    """A construct on `line_number`, under the conditionals of `stack`."""
    for frame in reversed(stack):
        if frame.current is False:
            if frame.compiler_guard:
                frame.waiting.append((line_number, what))
            return
    found.append((line_number, f"{what} outside a compiler guard"))


def check_tree(root):
    failures = []
    for folder in SOURCE_FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                if not name.endswith(SOURCE_EXTENSIONS) or not windows_compiles(relative):
                    continue
                with open(path, encoding="utf-8", errors="replace") as source:
                    for line_number, what in violations(relative, source.read()):
                        failures.append(f"{relative}:{line_number}: {what}, which Visual C++ "
                                        "compiles")
    return failures


# Planted files: (path, text, how many lines the check must refuse).
PLANTED = [
    ("src/bare_attribute.h", "__attribute__((noinline)) void f();\n", 1),
    ("simulator/bare_builtin.cpp", "int f(void** b) { return __builtin_setjmp(b); }\n", 1),
    ("simulator/bare_asm.cpp", 'void f() { __asm__ volatile("int $0x29"); asm("nop"); }\n', 1),
    ("tests/unit/bare_typeof.cpp", "int a; __typeof__(a) b;\n", 1),
    ("benchmarks/bare_pragma.cpp", "#pragma GCC diagnostic ignored \"-Wall\"\nint a;\n", 1),
    ("src/guard_without_msvc_branch.cpp",
     "#if defined(__GNUC__)\n__attribute__((noinline))\n#endif\nvoid f() {}\n", 1),
    ("src/windows_branch_is_not_a_guard.cpp",
     "#ifdef _WIN32\nvoid f() { __builtin_trap(); }\n#else\nvoid f() {}\n#endif\n", 1),
    ("src/unknown_condition.cpp", "#if THERMAL_SOMETHING\n__attribute__((cold)) void f();\n#endif\n",
     1),
    ("simulator/nested_in_a_header_guard.h",
     "#ifndef NESTED_H\n#define NESTED_H\n#ifndef _MSC_VER\nint a __attribute__((unused));\n"
     "#endif\n#endif\n", 1),
    # Named posix_* in any folder: a Linux backend.
    ("src/posix_backend_named_otherwise.cpp", "__attribute__((constructor)) void f() {}\n", 0),
    ("src/platform/linux_backend.cpp", "void f() { __builtin_trap(); }\n", 0),
    ("tests/fixtures/fixture_dll.c", "__attribute__((used)) int a;\n", 0),
    ("src/guarded.cpp",
     "#if defined(__GNUC__)\n__attribute__((noinline))\n#else\n__declspec(noinline)\n#endif\n"
     "void f() {}\n", 0),
    ("src/msvc_first.cpp",
     "#ifdef _MSC_VER\n#include <intrin.h>\n#elif defined(__GNUC__) && !defined(__clang__)\n"
     "#pragma GCC diagnostic push\n#else\n#endif\n", 0),
    ("simulator/posix_only_region.cpp",
     "#ifndef _WIN32\n__attribute__((constructor)) void f() {}\n#endif\n"
     "#if defined(__linux__)\nvoid g() { asm(\"nop\"); }\n#endif\n", 0),
    ("src/in_comments_and_strings.cpp",
     "// __builtin_setjmp's buffer\n/* __attribute__ */\nconst char* a = \"asm __asm__\";\n"
     "const char* b = R\"(__typeof__)\";\n", 0),
    ("src/continued_condition.cpp",
     "#if defined(__GNUC__) && \\\n    !defined(__clang__)\n__attribute__((cold)) void f();\n"
     "#else\nvoid f();\n#endif\n", 0),
]


def self_test():
    failed = []
    with tempfile.TemporaryDirectory() as root:
        for path, text, _ in PLANTED:
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as planted:
                planted.write(text)
        failures = check_tree(root)
        for path, _, expected in PLANTED:
            got = len({failure.split(":")[1] for failure in failures
                       if failure.startswith(path + ":")})
            if got != expected:
                failed.append(f"{path}: {got} lines refused, {expected} expected")
    for line in failed:
        print("self-test: " + line, file=sys.stderr)
    if failed:
        return 1
    print(f"self-test: each of the {len(PLANTED)} planted files judged as expected")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))
    parser.add_argument("--self-test", action="store_true")
    options = parser.parse_args()
    if options.self_test:
        return self_test()
    failures = check_tree(options.root)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
