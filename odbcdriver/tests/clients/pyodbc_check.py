"""pyodbc (Debian's python3-pyodbc) against the driver: connecting by data source name and by a
connection text naming the driver, getinfo answers, refusals as pyodbc errors, threads, the catalog
(tables, columns, type information) over a folder of database files that ODBCCVL_SAMPLE_FOLDER_TOOL
writes, and parameterised SELECTs over its "Records" database. pyodbc runs with no settings: the driver
gives UTF-8 and takes pyodbc's wide parameters (the texts' own crossing is pyodbc_texts_check.py)."""
import datetime
import decimal
import fcntl
import os
import random
import resource
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import pyodbc
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests"))
import hostile_files  # noqa: E402

DRIVER = "Corvalin Driver (*.pdb)"


def add_data_source(name, path, extra=""):
    with tempfile.NamedTemporaryFile("w", suffix=".ini", delete=False) as f:
        f.write(f"[{name}]\nDriver={DRIVER}\nDescription=pyodbc check\nDefaultPath={path}\n{extra}")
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


class PyodbcCatalog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.samples = tempfile.mkdtemp(prefix="odbccvl_pyodbc_samples_")
        subprocess.run([os.environ["ODBCCVL_SAMPLE_FOLDER_TOOL"], cls.samples], check=True)
        cls.empty = tempfile.mkdtemp(prefix="odbccvl_pyodbc_empty_")

    def connect(self, folder):
        return pyodbc.connect("DRIVER={%s};DefaultPath=%s" % (DRIVER, folder))

    def test_tables_lists_the_database_files(self):
        with self.connect(self.samples) as cnxn:
            rows = cnxn.cursor().tables().fetchall()
            self.assertEqual([tuple(r) for r in rows],  # the driver's ODBC 2 column names
                             [(self.samples + "/", None, name, "TABLE", None)
                              for name in ("Animals", "Cars", "Contacts")])

    def test_tables_of_every_type_and_the_list_of_types(self):
        names = ["Animals", "Cars", "Contacts"]
        with self.connect(self.samples) as cnxn:
            for types in ("%", "'TABLE','VIEW'", "VIEW, TABLE", "TABLE", "VIEW,TABLE,%,"):
                rows = cnxn.cursor().tables(table="%", tableType=types).fetchall()
                self.assertEqual([r.table_name for r in rows], names, types)
            for types in ("VIEW", "'VIEW','SYSTEM TABLE'", "SYSTEM TABLE"):
                self.assertEqual(cnxn.cursor().tables(tableType=types).fetchall(), [], types)
            # The list of types: qualifier, owner and table name empty strings, the type "%". Not given
            # (NULL, any), they leave the type "%" listing the tables.
            rows = cnxn.cursor().tables(table="", catalog="", schema="", tableType="%").fetchall()
            self.assertEqual([tuple(r) for r in rows], [(None, None, None, "TABLE", None)])
            rows = cnxn.cursor().tables(tableType="%").fetchall()
            self.assertEqual([tuple(r) for r in rows], [(self.samples + "/", None, name, "TABLE", None) for name in names])
            # The qualifiers (the folder) and the owners (none) alike, with the other names empty strings.
            rows = cnxn.cursor().tables(catalog="%", schema="", table="").fetchall()
            self.assertEqual([tuple(r) for r in rows], [(self.samples + "/", None, None, None, None)])
            self.assertEqual(cnxn.cursor().tables(catalog="", schema="%", table="").fetchall(), [])

    # A generated list of table types, each bare or quoted, with blanks around: the tables are listed
    # exactly when TABLE (in capitals) or "%" is one of its items.
    @settings(max_examples=60, deadline=None, derandomize=True, suppress_health_check=list(HealthCheck))
    @given(items=st.lists(st.tuples(st.sampled_from(["TABLE", "VIEW", "SYSTEM TABLE", "GLOBAL TEMPORARY", "ALIAS",
                                                     "SYNONYM", "%", "table", "TABLES", "'"]),
                                    st.booleans(), st.sampled_from(["", " ", "  "])),
                          min_size=1, max_size=5))
    def test_a_type_list_lists_the_tables_exactly_when_it_names_table(self, items):
        text = ",".join(blank + ("'%s'" % name if quoted else name) + blank for name, quoted, blank in items)
        asks = any(name in ("TABLE", "%") for name, _, _ in items)
        with self.connect(self.samples) as cnxn:
            rows = cnxn.cursor().tables(table="%", tableType=text).fetchall()
        self.assertEqual([r.table_name for r in rows], ["Animals", "Cars", "Contacts"] if asks else [], text)

    def test_tables_of_a_folder_without_databases_is_empty(self):
        with self.connect(self.empty) as cnxn:
            self.assertEqual(cnxn.cursor().tables().fetchall(), [])
            self.assertEqual(cnxn.cursor().columns(table="%").fetchall(), [])

    def test_columns_lists_the_fields(self):
        with self.connect(self.samples) as cnxn:
            rows = cnxn.cursor().columns(table="Contacts").fetchall()
            got = [(r.table_name, r.column_name, r.data_type, r.type_name, r.column_size, r.buffer_length,
                    r.decimal_digits, r.num_prefix_radix, r.nullable) for r in rows]
            self.assertEqual(got, [
                ("Contacts", "Name", 12, "STRING", 40, 40, None, None, 0),
                ("Contacts", "name_1", 12, "STRING", 40, 40, None, None, 0),
                ("Contacts", "Age", 4, "DECIMAL", 10, 4, None, 10, 0),
                ("Contacts", "Weight", 8, "FLOAT", 15, 8, None, 10, 1),
                ("Contacts", "Born", 11, "DATE", 19, 1, None, 10, 1),
                ("Contacts", "PDBField5", 12, "STRING", 40, 40, None, None, 0),
                ("Contacts", "Notes__more", -1, "NOTE", 2000, 2000, None, None, 0),
                ("Contacts", "First_Name", 12, "STRING", 40, 40, None, None, 0),
                ("Contacts", "Done", -7, "CHECKBOX", 1, 1, None, 10, 0),
            ])
            self.assertEqual(rows[0].table_qualifier, self.samples)

    def test_columns_with_a_pattern(self):
        with self.connect(self.samples) as cnxn:
            rows = cnxn.cursor().columns(table="C%").fetchall()
            self.assertEqual(sorted({r.table_name for r in rows}), ["Cars", "Contacts"])
            self.assertEqual(cnxn.cursor().columns(table="Zebra%").fetchall(), [])

    def test_type_information(self):
        with self.connect(self.samples) as cnxn:
            rows = cnxn.cursor().getTypeInfo().fetchall()
            self.assertEqual([r.type_name for r in rows],
                             ["STRING", "DECIMAL", "FLOAT", "POPUP", "CHECKBOX", "UNIQUE", "IMAGE", "DATE", "TIME",
                              "LINK", "LINKED", "NOTE", "HEADING", "LINKLIST", "CALCULATED", "RELATIONSHIP",
                              "IFTHEN", "EXTERNAL"])
            self.assertEqual([(r[0], r[1], r[2]) for r in rows[:3]],
                             [("STRING", 12, 254), ("DECIMAL", 4, 10), ("FLOAT", 8, 15)])
            integers = cnxn.cursor().getTypeInfo(pyodbc.SQL_INTEGER).fetchall()
            self.assertEqual([r.type_name for r in integers], ["DECIMAL", "UNIQUE"])


