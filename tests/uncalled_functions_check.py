#!/usr/bin/env python3
"""Fails, naming each one, when a function of the products' libraries has no caller.

A function nothing calls is code that is read, kept and tested for nothing, and it grows back unseen:
the compilers warn only of uncalled static functions. This check reads the built static libraries of the
products (not the tests' own libraries): a function with external linkage that no object file or shared
library of the build refers to, and whose name stands nowhere in the sources but at its declaration and
its definition, is named. Calls inside the function's own source file count through the second rule.
The symbols' names are read with their ABI tags (a function that gives a std::string). Functions defined
in the products' headers (inline, in a class or a template) leave no symbol where nothing calls them, so the headers are
read too: such a function whose name stands nowhere else in the sources is named.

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

# A function defined with its body in a header: a name, its parameters (one level of parentheses inside)
# and qualifiers, then the body's brace.
HEADER_DEFINITION = re.compile(
    r"\b([A-Za-z_]\w*)\s*\((?:[^;{}()]|\([^;{}()]*\))*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:final\s*)?"
    r"(?:->\s*[\w:<>]+\s*)?\{")
NOT_FUNCTIONS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof",
                 "static_assert", "defined", "noexcept", "requires", "operator", "throw", "new", "delete"}


def is_product_file(relative):
    """A source of the products, not of their tests, benchmarks or the shared test support."""
    parts = relative.split("/")
    return parts[0] not in ("tests", "bench") and "tests" not in parts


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
        match = re.match(r"(?:.*::)?([A-Za-z_]\w*)(?:\[abi:\w+\])*\(", symbol)
        if match:
            names.setdefault(match.group(1), symbol)

    words = collections.Counter()        # every name, in every source
    header_functions = {}
    word = re.compile(r"[A-Za-z_]\w*")
    listed = subprocess.run(["git", "-C", source, "ls-files", "*.cpp", "*.h", "*.c"], capture_output=True,
                            text=True).stdout.split()
    for relative in listed:
        try:
            with open(os.path.join(source, relative), errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        found = word.findall(text)
        words.update(found)
        if relative.endswith(".h") and is_product_file(relative):
            for definition in HEADER_DEFINITION.finditer(text):
                name = definition.group(1)
                end = text.find("\n", definition.end())
                line = text[text.rfind("\n", 0, definition.start()) + 1:end if end >= 0 else len(text)]
                # A virtual function's override is called through its base; a macro's body is no definition.
                if name in NOT_FUNCTIONS or "override" in line or line.rstrip().endswith("\\"):
                    continue
                header_functions.setdefault(name, f"{relative}:{text.count(chr(10), 0, definition.start()) + 1}")

    uncalled = sorted(symbol for name, symbol in names.items() if words[name] <= 2 and name not in KEPT)
    uncalled += sorted(f"{name} (defined in {where})" for name, where in header_functions.items()
                       if words[name] <= 1 and name not in KEPT)
    for symbol in uncalled:
        print("no caller:", symbol)
    print(f"{len(uncalled)} functions without a caller ({len(libraries)} libraries read)")
    return 1 if uncalled else 0


if __name__ == "__main__":
    sys.exit(main())
