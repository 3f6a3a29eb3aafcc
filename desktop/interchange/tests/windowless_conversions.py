#!/usr/bin/env python3
"""A conversion that nobody can answer runs without any window; it must end as the same conversion run in
the main window ends (CORVALIN_CONVERSION_WINDOWS set), whatever the session. Each case of the table runs both ways on the same
files, from the same start: the exit codes, the messages on standard error and the files written must be
the same (a database written is compared through its name, its record count and the records the
program's CSV export gives; a workbook through its parts). The cases: every export the windowless run
takes (CSV, spreadsheet, XML, HTML, word processor) and the imports into a new and into an existing
database (replacing, appending, by a mapping file), each with and without its options; outputs that
exist, are folders or are missing; inputs that are missing, folders, no database, no CSV text; databases
that need their access password (none, wrong, right); parameters that cannot be used. Run again with a
display named that no server answers, every case that asks nothing must end the same without one (no
window system is started), and one that asks (an output that exists, without OVERWRITE) finds no display
to ask on and is answered No, as without a display (exit code 1).

    windowless_conversions.py CORVALIN_DESKTOP MAKE_SAMPLE_DATABASE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

PROGRAM, MAKE_SAMPLE = sys.argv[1], sys.argv[2]
failures = []
work = tempfile.mkdtemp(prefix="windowless-")
inputs = os.path.join(work, "in")
outputs = os.path.join(work, "out")


def program_env(windows):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "CORVALIN_CONVERSION_WINDOWS")}
    for name in ("home", "run", "tmp"):
        os.makedirs(os.path.join(work, name), mode=0o700, exist_ok=True)
    env.update(HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "home"),
               XDG_RUNTIME_DIR=os.path.join(work, "run"), TMPDIR=os.path.join(work, "tmp"),
               CORVALIN_SETTINGS_DIR=os.path.join(work, "settings"), CORVALIN_REGISTRY=os.path.join(work, "registry"))
    if windows:
        env["CORVALIN_CONVERSION_WINDOWS"] = "1"
    return env


def run(parameters, windows, display=None):
    env = program_env(windows)
    if display:
        env["DISPLAY"] = display
    done = subprocess.run([PROGRAM, *parameters], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)
    return done.returncode, done.stderr.decode("utf-8", "replace")


def i(name):
    return os.path.join(inputs, name)


def o(name):
    return os.path.join(outputs, name)


def database_content(file):
    """Name, record count and the records of a written database, as the program itself reads them back."""
    with open(file, "rb") as f:
        head = f.read(78)
    listed = os.path.join(work, "listed.csv")
    if os.path.exists(listed):
        os.remove(listed)
    code, err = run(["CONVERT:TOCSV", f"INFILE:{{{file}}}", f"OUTFILE:{{{listed}}}", "FIELDNAMES"], False)
    rows = open(listed, "rb").read() if code == 0 else f"unreadable: {err}"
    return head[:32], int.from_bytes(head[76:78], "big"), rows


def outcome(case, windows, display=None):
    """Runs one case on a fresh copy of its start; its exit code, messages and the files it left."""
    setup, parameters = case
    shutil.rmtree(outputs, ignore_errors=True)
    os.makedirs(outputs)
    shutil.rmtree(os.path.join(work, "settings"), ignore_errors=True)
    if setup:
        setup()
    code, err = run(parameters, windows, display)
    files = {}
    for name in sorted(os.listdir(outputs)):
        file = o(name)
        if os.path.isdir(file):
            files[name] = "folder"
        elif name.lower().endswith(".pdb"):
            files[name] = database_content(file)
        elif name.lower().endswith(".xlsx") and zipfile.is_zipfile(file):
            with zipfile.ZipFile(file) as book:
                files[name] = {part: book.read(part) for part in book.namelist() if part != "docProps/core.xml"}
        else:
            files[name] = open(file, "rb").read()
    return code, err, files


def existing(name, content=b"keep me"):
    return lambda: open(o(name), "wb").write(content)


def read_only(name):
    def make():
        existing(name)()
        os.chmod(o(name), 0o444)
    return make


def folder(name):
    return lambda: os.makedirs(o(name))


def sample_copy(name):
    return lambda: shutil.copy(i("Sample.PDB"), o(name))


def free_display():
    """A display that no server answers (no socket of it in the folder or among the abstract ones, no lock
    file): a run that started a window system would fail to reach it."""
    try:
        with open("/proc/net/unix") as f:
            sockets = f.read()
    except OSError:
        sockets = ""
    for n in range(97, 1000):
        if (not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock")
                and f"/tmp/.X11-unix/X{n}\n" not in sockets):
            return f":{n}"
    raise SystemExit("no free display number between :97 and :999")


NO_SERVER = free_display()


try:
    os.makedirs(inputs)
    subprocess.run([MAKE_SAMPLE, i("Sample.PDB")], check=True, capture_output=True)
    subprocess.run([MAKE_SAMPLE, i("Locked.PDB"), "s3cret"], check=True, capture_output=True)
    with open(i("people.csv"), "wb") as f:
        f.write("Name,Group,Age\r\nAda,Friends,36\r\n\"Quinn, Jr.\",Work,41\r\nZo\u00eb,,7\r\n".encode("utf-8"))
    with open(i("people1252.csv"), "wb") as f:
        f.write("Name;Note\r\nCl\u00e9o;caf\u00e9\r\n".encode("cp1252"))
    with open(i("nul.csv"), "wb") as f:
        f.write(b"a,b\r\n1,\x002\r\n")
    with open(i("garbage.pdb"), "wb") as f:
        f.write(b"\x01" * 500)
    os.makedirs(i("folder.pdb"))
    with open(i("columns.map"), "w") as f:
        f.write("2\n0\n1\n")
    sample, locked = f"INFILE:{{{i('Sample.PDB')}}}", f"INFILE:{{{i('Locked.PDB')}}}"
    people = f"INFILE:{{{i('people.csv')}}}"
    into = f"USEEXISTING:{{{o('s.pdb')}}}"

    cases = {
        "csv": (None, ["CONVERT:TOCSV", sample, f"OUTFILE:{{{o('a.csv')}}}"]),
        "csv options": (None, ["CONVERT:TOCSV", sample, f"OUTFILE:{{{o('a.csv')}}}", "FIELDNAMES", "PLACEQUOTES",
                               "SHOWUID", "PHYSICALORDER", "SHOWVALUEFROM:{1}", "SILENTMODE"]),
        "csv existing": (existing("a.csv"), ["CONVERT:TOCSV", sample, f"OUTFILE:{{{o('a.csv')}}}"]),
        "csv overwrite": (existing("a.csv"), ["CONVERT:TOCSV", sample, f"OUTFILE:{{{o('a.csv')}}}", "OVERWRITE"]),
        "csv into folder": (folder("a.csv"), ["CONVERT:TOCSV", sample, f"OUTFILE:{{{o('a.csv')}}}", "OVERWRITE"]),
        "csv no output": (None, ["CONVERT:TOCSV", sample]),
        "csv no input": (None, ["COMMAND:TOCSV", f"OUTFILE:{{{o('a.csv')}}}"]),
        "csv missing input": (None, ["CONVERT:TOCSV", f"INFILE:{{{i('none.pdb')}}}", f"OUTFILE:{{{o('a.csv')}}}"]),
        "csv folder input": (None, ["CONVERT:TOCSV", f"INFILE:{{{i('folder.pdb')}}}", f"OUTFILE:{{{o('a.csv')}}}"]),
        "csv no database": (None, ["CONVERT:TOCSV", f"INFILE:{{{i('garbage.pdb')}}}", f"OUTFILE:{{{o('a.csv')}}}"]),
        "csv name too long": (None, ["CONVERT:TOCSV", sample, f"OUTFILE:{{{o('a.csv')}}}", "DBNAME:{" + "n" * 40 + "}"]),
        "xlsx": (None, ["CONVERT:TOXLS", sample, f"OUTFILE:{{{o('a.xlsx')}}}"]),
        "xlsx existing": (existing("a.xlsx"), ["CONVERT:TOXLS", sample, f"OUTFILE:{{{o('a.xlsx')}}}"]),
        "xlsx into folder": (folder("a.xlsx"), ["CONVERT:TOXLS", sample, f"OUTFILE:{{{o('a.xlsx')}}}"]),
        "xml": (None, ["CONVERT:TOXML", sample, f"OUTFILE:{{{o('a.xml')}}}", "SHOWVALUEFROM:{0}"]),
        "xml existing": (existing("a.xml"), ["CONVERT:TOXML", sample, f"OUTFILE:{{{o('a.xml')}}}"]),
        "locked without password": (None, ["CONVERT:TOXML", locked, f"OUTFILE:{{{o('a.xml')}}}"]),
        "locked wrong password": (None, ["CONVERT:TOCSV", locked, f"OUTFILE:{{{o('a.csv')}}}", "PASSWORD:{guess}"]),
        "locked right password": (None, ["CONVERT:TOXLS", locked, f"OUTFILE:{{{o('a.xlsx')}}}", "PASSWORD:{s3cret}"]),
        "html": (None, ["CONVERT:TOHTML", sample, f"OUTFILE:{{{o('a.htm')}}}"]),
        "html existing": (existing("a.htm"), ["CONVERT:TOHTML", sample, f"OUTFILE:{{{o('a.htm')}}}"]),
        "html options": (None, ["COMMAND:TOHTML", sample, f"OUTFILE:{{{o('a.htm')}}}", "SHOWVALUEFROM:{1}",
                                "SILENTMODE"]),
        "doc": (None, ["CONVERT:TODOC", sample, f"OUTFILE:{{{o('a.doc')}}}"]),
        "doc overwrite": (existing("a.doc"), ["CONVERT:TODOC", sample, f"OUTFILE:{{{o('a.doc')}}}", "OVERWRITE"]),
        "doc locked right password": (None, ["CONVERT:TODOC", locked, f"OUTFILE:{{{o('a.doc')}}}",
                                             "PASSWORD:{s3cret}"]),
        "import replacing": (sample_copy("s.pdb"), ["CONVERT:TOPDB", people, into, f"OUTFILE:{{{o('s.pdb')}}}",
                                                    "FIELDNAMES", "OVERWRITE"]),
        "import appending": (sample_copy("s.pdb"), ["CONVERT:TOPDB", people, into, "PDB:APPEND",
                                                    f"OUTFILE:{{{o('t.pdb')}}}", "FIELDNAMES", "DBNAME:{Added}"]),
        "import appending by map": (sample_copy("s.pdb"), ["CONVERT:TOPDB", people, into, "PDB:APPEND",
                                                           f"MAPFILE:{{{i('columns.map')}}}",
                                                           f"OUTFILE:{{{o('s.pdb')}}}", "FIELDNAMES", "OVERWRITE"]),
        "import by missing map": (sample_copy("s.pdb"), ["CONVERT:TOPDB", people, into, "PDB:APPEND",
                                                         f"MAPFILE:{{{i('none.map')}}}", f"OUTFILE:{{{o('s.pdb')}}}",
                                                         "OVERWRITE"]),
        "import into missing": (None, ["CONVERT:TOPDB", people, into, f"OUTFILE:{{{o('s.pdb')}}}"]),
        "import into existing output": (sample_copy("s.pdb"), ["CONVERT:TOPDB", people, into, "PDB:APPEND",
                                                               f"OUTFILE:{{{o('s.pdb')}}}"]),
        "import": (None, ["CONVERT:TOPDB", people, f"OUTFILE:{{{o('p.pdb')}}}"]),
        "import options": (None, ["CONVERT:TOPDB", people, f"OUTFILE:{{{o('p.pdb')}}}", "FIELDNAMES",
                                  "DBNAME:{People List}", "PHYSICALORDER", "CHARSET:UTF-8"]),
        "import windows-1252": (None, ["CONVERT:TOPDB", f"INFILE:{{{i('people1252.csv')}}}",
                                       f"OUTFILE:{{{o('p.pdb')}}}", "CHARSET:WINDOWS-1252", "FIELDNAMES"]),
        "import existing": (existing("p.pdb"), ["CONVERT:TOPDB", people, f"OUTFILE:{{{o('p.pdb')}}}"]),
        "import overwrite": (existing("p.pdb"), ["CONVERT:TOPDB", people, f"OUTFILE:{{{o('p.pdb')}}}", "OVERWRITE"]),
        "import over a file that may not be written": (read_only("p.pdb"), ["CONVERT:TOPDB", people,
                                                                           f"OUTFILE:{{{o('p.pdb')}}}", "OVERWRITE"]),
        "import no output": (None, ["CONVERT:TOPDB", people]),
        "import no input": (None, ["CONVERT:TOPDB", f"OUTFILE:{{{o('p.pdb')}}}"]),
        "import missing input": (None, ["CONVERT:TOPDB", f"INFILE:{{{i('none.csv')}}}", f"OUTFILE:{{{o('p.pdb')}}}"]),
        "import no csv text": (None, ["CONVERT:TOPDB", f"INFILE:{{{i('nul.csv')}}}", f"OUTFILE:{{{o('p.pdb')}}}"]),
    }
    for name, case in cases.items():
        windowless = outcome(case, False)
        windowed = outcome(case, True)
        if windowless != windowed:
            failures.append(f"{name}:\n  without windows {windowless!r:.600}\n  in windows      {windowed!r:.600}")
    # With a display named, what asks nothing ends as without one: it never reached for the display.
    for name, case in cases.items():
        parameters = case[1]
        asks = (case[0] is not None and "OVERWRITE" not in parameters and "CONVERT:TOXLS" not in parameters
                and "folder" not in name) or name.startswith("locked w")
        if asks:
            continue
        shown = outcome(case, False, NO_SERVER)
        if shown != outcome(case, False):
            failures.append(f"{name} with a display named: {shown!r:.600}")
    # One that asks, with a display named that no server answers, is answered as with no display at all:
    # No, exit code 1, the file left as it was (the manual's promise), the same as without a display.
    for name in ("csv existing", "xml existing", "html existing", "locked without password"):
        shown = outcome(cases[name], False, NO_SERVER)
        if shown[0] != 1 or shown != outcome(cases[name], False):
            failures.append(f"{name}, asking with a display named that no server answers: {shown!r:.300}")
    # A save that fails names the file and the cause; the file stays as it was.
    code, err, files = outcome(cases["import over a file that may not be written"], False)
    if code != 1 or f"Cannot Save File: {o('p.pdb')} (" not in err or open(o("p.pdb"), "rb").read() != b"keep me":
        failures.append(f"import over a file that may not be written: {code} {err!r:.300} {files!r:.100}")
    # The table means something only if it holds both successes and failures, with messages.
    codes = {outcome(case, False)[0] for case in (cases["csv"], cases["csv existing"])}
    if codes != {0, 1}:
        failures.append(f"exit codes of a success and a refusal: {codes}")
finally:
    shutil.rmtree(work, ignore_errors=True)

for failure in failures:
    print("FAIL", failure)
print("windowless conversions: " + ("failed" if failures else "ok"))
sys.exit(1 if failures else 0)
