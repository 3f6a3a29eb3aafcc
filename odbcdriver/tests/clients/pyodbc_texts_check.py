"""One table of texts through pyodbc with no settings at all, both ways: written as parameters (pyodbc's
wide texts) and as literals of the statement's text, read back as pyodbc reads by default (wide
characters) and as narrow UTF-8. Each row says what must arrive: the same text, or a refusal (22018)
naming the field when Windows-1252 has no form for a character, with nothing written. A connection with
CharSet=Windows-1252 gives and takes the raw bytes."""
import os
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
    # A Note keeps 1,999 characters: the 2,000th is cut, as for any text of the driver.
    ("2,000 characters", LONG, "Notes", LONG[:1999]),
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
