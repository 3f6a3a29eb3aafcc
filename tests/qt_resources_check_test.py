#!/usr/bin/env python3
"""Shows that qt_resources_check.py fails where it should: on a small tree of product sources, tests and
resource files it names exactly the lines that name Qt's own resources or a resource the project does not
hold, exits 1, and passes once they are gone.

    qt_resources_check_test.py CHECK_SCRIPT
"""
import os
import subprocess
import sys
import tempfile

# (file below the tree, its text, the lines the check must name)
FILES = [
    ("desktop/shell/icons.cpp",
     'QImage a(":/qt-project.org/styles/commonstyle/images/file-16.png");\n'        # 1: Qt's root
     'QString b = QStringLiteral(":/qt-project.org/styles/%1").arg(x);\n'            # 2: Qt's root, built
     'QPixmap c(style->standardPixmap(QStyle::SP_FileIcon, &option, &widget));\n'    # 3: the public way
     'QIcon d(u":/qt/etc/other.png"_s);\n'                                            # 4: not the project's
     'QIcon e("qrc:/somewhere/else.svg");\n'                                         # 5: not the project's
     'QUrl f("http://example.com"); QString g("://");\n'                              # 6: URLs, no resource
     'QIcon h(":/corvalin/pictures/new.png"); QDir i(":/corvalin/pictures/");\n'      # 7: its own, and folder
     'QIcon j(QStringLiteral(":/corvalin/pictures/absent.png"));\n'                   # 8: a file it lacks
     'QIcon k(":/shipped/logo.png");\n',                                              # 9: its own (CMake)
     [1, 2, 4, 5, 8]),
    ("desktop/shell/icons.h", "// drawn from :/qt-project.org/styles/commonstyle/images\n", [1]),
    ("platform/open.c", 'const char* p = "qrc:/qt-project.org/x.png";\n', [1]),
    ("desktop/shell/tests/icons_test.cpp", 'QImage a(":/qt-project.org/styles/x.png");\n', []),
    ("bench/start_bench.cpp", 'QImage a(":/qt-project.org/styles/x.png");\n', []),
    ("desktop/notes.txt", ":/qt-project.org is not code\n", []),
    ("desktop/pictures.qrc",
     '<RCC><qresource prefix="/corvalin"><file>pictures/new.png</file></qresource></RCC>\n', []),
    ("platform/CMakeLists.txt",
     'qt_add_resources(corvalin_platform "logo"\n  PREFIX "/shipped"  # its own\n  FILES logo.png)\n', []),
]


def write_tree(root, files):
    for name, text, _ in files:
        path = os.path.join(root, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def run(script, root):
    out = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
    return out.returncode, out.stdout


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: qt_resources_check_test.py CHECK_SCRIPT")
    script = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, FILES)
        code, out = run(script, root)
        named = sorted(line.split(": ", 1)[0] for line in out.splitlines() if line.strip())
        expected = sorted(f"{name}:{line}" for name, _, lines in FILES for line in lines)
        if code != 1 or named != expected:
            failures.append(f"exit {code}, named {named}, expected {expected}:\n{out}")
        # Without the offending lines it passes.
        clean = [(name, "".join(l for i, l in enumerate(text.splitlines(True), 1) if i not in lines), [])
                 for name, text, lines in FILES]
        write_tree(root, clean)
        code, out = run(script, root)
        if code != 0:
            failures.append(f"the clean tree failed (exit {code}):\n{out}")
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print("the check names exactly the resources the project does not hold")


if __name__ == "__main__":
    main()
