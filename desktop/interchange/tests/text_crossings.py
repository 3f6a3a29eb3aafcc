#!/usr/bin/env python3
"""One table of texts through the desktop's CSV import and its exports, run as a user's command lines:
a CSV file in UTF-8 (with and without its byte-order mark) or Windows-1252 becomes a database whose texts
read back right; the characters Windows-1252 has no form for become "?" and the run says how many and
where; CHARSET: overrides what the file shows. The exports are read by independent readers with their
defaults: Python's csv module (UTF-8), xmllint and Python's XML parser, Python's HTML parser (by the page's
declared character set) and LibreOffice.

    text_crossings.py CORVALIN_DESKTOP
"""
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from html_cells import Cells

PROGRAM = sys.argv[1]
work = tempfile.mkdtemp(prefix="text-crossings-")
failures = []

LONG = ("caf\u00e9 \u20ac " * 300)[:2000]
# (label, text in the file, what the database and every export must give back)
TEXTS = [
    ("ascii", "plain", "plain"),
    ("e acute", "caf\u00e9", "caf\u00e9"),
    ("euro", "\u20ac 5", "\u20ac 5"),
    ("curly quotes", "\u201cq\u201d", "\u201cq\u201d"),
    ("trade mark", "x\u2122", "x\u2122"),
    ("omega", "\u03a9", "?"),
    ("japanese", "\u65e5\u672c\u8a9e", "???"),
    ("emoji", "\U0001F600!", "?!"),
    ("empty", "", ""),
    ("2,000 characters", LONG, LONG),
]
REPRESENTABLE = [t for t in TEXTS if t[1] == t[2]]


def path(name):
    return os.path.join(work, name)


def run(*parameters, timeout=60):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    for name in ("home", "run", "tmp"):
        os.makedirs(path(name), mode=0o700, exist_ok=True)
    env.update(HOME=path("home"), XDG_CONFIG_HOME=path("home"), XDG_RUNTIME_DIR=path("run"), TMPDIR=path("tmp"),
               CORVALIN_SETTINGS_DIR=path("settings"), CORVALIN_REGISTRY=path("registry"))
    done = subprocess.run([PROGRAM, *parameters], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout)
    return done.returncode, done.stderr.decode("utf-8", "replace")


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {str(detail)[:300]}")


def write_csv(name, texts, encoding, mark=b""):
    body = "Row,Body\r\n" + "".join('%d,"%s"\r\n' % (k + 1, t) for k, t in enumerate(texts))
    with open(path(name), "wb") as f:
        f.write(mark + body.encode(encoding))


def import_csv(name, *extra):
    database = path(name + ".pdb")
    code, err = run("CONVERT:TOPDB", f"INFILE:{{{path(name)}}}", f"OUTFILE:{{{database}}}", "FIELDNAMES", *extra)
    return database, code, err


def exported_rows(database):
    """The database's rows through the CSV export, read by Python's csv module with its defaults."""
    out = database + ".csv"
    code, err = run("CONVERT:TOCSV", f"INFILE:{{{database}}}", f"OUTFILE:{{{out}}}", "FIELDNAMES", "SILENTMODE",
                    "OVERWRITE")
    if code != 0:
        return f"export failed ({code}): {err}"
    with open(out, newline="") as f:
        return [row[1] for row in list(csv.reader(f))[1:]]


