"""One table of texts through pyodbc with no settings at all, both ways: written as parameters (pyodbc's
wide texts) and as literals of the statement's text, read back as pyodbc reads by default (wide
characters) and as narrow UTF-8. Each row says what must arrive: the same text, or a refusal (22018)
naming the field when Windows-1252 has no form for a character, with nothing written. A connection with
CharSet=Windows-1252 gives and takes the raw bytes."""
import os
import shutil
import subprocess
import tempfile
import unittest

import pyodbc

DRIVER = "Corvalin Driver (*.pdb)"
LONG = ("caf\u00e9 \u20ac " * 300)[:2000]

# (label, text, column, what arrives: the text itself, or None for "refused, nothing written")
TEXTS = [
    ("ascii", "plain text", "Name", "plain text"),
    ("e acute", "caf\u00e9", "Name", "caf\u00e9"),
    ("euro", "\u20ac 5", "Name", "\u20ac 5"),
    ("curly quotes", "\u201cquoted\u201d", "Name", "\u201cquoted\u201d"),
    ("trade mark", "Corvalin\u2122", "Name", "Corvalin\u2122"),
    ("all of them", "caf\u00e9 \u20ac \u201c \u201d \u2122", "Name", "caf\u00e9 \u20ac \u201c \u201d \u2122"),
    ("omega", "\u03a9 ohm", "Name", None),
    ("japanese", "\u65e5\u672c\u8a9e", "Name", None),
    ("emoji", "smile \U0001F600", "Name", None),
    ("empty", "", "Name", ""),
    # A Note keeps 2,000 characters, as every program keeps them.
    ("2,000 characters", LONG, "Notes", LONG[:2000]),
]


class PyodbcTexts(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="odbccvl_pyodbc_texts_")
        subprocess.run([os.environ["ODBCCVL_SAMPLE_FOLDER_TOOL"], "--records", self.folder], check=True)
        self.path = os.path.join(self.folder, "Records.pdb")

    def connect(self, extra=""):
        return pyodbc.connect("DRIVER={%s};DefaultPath=%s%s" % (DRIVER, self.folder, extra), autocommit=True)

    def read(self, cnxn, column, count):
        value = cnxn.cursor().execute("SELECT %s FROM Records WHERE Count = ?" % column, count).fetchone()[0]
        return "" if value is None else value

    def test_each_text_through_parameters_and_literals(self):
        with self.connect() as cnxn:
            for number, (label, text, column, arrives) in enumerate(TEXTS):
                for way in ("parameter", "literal"):
                    with self.subTest(label=label, way=way):
                        count = 1000 + number * 2 + (way == "literal")
                        before = open(self.path, "rb").read()
                        cursor = cnxn.cursor()
                        sql = "INSERT INTO Records (%s, Count) VALUES (%s, %d)"
                        try:
                            if way == "parameter":
                                cursor.execute(sql % (column, "?", count), text)
                            else:
                                cursor.execute(sql % (column, "'%s'" % text.replace("'", "''"), count))
                            refused = None
                        except pyodbc.Error as error:
                            refused = error
                        if arrives is None:
                            self.assertIsNotNone(refused)
                            self.assertEqual(refused.args[0], "22018")
                            self.assertIn("'%s'" % column, refused.args[1])
                            self.assertIn("cannot store", refused.args[1])
                            self.assertEqual(open(self.path, "rb").read(), before)
                            continue
                        self.assertIsNone(refused)
                        # pyodbc's default for the driver's (wide) text columns: wide characters.
                        self.assertEqual(self.read(cnxn, column, count), arrives)
                        # Narrow UTF-8 (text columns are described as wide ones: asked for as narrow).
                        cnxn.setdecoding(pyodbc.SQL_WCHAR, encoding="utf-8", ctype=pyodbc.SQL_CHAR)
                        self.assertEqual(self.read(cnxn, column, count), arrives)
                        cnxn.setdecoding(pyodbc.SQL_WCHAR, encoding="utf-16le", ctype=pyodbc.SQL_WCHAR)
                        # A search for the text finds its record.
                        if arrives and len(arrives) < 100:
                            found = cnxn.cursor().execute(
                                "SELECT Count FROM Records WHERE %s = ?" % column, text).fetchall()
                            self.assertIn(count, [r[0] for r in found])

    def test_names_and_messages_cross_too(self):
        with self.connect() as cnxn:
            columns = [r.column_name for r in cnxn.cursor().columns(table="Records")]
            self.assertIn("Name", columns)
            with self.assertRaises(pyodbc.Error) as caught:
                cnxn.cursor().execute("SELECT Name FROM \"Caf\u00e9\"")
            self.assertIn("Caf\u00e9", caught.exception.args[1])

    def test_the_raw_key_keeps_windows_1252_bytes(self):
        with self.connect(";CharSet=Windows-1252") as cnxn:
            cnxn.setencoding(encoding="cp1252")
            cnxn.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
            text = "caf\u00e9 \u20ac \u201c \u201d \u2122"
            cnxn.cursor().execute("INSERT INTO Records (Name, Count) VALUES (?, 77)", text)
            self.assertEqual(self.read(cnxn, "Name", 77), text)
            cnxn.setdecoding(pyodbc.SQL_CHAR, encoding="latin1")
            raw = self.read(cnxn, "Name", 77).encode("latin1")
            self.assertEqual(raw, text.encode("cp1252"))
        with self.connect() as cnxn:
            self.assertEqual(self.read(cnxn, "Name", 77), text)