class PyodbcSelect(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="odbccvl_pyodbc_records_")
        subprocess.run([os.environ["ODBCCVL_SAMPLE_FOLDER_TOOL"], "--records", cls.folder], check=True)

    def connect(self):
        return pyodbc.connect("DRIVER={%s};DefaultPath=%s" % (DRIVER, self.folder))

    def test_values_read_as_stored(self):
        with self.connect() as cnxn:
            cursor = cnxn.cursor()
            rows = cursor.execute("SELECT Name, Count, Price, Born, At, Done, Notes, Status, Picture "
                                  "FROM Records WHERE Count = ? ORDER BY Name", 5).fetchall()
            self.assertEqual([d[0] for d in cursor.description],
                             ["Name", "Count", "Price", "Born", "At", "Done", "Notes", "Status", "Picture"])
            self.assertEqual(len(rows), 2)
            first, second = (tuple(r) for r in rows)
            self.assertEqual(first, ("abc", 5, 2.5, datetime.datetime(2007, 3, 1), datetime.datetime(1899, 12, 30, 13, 45, 10),
                                     True, "first line\r\nsecond line", "Open", None))
            self.assertEqual(second[:8], ("b'q", 5, 2.5, datetime.datetime(2040, 6, 15), datetime.datetime(1899, 12, 30),
                                          True, "x", "On hold"))
            self.assertEqual(len(second[8]), 2001)
            self.assertEqual(bytes(second[8][:7]), b"\x01PIC\x00\x01\xff")
            self.assertEqual(cursor.rowcount, 2)

    def test_parameters_of_each_kind(self):
        cases = [
            ("Name = ?", ("abc",), ["abc"]),
            ("Name = ? OR Name = ?", ("Zed", "b'q"), ["b'q", "Zed"]),
            ("Count BETWEEN ? AND ?", (2, 3), ["Zed", "abcd"]),
            ("Born = ?", (datetime.date(2007, 3, 1),), ["abc", "abcd"]),
            ("Born > ?", (datetime.datetime(2007, 3, 1, 12, 0),), ["ABC", "b'q"]),
            ("Price > ?", (2.4,), ["abc", "ABC", "b'q"]),
            ("Name = ?", ("abc' OR Name = 'Zed",), []),
            ("Name = ?", (None,), []),
        ]
        with self.connect() as cnxn:
            for where, parameters, names in cases:
                with self.subTest(where=where, parameters=parameters):
                    rows = cnxn.cursor().execute("SELECT Name FROM Records WHERE " + where, *parameters).fetchall()
                    self.assertEqual([r[0] for r in rows], names)

    def test_refused_statements_raise_with_the_drivers_message(self):
        cases = [
            ("SELECT Name FROM", "42000", "[Corvalin][Corvalin ODBC Driver] Table name expected at position 16"),
            ("SELECT Name FROM Records WHERE Count BETWEEN 1", "42000",
             "[Corvalin][Corvalin ODBC Driver] Invalid search condition in WHERE clause"),
            ("SELECT Name FROM Nobody", "HY000",
             "[Corvalin][Corvalin ODBC Driver] The database %s/Nobody.pdb does not exist." % self.folder),
        ]
        with self.connect() as cnxn:
            for text, state, message in cases:
                with self.subTest(text=text):
                    with self.assertRaises(pyodbc.Error) as caught:
                        cnxn.cursor().execute(text)
                    self.assertEqual(caught.exception.args[0], state)
                    self.assertIn(message, caught.exception.args[1])
            # pyodbc sends integers beyond 32 bits as 64-bit ones: compared as the number they are, and
            # refused by a field that cannot hold them.
            self.assertEqual(cnxn.cursor().execute("SELECT Name FROM Records WHERE Count = ?", 2**40).fetchall(), [])
            self.assertEqual(len(cnxn.cursor().execute("SELECT Name FROM Records WHERE Count < ?", 2**40).fetchall()), 6)
            with self.assertRaises(pyodbc.Error) as caught:
                cnxn.cursor().execute("UPDATE Records SET Count = ? WHERE Name = 'Zed'", 2**40)
            self.assertEqual(caught.exception.args[0], "22003")

    def test_sorted_selects_on_several_threads(self):
        expected = {
            "SELECT Name FROM Records ORDER BY Name": ["", "ABC", "Zed", "abc", "abcd", "b'q"],
            "SELECT Name, Count FROM Records ORDER BY Count DESC, Name": ["abc", "b'q", "Zed", "abcd", "ABC", ""],
        }
        errors = []

        def work(text):
            try:
                with self.connect() as cnxn:
                    for _ in range(20):
                        got = [r[0] for r in cnxn.cursor().execute(text).fetchall()]
                        if got != expected[text]:
                            errors.append((text, got))
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(repr(e))

        threads = [threading.Thread(target=work, args=(text,)) for text in expected for _ in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])


