#!/usr/bin/env python3
"""Command-line conversions of the real program, run without a screen: each kind writes its file and
exits 0; a failure exits 1 at once with its reason on standard error; an existing output is kept unless
OVERWRITE is given; a path holding keywords stays a path; a value over its limit is refused.

    command_line_runs.py CORVALIN_DESKTOP MAKE_SAMPLE_DATABASE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
import html.parser

PROGRAM, MAKE_SAMPLE = sys.argv[1], sys.argv[2]
failures = []
work = tempfile.mkdtemp(prefix="conversions-")


def run(*parameters, timeout=60):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["CORVALIN_SETTINGS_DIR"] = os.path.join(work, "settings")
    env["CORVALIN_REGISTRY"] = os.path.join(work, "registry")
    done = subprocess.run([PROGRAM, *parameters], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout)
    return done.returncode, done.stderr.decode("utf-8", "replace")


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


def path(name):
    return os.path.join(work, name)


try:
    subprocess.run([MAKE_SAMPLE, path("Sample.PDB")], check=True, capture_output=True)
    infile = f"INFILE:{{{path('Sample.PDB')}}}"

    # Every export kind writes its file and ends with 0.
    for kind, name in (("TOXML", "out.xml"), ("TOXLS", "out.xlsx"), ("TOHTML", "out.htm"), ("TODOC", "out.doc")):
        code, err = run(f"CONVERT:{kind}", infile, f"OUTFILE:{{{path(name)}}}", "SILENTMODE")
        check(kind, code == 0 and os.path.getsize(path(name)) > 0, f"exit {code}: {err}")

    with open(path("out.xml"), "rb") as f:
        xml = f.read()
    check("xml head", xml.startswith(b'<?xml version="1.0"?>\r\n<Data pdb="Sample_Contacts">\r\n<Record>\r\n'),
          xml[:80])
    check("xml value", b"<Name>Ada Brenner</Name>" in xml, xml[:300])
    if shutil.which("xmllint"):
        lint = subprocess.run(["xmllint", "--noout", path("out.xml")], capture_output=True)
        check("xmllint", lint.returncode == 0, lint.stderr)
    with zipfile.ZipFile(path("out.xlsx")) as book:
        check("workbook", "xl/workbook.xml" in book.namelist(), book.namelist())
        check("sheet name", b'name="Sample Contacts"' in book.read("xl/workbook.xml"))

    class Cells(html.parser.HTMLParser):
        def __init__(self):
            super().__init__()
            self.cells, self.inside = [], False

        def handle_starttag(self, tag, attrs):
            self.inside = tag in ("td", "th")
            if self.inside:
                self.cells.append("")

        def handle_data(self, data):
            if self.inside:
                self.cells[-1] += data

    page = Cells()
    with open(path("out.htm"), encoding="cp1252") as f:
        page.feed(f.read())
    check("html cells", "Ada Brenner" in page.cells and "Name" in page.cells, page.cells[:12])
    with open(path("out.doc"), "rb") as f:
        check("rtf", f.read(6) == b"{\\rtf1")

    # An existing output without OVERWRITE: nobody can answer the question, the file stays, exit 1.
    with open(path("keep.xml"), "wb") as f:
        f.write(b"keep me")
    code, err = run("CONVERT:TOXML", infile, f"OUTFILE:{{{path('keep.xml')}}}")
    with open(path("keep.xml"), "rb") as f:
        check("kept", code == 1 and f.read() == b"keep me" and "already exists" in err, f"exit {code}: {err}")
    code, err = run("CONVERT:TOXML", infile, f"OUTFILE:{{{path('keep.xml')}}}", "overwrite")
    with open(path("keep.xml"), "rb") as f:
        check("overwritten", code == 0 and f.read().startswith(b"<?xml"), f"exit {code}: {err}")

    # A path split by blanks and holding keywords is read whole.
    os.mkdir(path("my fieldnames OVERWRITE"))
    target = os.path.join(path("my fieldnames OVERWRITE"), "silentmode convert:tocsv.xml")
    code, err = run("CONVERT:TOXML", infile, *f"OUTFILE:{{{target}}}".split(" "))
    check("keyword path", code == 0 and os.path.exists(target), f"exit {code}: {err}")

    # Failures end at once with 1 and say why.
    code, err = run("CONVERT:TOXML", f"INFILE:{{{path('missing.pdb')}}}", f"OUTFILE:{{{path('m.xml')}}}")
    check("missing input", code == 1 and not os.path.exists(path("m.xml")) and err.strip(), f"exit {code}: {err}")
    code, err = run("CONVERT:TOPDB", f"INFILE:{{{path('a.csv')}}}", "DBNAME:{" + "n" * 40 + "}",
                    f"OUTFILE:{{{path('n.pdb')}}}")
    check("long name", code == 1 and "at most 39" in err, f"exit {code}: {err}")
    code, err = run("CONVERT:TOXLS", infile, f"OUTFILE:{{{path('keep.xml')}}}")
    check("not a workbook", code == 1 and "left as it is" in err, f"exit {code}: {err}")
finally:
    shutil.rmtree(work, ignore_errors=True)

for failure in failures:
    print("FAIL", failure)
print("conversions: " + ("failed" if failures else "ok"))
sys.exit(1 if failures else 0)
