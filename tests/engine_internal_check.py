#!/usr/bin/env python3
"""Fails, naming each place, when a file outside engine/ reaches the engine's own layers.

engine/private/internal/ holds what lies below the database handle (the file reader and writer, the record
table, the recalculation, the field cipher, the raw record writers' friend). Its folder engine/private/ is
a private include folder of the engine and of the engine tests of those layers, and its headers compile
only where CORVALIN_ENGINE_INTERNAL is defined, which engine/CMakeLists.txt gives the same targets (the
compiler's side is BuildFiles.EngineInternalUnreachable). This check names:
  - every #include of one of those headers in a source or header outside engine/,
  - every file outside engine/ that defines CORVALIN_ENGINE_INTERNAL (a build file, or a source with
    #define, which would let a program past the guard),
  - every build file outside engine/ that names engine/private (which would put the layers on a
    program's include path), and
  - every file outside engine/ that names RecordAccess, the friend of the database handle through which
    the engine reaches its raw record writers (a program that defined it would go around the doors), and
  - every file outside engine/ that names a link name of the engine's own ("corvalin_engine_own_...",
    the asm labels of the raw writers: a program that declared one by it would link around the doors).

The one header of those layers a file outside engine/ may include is internal/field_bytes.h, the raw
writers of a field's bytes, and only a test's or a benchmark's file (a folder named tests, or bench/): the
fixtures that build damaged or unusual databases byte by byte. They reach it through the target
corvalin_engine_fixture_bytes, which the test fixtures library links; a build file of a program folder that
names that target is named here too.

    engine_internal_check.py SOURCE_DIR
"""
import os
import re
import sys

# The folders whose files must keep to the engine's public headers.
FOLDERS = ("apprules", "desktop", "handheld", "odbcdriver", "dataexchange", "tools", "formsdesigner",
           "devicesync", "platform", "bench", "tests")
CODE = (".cpp", ".c", ".h", ".hpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
DEFINITION = "CORVALIN_ENGINE_INTERNAL"
DEFINE = re.compile(r"^\s*#\s*define\s+CORVALIN_ENGINE_INTERNAL\b", re.M)
# The engine's private include folder, which holds internal/.
PRIVATE_FOLDER = "engine/private"
FRIEND = re.compile(r"\bRecordAccess\b")
OWN_LINK_NAME = re.compile(r"\bcorvalin_engine_own_\w*")
# The raw writers of a field's bytes, for test fixtures only, and their target.
FIXTURE_HEADER = "field_bytes.h"
FIXTURE_TARGET = "corvalin_engine_fixture_bytes"


def is_fixture_file(rel):
    """True for a file of a test or a benchmark: under a folder named tests, or under bench/."""
    parts = rel.replace("\\", "/").split("/")
    return parts[0] in ("bench", "tests") or "tests" in parts[:-1]


def internal_headers(root):
    folder = os.path.join(root, *PRIVATE_FOLDER.split("/"), "internal")
    return {name for name in os.listdir(folder) if name.endswith(".h")}


def names_internal(include, headers):
    """True when the include names a header of engine/private/internal/ (by that folder, or the guard itself)."""
    parts = include.replace("\\", "/").split("/")
    return len(parts) >= 2 and parts[-2] == "internal" and parts[-1] in headers \
        or parts[-1] == "engine_internal.h"


def files(root):
    for top in FOLDERS:
        for folder, subfolders, names in os.walk(os.path.join(root, top)):
            subfolders.sort()
            for name in sorted(names):
                yield os.path.join(folder, name)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: engine_internal_check.py SOURCE_DIR")
    root = os.path.abspath(sys.argv[1])
    headers = internal_headers(root)
    found = []
    for path in files(root):
        name = os.path.basename(path)
        rel = os.path.relpath(path, root)
        if name.endswith(CODE):
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                if match.group(1).replace("\\", "/") == "internal/" + FIXTURE_HEADER:
                    if not is_fixture_file(rel):
                        line = text.count("\n", 0, match.start()) + 1
                        found.append(f"{rel}:{line}: includes {match.group(1)}, the raw writers of a field's bytes, "
                                     "outside a test (set a value through StoreGivenValue, given_values.h)")
                    continue
                if names_internal(match.group(1), headers):
                    line = text.count("\n", 0, match.start()) + 1
                    found.append(f"{rel}:{line}: includes {match.group(1)}, a header of the engine's own layers "
                                 "(use the engine's public headers)")
            for match in DEFINE.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                found.append(f"{rel}:{line}: defines {DEFINITION}, which only the engine's build gives")
            for match in FRIEND.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                found.append(f"{rel}:{line}: names RecordAccess, the engine's own way to its raw record writers "
                             "(use the record doors of corvalin_pdb.h and kept_values.h)")
            for match in OWN_LINK_NAME.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                found.append(f"{rel}:{line}: names {match.group(0)}, a link name of the engine's own raw writers "
                             "(use the record doors of corvalin_pdb.h and kept_values.h)")
        elif name == "CMakeLists.txt" or name.endswith(".cmake"):
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    code = line.split("#", 1)[0]
                    if DEFINITION in code:
                        found.append(f"{rel}:{number}: defines {DEFINITION}, which only the engine's build gives")
                    if PRIVATE_FOLDER in code.replace("\\", "/"):
                        found.append(f"{rel}:{number}: names {PRIVATE_FOLDER}, the engine's private include folder")
                    if FIXTURE_TARGET in code and not is_fixture_file(rel):
                        found.append(f"{rel}:{number}: names {FIXTURE_TARGET}, which only the test fixtures link")
    for line in found:
        print(line)
    if found:
        sys.exit(1)
    print(f"no file of {', '.join(FOLDERS)} reaches {PRIVATE_FOLDER}/internal/ ({len(headers)} headers)")


if __name__ == "__main__":
    main()