class PyodbcWrite(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="odbccvl_pyodbc_write_")
        subprocess.run([os.environ["ODBCCVL_SAMPLE_FOLDER_TOOL"], "--records", self.folder], check=True)

    def connect(self, extra=""):
        return pyodbc.connect("DRIVER={%s};DefaultPath=%s%s" % (DRIVER, self.folder, extra))

    def test_insert_update_delete_through_parameters(self):
        with self.connect() as cnxn:
            cursor = cnxn.cursor()
            cursor.execute("INSERT INTO Records (Name, Count, Price, Born, Done) VALUES (?, ?, ?, ?, ?)",
                           "Caf\u00e9 '; DROP", 42, 1.25, datetime.datetime(2021, 7, 4), 1)
            self.assertEqual(cursor.rowcount, 1)
            cnxn.commit()
            self.assertEqual(cursor.execute("UPDATE Records SET Count = ? WHERE Count = ?", 7, 5).rowcount, 2)
            self.assertEqual(cursor.execute("DELETE FROM Records WHERE Name = ?", "Zed").rowcount, 1)
            cnxn.commit()
        with self.connect() as cnxn:
            rows = cnxn.cursor().execute("SELECT Name, Count, Price, Born, Done FROM Records "
                                         "WHERE Count > 6 ORDER BY Count, Name").fetchall()
            self.assertEqual([tuple(r) for r in rows], [
                ("abc", 7, 2.5, datetime.datetime(2007, 3, 1), True),
                ("b'q", 7, 2.5, datetime.datetime(2040, 6, 15), True),
                ("Caf\u00e9 '; DROP", 42, 1.25, datetime.datetime(2021, 7, 4), True),
            ])
            self.assertEqual(cnxn.cursor().execute("SELECT Name FROM Records").fetchall().__len__(), 6)

    def test_decimal_parameters_become_what_the_column_stores(self):
        # pyodbc binds a Decimal as text of SQL type NUMERIC.
        with self.connect() as cnxn:
            cursor = cnxn.cursor()
            cursor.execute("INSERT INTO Records (Name, Count, Price) VALUES (?, ?, ?)",
                           "dec", decimal.Decimal("12"), decimal.Decimal("3.75"))
            self.assertEqual(cursor.rowcount, 1)
            self.assertEqual(cursor.execute("UPDATE Records SET Price = ? WHERE Price = ?",
                                            decimal.Decimal("-0.50"), decimal.Decimal("2.50")).rowcount, 2)
            rows = cursor.execute("SELECT Name, Count, Price FROM Records WHERE Name = ? OR Price = ? ORDER BY Name",
                                  "dec", decimal.Decimal("-0.5")).fetchall()
            self.assertEqual([tuple(r) for r in rows], [("abc", 5, -0.5), ("b'q", 5, -0.5), ("dec", 12, 3.75)])

    def test_numbers_and_dates_are_compared_and_stored_as_they_are(self):
        # Python numbers, texts and dates as pyodbc binds them, and literals: a condition selects, changes
        # and deletes only the records whose values are the numbers named; a store is exact or refused.
        with self.connect() as cnxn:
            cursor = cnxn.cursor()
            cursor.execute("UPDATE Records SET Count = 2147483647 WHERE Count = 1")
            cursor.execute("UPDATE Records SET Count = -2147483648 WHERE Count = -3")

            def names(where, *parameters):
                rows = cursor.execute("SELECT Name FROM Records WHERE " + where, *parameters).fetchall()
                return sorted(r[0] for r in rows)

            self.assertEqual(cursor.execute("DELETE FROM Records WHERE Count = ?", 5.5).rowcount, 0)
            self.assertEqual(names("Count = 5.5"), [])
            self.assertEqual(names("Count = ?", "5.9"), [])
            self.assertEqual(names("Count < 5.5"), ["", "Zed", "abc", "abcd", "b'q"])
            for where, parameters in (("Count = 3000000000", ()), ("Count >= 3000000000", ()),
                                      ("Count = ?", (3000000000,)), ("Count = ?", (2 ** 40,)),
                                      ("Count = ?", (2147483647.5,)), ("Count = -99999999999999999999", ())):
                with self.subTest(where=where, parameters=parameters):
                    self.assertEqual(names(where, *parameters), [])
            self.assertEqual(names("Count = ?", 2147483647), ["ABC"])
            self.assertEqual(cursor.execute("UPDATE Records SET Name = 'x' WHERE Count = ?", 3000000000).rowcount, 0)
            for statement, state in (("UPDATE Records SET Count = 99999999999999999999", "22003"),
                                     ("UPDATE Records SET Count = '99999999999999999999'", "22003"),
                                     ("UPDATE Records SET Count = '1,000'", "22018"),
                                     ("UPDATE Records SET Born = '2024-02-30'", "22007"),
                                     ("UPDATE Records SET Born = '2024-13-01'", "22007"),
                                     ("UPDATE Records SET Born = '12/31/2024'", "22007"),
                                     ("UPDATE Records SET At = '25:00:00'", "22007")):
                with self.subTest(statement=statement):
                    with self.assertRaises(pyodbc.Error) as caught:
                        cursor.execute(statement)
                    self.assertEqual(caught.exception.args[0], state)
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.execute("INSERT INTO Records (Name, Born) VALUES ('d', ?)", "2023-02-29")
            self.assertEqual(caught.exception.args[0], "22007")
            self.assertIn("'Born', '2023-02-29', is no date", caught.exception.args[1])
            cursor.execute("INSERT INTO Records (Name, Born) VALUES ('leap', ?)", datetime.date(2024, 2, 29))
            cursor.execute("INSERT INTO Records (Name, Born) VALUES ('noon', ?)", datetime.datetime(2024, 1, 5, 12))
            self.assertTrue(any("01S07" in m[0] for m in cursor.messages), cursor.messages)
            cursor.execute("INSERT INTO Records (Name) VALUES ('it''s')")
            rows = cursor.execute("SELECT Name, Born FROM Records WHERE Name = 'leap' OR Name = 'noon' "
                                  "OR Name = 'it''s' ORDER BY Name").fetchall()
            self.assertEqual([tuple(r) for r in rows], [("it's", None),
                                                        ("leap", datetime.datetime(2024, 2, 29)),
                                                        ("noon", datetime.datetime(2024, 1, 5))])

    def test_numbers_are_stored_whole_or_refused(self):
        # Python floats, ints and bools as pyodbc binds them: an Integer field takes a whole number, a
        # Check-Box 0/1 or a bool; anything else is refused with the field named and nothing written.
        path = os.path.join(self.folder, "Records.pdb")

        def stored():
            with open(path, "rb") as f:
                return f.read()

        cases = [
            ("Count", 2.7, "22001", "'Count', '2.7', is no whole number"),
            ("Count", -2.5, "22001", "'Count', '-2.5', is no whole number"),
            ("Count", 3000000000, "22003", "'Count', '3000000000'"),
            ("Price", float("inf"), "22003", "parameter 1, 'inf'"),
            ("Count", 1e12, "22003", "'Count', '1000000000000'"),
            ("Done", 12, "22003", "'Done', '12'"),
            ("Done", -7, "22003", "'Done', '-7'"),
            ("Done", 255, "22003", "'Done', '255'"),
            ("Done", "2", "22003", "'Done', '2'"),
        ]
        with self.connect() as cnxn:
            cursor = cnxn.cursor()
            for column, value, state, text in cases:
                with self.subTest(column=column, value=value):
                    before = stored()
                    with self.assertRaises(pyodbc.Error) as caught:
                        cursor.execute("INSERT INTO Records (Name, %s) VALUES ('x', ?)" % column, value)
                    self.assertEqual(caught.exception.args[0], state)
                    self.assertIn(text, caught.exception.args[1])
                    self.assertEqual(stored(), before)
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.execute("UPDATE Records SET Count = 2.7 WHERE Name = 'Zed'")
            self.assertEqual(caught.exception.args[0], "22001")
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.execute("UPDATE Records SET Count = 99999999999999999999 WHERE Name = 'Zed'")
            self.assertEqual(caught.exception.args[0], "22003")
            for name, count, done in (("w1", 2.0, True), ("w2", -7, False), ("w3", 3, 1), ("w4", 4, "false")):
                cursor.execute("INSERT INTO Records (Name, Count, Done) VALUES (?, ?, ?)", name, count, done)
            rows = cursor.execute("SELECT Name, Count, Done FROM Records WHERE Name > 'w' ORDER BY Name").fetchall()
            self.assertEqual([tuple(r) for r in rows],
                             [("w1", 2, True), ("w2", -7, False), ("w3", 3, True), ("w4", 4, False)])

    def test_a_float_field_reads_as_its_number_or_is_refused(self):
        # Float fields keep their number as text: one with a decimal comma (as a device may write it)
        # arrives as its number; one that is no number is refused (22018), not read as the digits it
        # begins with.
        path = os.path.join(self.folder, "Records.pdb")
        with open(path, "rb") as f:
            data = f.read()
        for old, new in ((b"0.75\x00", b"0,75\x00"), (b"2.50\x00", b"2x50\x00")):
            self.assertEqual(data.count(old), 1)
            data = data.replace(old, new)
        with open(path, "wb") as f:
            f.write(data)
        with self.connect() as cnxn:
            cursor = cnxn.cursor()
            self.assertEqual(cursor.execute("SELECT Price FROM Records WHERE Name = 'Zed'").fetchone()[0], 0.75)
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.execute("SELECT Price FROM Records WHERE Name = 'abc'").fetchone()
            self.assertEqual(caught.exception.args[0], "22018")
            self.assertIn("Column 1, '2x50'", caught.exception.args[1])

    def test_a_field_without_a_value_is_none_and_constants_are_read_as_stores_read_them(self):
        # A record an INSERT made naming only some fields: its Float, Date and Time are None in SELECT *,
        # in the sort key of ORDER BY and for IS NULL. A number given as text is stored in the form of the
        # same number given as a float. WHERE reads a constant as a store of it does.
        path = os.path.join(self.folder, "Records.pdb")
        with self.connect() as cnxn:
            cursor = cnxn.cursor()
            cursor.execute("INSERT INTO Records (Name, Count) VALUES ('new', 1)")
            row = cursor.execute("SELECT * FROM Records WHERE Name = 'new'").fetchone()
            values = dict(zip([c[0] for c in cursor.description], row))
            self.assertEqual((values["Price"], values["Born"], values["At"]), (None, None, None))
            rows = cursor.execute("SELECT Name, Price FROM Records ORDER BY Price").fetchall()
            self.assertEqual([r[1] for r in rows[:2]], [None, None])  # "" of the sample, and 'new'
            self.assertEqual(sorted(r[0] for r in rows[:2]), ["", "new"])
            self.assertEqual(cursor.execute("SELECT Name FROM Records WHERE Price IS NULL AND Count = 1").fetchall()[0][0],
                             "new")
            cursor.execute("INSERT INTO Records (Name, Price) VALUES ('as text', ?)", "1.5")
            cursor.execute("INSERT INTO Records (Name, Price) VALUES ('as float', ?)", 1.5)
            with open(path, "rb") as f:
                self.assertEqual(f.read().count(b"\x001.5000\x00"), 2)
            names = cursor.execute("SELECT Name FROM Records WHERE Done = ? ORDER BY Name", "true").fetchall()
            self.assertEqual([r[0] for r in names], ["abc", "abcd", "b'q"])
            for where, parameter, state, text in (("Born < ?", "12/31/2024", "22007", "'Born', '12/31/2024'"),
                                                  ("Born > ?", "2023-02-29", "22007", "'Born', '2023-02-29'"),
                                                  ("At < ?", "25:00:00", "22007", "'At', '25:00:00'"),
                                                  ("Count = ?", "5 apples", "22018", "'Count' is no number")):
                with self.subTest(where=where, parameter=parameter):
                    with self.assertRaises(pyodbc.Error) as caught:
                        cursor.execute("SELECT Name FROM Records WHERE " + where, parameter)
                    self.assertEqual(caught.exception.args[0], state)
                    self.assertIn(text, caught.exception.args[1])
            self.assertEqual(cursor.execute("SELECT Name FROM Records WHERE At = ?", "13:45:10.5").fetchall(), [])
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.execute("INSERT INTO Records (Name, Born) VALUES ('day 0', ?)", datetime.date(1904, 1, 1))
            self.assertEqual(caught.exception.args[0], "22008")
            self.assertIn("'Born', 1904-01-01, is the day a database file keeps for no date", caught.exception.args[1])

    def test_a_file_held_by_another_writer_is_busy_and_the_data_source_wait_holds(self):
        # Another writer of this same process holds the file (an open file description lock, as the
        # driver's own connections take it); the data source's BusyTimeout sets how long a writer waits.
        path = os.path.join(self.folder, "Records.pdb")
        held = os.open(path, os.O_RDWR)
        fcntl.fcntl(held, fcntl.F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0) + b"\0" * 4)
        try:
            for wait, lowest, highest in (("0", 0.0, 2.0), ("1500", 1.4, 4.0)):
                name = "pyodbcbusy" + wait
                add_data_source(name, self.folder, "BusyTimeout=%s\n" % wait)
                with self.subTest(wait=wait), pyodbc.connect("DSN=" + name) as cnxn:
                    started = time.monotonic()
                    with self.assertRaises(pyodbc.Error) as caught:
                        cnxn.cursor().execute("DELETE FROM Records WHERE Name = 'Zed'")
                    took = time.monotonic() - started
                    self.assertGreaterEqual(took, lowest)
                    self.assertLess(took, highest)
                    self.assertIn("is busy: another writer held it", caught.exception.args[1])
                    self.assertNotIn("changed", caught.exception.args[1])
        finally:
            os.close(held)
        with self.connect() as cnxn:
            self.assertEqual(cnxn.cursor().execute("DELETE FROM Records WHERE Name = 'Zed'").rowcount, 1)

    def test_read_only_connection_refuses_changes(self):
        before = open(os.path.join(self.folder, "Records.pdb"), "rb").read()
        with self.connect(";ReadOnly=Y") as cnxn:
            with self.assertRaises(pyodbc.Error) as caught:
                cnxn.cursor().execute("DELETE FROM Records")
            self.assertEqual(caught.exception.args[0], "42000")
        self.assertEqual(open(os.path.join(self.folder, "Records.pdb"), "rb").read(), before)