try:
    texts = [t[1] for t in TEXTS]
    expected = [t[2] for t in TEXTS]

    # UTF-8 without and with its byte-order mark: found from the file.
    for label, name, mark in (("utf-8", "u.csv", b""), ("utf-8 with mark", "m.csv", b"\xef\xbb\xbf")):
        write_csv(name, texts, "utf-8", mark)
        database, code, err = import_csv(name)
        check(label + " import", code == 0, f"exit {code}: {err}")
        check(label + " replacements told", "5 characters of the file have no Windows-1252 form" in err and
              "record 7, column 2 (U+03A9)" in err and "record 9, column 2 (U+1F600)" in err, err)
        rows = exported_rows(database)
        for k, (name, _, arrives) in enumerate(TEXTS):
            check(f"{label}: {name}", isinstance(rows, list) and rows[k] == arrives, rows if not isinstance(rows, list)
                  else rows[k][:40])

    # Windows-1252, found as such; and the choices that override what the file shows.
    write_csv("w.csv", [t[1] for t in REPRESENTABLE], "cp1252")
    database, code, err = import_csv("w.csv")
    check("windows-1252 import", code == 0 and "no Windows-1252 form" not in err, f"exit {code}: {err}")
    check("windows-1252 texts", exported_rows(database) == [t[2] for t in REPRESENTABLE], exported_rows(database))
    write_csv("o.csv", ["caf\u00e9"], "utf-8")
    database, code, err = import_csv("o.csv", "CHARSET:WINDOWS-1252")
    check("told windows-1252", code == 0 and exported_rows(database) == ["caf\u00c3\u00a9"], exported_rows(database))
    write_csv("p.csv", ["caf\u00e9"], "cp1252")
    database, code, err = import_csv("p.csv", "CHARSET:UTF-8")
    check("told utf-8", code == 0 and exported_rows(database) == ["caf\u00e9"] and
          "1 byte of the file is not UTF-8 and was read as Windows-1252: record 2, column 2 (byte 0xE9)." in err,
          f"{exported_rows(database)} {err}")

    # UTF-8 but for two stray bytes (lines added by a Windows-1252 editor): read as UTF-8, the stray bytes kept
    # as their Windows-1252 characters, counted and named; CHARSET:WINDOWS-1252 still reads it as it stands.
    stray = ("Row,Body\r\n" + "".join('%d,"%s"\r\n' % (k + 1, t) for k, t in enumerate(texts))).encode("utf-8") + \
        b'11,"M\xfcller"\r\n12,"\x80 3"\r\n'
    for name in ("s.csv", "t.csv"):
        with open(path(name), "wb") as f:
            f.write(stray)
    database, code, err = import_csv("s.csv")
    check("stray bytes import", code == 0, f"exit {code}: {err}")
    check("stray bytes told", "2 bytes of the file are not UTF-8 and were read as Windows-1252: record 12, column 2 "
          "(byte 0xFC); record 13, column 2 (byte 0x80)." in err and "5 characters of the file have no Windows-1252 "
          "form" in err, err)
    rows = exported_rows(database)
    check("stray bytes texts", rows == expected + ["M\u00fcller", "\u20ac 3"],
          rows if not isinstance(rows, list) else [r[:20] for r in rows])
    database, code, err = import_csv("t.csv", "CHARSET:WINDOWS-1252")
    rows = exported_rows(database)
    check("stray bytes told windows-1252", code == 0 and isinstance(rows, list) and rows[1] == "caf\u00c3\u00a9" and
          "not UTF-8" not in err, f"{rows} {err}")

    # The exports of the database of the representable texts.
    write_csv("r.csv", [t[1] for t in REPRESENTABLE], "utf-8")
    database, code, err = import_csv("r.csv")
    check("representable import", code == 0, err)
    wanted = [t[2] for t in REPRESENTABLE]
    for kind, name in (("TOXML", "r.xml"), ("TOHTML", "r.htm"), ("TOXLS", "r.xlsx"), ("TOCSV", "r.out.csv")):
        names = ["FIELDNAMES"] if kind == "TOCSV" else []
        code, err = run(f"CONVERT:{kind}", f"INFILE:{{{database}}}", f"OUTFILE:{{{path(name)}}}", "SILENTMODE", *names)
        check(kind, code == 0, f"exit {code}: {err}")

    with open(path("r.xml"), "rb") as f:
        check("xml declares UTF-8", f.read(40).startswith(b'<?xml version="1.0" encoding="UTF-8"?>'))
    if shutil.which("xmllint"):
        lint = subprocess.run(["xmllint", "--noout", path("r.xml")], capture_output=True)
        check("xmllint", lint.returncode == 0, lint.stderr)
    bodies = [(e.text or "").replace("\r\n", "\n") for e in ElementTree.parse(path("r.xml")).getroot().iter("Body")]
    check("xml texts", bodies == wanted, [b[:30] for b in bodies])

    with open(path("r.htm"), "rb") as f:
        page = f.read()
    charset = re.search(rb"charset=([\w-]+)", page)
    check("html declares its character set", charset and charset.group(1).lower() == b"utf-8", page[:200])
    cells = Cells()
    cells.feed(page.decode(charset.group(1).decode() if charset else "utf-8"))
    got = [c.strip("\r\n") for c in cells.cells[3::2]]
    check("html texts", got == wanted, [c[:30] for c in got])

    # LibreOffice opens the page and the workbook with its defaults and saves them as UTF-8 CSV.
    if shutil.which("soffice"):
        profile = path("office")
        for source, name, infilter in ((path("r.htm"), "html", ["--infilter=HTML (StarCalc)"]),
                                       (path("r.xlsx"), "workbook", []),
                                       (path("r.out.csv"), "csv", ["--infilter=CSV:44,34,76,1"])):
            folder = path("lo-" + name)
            os.makedirs(folder, exist_ok=True)
            done = subprocess.run(["soffice", "--headless", "--norestore", f"-env:UserInstallation=file://{profile}",
                                   *infilter, "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir",
                                   folder, source], capture_output=True, timeout=120)
            outputs = [n for n in os.listdir(folder) if n.endswith(".csv")]
            check("libreoffice " + name, done.returncode == 0 and outputs, done.stderr)
            if outputs:
                with open(os.path.join(folder, outputs[0]), newline="", encoding="utf-8") as f:
                    rows = list(csv.reader(f))
                got = [r[1].replace("\r\n", "\n") if len(r) > 1 else "" for r in rows[1:]]
                check("libreoffice texts " + name, got == wanted, [g[:30] for g in got])
finally:
    shutil.rmtree(work, ignore_errors=True)

for failure in failures:
    print("FAILED", failure)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
