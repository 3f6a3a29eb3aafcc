#!/usr/bin/env python3
"""The per-user registry store, the desktop's settings file (CD.INI) and CSV files to import, each made
hostile (a named pipe, a link to /dev/zero, a 2 GB sparse file, random bytes, an empty file, one huge
line, one key path of 100,000 parts, and for CSV too many columns; and a valid store of 100,000 keys, read within a second more than an
empty one), run through every program that reads them: the desktop's
command-line conversion, cvxodbc's quiet run and CVLSync's headless run. Each run must end within a time
bound (no read waits on a pipe) and a memory bound (nothing is read whole), say what is wrong in the one
sentence naming the file and its cause, go on with the defaults where it can, and leave the file as it
was: untouched when it cannot be read, kept aside whole ("<file>.damaged") when it is damaged.

    hostile_settings.py CORVALIN_DESKTOP MAKE_SAMPLE_DATABASE CVXODBC CVLSYNC
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import hostile_files  # noqa: E402

DESKTOP, MAKE_SAMPLE, CVXODBC, CVLSYNC = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="hostile-settings-")
failures = []

UNREADABLE = "is not a regular file (a device or a pipe). It is left as it is"


def store_kinds(largest):
    """(label, maker, words of the sentence, kept aside) for a settings file of at most `largest` bytes."""
    rng = random.Random(114)

    def write(data):
        def make(path):
            with open(path, "wb") as f:
                f.write(data)
        return make

    def sparse(path):
        with open(path, "wb") as f:
            f.write(b"CORVALIN REGISTRY 1\n")
        os.truncate(path, 2 * 1024 ** 3)

    return [
        ("FIFO", lambda p: os.mkfifo(p), UNREADABLE, False),
        ("link to /dev/zero", lambda p: os.symlink("/dev/zero", p), UNREADABLE, False),
        ("2 GB sparse", sparse, "is damaged: it is 2,147,483,648 bytes, larger than such a file can be", True),
        ("random bytes", write(bytes(rng.randrange(256) for _ in range(4096))), "is damaged: ", True),
        ("empty", write(b""), None, False),
        ("one huge line", write(b"x" * (largest + 1)), "is damaged: it is ", True),
    ]


def many_keys(path):
    """A valid store of 100,000 keys with a value each (5.3 MB, well under the bound of a store)."""
    with open(path, "w", newline="\n") as f:
        f.write("CORVALIN REGISTRY 1\n")
        for k in range(100000):
            f.write(f'\n["Software\\\\Corvalin\\\\Many\\\\K{k:06d}"]\n"V"=dword:{k:08X}\n')


# What a valid store of 100,000 keys may add to a program's run, in processor seconds (the run's own work,
# not how long it waited for a processor beside other tests): reading a store takes time linear in its
# size (a quadratic read took minutes). A sanitizer's allocator makes the many small blocks of a parsed
# store dearer.
MANY_KEYS_SECONDS = 4.0 if hostile_files._SANITIZED else 1.0


def deep_key(levels):
    """A store of one key path of `levels` parts (the file writes each backslash as two)."""
    def make(path):
        with open(path, "wb") as f:
            f.write(b'CORVALIN REGISTRY 1\n\n["' + b"\\\\".join([b"k"] * levels) + b'"]\n"V"=dword:00000001\n')
    return make


# Stores only the registry's reader judges: a key deeper than a store takes (its reading once took time and
# memory growing with the square of the depth, and the depth of the reader's stack).
DEEP_KEYS = [
    ("one key 100,000 levels deep", deep_key(100000), "is damaged: line 3 has a key 100,000 levels deep", True),
    ("one key 513 levels deep", deep_key(513), "is damaged: line 3 has a key 513 levels deep", True),
]


def identity(path):
    st = os.lstat(path)
    return (st.st_ino, st.st_mode, st.st_size, st.st_mtime_ns)


def check_run(label, command, env, path, what, cause, kept_aside, codes):
    """Runs one program with the hostile file at `path`; records what went wrong."""
    before = identity(path)
    code, text, seconds, peak = hostile_files.run(command, env=env)
    print(f"{label}: exit {code}, {seconds:.2f} s of processor time, peak {peak} KB")
    if code not in codes:
        failures.append(f"{label}: exit {code}, expected one of {codes}: {text}")
    if cause is None:
        if what in text:
            failures.append(f"{label}: a usable file was told about: {text}")
    else:
        sentence = f"{what} {path} {cause}"
        if sentence not in text:
            failures.append(f"{label}: the output lacks '{sentence}': {text}")
        elif text.count(f"{what} {path} ") != 1:
            failures.append(f"{label}: told more than once: {text}")
    if peak > hostile_files.MEMORY_LIMIT_KB:
        failures.append(f"{label}: the program took {peak} KB")
    # A file that cannot be used stays as it was (a usable one, such as an empty store, takes the program's
    # settings as ever).
    kept = path + ".damaged" if kept_aside else path
    if cause is not None and (not os.path.lexists(kept) or identity(kept) != before):
        failures.append(f"{label}: {kept} is not the file as it was")
    if os.environ.get("HOSTILE_SETTINGS_VERBOSE"):
        print(text)
    return seconds


try:
    good = os.path.join(work, "Good.PDB")
    subprocess.run([MAKE_SAMPLE, good], check=True, capture_output=True)
    out = os.path.join(work, "out")
    os.makedirs(out)
    n = 0

    def fresh(kind_label):
        """A folder for one run: settings folder and registry path of its own."""
        global n
        n += 1
        folder = os.path.join(work, f"run{n}")
        os.makedirs(os.path.join(folder, "settings"))
        return folder

    programs = [
        ("desktop conversion", lambda f: [DESKTOP, "CONVERT:TOCSV", f"INFILE:{{{good}}}",
                                          f"OUTFILE:{{{os.path.join(f, 'good.csv')}}}", "SILENTMODE"], (0,)),
        ("cvxodbc", lambda f: [CVXODBC, "autorun:{true}", f"pdbfile:{{{good}}}"], None),
        ("CVLSync", lambda f: [CVLSYNC, "--headless"], None),
    ]
    # The registry store through every program that reads it.
    for kind, make, cause, aside in store_kinds(16 * 1024 * 1024) + DEEP_KEYS + [("100,000 keys", many_keys, None,
                                                                                         False)]:
        for program, command, codes in programs:
            folder = fresh(kind)
            store = os.path.join(folder, "registry")
            make(store)
            env = hostile_files.program_env(folder, CORVALIN_SETTINGS_DIR=os.path.join(folder, "settings"),
                                            CORVALIN_REGISTRY=store)
            clean_seconds = None
            if codes is None or make is many_keys:
                # The program's exit code and time with a usable store are the ones it must keep.
                clean = fresh("clean")
                before = hostile_files.children_cpu_seconds()
                clean_code, _, _, _ = hostile_files.run(command(clean), env=hostile_files.program_env(clean))
                clean_seconds = hostile_files.children_cpu_seconds() - before
                codes = codes or (clean_code,)
            before = hostile_files.children_cpu_seconds()
            check_run(f"registry store {kind} / {program}", command(folder), env, store,
                      "The registry store", cause, aside, codes)
            seconds = hostile_files.children_cpu_seconds() - before
            if make is many_keys and seconds > clean_seconds + MANY_KEYS_SECONDS:
                failures.append(f"registry store {kind} / {program}: {seconds:.2f} s of processor time, "
                                f"{clean_seconds:.2f} s with an empty store: the store took more than "
                                f"{MANY_KEYS_SECONDS} s to read")
    # The desktop's settings file.
    for kind, make, cause, aside in store_kinds(1024 * 1024):
        folder = fresh(kind)
        ini = os.path.join(folder, "settings", "CD.INI")
        make(ini)
        env = hostile_files.program_env(folder, CORVALIN_SETTINGS_DIR=os.path.join(folder, "settings"))
        check_run(f"CD.INI {kind} / desktop conversion", programs[0][1](folder), env, ini, "The settings file",
                  cause, aside, (0,))
    # CSV files to import: refused at once, or imported with what was left out said.
    rng = random.Random(5)

    def writing(data, grow_to=None):
        def make(path):
            with open(path, "wb") as f:
                f.write(data)
            if grow_to:
                os.truncate(path, grow_to)  # sparse: nothing more written
        return make

    def huge_line(path):
        # Written in blocks: this process stays small, so that the programs it starts are measured alone.
        with open(path, "wb") as f:
            f.write(b"Name,Note\nAda,")
            for _ in range(64):
                f.write(b"x" * (1024 * 1024))
            f.write(b"\n")

    csv_cases = [
        ("FIFO", lambda p: os.mkfifo(p), "is not a regular file (a device or a pipe). Nothing was imported.", 1),
        ("link to /dev/zero", lambda p: os.symlink("/dev/zero", p),
         "is not a regular file (a device or a pipe). Nothing was imported.", 1),
        ("2 GB sparse", writing(b"Name,Price\nAda,1\n", 2 * 1024 ** 3),
         "is not a CSV text: it holds a NUL byte at line 3, column 1. Nothing was imported.", 1),
        ("random bytes", writing(bytes(rng.randrange(1, 256) for _ in range(4096)) + b"\0"),
         "Nothing was imported.", 1),
        ("empty", writing(b""), "holds no text: there is nothing to import. Nothing was imported.",
         1),
        ("one huge line", huge_line,
         "has a record at line 2 longer than any database record can hold", 1),
        ("too many columns",
         writing((",".join(f"C{k}" for k in range(2000)) + "\n" + ",".join(str(k) for k in range(2000)) + "\n").encode()),
         "1,900 values were left out, as no field takes their columns: record 2, columns 101 to 2,000.", 0),
    ]
    for kind, make, cause, code in csv_cases:
        folder = fresh(kind)
        csv = os.path.join(folder, "in.csv")
        make(csv)
        pdb = os.path.join(folder, "out.pdb")
        env = hostile_files.program_env(folder, CORVALIN_SETTINGS_DIR=os.path.join(folder, "settings"))
        before = identity(csv)
        got, text, seconds, peak = hostile_files.run(
            [DESKTOP, "CONVERT:TOPDB", f"INFILE:{{{csv}}}", "FIELDNAMES", f"OUTFILE:{{{pdb}}}", "SILENTMODE"],
            env=env)
        print(f"CSV {kind}: exit {got}, {seconds:.2f} s of processor time, peak {peak} KB")
        if got != code or (cause not in text) or (code == 1 and f"The CSV file {csv} " not in text):
            failures.append(f"CSV {kind}: exit {got}, expected {code} and '{cause}': {text}")
        if os.path.lexists(pdb) != (code == 0):
            failures.append(f"CSV {kind}: the database was {'not ' if code == 0 else ''}written")
        if peak > hostile_files.MEMORY_LIMIT_KB:
            failures.append(f"CSV {kind}: the program took {peak} KB")
        if identity(csv) != before:
            failures.append(f"CSV {kind}: the file changed")
finally:
    shutil.rmtree(work, ignore_errors=True)

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
