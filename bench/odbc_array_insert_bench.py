#!/usr/bin/env python3
"""10,000 rows appended to a full-size database: through pyodbc's executemany with fast_executemany (one
array of parameter rows, which this driver applies as one change and one write of the file) beside the
desktop's CSV import of the same rows from the command line (CONVERT:TOPDB ... PDB:APPEND), each a
whole process. Usage:
    odbc_array_insert_bench.py BENCH_EXECUTABLE LIBODBCCVL DESKTOP [ROUNDS]
BENCH_EXECUTABLE is build/bench/odbc_select_bench, which writes the database of 64,999 records
(CORVALIN_ODBC_BENCH_DATA); the rows of its lowest 10,000 numbers of its Integer field (Field4) are taken out (they become the
rows to append (ties of the 10,000th included), written as a CSV file with the field names), so that both writers bring the file back
to 64,999 records. Only the text and integer columns are written. Each round copies the reduced file
twice and runs both processes on their copy, taking turns which goes first; the report gives the
medians over the rounds (default 5) of wall time, CPU time (user + system) and page faults of each
process, their ratio, and the load average before and after."""
import csv
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROWS = 10000

# The child that inserts through pyodbc: connection text, CSV file, table name.
PYODBC_CHILD = r"""
import csv, sys, pyodbc
connect, path, table = sys.argv[1:4]
with open(path, newline="", encoding="utf-8") as f:
    reader = csv.reader(f)
    header = next(reader)
    kinds = [h.split(":")[1] for h in header]
    names = [h.split(":")[0] for h in header]
    rows = [tuple(int(v) if k == "int" else v for v, k in zip(row, kinds)) for row in reader]
cnxn = pyodbc.connect(connect)
cursor = cnxn.cursor()
cursor.fast_executemany = True
# The driver describes no parameters: the sizes are given (the longest text of each column), as for any
# driver without SQLDescribeParam.
longest = [max([len(r[c]) for r in rows] + [1]) if k != "int" else 0 for c, k in enumerate(kinds)]
cursor.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0) if k == "int" else (pyodbc.SQL_WVARCHAR, n, 0)
                      for k, n in zip(kinds, longest)])
cursor.executemany("INSERT INTO %s (%s) VALUES (%s)" % (table, ", ".join(names), ", ".join("?" * len(names))), rows)
cnxn.commit()
"""


