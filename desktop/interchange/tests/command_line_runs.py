#!/usr/bin/env python3
"""Command-line conversions of the real program, run without a screen: each kind writes its file and
exits 0; a failure exits 1 at once with its reason on standard error; an existing output is kept unless
OVERWRITE is given; a path holding keywords stays a path; a value over its limit is refused. TOPDB into
an existing database (USEEXISTING) through a mapping file replaces or appends its records (a record found
by the id column of a SHOWUID export changes only the values the file gives), keeps its name unless DBNAME
is given, and on any failure (bad mapping file, missing database or CSV file, wrong
password, refused overwrite) exits 1 leaving the database byte for byte as it was. The databases written
are read back by an independent reader (Palm::PDB) and through the program's CSV export. Exports replace
their files whole: through a symbolic link, never into a pipe, clearing what a killed run left, and a
workbook whose sheet a file-size limit cuts short fails and keeps the old one. A run without its input,
with a missing one or a wrong password says so; an import over the record limit writes nothing and says
nothing was imported.

    command_line_runs.py CORVALIN_DESKTOP MAKE_SAMPLE_DATABASE [MAKE_HANDHELD_SETUP]
"""
import csv
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import zipfile
from html_cells import Cells

PROGRAM, MAKE_SAMPLE = sys.argv[1], sys.argv[2]
MAKE_HANDHELD = sys.argv[3] if len(sys.argv) > 3 else None
failures = []
work = tempfile.mkdtemp(prefix="conversions-")


def program_env():
    """The program's environment: no display, and a home, settings, registry store and temporary folder
    of this run's own, so that a developer's running programs never meet it."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    for name in ("home", "run", "tmp"):
        os.makedirs(os.path.join(work, name), mode=0o700, exist_ok=True)
    env.update(HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "home"),
               XDG_DATA_HOME=os.path.join(work, "home", "data"), XDG_RUNTIME_DIR=os.path.join(work, "run"),
               TMPDIR=os.path.join(work, "tmp"), CORVALIN_SETTINGS_DIR=os.path.join(work, "settings"),
               CORVALIN_REGISTRY=os.path.join(work, "registry"), CORVALIN_SAMPLE_DIR=os.path.join(work, "samples"))
    return env


def run(*parameters, timeout=60):
    env = program_env()
    done = subprocess.run([PROGRAM, *parameters], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout)
    return done.returncode, done.stderr.decode("utf-8", "replace")


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


def path(name):
    return os.path.join(work, name)


def read_bytes(name):
    with open(path(name), "rb") as f:
        return f.read()


def write_bytes(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def palm_header(name):
    """The database name and data record count as Palm::PDB reads them (records 0-101 are the layout)."""
    script = ('use Palm::PDB; use Palm::Raw; my $p = Palm::PDB->new; $p->Load($ARGV[0]);'
              'printf "%s|%d", $p->{name}, scalar(@{$p->{records}}) - 102;')
    done = subprocess.run(["perl", "-e", script, path(name)], capture_output=True, timeout=60)
    if done.returncode != 0:
        return None
    db_name, count = done.stdout.decode("cp1252").rsplit("|", 1)
    return db_name, int(count)


def table(name):
    """The records of a database as the program's CSV export gives them: a list of dicts by field name."""
    out = path(name + ".csv")
    if os.path.exists(out):
        os.remove(out)
    code, err = run("CONVERT:TOCSV", f"INFILE:{{{path(name)}}}", f"OUTFILE:{{{out}}}", "FIELDNAMES", "SILENTMODE")
    if code != 0:
        return f"export failed ({code}): {err}"
    with open(out, newline="") as f:  # UTF-8, Python's default
        return list(csv.DictReader(f))


def column(rows, field):
    return [row[field] for row in rows] if isinstance(rows, list) else rows


