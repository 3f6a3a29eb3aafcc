#!/usr/bin/env python3
"""Fails, naming each place, when a product source names a resource path that is not the project's own.

Qt's libraries carry resources of their own (their pictures under ":/qt-project.org/..."), whose names,
sizes and formats are theirs to change in any release: a program takes those pictures through the
public interfaces (QStyle::standardPixmap, QStyle::standardIcon, QIcon::fromTheme) and never by path.
This check walks the product folders (not their tests) and names:
  - every mention of Qt's resource root, ":/qt-project.org" (also after "qrc"), in code or comment, and
  - every string literal that is a resource path (":/..." or "qrc:/...") that no resource file of the
    project holds (a .qrc file's prefix and files, or qt_add_resources' PREFIX and FILES) and that
    is no folder of one.

    qt_resources_check.py SOURCE_DIR
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

# The folders of the products' sources; folders named "tests" below them hold tests and are left out.
FOLDERS = ("engine", "apprules", "desktop", "handheld", "odbcdriver", "dataexchange", "tools", "formsdesigner",
           "devicesync", "platform")
CODE = (".cpp", ".c", ".h", ".hpp", ".inc", ".ui", ".qml")
QT_ROOT = re.compile(r"(?:qrc)?:/qt-project\.org\b")
# A string literal (any encoding prefix) that starts with a resource path; "://" is a URL's separator.
RESOURCE_LITERAL = re.compile(r'(?<![\w"])(?:u8|u|U|L)?"((?:qrc)?:/(?!/)[^"\n]*)"')
ADD_RESOURCES = re.compile(r"\b(?:qt6?_add_resources)\s*\(([^)]*)\)", re.S | re.I)


def files(root, folders):
    for top in folders:
        for folder, subfolders, names in os.walk(os.path.join(root, top)):
            subfolders[:] = sorted(s for s in subfolders if s != "tests")
            for name in sorted(names):
                yield os.path.join(folder, name)


def joined(prefix, name):
    return "/" + "/".join(p for p in (prefix + "/" + name).split("/") if p)


def own_resources(root):
    """The resource paths the project's own resource files hold (each as "/folder/name")."""
    held = set()
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = [s for s in subfolders if not s.startswith(".") and s != "build"]
        for name in names:
            path = os.path.join(folder, name)
            if name.endswith(".qrc"):
                for resource in ElementTree.parse(path).getroot().iter("qresource"):
                    prefix = resource.get("prefix", "/")
                    for entry in resource.iter("file"):
                        held.add(joined(prefix, entry.get("alias") or (entry.text or "").strip()))
            elif name == "CMakeLists.txt" or name.endswith(".cmake"):
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = "\n".join(line.split("#", 1)[0] for line in f)
                for call in ADD_RESOURCES.finditer(text):
                    words = call.group(1).replace('"', " ").split()
                    prefix, key = "/", None
                    for word in words:
                        if word in ("PREFIX", "FILES", "BASE", "BIG_RESOURCES", "OUTPUT_TARGETS", "OPTIONS"):
                            key = word
                        elif key == "PREFIX":
                            prefix = word
                        elif key == "FILES":
                            held.add(joined(prefix, word))
    return held


def is_own(path, held):
    """Whether a resource path names one of the project's resources or a folder of them."""
    name = "/" + path.split(":/", 1)[1]
    folder = name if name.endswith("/") else name + "/"
    return any(r == name or r.startswith(folder) for r in held)


def check(root, folders=FOLDERS):
    held = own_resources(root)
    found = []
    for path in files(root, folders):
        if not path.endswith(CODE):
            continue
        rel = os.path.relpath(path, root)
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        named = set()
        for match in QT_ROOT.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            named.add(line)
            found.append(f"{rel}:{line}: names Qt's own resources ({match.group(0)}); take the pictures through "
                         "the style (QStyle::standardPixmap or standardIcon) or the icon theme")
        for match in RESOURCE_LITERAL.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            if line not in named and not is_own(match.group(1), held):
                found.append(f"{rel}:{line}: names the resource {match.group(1)}, which no resource file of the "
                             "project holds")
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: qt_resources_check.py SOURCE_DIR")
    root = os.path.abspath(sys.argv[1])
    found = check(root)
    for line in found:
        print(line)
    if found:
        sys.exit(1)
    print(f"no product source of {', '.join(FOLDERS)} names a resource the project does not hold")


if __name__ == "__main__":
    main()