# Texts into number fields, as pyodbc sends them: a literal of the statement, a str as pyodbc binds it
# (wide text), and a str bound as INTEGER, DOUBLE or NUMERIC (setinputsizes). A text is a number only
# when the whole text is one; otherwise the statement is refused (22018, naming the parameter or the
# field and the text), a number outside the field's range likewise (22003), a fraction an Integer
# field would cut too (22001), and nothing is written.
# (binding, column, text, what arrives: the value read back, or (SQLSTATE, words of the message))
NOT_A_NUMBER = ("22018", "is no number")
OUT_OF_RANGE = ("22003", "lies outside")
ALL = ("literal", "str", "INTEGER", "DOUBLE", "NUMERIC")
NUMBERS = [
    (ALL, "Count", "12", 12),
    (ALL, "Count", " 7 ", 7),
    (ALL, "Count", "12abc", NOT_A_NUMBER),
    (ALL, "Count", "abc", NOT_A_NUMBER),
    (ALL, "Count", "1e3", 1000),
    (ALL, "Count", "12.5", ("22001", "is no whole number")),
    (ALL, "Count", "1,000", NOT_A_NUMBER),
    (("literal", "str", "INTEGER", "NUMERIC"), "Count", "-99999999999999999999", OUT_OF_RANGE),
    (("literal", "str", "DOUBLE", "NUMERIC"), "Price", "inf", NOT_A_NUMBER),
    (("literal", "str", "DOUBLE", "NUMERIC"), "Price", "nan", NOT_A_NUMBER),
    (("literal", "str", "INTEGER", "DOUBLE", "NUMERIC"), "Count", "99999999999", OUT_OF_RANGE),
    (("literal", "str", "DOUBLE", "NUMERIC"), "Price", "1e3", 1000.0),
    (("literal", "str", "DOUBLE", "NUMERIC"), "Price", "2.5", 2.5),
    (("literal", "str", "DOUBLE"), "Price", "2.5 kg", NOT_A_NUMBER),
    (("literal", "str"), "Done", "1", True),
    (("literal", "str"), "Done", "yes", NOT_A_NUMBER),
]
SQL_TYPES = {"INTEGER": pyodbc.SQL_INTEGER, "DOUBLE": pyodbc.SQL_DOUBLE, "NUMERIC": pyodbc.SQL_NUMERIC}


