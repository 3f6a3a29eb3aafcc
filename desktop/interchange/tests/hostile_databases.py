#!/usr/bin/env python3
"""The desktop's command-line conversion (CONVERT:TOCSV) on the table of hostile database files
(tests/hostile_files.py): each run ends with exit 1 and the engine's message naming the file and the
cause, writes no CSV file and changes nothing in the folder, with bounded memory. A good database of
the same folder still converts. CSV files that are no CSV texts (a quote left open over the rest of the
file, a NUL byte, a file followed by 2 GB of zeros, a pipe) are refused by CONVERT:TOPDB with the place
of the damage, and no database is written.

    hostile_databases.py CORVALIN_DESKTOP MAKE_SAMPLE_DATABASE
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests"))
import hostile_files  # noqa: E402

PROGRAM, MAKE_SAMPLE = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="desktop-hostile-")
failures = []


def program_env():
    return hostile_files.program_env(work, CORVALIN_SAMPLE_DIR=os.path.join(work, "samples"))


try:
    folder = os.path.join(work, "files")
    out_folder = os.path.join(work, "out")
    os.makedirs(folder)
    os.makedirs(out_folder)
    good_path = os.path.join(work, "Good.PDB")
    subprocess.run([MAKE_SAMPLE, good_path], check=True, capture_output=True)
    with open(good_path, "rb") as f:
        good = f.read()
    cases = hostile_files.make(folder, good)
    before = hostile_files.snapshot(folder)
    for case in cases:
        if case.skip:
            print(f"skipped: {case.label}: {case.skip}")
            continue
        out = os.path.join(out_folder, case.label.replace(" ", "_") + ".csv")
        code, text, seconds, peak = hostile_files.run(
            [PROGRAM, "CONVERT:TOCSV", f"INFILE:{{{case.path}}}", f"OUTFILE:{{{out}}}", "SILENTMODE"],
            env=program_env())
        print(f"{case.label}: exit {code}, {seconds:.2f} s of processor time")
        if code != 1:
            failures.append(f"{case.label}: exit {code}, expected 1: {text}")
        if f"The database {case.shown} " not in text or case.cause not in text:
            failures.append(f"{case.label}: message lacks the file and cause '{case.cause}': {text}")
        if os.path.lexists(out):
            failures.append(f"{case.label}: {out} was written")
        if peak > hostile_files.MEMORY_LIMIT_KB:
            failures.append(f"{case.label}: the program took {peak} KB")
        if seconds > hostile_files.SECONDS_LIMIT:
            failures.append(f"{case.label}: the program took {seconds:.1f} s of processor time")
    if hostile_files.snapshot(folder) != before:
        failures.append("the folder of hostile files changed")
    # CSV files that cannot be CSV texts, imported into a new database: refused with the place of the
    # damage, nothing written.
    csv_folder = os.path.join(work, "csv")
    os.makedirs(csv_folder)

    def csv_file(name, data):
        p = os.path.join(csv_folder, name)
        with open(p, "wb") as f:
            f.write(data)
        return p

    zeros = csv_file("zeros.csv", b"Name,Price\nAda,1\n")
    os.truncate(zeros, 2 * 1024 ** 3)  # sparse
    fifo = os.path.join(csv_folder, "fifo.csv")
    os.mkfifo(fifo)
    csv_cases = [
        ("unterminated quote", csv_file("open.csv", b'Name,Price\n"Ada",12.50\nBob,"75.00 and more\nCy,3\n'),
         "has a quote left open at line 3, column 5"),
        ("NUL in a value", csv_file("nul.csv", b"Name,Price\nAda,1\x002\nBob,2\n"),
         "is not a CSV text: it holds a NUL byte at line 2, column 6"),
        ("2 GB of zeros", zeros, "is not a CSV text: it holds a NUL byte at line 3, column 1"),
        ("FIFO", fifo, "is not a regular file (a device or a pipe)"),
    ]
    csv_before = hostile_files.snapshot(csv_folder)
    for label, csv_path, cause in csv_cases:
        out = os.path.join(out_folder, label.replace(" ", "_") + ".pdb")
        code, text, seconds, peak = hostile_files.run(
            [PROGRAM, "CONVERT:TOPDB", f"INFILE:{{{csv_path}}}", f"OUTFILE:{{{out}}}", "SILENTMODE"], env=program_env())
        print(f"CSV {label}: exit {code}, {seconds:.2f} s of processor time")
        if code != 1 or f"The CSV file {csv_path} {cause}" not in text or "Nothing was imported." not in text:
            failures.append(f"CSV {label}: exit {code}: {text}")
        if os.path.lexists(out):
            failures.append(f"CSV {label}: {out} was written")
        if peak > hostile_files.MEMORY_LIMIT_KB:
            failures.append(f"CSV {label}: the program took {peak} KB")
    if hostile_files.snapshot(csv_folder) != csv_before:
        failures.append("the folder of CSV files changed")

    # The same program still converts a good database.
    out = os.path.join(out_folder, "good.csv")
    code, text, _, _ = hostile_files.run(
        [PROGRAM, "CONVERT:TOCSV", f"INFILE:{{{good_path}}}", f"OUTFILE:{{{out}}}", "SILENTMODE"], env=program_env())
    if code != 0 or not os.path.isfile(out):
        failures.append(f"good database: exit {code}: {text}")
    # The row of a field shortened after its texts were stored (its Name declared 3 characters long): no
    # damage, and the same CSV file as the good database's, every value whole, as Python's csv reads it.
    shortened = os.path.join(folder, "shortened.pdb")
    with open(shortened, "wb") as f:
        f.write(hostile_files.shortened_field(good, 0, 3))
    shortened_out = os.path.join(out_folder, "shortened.csv")
    code, text, _, _ = hostile_files.run(
        [PROGRAM, "CONVERT:TOCSV", f"INFILE:{{{shortened}}}", f"OUTFILE:{{{shortened_out}}}", "SILENTMODE"],
        env=program_env())
    if code != 0 or not os.path.isfile(shortened_out):
        failures.append(f"shortened field: exit {code}: {text}")
    else:
        def rows(path):
            with open(path, newline="", encoding="utf-8") as f:
                return list(csv.reader(f, strict=True))
        whole, got = rows(out), rows(shortened_out)
        if got != whole or not any(len(row[0]) > 3 for row in got):
            failures.append(f"shortened field: the CSV file differs from the good database's: {got[:3]}")

    # The odd files convert with the records every program reads in them (Python's csv counts the rows).
    def csv_rows(path):
        with open(path, newline="", encoding="cp1252", errors="replace") as f:
            return len(list(csv.reader(f)))

    good_rows = csv_rows(out) if os.path.isfile(out) else 0
    good_records = len(hostile_files.record_offsets(good)) - 102
    for case in hostile_files.make_odd(os.path.join(work, "odd"), good):
        if case.skip:
            print(f"skipped: {case.label}: {case.skip}")
            continue
        odd_out = os.path.join(out_folder, "odd_" + case.label.replace(" ", "_") + ".csv")
        code, text, _, _ = hostile_files.run(
            [PROGRAM, "CONVERT:TOCSV", f"INFILE:{{{case.path}}}", f"OUTFILE:{{{odd_out}}}", "SILENTMODE"],
            env=program_env())
        print(f"{case.label}: exit {code}")
        if code != 0 or not os.path.isfile(odd_out):
            failures.append(f"{case.label}: exit {code}: {text}")
        elif csv_rows(odd_out) != good_rows - good_records + case.records:
            failures.append(f"{case.label}: {csv_rows(odd_out)} rows, expected {good_rows - good_records + case.records}")
finally:
    for root, dirs, files in os.walk(work):
        for name in files:
            try:
                os.chmod(os.path.join(root, name), 0o600)
            except OSError:
                pass
    shutil.rmtree(work, ignore_errors=True)

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