try:
    subprocess.run([MAKE_SAMPLE, path("Sample.PDB")], check=True, capture_output=True)
    infile = f"INFILE:{{{path('Sample.PDB')}}}"

    # Every export kind writes its file and ends with 0.
    for kind, name in (("TOXML", "out.xml"), ("TOXLS", "out.xlsx"), ("TOHTML", "out.htm"), ("TODOC", "out.doc")):
        code, err = run(f"CONVERT:{kind}", infile, f"OUTFILE:{{{path(name)}}}", "SILENTMODE")
        check(kind, code == 0 and os.path.getsize(path(name)) > 0, f"exit {code}: {err}")

    with open(path("out.xml"), "rb") as f:
        xml = f.read()
    check("xml head", xml.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\r\n<Data pdb="Sample_Contacts">\r\n<Record>\r\n'),
          xml[:80])
    check("xml value", b"<Name>Ada Brenner</Name>" in xml, xml[:300])
    if shutil.which("xmllint"):
        lint = subprocess.run(["xmllint", "--noout", path("out.xml")], capture_output=True)
        check("xmllint", lint.returncode == 0, lint.stderr)
    with zipfile.ZipFile(path("out.xlsx")) as book:
        check("workbook", "xl/workbook.xml" in book.namelist(), book.namelist())
        check("sheet name", b'name="Sample Contacts"' in book.read("xl/workbook.xml"))

    page = Cells()
    with open(path("out.htm"), encoding="utf-8") as f:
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

    # Exports replace their file whole: through a symbolic link at the output path (the link stays), never
    # into a pipe, and what a killed export left beside the file is cleared by the next one.
    for kind, name in (("TOXML", "linked.xml"), ("TOXLS", "linked.xlsx"), ("TOCSV", "linked.csv")):
        shutil.copy(path("out.xlsx" if kind == "TOXLS" else "keep.xml"), path("real-" + name))
        os.symlink(path("real-" + name), path(name))
        stale = path("real-" + name) + ".99999999-0.tmp"
        write_bytes(os.path.basename(stale), b"partial")
        code, err = run(f"CONVERT:{kind}", infile, f"OUTFILE:{{{path(name)}}}", "OVERWRITE")
        check(kind + " through a link", code == 0 and os.path.islink(path(name)) and
              read_bytes("real-" + name) == read_bytes(name) and not os.path.exists(stale) and
              (kind != "TOXLS" or zipfile.is_zipfile(path(name))), f"exit {code}: {err}")
    os.mkfifo(path("pipe.xml"))
    for kind in ("TOXML", "TOXLS", "TOCSV"):
        code, err = run(f"CONVERT:{kind}", infile, f"OUTFILE:{{{path('pipe.xml')}}}", "OVERWRITE", timeout=30)
        check(kind + " into a pipe", code == 1 and "is not a regular file (a device or a pipe)" in err, f"exit {code}: {err}")
    for kind in ("TOXML", "TOCSV"):
        code, err = run(f"CONVERT:{kind}", infile, "OUTFILE:{/dev/null}", "OVERWRITE", timeout=30)
        check(kind + " into a device", code == 1 and "is not a regular file (a device or a pipe)" in err,
              f"exit {code}: {err}")
    leftovers = [n for n in os.listdir(work) if ".tmp" in n or ".partial" in n]
    check("no temporary files left", not leftovers, leftovers)

    # A workbook whose sheet cannot be written whole (a file-size limit) fails and keeps the old one.
    rows_csv = b"".join(b"Name %d,Group %d,%d\r\n" % (k, k % 7, k) for k in range(30000))
    write_bytes("big.csv", rows_csv)
    code, err = run("CONVERT:TOPDB", f"INFILE:{{{path('big.csv')}}}", f"OUTFILE:{{{path('big.pdb')}}}", "SILENTMODE",
                    timeout=300)
    check("big database", code == 0, f"exit {code}: {err}")
    code, err = run("CONVERT:TOXLS", f"INFILE:{{{path('big.pdb')}}}", f"OUTFILE:{{{path('big-first.xlsx')}}}",
                    timeout=300)
    check("big workbook", code == 0, f"exit {code}: {err}")
    first = read_bytes("big-first.xlsx")
    limit = 2 * 1024 * 1024
    if len(first) < limit:
        def limited():
            # Writes past the limit fail (EFBIG) instead of ending the program.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        env = program_env()
        done = subprocess.run([PROGRAM, "CONVERT:TOXLS", f"INFILE:{{{path('big.pdb')}}}",
                               f"OUTFILE:{{{path('big-first.xlsx')}}}", "OVERWRITE"], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=300, preexec_fn=limited)
        err = done.stderr.decode("utf-8", "replace")
        check("workbook under a size limit", done.returncode == 1 and "could not be written whole" in err and
              read_bytes("big-first.xlsx") == first, f"exit {done.returncode}: {err}")
    else:
        check("workbook small enough for the size limit", False, len(first))

    # A path split by blanks and holding keywords is read whole.
    os.mkdir(path("my fieldnames OVERWRITE"))
    target = os.path.join(path("my fieldnames OVERWRITE"), "silentmode convert:tocsv.xml")
    code, err = run("CONVERT:TOXML", infile, *f"OUTFILE:{{{target}}}".split(" "))
    check("keyword path", code == 0 and os.path.exists(target), f"exit {code}: {err}")

    # Failures end at once with 1 and say why.
    code, err = run("CONVERT:TOXML", f"INFILE:{{{path('missing.pdb')}}}", f"OUTFILE:{{{path('m.xml')}}}")
    check("missing input", code == 1 and not os.path.exists(path("m.xml")) and
          f"The database {path('missing.pdb')} does not exist." in err, f"exit {code}: {err}")
    # A file whose name is not UTF-8 (Windows-1252 bytes) exists: the run says what it cannot carry, with
    # the bytes escaped, never that the file does not exist.
    latin = os.fsencode(path("")) + b"caf\xe9.pdb"
    shutil.copyfile(infile[len("INFILE:{"):-1], latin)
    code, err = run(b"CONVERT:TOXML", b"INFILE:{" + latin + b"}", f"OUTFILE:{{{path('m.xml')}}}")
    check("a name that is not UTF-8", code == 1 and not os.path.exists(path("m.xml")) and
          "caf\\xE9.pdb} holds bytes that are not UTF-8" in err and "does not exist" not in err, f"exit {code}: {err}")
    code, err = run("CONVERT:TOXML", f"OUTFILE:{{{path('m.xml')}}}")
    check("no input", code == 1 and not os.path.exists(path("m.xml")) and "No database given (INFILE:{...})" in err,
          f"exit {code}: {err}")
    code, err = run("CONVERT:TOPDB", f"OUTFILE:{{{path('m.pdb')}}}")
    check("no CSV input", code == 1 and not os.path.exists(path("m.pdb")) and "(INFILE:{...})" in err,
          f"exit {code}: {err}")
    code, err = run("CONVERT:TOPDB", f"INFILE:{{{path('a.csv')}}}", "DBNAME:{" + "n" * 40 + "}",
                    f"OUTFILE:{{{path('n.pdb')}}}")
    check("long name", code == 1 and "at most 39" in err, f"exit {code}: {err}")
    code, err = run("CONVERT:TOXLS", infile, f"OUTFILE:{{{path('keep.xml')}}}")
    check("not a workbook", code == 1 and "left as it is" in err, f"exit {code}: {err}")

    # TOPDB into an existing database through a mapping file. CSV column 0 goes into Name (field 0),
    # column 1 into Visits (field 2); the other fields get nothing.
    have_palm = subprocess.run(["perl", "-MPalm::PDB", "-MPalm::Raw", "-e", "1"], capture_output=True).returncode == 0
    subprocess.run([MAKE_SAMPLE, path("Existing.PDB")], check=True, capture_output=True)
    original = read_bytes("Existing.PDB")
    write_bytes("people.csv", b"Who,Count\r\nZed,5\r\nYan,7\r\n")
    write_bytes("people.map", b"0\r\n-1\r\n1\r\n" + b"-1\r\n" * 97)
    existing = f"USEEXISTING:{{{path('Existing.PDB')}}}"
    people = f"INFILE:{{{path('people.csv')}}}"
    mapfile = f"MAPFILE:{{{path('people.map')}}}"
    before = table("Existing.PDB")

    code, err = run("CONVERT:TOPDB", people, existing, mapfile, "FIELDNAMES", f"OUTFILE:{{{path('replaced.pdb')}}}",
                    "SILENTMODE")
    check("replace", code == 0, f"exit {code}: {err}")
    rows = table("replaced.pdb")
    check("replaced names", column(rows, "Name") == ["Zed", "Yan"], rows)
    check("replaced visits", column(rows, "Visits") == ["5", "7"], rows)
    check("unmapped field empty", column(rows, "Notes") == ["", ""], rows)
    if have_palm:
        check("replaced header", palm_header("replaced.pdb") == ("Sample Contacts", 2), palm_header("replaced.pdb"))
    check("input database untouched", read_bytes("Existing.PDB") == original)

    code, err = run("CONVERT:TOPDB", people, existing, mapfile, "FIELDNAMES", "PDB:APPEND", "DBNAME:{Merged List}",
                    f"OUTFILE:{{{path('appended.pdb')}}}", "SILENTMODE")
    check("append", code == 0, f"exit {code}: {err}")
    rows = table("appended.pdb")
    check("appended names", column(rows, "Name") == column(before, "Name") + ["Zed", "Yan"], rows)
    check("kept values", isinstance(rows, list) and rows[:len(before)] == before, rows)
    if have_palm:
        check("appended header", palm_header("appended.pdb") == ("Merged List", len(before) + 2),
              palm_header("appended.pdb"))

    # The round trip by record ids: the export with its id column, cut to Name, Visits and the ids with one
    # Visits changed, appended through the same mapping into the same database: the records keep every
    # value the file does not give, and only that Visits changes.
    code, err = run("CONVERT:TOCSV", f"INFILE:{{{path('Existing.PDB')}}}", f"OUTFILE:{{{path('ids.csv')}}}",
                    "FIELDNAMES", "SHOWUID", "SILENTMODE")
    with open(path("ids.csv"), newline="") as f:
        exported = list(csv.reader(f))
    names = exported[0] if exported else []
    check("ids exported", code == 0 and "rhdrid_" in names and len(exported) == len(before) + 1, f"exit {code}: {err}")
    if "rhdrid_" in names:
        take = [names.index("Name"), names.index("Visits"), names.index("rhdrid_")]
        cut = [[line[k] for k in take] for line in exported]
        cut[1][1] = str(int(cut[1][1]) + 1)
        with open(path("ids_cut.csv"), "w", newline="") as f:
            csv.writer(f, lineterminator="\r\n").writerows(cut)
        code, err = run("CONVERT:TOPDB", f"INFILE:{{{path('ids_cut.csv')}}}", existing, mapfile, "FIELDNAMES",
                        "PDB:APPEND", f"OUTFILE:{{{path('roundtrip.pdb')}}}", "SILENTMODE")
        expected = [dict(row) for row in before] if isinstance(before, list) else before
        if isinstance(expected, list) and expected:
            expected[0]["Visits"] = cut[1][1]
        rows = table("roundtrip.pdb")
        check("round trip by ids", code == 0 and rows == expected and "cut" not in err,
              f"exit {code}: {err} {rows}")

    # Without a mapping file, physical order: the columns fill the fields from the first.
    write_bytes("plain.csv", b"Quinn,Friends,12\r\n")
    code, err = run("CONVERT:TOPDB", f"INFILE:{{{path('plain.csv')}}}", existing, "PHYSICALORDER",
                    f"OUTFILE:{{{path('plain.pdb')}}}")
    rows = table("plain.pdb")
    check("physical order", code == 0 and isinstance(rows, list) and len(rows) == 1 and
          (rows[0]["Name"], rows[0]["Group"], rows[0]["Visits"]) == ("Quinn", "Friends", "12"), f"{code} {err} {rows}")

    # Written back into the database itself: only with OVERWRITE, through a whole new file.
    shutil.copy(path("Existing.PDB"), path("Own.PDB"))
    own = [f"USEEXISTING:{{{path('Own.PDB')}}}", f"OUTFILE:{{{path('Own.PDB')}}}"]
    code, err = run("CONVERT:TOPDB", people, mapfile, "FIELDNAMES", *own)
    check("own file needs OVERWRITE", code == 1 and read_bytes("Own.PDB") == original and "already exists" in err,
          f"exit {code}: {err}")
    code, err = run("CONVERT:TOPDB", people, mapfile, "FIELDNAMES", "OVERWRITE", *own)
    check("own file replaced", code == 0 and column(table("Own.PDB"), "Name") == ["Zed", "Yan"], f"exit {code}: {err}")
    leftovers = [n for n in os.listdir(work) if n.startswith("Own.PDB") and n != "Own.PDB" and n != "Own.PDB.csv"]
    check("no temporary left", not leftovers, leftovers)

    # Failures: exit 1 with a reason, the database byte for byte as it was, no output written.
    subprocess.run([MAKE_SAMPLE, path("Locked.PDB"), "s3cret"], check=True, capture_output=True)
    locked = read_bytes("Locked.PDB")
    write_bytes("words.map", b"0\r\nsecond\r\n")
    write_bytes("none.map", b"-1\r\n" * 100)
    failures_table = [
        ("mapping file with a word", [existing, f"MAPFILE:{{{path('words.map')}}}"], "Line 2 of the mapping file"),
        ("mapping file missing", [existing, f"MAPFILE:{{{path('absent.map')}}}"], "cannot be read"),
        ("mapping file imports nothing", [existing, f"MAPFILE:{{{path('none.map')}}}"], "imports no column"),
        ("database missing", [f"USEEXISTING:{{{path('Absent.PDB')}}}", mapfile], "does not exist"),
        ("CSV file missing", [existing, mapfile, f"INFILE:{{{path('absent.csv')}}}"], "absent.csv does not exist"),
        ("wrong password", [f"USEEXISTING:{{{path('Locked.PDB')}}}", mapfile, "PASSWORD:{guess}"], "access password"),
        ("no password", [f"USEEXISTING:{{{path('Locked.PDB')}}}", mapfile], "access password"),
        ("not a database", [f"USEEXISTING:{{{path('people.csv')}}}", mapfile],
         "people.csv is 25 bytes long, too short for a Corvalin database"),
    ]
    for name, parameters, reason in failures_table:
        out = path("failed.pdb")
        code, err = run("CONVERT:TOPDB", people, "FIELDNAMES", *parameters, f"OUTFILE:{{{out}}}", "OVERWRITE")
        check(name, code == 1 and reason in err and not os.path.exists(out), f"exit {code}: {err}")
        check(name + ": database untouched",
              read_bytes("Existing.PDB") == original and read_bytes("Locked.PDB") == locked)

    # AUTOINSTALL: a user that does not exist stops the run before anything is written; a user that does
    # gets the saved database in its folder.
    code, err = run("CONVERT:TOPDB", people, "FIELDNAMES", existing, mapfile, "AUTOINSTALL:{Nobody}",
                    f"OUTFILE:{{{path('install.pdb')}}}")
    check("unknown user", code == 1 and "no handheld user named Nobody" in err and not os.path.exists(
        path("install.pdb")), f"exit {code}: {err}")
    if MAKE_HANDHELD:
        os.makedirs(path("handheld/ann"))
        subprocess.run([MAKE_HANDHELD, os.path.join(work, "registry"), path("handheld")],
                       input=b"custom|1|Ann|ann|UIQ\n", check=True, capture_output=True)
        code, err = run("CONVERT:TOPDB", people, "FIELDNAMES", existing, mapfile, "AUTOINSTALL:{ann}",
                        f"OUTFILE:{{{path('install.pdb')}}}")
        installed = os.listdir(path("handheld/ann"))
        check("installed", code == 0 and len(installed) == 1 and
              open(os.path.join(path("handheld/ann"), installed[0]), "rb").read() == read_bytes("install.pdb"),
              f"exit {code}: {err} {installed}")

    # An export of a database opened only with its access password says so when it is wrong.
    code, err = run("CONVERT:TOXML", f"INFILE:{{{path('Locked.PDB')}}}", "PASSWORD:{guess}",
                    f"OUTFILE:{{{path('locked.xml')}}}")
    check("export with a wrong password", code == 1 and "access password (PASSWORD:{...})" in err and
          not os.path.exists(path("locked.xml")), f"exit {code}: {err}")
    # Without one, the message that names the password is all that is said of it.
    code, err = run("CONVERT:TOXML", f"INFILE:{{{path('Locked.PDB')}}}", f"OUTFILE:{{{path('locked.xml')}}}")
    check("export without a password", code == 1 and "access password (PASSWORD:{...})" in err and
          "nobody to ask" not in err, f"exit {code}: {err}")

    # Without a mapping file the columns fill the fields in field order.
    write_bytes("ordered.csv", b"Quinn,Friends,12\r\n")
    code, err = run("CONVERT:TOPDB", f"INFILE:{{{path('ordered.csv')}}}", existing, f"OUTFILE:{{{path('ordered.pdb')}}}")
    rows = table("ordered.pdb")
    check("field order", code == 0 and isinstance(rows, list) and len(rows) == 1 and
          list(rows[0].values())[:3] == ["Quinn", "Friends", "12"], f"{code} {err} {rows}")

    # More records than a database holds: nothing is written and nothing is said to be imported.
    write_bytes("many.csv", b"".join(b"r%d\r\n" % k for k in range(65000)))
    code, err = run("CONVERT:TOPDB", f"INFILE:{{{path('many.csv')}}}", f"OUTFILE:{{{path('many.pdb')}}}",
                    "SILENTMODE", timeout=300)
    check("too many records", code == 1 and not os.path.exists(path("many.pdb")) and "nothing was imported" in err and
          "were imported" not in err, f"exit {code}: {err}")

    # The right password opens it.
    code, err = run("CONVERT:TOPDB", people, "FIELDNAMES", f"USEEXISTING:{{{path('Locked.PDB')}}}", mapfile,
                    "PASSWORD:{s3cret}", f"OUTFILE:{{{path('unlocked.pdb')}}}")
    check("right password", code == 0 and os.path.exists(path("unlocked.pdb")), f"exit {code}: {err}")

    # A password with accents, as the desktop sets it (Windows-1252): the same text on the command line
    # opens the database; one accent less is refused.
    subprocess.run([MAKE_SAMPLE, path("Accented.PDB"), "caf\u00e9\u20ac"], check=True, capture_output=True)
    code, err = run("CONVERT:TOXML", f"INFILE:{{{path('Accented.PDB')}}}", "PASSWORD:{caf\u00e9\u20ac}",
                    f"OUTFILE:{{{path('accented.xml')}}}")
    check("accented password", code == 0 and os.path.exists(path("accented.xml")), f"exit {code}: {err}")
    code, err = run("CONVERT:TOXML", f"INFILE:{{{path('Accented.PDB')}}}", "PASSWORD:{cafe\u20ac}",
                    f"OUTFILE:{{{path('unaccented.xml')}}}")
    check("accent missing", code == 1 and "access password (PASSWORD:{...})" in err and
          not os.path.exists(path("unaccented.xml")), f"exit {code}: {err}")
finally:
    shutil.rmtree(work, ignore_errors=True)

for failure in failures:
    print("FAIL", failure)
print("conversions: " + ("failed" if failures else "ok"))
sys.exit(1 if failures else 0)