class PyodbcLongTexts(unittest.TestCase):
    """Texts longer than their fields say (a field shortened after they were stored: a Text of 30
    characters holding 5,000, a Note holding 10,000): pyodbc sees columns described by their longest
    values and reads every value whole."""

    def test_texts_longer_than_their_field_come_whole(self):
        folder = tempfile.mkdtemp(prefix="odbccvl_pyodbc_long_")
        subprocess.run([os.environ["ODBCCVL_SAMPLE_FOLDER_TOOL"], "--long-texts", folder], check=True)
        with pyodbc.connect("DRIVER={%s};DefaultPath=%s" % (DRIVER, folder)) as cnxn:
            cursor = cnxn.cursor().execute("SELECT Title, Body, Count FROM LongTexts ORDER BY Count")
            self.assertEqual([d[3] for d in cursor.description[:2]], [5000, 10000])
            rows = cursor.fetchall()
        (title, body, _), short = rows
        for text, tag, length in ((title, "title:", 5000), (body, "body:", 10000)):
            self.assertEqual(len(text), length)
            self.assertTrue(text.startswith(tag + "0000000") and text.endswith("|END"), text[:40])
        self.assertEqual(tuple(short), ("short", "a short note", 8))

    def test_a_field_shortened_after_its_texts_gives_them_as_before(self):
        # The row of the table of hostile files: one file gives the same values as before its field was
        # shortened, described so that they fit.
        folder = tempfile.mkdtemp(prefix="odbccvl_pyodbc_shortened_")
        subprocess.run([os.environ["ODBCCVL_SAMPLE_FOLDER_TOOL"], "--records", folder], check=True)
        with open(os.path.join(folder, "Records.pdb"), "rb") as f:
            good = f.read()
        with open(os.path.join(folder, "Shortened.pdb"), "wb") as f:
            f.write(hostile_files.shortened_field(good, 0, 2))
        with pyodbc.connect("DRIVER={%s};DefaultPath=%s" % (DRIVER, folder)) as cnxn:
            before = [r[0] for r in cnxn.cursor().execute("SELECT Name FROM Records").fetchall()]
            cursor = cnxn.cursor().execute("SELECT Name FROM Shortened")
            size = cursor.description[0][3]
            after = [r[0] for r in cursor.fetchall()]
        self.assertEqual(after, before)
        self.assertEqual(size, max(len(name) for name in before if name is not None))