def run(command, env):
    """Runs a whole process: wall seconds, CPU seconds (user + system), page faults (minor + major)."""
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - started
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if status != 0:
        sys.exit(f"{command[0]} failed ({status}): {error}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_minflt + usage.ru_majflt


def main():
    bench, library, desktop = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    folder = tempfile.mkdtemp(prefix="corvalin_odbc_array_bench_")
    try:
        subprocess.run([bench], env=dict(os.environ, CORVALIN_ODBC_BENCH_DATA=folder), check=True,
                       capture_output=True)
        with open(os.path.join(folder, "odbcinst.ini"), "w") as f:
            f.write(f"[Corvalin Bench]\nDriver={library}\n")
        open(os.path.join(folder, "odbc.ini"), "w").close()
        env = dict(os.environ, ODBCSYSINI=folder, ODBCINI=os.path.join(folder, "odbc.ini"),
                   QT_QPA_PLATFORM="offscreen")
        os.environ.update(ODBCSYSINI=env["ODBCSYSINI"], ODBCINI=env["ODBCINI"])
        import pyodbc  # after the configuration is in place

        connect = "DRIVER={Corvalin Bench};DefaultPath=" + folder
        with pyodbc.connect(connect, autocommit=True) as cnxn:
            cursor = cnxn.cursor()
            cursor.execute("SELECT * FROM t")
            columns = [(d[0], d[1]) for d in cursor.description if d[1] in (str, int)]
            total = len(cursor.fetchall())
            names = [name for name, _ in columns]
            amounts = sorted(r[0] for r in cursor.execute("SELECT Field4 FROM t").fetchall())
            highest = amounts[ROWS - 1]  # ties of it go too, and come back with the others
            taken = cursor.execute("SELECT %s FROM t WHERE Field4 <= ?" % ", ".join(names), highest).fetchall()
            deleted = cursor.execute("DELETE FROM t WHERE Field4 <= ?", highest).rowcount
        csv_path = os.path.join(folder, "rows.csv")
        with open(csv_path, "w", newline="", encoding="utf-8") as f:
            writer = csv.writer(f)
            writer.writerow(names)
            writer.writerows(taken)
        # The pyodbc child reads the kinds from its own copy of the header.
        typed_path = os.path.join(folder, "typed.csv")
        with open(typed_path, "w", newline="", encoding="utf-8") as f:
            writer = csv.writer(f)
            writer.writerow(["%s:%s" % (name, "int" if kind is int else "str") for name, kind in columns])
            writer.writerows(taken)
        base = os.path.join(folder, "base.pdb")
        shutil.move(os.path.join(folder, "t.pdb"), base)
        print(f"database: {total} records, {deleted} taken out; appending {len(taken)} rows of "
              f"{len(names)} columns ({os.path.getsize(base)} bytes before)")

        odbc_folder = os.path.join(folder, "odbc")
        desktop_folder = os.path.join(folder, "desktop")
        os.makedirs(odbc_folder)
        os.makedirs(desktop_folder)
        odbc_file = os.path.join(odbc_folder, "t.pdb")
        desktop_file = os.path.join(desktop_folder, "t.pdb")
        commands = {
            "pyodbc fast_executemany": [sys.executable, "-c", PYODBC_CHILD,
                                        "DRIVER={Corvalin Bench};DefaultPath=" + odbc_folder, typed_path, "t"],
            "desktop CSV import": [desktop, "CONVERT:TOPDB", "INFILE:{%s}" % csv_path, "FIELDNAMES",
                                   "USEEXISTING:{%s}" % desktop_file, "PDB:APPEND",
                                   "OUTFILE:{%s}" % desktop_file, "OVERWRITE"],
        }
        files = {"pyodbc fast_executemany": odbc_file, "desktop CSV import": desktop_file}
        results = {name: [] for name in commands}
        load_before = os.getloadavg()
        for round_ in range(rounds):
            order = list(commands) if round_ % 2 == 0 else list(reversed(commands))
            for name in order:
                shutil.copyfile(base, files[name])
                results[name].append(run(commands[name], env))
        load_after = os.getloadavg()
        with pyodbc.connect("DRIVER={Corvalin Bench};DefaultPath=" + odbc_folder, autocommit=True) as cnxn:
            odbc_count = len(cnxn.cursor().execute("SELECT Field4 FROM t").fetchall())
        with pyodbc.connect("DRIVER={Corvalin Bench};DefaultPath=" + desktop_folder, autocommit=True) as cnxn:
            desktop_count = len(cnxn.cursor().execute("SELECT Field4 FROM t").fetchall())
        print(f"records afterwards: pyodbc {odbc_count}, desktop {desktop_count}")
        medians = {}
        for name, runs in results.items():
            medians[name] = tuple(statistics.median(r[k] for r in runs) for k in range(3))
            wall, cpu, faults = medians[name]
            print(f"{name:26s} wall {wall:7.3f} s  cpu {cpu:7.3f} s  page faults {faults:9.0f}  ({rounds} runs)")
        a, b = medians["pyodbc fast_executemany"], medians["desktop CSV import"]
        print(f"ratio pyodbc / desktop: wall {a[0] / b[0]:.2f}  cpu {a[1] / b[1]:.2f}  page faults {a[2] / b[2]:.2f}")
        print("load average before %.2f %.2f %.2f, after %.2f %.2f %.2f" % (load_before + load_after))
    finally:
        if not os.environ.get("CORVALIN_BENCH_KEEP"):
            shutil.rmtree(folder, ignore_errors=True)
        else:
            print("kept", folder)


if __name__ == "__main__":
    main()
