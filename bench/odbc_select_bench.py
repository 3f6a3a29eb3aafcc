#!/usr/bin/python3
"""pyodbc beside odbc_select_bench: the same statements through pyodbc's execute and fetchall, with this
system's driver and the SQLite ODBC driver over the same 64,999 rows. Usage:
    odbc_select_bench.py BENCH_EXECUTABLE LIBODBCCVL [ROUNDS]
The benchmark executable writes the two files (CORVALIN_ODBC_BENCH_DATA); both drivers are registered in
a scratch odbcinst.ini. Prints rows per second of each driver and their ratio."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

def sqlite_driver():
    """The SQLite ODBC driver's library as unixODBC has it registered ([SQLite3] of odbcinst.ini)."""
    import configparser
    import subprocess
    listing = subprocess.run(["odbcinst", "-j"], capture_output=True, text=True).stdout
    ini = next(line.split(": ", 1)[1].strip() for line in listing.splitlines() if line.startswith("DRIVERS"))
    parser = configparser.ConfigParser(strict=False)
    parser.read(ini)
    return parser["SQLite3"]["Driver"]


SQLITE_DRIVER = sqlite_driver()


def main():
    bench, library = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    folder = tempfile.mkdtemp(prefix="corvalin_odbc_py_bench_")
    try:
        done = subprocess.run([bench], env=dict(os.environ, CORVALIN_ODBC_BENCH_DATA=folder),
                              check=True, capture_output=True, text=True)
        name = done.stdout.strip()
        with open(os.path.join(folder, "odbcinst.ini"), "w") as f:
            f.write(f"[Corvalin Bench]\nDriver={library}\n[SQLite3 Bench]\nDriver={SQLITE_DRIVER}\n")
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
        for query, text in queries.items():
            rates = {}
            for driver, connect in drivers.items():
                cnxn = pyodbc.connect(connect)
                cnxn.setencoding(encoding="cp1252")
                cnxn.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
                best = None
                for _ in range(rounds):
                    start = time.perf_counter()
                    rows = cnxn.cursor().execute(text).fetchall()
                    elapsed = time.perf_counter() - start
                    best = elapsed if best is None else min(best, elapsed)
                cnxn.close()
                rates[driver] = (len(rows), best)
                print(f"{query:18} {driver:9} rows={len(rows):6} best={best * 1000:8.1f} ms "
                      f"rows/s={len(rows) / best:10.0f}")
            ratio = rates["sqlite"][1] / rates["corvalin"][1]
            print(f"{query:18} corvalin/sqlite rate ratio {ratio:.2f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