class PyodbcSortedManyRows(unittest.TestCase):
    """3,000 records inserted in shuffled order of N through the driver (one array of parameter rows,
    pyodbc's fast_executemany), read back sorted: every row comes, in order, and the client lives (a
    sorted result once freed rows it still handed out); then clients on eight threads writing to and
    reading the one file; and an array with a row the field refuses writes nothing."""

    ROWS = 3000

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="odbccvl_pyodbc_sorted_")
        subprocess.run([os.environ["ODBCCVL_SAMPLE_FOLDER_TOOL"], "--numbers", self.folder], check=True)

    def connect(self):
        return pyodbc.connect("DRIVER={%s};DefaultPath=%s" % (DRIVER, self.folder))

    @staticmethod
    def insert(cnxn, numbers):
        cursor = cnxn.cursor()
        cursor.fast_executemany = True
        cursor.executemany("INSERT INTO w (N, T) VALUES (?, ?)", [(n, "t%d" % n) for n in numbers])

    def test_a_sorted_select_of_shuffled_rows(self):
        numbers = list(range(self.ROWS))
        random.Random(113).shuffle(numbers)
        with self.connect() as cnxn:
            self.insert(cnxn, numbers)
            cursor = cnxn.cursor()
            self.assertNotEqual([r[0] for r in cursor.execute("SELECT N FROM w").fetchmany(10)], list(range(10)))
            self.assertEqual([r[0] for r in cursor.execute("SELECT N FROM w ORDER BY N").fetchall()],
                             list(range(self.ROWS)))
            rows = cursor.execute("SELECT N, T FROM w ORDER BY N DESC").fetchall()
            self.assertEqual([tuple(r) for r in rows], [(n, "t%d" % n) for n in reversed(range(self.ROWS))])
            # A row at a time, as a client loop reads, by a text key.
            cursor.execute("SELECT T, N FROM w WHERE N < 1000 ORDER BY T")
            got = []
            while True:
                row = cursor.fetchone()
                if row is None:
                    break
                got.append(row[1])
            self.assertEqual(got, sorted(range(1000), key=lambda n: "t%d" % n))

    def test_eight_threads_write_and_read_one_file(self):
        errors = []

        def work(k):
            try:
                with self.connect() as cnxn:
                    cursor = cnxn.cursor()
                    for round_ in range(3):
                        mine = [10000 + k * 1000 + round_ * 100 + i for i in range(100)]
                        random.Random(k * 10 + round_).shuffle(mine)
                        self.insert(cnxn, mine)
                        got = [r[0] for r in cursor.execute("SELECT N FROM w ORDER BY N DESC").fetchall()]
                        if got != sorted(got, reverse=True) or not set(mine) <= set(got):
                            errors.append((k, round_))
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(repr(e))

        threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        with self.connect() as cnxn:
            self.assertEqual(len(cnxn.cursor().execute("SELECT N FROM w").fetchall()), 2400)

    def test_an_array_with_a_refused_row_writes_nothing(self):
        path = os.path.join(self.folder, "w.pdb")
        with open(path, "rb") as f:
            before = f.read()
        with self.connect() as cnxn:
            cursor = cnxn.cursor()
            cursor.fast_executemany = True
            rows = [(n, "t%d" % n) for n in range(100)]
            rows[57] = (5000000000, "too large")
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.executemany("INSERT INTO w (N, T) VALUES (?, ?)", rows)
            self.assertEqual(caught.exception.args[0], "22003")
            self.assertIn("Row 58 of the parameter array, nothing of which was written: The value for field 'N', "
                          "'5000000000'", caught.exception.args[1])
            self.assertEqual(cursor.execute("SELECT N FROM w").fetchall(), [])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)


