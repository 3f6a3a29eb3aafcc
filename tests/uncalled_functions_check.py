#!/usr/bin/env python3
"""Fails, naming each one, when a function of the products' libraries has no caller.

A function nothing calls is code that is read, kept and tested for nothing, and it grows back unseen:
the compilers warn only of uncalled static functions. This check reads the built static libraries of the
products (not the tests' own libraries): a function with external linkage that no object file or shared
library of the build refers to, and whose name stands nowhere in the sources but at its declaration and
its definition, is named. Calls inside the function's own source file count through the second rule.

    uncalled_functions_check.py BUILD_DIR SOURCE_DIR

Needs nm (binutils). Functions kept on purpose without a caller go in KEPT with their reason.
"""
import collections
import os
import re
import subprocess
import sys

# Functions with no caller that stay, each with its reason.
KEPT = {
}

SKIP_PARTS = ("qt_", "metaObject", "operator", "~", "staticMetaObject", "__")


def nm(paths, flags):
    lines = []
    for start in range(0, len(paths), 200):
        out = subprocess.run(["nm", "-C", *flags, *paths[start:start + 200]], capture_output=True, text=True)
        lines.extend(out.stdout.splitlines())
    return lines


def main():
    build, source = sys.argv[1], sys.argv[2]
    libraries, objects = [], []
    for folder, dirs, files in os.walk(build):
        if "_deps" in folder or "Testing" in folder:
            continue
        for name in files:
            path = os.path.join(folder, name)
            if name.endswith(".a") and "test" not in name and "stub" not in name and "fixture" not in name:
                libraries.append(path)
            if name.endswith((".o", ".so")) or ".so." in name:
                objects.append(path)
    if not libraries:
        print("no libraries found below", build)
        return 1

    defined = set()
    for line in nm(libraries, ["--defined-only", "-g"]):
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] == "T":
            defined.add(parts[2])
    referenced = set()
    for line in nm(objects, ["-u"]):
        referenced.add(line.strip().split(" ", 1)[-1])

    names = {}
    for symbol in defined - referenced:
        if any(part in symbol for part in SKIP_PARTS):
            continue
        match = re.match(r"(?:.*::)?([A-Za-z_]\w*)\(", symbol)
        if match:
            names.setdefault(match.group(1), symbol)

    words = collections.Counter()
    word = re.compile(r"[A-Za-z_]\w*")
    listed = subprocess.run(["git", "-C", source, "ls-files", "*.cpp", "*.h", "*.c"], capture_output=True,
                            text=True).stdout.split()
    for relative in listed:
        try:
            with open(os.path.join(source, relative), errors="replace") as f:
                for w in word.findall(f.read()):
                    if w in names:
                        words[w] += 1
        except OSError:
            continue

    uncalled = sorted(symbol for name, symbol in names.items() if words[name] <= 2 and name not in KEPT)
    for symbol in uncalled:
        print("no caller:", symbol)
    print(f"{len(uncalled)} functions without a caller ({len(libraries)} libraries read)")
    return 1 if uncalled else 0


if __name__ == "__main__":
    sys.exit(main())
