"""pyodbc (Debian's python3-pyodbc) against the driver: connecting by data source name and by a
connection text naming the driver, getinfo answers, refusals as pyodbc errors, threads."""
import os
import subprocess
import tempfile
import threading
import unittest

import pyodbc

DRIVER = "Corvalin Driver (*.pdb)"


def add_data_source(name, path):
    with tempfile.NamedTemporaryFile("w", suffix=".ini", delete=False) as f:
        f.write(f"[{name}]\nDriver={DRIVER}\nDescription=pyodbc check\nDefaultPath={path}\n")
    try:
        subprocess.run(["odbcinst", "-i", "-s", "-f", f.name], check=True, capture_output=True)
    finally:
        os.unlink(f.name)


class PyodbcClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="odbccvl_pyodbc_")
        add_data_source("pyodbccheck", cls.folder)

    def test_connect_by_dsn_and_read_driver_information(self):
        cnxn = pyodbc.connect("DSN=pyodbccheck")
        try:
            answers = {
                pyodbc.SQL_DBMS_NAME: "Corvalin",
                pyodbc.SQL_DBMS_VER: "01.00",
                pyodbc.SQL_DRIVER_ODBC_VER: "02.10",
                pyodbc.SQL_DRIVER_NAME: "libodbccvl.so",
                pyodbc.SQL_DATA_SOURCE_NAME: "pyodbccheck",
                pyodbc.SQL_DATABASE_NAME: self.folder,
                pyodbc.SQL_IDENTIFIER_QUOTE_CHAR: '"',
                pyodbc.SQL_TABLE_TERM: "file",
                pyodbc.SQL_CATALOG_TERM: "directory",
                pyodbc.SQL_CATALOG_NAME_SEPARATOR: "\\",
                pyodbc.SQL_SEARCH_PATTERN_ESCAPE: "\\",
                pyodbc.SQL_DATA_SOURCE_READ_ONLY: False,  # pyodbc reads "Y"/"N" as a boolean
                pyodbc.SQL_TXN_CAPABLE: 0,
                pyodbc.SQL_IDENTIFIER_CASE: 4,
                pyodbc.SQL_CORRELATION_NAME: 2,
                pyodbc.SQL_GETDATA_EXTENSIONS: 11,
            }
            for info, expected in answers.items():
                with self.subTest(info=info):
                    self.assertEqual(cnxn.getinfo(info), expected)
        finally:
            cnxn.close()

    def test_connect_by_driver_name_with_a_default_path(self):
        cnxn = pyodbc.connect("DRIVER={%s};DefaultPath=/srv/pdb" % DRIVER)
        try:
            self.assertEqual(cnxn.getinfo(pyodbc.SQL_DATABASE_NAME), "/srv/pdb")
            self.assertEqual(cnxn.getinfo(pyodbc.SQL_DATA_SOURCE_NAME), "")
        finally:
            cnxn.close()

    def test_refused_information_is_an_error_with_the_drivers_state(self):
        cnxn = pyodbc.connect("DSN=pyodbccheck")
        try:
            with self.assertRaises(pyodbc.Error) as caught:
                cnxn.getinfo(pyodbc.SQL_DRIVER_VER)
            self.assertEqual(caught.exception.args[0], "HYC00")
            self.assertIn("[Corvalin][Corvalin ODBC Driver] Optional feature not implemented.",
                          caught.exception.args[1])
        finally:
            cnxn.close()

    def test_commit_works_and_autocommit_stays_on(self):
        cnxn = pyodbc.connect("DSN=pyodbccheck", autocommit=True)
        try:
            cnxn.commit()
            self.assertTrue(cnxn.autocommit)
        finally:
            cnxn.close()

    def test_connections_on_several_threads(self):
        errors = []

        def work(n):
            try:
                for round_ in range(10):
                    path = f"/thread/{n}/{round_}"
                    cnxn = pyodbc.connect("DRIVER={%s};DefaultPath=%s" % (DRIVER, path))
                    if cnxn.getinfo(pyodbc.SQL_DATABASE_NAME) != path:
                        errors.append(path)
                    cnxn.close()
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(repr(e))

        threads = [threading.Thread(target=work, args=(n,)) for n in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