class PyodbcPassword(unittest.TestCase):
    """A database opened only with a password: the connection's Password opens it; without it the
    prompt, which no one could see here, cancels at once and the statement fails with 28000."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="odbccvl_pyodbc_locked_")
        subprocess.run([os.environ["ODBCCVL_SAMPLE_FOLDER_TOOL"], "--locked", self.folder], check=True)
        self.saved = {k: os.environ.pop(k) for k in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")
                      if k in os.environ}

    def tearDown(self):
        os.environ.update(self.saved)

    def test_password_from_the_connection_or_a_refusal(self):
        text = "DRIVER={%s};DefaultPath=%s" % (DRIVER, self.folder)
        with pyodbc.connect(text + ";Password=open") as cnxn:
            rows = cnxn.cursor().execute("SELECT Name FROM Locked WHERE Count = ?", 3).fetchall()
            self.assertEqual([r[0] for r in rows], ["Zed"])
        # The standard keyword too, beside the driver's own; an empty one names none.
        for extra in (";UID=ann;PWD=open", ";pwd={open}"):
            with self.subTest(extra=extra), pyodbc.connect(text + extra) as cnxn:
                rows = cnxn.cursor().execute("SELECT Name FROM Locked WHERE Count = ?", 3).fetchall()
                self.assertEqual([r[0] for r in rows], ["Zed"])
        add_data_source("pyodbclocked", self.folder, "Password=open\n")
        with pyodbc.connect("DSN=pyodbclocked;UID=;PWD=") as cnxn:
            self.assertEqual(len(cnxn.cursor().execute("SELECT Name FROM Locked").fetchall()), 6)
        for extra in ("", ";Password=wrong", ";PWD=wrong"):
            with self.subTest(extra=extra), pyodbc.connect(text + extra) as cnxn:
                started = time.monotonic()
                with self.assertRaises(pyodbc.Error) as caught:
                    cnxn.cursor().execute("SELECT Name FROM Locked")
                self.assertLess(time.monotonic() - started, 5)
                self.assertEqual(caught.exception.args[0], "28000")
                self.assertIn("[Corvalin][Corvalin ODBC Driver] Incorrect password for Corvalin database",
                              caught.exception.args[1])


class PyodbcAccentedPassword(unittest.TestCase):
    """A database locked and enciphered with "caf\u00e9\u20ac" as the desktop sets it (Windows-1252):
    the password opens it and deciphers its records from the connection text and from the data source;
    a password that differs in one accent is refused."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="odbccvl_pyodbc_cafe_")
        subprocess.run([os.environ["ODBCCVL_SAMPLE_FOLDER_TOOL"], "--cafe", cls.folder], check=True)
        add_data_source("pyodbccafe", cls.folder, "Password=caf\u00e9\u20ac\n")
        cls.saved = {k: os.environ.pop(k) for k in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")
                     if k in os.environ}

    @classmethod
    def tearDownClass(cls):
        os.environ.update(cls.saved)

    def test_the_password_opens_and_deciphers_the_database(self):
        text = "DRIVER={%s};DefaultPath=%s" % (DRIVER, self.folder)
        for label, connection in (("connection text", text + ";Password=caf\u00e9\u20ac"),
                                  ("braced", text + ";Password={caf\u00e9\u20ac}"),
                                  ("data source", "DSN=pyodbccafe")):
            with self.subTest(label), pyodbc.connect(connection) as cnxn:
                rows = cnxn.cursor().execute("SELECT Name, Secret FROM Cafe ORDER BY Name").fetchall()
                self.assertEqual([tuple(r) for r in rows], [("caf\u00e9", "\u20ac 5"), ("plain", "hidden")])
        for wrong in ("cafe\u20ac", "caf\u00e9", "caf\u00e9\u20ac\u03a9"):
            with self.subTest(wrong=wrong), pyodbc.connect(text + ";Password=" + wrong) as cnxn:
                with self.assertRaises(pyodbc.Error) as caught:
                    cnxn.cursor().execute("SELECT Name FROM Cafe")
                self.assertEqual(caught.exception.args[0], "28000")


