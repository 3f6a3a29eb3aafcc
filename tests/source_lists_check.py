#!/usr/bin/env python3
"""Fails, naming each one, when a C or C++ source of the program folders is named by no CMakeLists.txt.

Every target lists its sources by hand (no file(GLOB)), so a new source that no list names would simply
not be built, and its tests would not run. This check walks the folders below and compares their .cpp
and .c files with the file names the build files spell out.

    source_lists_check.py SOURCE_DIR

A name counts where a CMakeLists.txt or a .cmake file writes it outside a comment: relative to the
folder of its CMakeLists.txt (a .cmake file's relative names are taken from the top folder, which
includes them), or after ${CMAKE_CURRENT_SOURCE_DIR}, ${CMAKE_CURRENT_LIST_DIR} or ${PROJECT_SOURCE_DIR}.
A name built from any other variable does not count: write the file's name out.
"""
import os
import re
import sys

# The folders whose sources must be built.
FOLDERS = ("engine", "apprules", "desktop", "handheld", "odbcdriver", "dataexchange", "tools", "formsdesigner",
           "devicesync", "platform", "bench", "tests")

# Sources that are deliberately built by no target, each with its reason (paths from the top folder).
NOT_BUILT = {
}

SOURCE = re.compile(r"[^\s\"'()]+\.(?:cpp|c)(?=[\s\"')]|$)")
ROOT_VARIABLES = ("${PROJECT_SOURCE_DIR}", "${CMAKE_SOURCE_DIR}", "${Corvalin_SOURCE_DIR}")
FOLDER_VARIABLES = ("${CMAKE_CURRENT_SOURCE_DIR}", "${CMAKE_CURRENT_LIST_DIR}")


def without_comments(text):
    """The CMake text with its line comments blanked ('#' outside a quoted argument)."""
    out = []
    quoted = False
    i = 0
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\" and i + 1 < len(text):
                out.append(text[i:i + 2])
                i += 2
                continue
            if c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c == "#":
            end = text.find("\n", i)
            i = len(text) if end < 0 else end
            continue
        out.append(c)
        i += 1
    return "".join(out)


def build_files(root):
    """Every CMakeLists.txt and .cmake file of the tree, build folders left out."""
    for folder, subfolders, names in os.walk(root):
        if folder == root:
            subfolders[:] = [d for d in subfolders if not d.startswith(("build", "."))]
        for name in names:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield os.path.join(folder, name)


def named_sources(root):
    named = set()
    for path in build_files(root):
        base = os.path.dirname(path) if os.path.basename(path) == "CMakeLists.txt" else root
        with open(path, encoding="utf-8") as f:
            text = without_comments(f.read())
        for token in SOURCE.findall(text):
            for variable in ROOT_VARIABLES:
                token = token.replace(variable, root)
            for variable in FOLDER_VARIABLES:
                token = token.replace(variable, os.path.dirname(path))
            if "${" in token or "$<" in token:
                continue
            named.add(os.path.normpath(os.path.join(base, token)))
    return named


def tree_sources(root):
    for top in FOLDERS:
        for folder, subfolders, names in os.walk(os.path.join(root, top)):
            subfolders.sort()
            for name in sorted(names):
                if name.endswith((".cpp", ".c")):
                    yield os.path.normpath(os.path.join(folder, name))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: source_lists_check.py SOURCE_DIR")
    root = os.path.abspath(sys.argv[1])
    named = named_sources(root)
    missing = [os.path.relpath(p, root) for p in tree_sources(root)
               if p not in named and os.path.relpath(p, root) not in NOT_BUILT]
    stale = [p for p in NOT_BUILT if os.path.normpath(os.path.join(root, p)) in named
             or not os.path.exists(os.path.join(root, p))]
    for p in missing:
        print(f"{p}: named by no CMakeLists.txt (add it to its target's source list)")
    for p in stale:
        print(f"{p}: listed as not built, but it is named by a build file or is gone")
    if missing or stale:
        sys.exit(1)
    print(f"every C and C++ source of {', '.join(FOLDERS)} is named by a build file")


if __name__ == "__main__":
    main()
