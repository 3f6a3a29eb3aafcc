#!/usr/bin/env python3
"""pyodbc beside odbc_select_bench: the same statements through pyodbc's execute and fetchall, with this
system's driver and the SQLite ODBC driver over the same 64,999 rows. Usage:
    odbc_select_bench.py BENCH_EXECUTABLE LIBODBCCVL [ROUNDS]
The benchmark executable writes the two files (CORVALIN_ODBC_BENCH_DATA); the SQLite ODBC driver is the
one registered as "SQLite3" (found through odbcinst), and both drivers are entered in a scratch
odbcinst.ini. Each round runs every statement once with each driver, the drivers taking turns; the
report gives the median of the rounds (ROUNDS, default 5) of each driver and the ratio of the medians."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SQLITE_DRIVER_NAME = "SQLite3"


def registered_driver_library(name):
    """The library of a registered ODBC driver as odbcinst reports it ("Driver=" of its entry)."""
    done = subprocess.run(["odbcinst", "-q", "-d", "-n", name], capture_output=True, text=True)
    for line in done.stdout.splitlines():
        if line.startswith("Driver="):
            return line[len("Driver="):].strip()
    sys.exit(f"the ODBC driver {name} is not registered (odbcinst -q -d): install libsqliteodbc")


def main():
    bench, library = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    sqlite_driver = registered_driver_library(SQLITE_DRIVER_NAME)
    folder = tempfile.mkdtemp(prefix="corvalin_odbc_py_bench_")
    try:
        done = subprocess.run([bench], env=dict(os.environ, CORVALIN_ODBC_BENCH_DATA=folder),
                              check=True, capture_output=True, text=True)
        name = done.stdout.strip()
        with open(os.path.join(folder, "odbcinst.ini"), "w") as f:
            f.write(f"[Corvalin Bench]\nDriver={library}\n[SQLite3 Bench]\nDriver={sqlite_driver}\n")
        open(os.path.join(folder, "odbc.ini"), "w").close()
        os.environ["ODBCSYSINI"] = folder
        os.environ["ODBCINI"] = os.path.join(folder, "odbc.ini")
        import pyodbc  # after the configuration is in place

        drivers = {
            "corvalin": "DRIVER={Corvalin Bench};DefaultPath=" + folder,
            "sqlite": "DRIVER={SQLite3 Bench};Database=" + os.path.join(folder, "t.sqlite"),
        }
        queries = {
            "select_all": "SELECT * FROM t",
            "where_text": f"SELECT * FROM t WHERE Name = '{name}'",
            "where_date_range": "SELECT * FROM t WHERE Day BETWEEN '2010-01-01' AND '2010-12-31'",
        }
        connections = {}
        for driver, connect in drivers.items():
            connections[driver] = pyodbc.connect(connect)  # no settings: each driver gives its texts itself
        times = {(query, driver): [] for query in queries for driver in drivers}
        counts = {}
        for _ in range(rounds):
            for query, text in queries.items():
                for driver, cnxn in connections.items():
                    start = time.perf_counter()
                    rows = cnxn.cursor().execute(text).fetchall()
                    times[(query, driver)].append(time.perf_counter() - start)
                    counts[(query, driver)] = len(rows)
        for cnxn in connections.values():
            cnxn.close()
        for query in queries:
            medians = {}
            for driver in drivers:
                median = statistics.median(times[(query, driver)])
                medians[driver] = median
                rows = counts[(query, driver)]
                print(f"{query:18} {driver:9} rows={rows:6} median={median * 1000:8.1f} ms "
                      f"rows/s={rows / median:10.0f} (of {rounds} rounds)")
            print(f"{query:18} corvalin/sqlite time ratio of the medians {medians['corvalin'] / medians['sqlite']:.2f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