class PyodbcHostileFiles(unittest.TestCase):
    """The table of hostile database files (tests/hostile_files.py) as tables: a SELECT and the column
    catalog of each are refused with the engine's message naming the file and the cause, at once and
    without reading the file whole, and nothing in the folder changes."""

    @classmethod
    def setUpClass(cls):
        samples = tempfile.mkdtemp(prefix="odbccvl_pyodbc_good_")
        subprocess.run([os.environ["ODBCCVL_SAMPLE_FOLDER_TOOL"], "--records", samples], check=True)
        with open(os.path.join(samples, "Records.pdb"), "rb") as f:
            good = f.read()
        cls.folder = tempfile.mkdtemp(prefix="odbccvl_pyodbc_hostile_")
        cls.cases = hostile_files.make(cls.folder, good)

    @classmethod
    def tearDownClass(cls):
        for case in cls.cases:
            if os.path.isfile(case.path) and not os.path.islink(case.path):
                os.chmod(case.path, 0o600)

    def test_each_file_is_refused_with_its_cause(self):
        before = hostile_files.snapshot(self.folder)
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        with pyodbc.connect("DRIVER={%s};DefaultPath=%s" % (DRIVER, self.folder)) as cnxn:
            for case in self.cases:
                if case.skip:
                    print(f"skipped: {case.label}: {case.skip}")
                    continue
                with self.subTest(case=case.label):
                    quoted = '"' + case.table + '"'
                    with self.assertRaises(pyodbc.Error) as caught:
                        cnxn.cursor().execute("SELECT * FROM " + quoted).fetchall()
                    self.assertEqual(caught.exception.args[0], "HY000")
                    message = caught.exception.args[1]
                    self.assertIn("[Corvalin ODBC Driver] The database " + case.shown + " ", message)
                    self.assertIn(case.cause, message)
                    if ("\n" not in case.table and case.label not in ("FIFO", "link to /dev/zero", "directory")
                            and not case.in_records):
                        # The column catalog lists the files by pattern; the others are no regular files.
                        # It reads the layout, not the records: damage inside a record is the SELECT's.
                        with self.assertRaises(pyodbc.Error) as caught:
                            cnxn.cursor().columns(table=case.table).fetchall()
                        self.assertIn(case.cause, caught.exception.args[1])
        grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - peak
        self.assertLess(grown, hostile_files.MEMORY_LIMIT_KB)
        self.assertEqual(hostile_files.snapshot(self.folder), before)