class PyodbcNumbers(unittest.TestCase):
    setUp = PyodbcTexts.setUp
    connect = PyodbcTexts.connect
    read = PyodbcTexts.read

    def test_texts_into_number_fields(self):
        with self.connect() as cnxn:
            count = 5000
            for bindings, column, text, arrives in NUMBERS:
                for binding in bindings:
                    with self.subTest(binding=binding, column=column, text=text):
                        count += 1
                        before = open(self.path, "rb").read()
                        cursor = cnxn.cursor()
                        sql = "INSERT INTO Records (%s, Name) VALUES (%s, 'n%d')"
                        try:
                            if binding == "literal":
                                cursor.execute(sql % (column, "'%s'" % text, count))
                            else:
                                if binding in SQL_TYPES:
                                    cursor.setinputsizes([(SQL_TYPES[binding], 20, 4)])
                                cursor.execute(sql % (column, "?", count), text)
                            refused = None
                        except pyodbc.Error as error:
                            refused = error
                        if isinstance(arrives, tuple):
                            self.assertIsNotNone(refused, "stored instead of refused")
                            state, words = arrives
                            self.assertEqual(refused.args[0], state, refused.args[1])
                            self.assertIn(words, refused.args[1])
                            # The message names the value and where it was going.
                            self.assertIn("'%s" % text[:8], refused.args[1])
                            self.assertTrue("parameter 1" in refused.args[1] or "'%s'" % column in refused.args[1])
                            self.assertEqual(open(self.path, "rb").read(), before)
                            continue
                        self.assertIsNone(refused)
                        back = cnxn.cursor().execute(
                            "SELECT %s FROM Records WHERE Name = 'n%d'" % (column, count)).fetchone()[0]
                        self.assertEqual(back, arrives)

    def test_a_cut_text_is_named_and_columns_are_described_with_what_they_keep(self):
        with self.connect() as cnxn:
            cursor = cnxn.cursor()
            cursor.execute("INSERT INTO Records (Name, Notes, Count) VALUES (?, ?, 6001)", "x" * 70, "n" * 2001)
            warnings = [m for m in cursor.messages if "01004" in m[0]]
            self.assertEqual(len(warnings), 2, cursor.messages)
            self.assertIn("'Name' was cut to the 60 characters", warnings[0][1])
            self.assertIn("'Notes' was cut to the 2000 characters", warnings[1][1])
            self.assertEqual(self.read(cnxn, "Name", 6001), "x" * 60)
            self.assertEqual(self.read(cnxn, "Notes", 6001), "n" * 2000)
            # A text that fits goes without a word.
            cursor.execute("INSERT INTO Records (Name, Count) VALUES (?, 6002)", "x" * 60)
            self.assertEqual(cursor.messages, [])
            sizes = {r.column_name: r.column_size for r in cnxn.cursor().columns(table="Records")}
            self.assertEqual((sizes["Name"], sizes["Notes"], sizes["Pick"]), (60, 2000, 40))
            described = cnxn.cursor().execute("SELECT Name, Notes FROM Records").description
            self.assertEqual([d[3] for d in described], [60, 2000])

    def test_a_file_named_beyond_windows_1252_is_listed_and_queried(self):
        name = "\u65e5\u672c"  # 日本
        shutil.copyfile(self.path, os.path.join(self.folder, name + ".pdb"))
        with self.connect() as cnxn:
            for narrow in (False, True):
                if narrow:
                    cnxn.setdecoding(pyodbc.SQL_WCHAR, encoding="utf-8", ctype=pyodbc.SQL_CHAR)
                tables = [r.table_name for r in cnxn.cursor().tables()]
                self.assertIn(name, tables)
                self.assertEqual(cnxn.cursor().execute('SELECT Count FROM "%s" WHERE Name = ?' % name, "Zed")
                                 .fetchone()[0], 3)
            cnxn.cursor().execute('UPDATE "%s" SET Count = 33 WHERE Name = ?' % name, "Zed")
            self.assertEqual([r.table_name for r in cnxn.cursor().columns(table=name)][:1], [name])
        with self.connect() as cnxn:
            self.assertEqual(cnxn.cursor().execute('SELECT Count FROM "%s" WHERE Name = \'Zed\'' % name)
                             .fetchone()[0], 33)
            # The file it was copied from stays as it was.
            self.assertEqual(cnxn.cursor().execute("SELECT Count FROM Records WHERE Name = 'Zed'").fetchone()[0], 3)


if __name__ == "__main__":
    unittest.main(verbosity=2)
