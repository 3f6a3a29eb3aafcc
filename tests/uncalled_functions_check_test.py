#!/usr/bin/env python3
"""Shows that uncalled_functions_check.py fails where it should: a small tree of sources is compiled into
a library and a program, with a function nobody calls, an inline header function nobody calls and
functions that are called; the check must name exactly the two uncalled ones and exit 1, and pass once
they are called.

    uncalled_functions_check_test.py CHECK_SCRIPT C++_COMPILER
"""
import os
import subprocess
import sys
import tempfile

LIBRARY_HEADER = """#pragma once
int Used();
int UnusedAfterAll();
inline int InlineUsed() { return 3; }
inline int InlineNobodyCalls() { return 4; }
"""

LIBRARY_SOURCE = """#include "shop.h"
int Used() { return 1; }
int UnusedAfterAll() { return 2; }
"""

PROGRAM = """#include "shop.h"
int main() { return Used() + InlineUsed(); }
"""

PROGRAM_CALLING_ALL = """#include "shop.h"
int main() { return Used() + InlineUsed() + UnusedAfterAll() + InlineNobodyCalls(); }
"""


def run(*command, cwd):
    subprocess.run(command, cwd=cwd, check=True, capture_output=True)


def build(tree, program_text, compiler):
    source, build_dir = os.path.join(tree, "src"), os.path.join(tree, "build")
    with open(os.path.join(source, "shop", "main.cpp"), "w") as f:
        f.write(program_text)
    run("git", "add", "-A", cwd=source)
    for name in ("shop.cpp", "main.cpp"):
        run(compiler, "-c", "-O0", os.path.join(source, "shop", name), "-o",
            os.path.join(build_dir, name.replace(".cpp", ".o")), cwd=build_dir)
    library = os.path.join(build_dir, "libshop.a")
    if os.path.exists(library):
        os.remove(library)
    run("ar", "rcs", library, "shop.o", cwd=build_dir)
    os.remove(os.path.join(build_dir, "shop.o"))  # the library holds it, as a real build's archive does


def check(script, tree):
    out = subprocess.run([sys.executable, script, os.path.join(tree, "build"), os.path.join(tree, "src")],
                         capture_output=True, text=True)
    return out.returncode, out.stdout


def main():
    script, compiler = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as tree:
        source = os.path.join(tree, "src")
        os.makedirs(os.path.join(source, "shop"))
        os.makedirs(os.path.join(tree, "build"))
        for name, text in (("shop.h", LIBRARY_HEADER), ("shop.cpp", LIBRARY_SOURCE)):
            with open(os.path.join(source, "shop", name), "w") as f:
                f.write(text)
        run("git", "init", "-q", cwd=source)

        build(tree, PROGRAM, compiler)
        code, out = check(script, tree)
        named = [line for line in out.splitlines() if line.startswith("no caller:")]
        if code != 1:
            failures.append(f"with two uncalled functions the check exited {code}, not 1:\n{out}")
        for expected in ("UnusedAfterAll", "InlineNobodyCalls"):
            if not any(expected in line for line in named):
                failures.append(f"{expected} was not named:\n{out}")
        for called in ("Used()", "InlineUsed"):
            if any(f" {called}" in line or f"{called} (" in line for line in named):
                failures.append(f"{called} is called but was named:\n{out}")

        build(tree, PROGRAM_CALLING_ALL, compiler)
        code, out = check(script, tree)
        if code != 0:
            failures.append(f"with every function called the check exited {code}:\n{out}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