class PyodbcOddFiles(unittest.TestCase):
    """The odd database files (tests/hostile_files.py, make_odd) as tables: each gives the rows every
    program reads in it (records marked deleted are deletions, bytes after a record's fields are left
    out, a damaged deleted-record log leaves the records as they are) and the one warning every program
    gives for it."""

    def test_each_file_gives_the_rows_every_program_reads(self):
        samples = tempfile.mkdtemp(prefix="odbccvl_pyodbc_good_")
        subprocess.run([os.environ["ODBCCVL_SAMPLE_FOLDER_TOOL"], "--records", samples], check=True)
        with open(os.path.join(samples, "Records.pdb"), "rb") as f:
            good = f.read()
        folder = tempfile.mkdtemp(prefix="odbccvl_pyodbc_odd_")
        with pyodbc.connect("DRIVER={%s};DefaultPath=%s" % (DRIVER, folder)) as cnxn:
            for case in hostile_files.make_odd(folder, good):
                if case.skip:
                    print(f"skipped: {case.label}: {case.skip}")
                    continue
                with self.subTest(case=case.label):
                    cursor = cnxn.cursor().execute('SELECT * FROM "' + case.table + '"')
                    # What the reading left out is said with the first statement over the file (01000).
                    said = [m[1] for m in cursor.messages if "[01000]" in m[0]]
                    if case.warning:
                        self.assertEqual(len(said), 1, cursor.messages)
                        self.assertIn(case.warning, said[0])
                        self.assertIn(case.path, said[0])
                    else:
                        self.assertEqual(said, [])
                    rows = cursor.fetchall()
                    self.assertEqual(len(rows), case.records)


if __name__ == "__main__":
    unittest.main(verbosity=2)
