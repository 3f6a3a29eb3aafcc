"""Inserts rows "D-1", "D-2", ... into the table Shared of a folder through the Corvalin ODBC driver for a
number of seconds, one statement at a time, and prints the name of each row whose INSERT the driver
reported done (a refused one goes to standard error and is not printed).

    driver_loop.py FOLDER SECONDS
"""
import sys
import time

import pyodbc


def main():
    folder, seconds = sys.argv[1], float(sys.argv[2])
    connection = pyodbc.connect("DRIVER={Corvalin Driver (*.pdb)};DefaultPath=%s" % folder, autocommit=True)
    cursor = connection.cursor()
    end = time.monotonic() + seconds
    n = 0
    while time.monotonic() < end:
        n += 1
        name = "D-%d" % n
        try:
            cursor.execute("INSERT INTO Shared (Name) VALUES ('%s')" % name)
        except pyodbc.Error as error:
            print("%s: %s" % (name, error), file=sys.stderr)
            continue
        print(name, flush=True)
    connection.close()


if __name__ == "__main__":
    main()
