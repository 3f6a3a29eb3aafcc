"""Values through pyodbc (Debian's python3-pyodbc and python3-hypothesis), generated: Python floats, ints,
bools, Decimals, dates, datetimes and texts as pyodbc binds them, stored into the Float, Date, Check-Box and
Integer fields of the "Records" database that ODBCCVL_SAMPLE_FOLDER_TOOL writes, held to a small model of
what each field keeps: stored and read back as the model's value (None for no value), or refused with the
field named and the file unchanged; `field < ?` selects exactly the records whose kept value is below the
constant (no value below every value), in ORDER BY's order, or is refused as a store of the constant is."""
import datetime
import decimal
import os
import subprocess
import sys
import tempfile
import unittest

import pyodbc
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

DRIVER = "Corvalin Driver (*.pdb)"
INT32 = (-2 ** 31, 2 ** 31 - 1)


class Refused(Exception):
    """The model's refusal: the SQLSTATE."""


def is_number_text(text):
    try:
        decimal.Decimal(text.strip())
    except decimal.InvalidOperation:
        return False
    return text.strip().lower() not in ("nan", "inf", "infinity", "-inf", "+inf", "snan") and text.strip() != ""


def exact(value):
    """A number given (not a float) as an exact Decimal; None for what is no number."""
    if isinstance(value, bool):
        return decimal.Decimal(int(value))
    if isinstance(value, (int, decimal.Decimal)):
        return decimal.Decimal(value)
    if isinstance(value, str) and is_number_text(value):
        return decimal.Decimal(value.strip())
    return None


def kept(field, value):
    """What `field` keeps of `value` as pyodbc binds it, read back as pyodbc reads it; Refused(state)."""
    if field == "Price":  # a Float of four decimals
        if value is None:
            return None
        if isinstance(value, (datetime.date, datetime.datetime)):
            raise Refused("07006")
        number = float(value) if isinstance(value, float) else exact(value)
        if number is None:
            raise Refused("22018")
        text = "%.4f" % float(number)
        if text.startswith("-") and text.strip("-0.") == "":
            text = text[1:]
        if len(text) > 14:
            raise Refused("22003")
        return float(text)
    if field == "Born":
        if value is None:
            return None
        if isinstance(value, str):
            try:
                value = datetime.date.fromisoformat(value)
            except ValueError:
                raise Refused("22007")
        if not isinstance(value, datetime.date):
            raise Refused("07006")
        day = value.date() if isinstance(value, datetime.datetime) else value
        # The day a file keeps for no date, and a 31 December whose day number is the next 1 January's.
        if day == datetime.date(1904, 1, 1) or (day.year < 1904 and day.year % 4 == 0 and (day.month, day.day) == (12, 31)):
            raise Refused("22008")
        return datetime.datetime(day.year, day.month, day.day)
    # Count (Integer) and Done (Check-Box): their empty value is 0.
    low, high = INT32 if field == "Count" else (0, 1)
    if value is None:
        return 0 if field == "Count" else False
    if isinstance(value, (datetime.date, datetime.datetime)):
        raise Refused("07006")
    if field == "Done" and isinstance(value, str) and value.strip().lower() in ("true", "false"):
        return value.strip().lower() == "true"
    number = decimal.Decimal(value) if isinstance(value, float) else exact(value)
    if number is None:
        raise Refused("22018")
    whole = int(number)  # toward zero
    if whole < low or whole > high:
        raise Refused("22003")
    if number != whole:
        raise Refused("22001")
    return bool(whole) if field == "Done" else whole


def read_constant(field, value):
    """The constant as the field's reader reads it for `field < ?`: a key to compare with, or Refused."""
    if field == "Born":
        if isinstance(value, str):
            try:
                value = datetime.date.fromisoformat(value)
            except ValueError:
                raise Refused("22007")
        if isinstance(value, datetime.datetime):
            return value
        if isinstance(value, datetime.date):
            return datetime.datetime(value.year, value.month, value.day)
        raise Refused("07006")
    if isinstance(value, (datetime.date, datetime.datetime)):
        raise Refused("07006")
    if field == "Done" and isinstance(value, str) and value.strip().lower() in ("true", "false"):
        return int(value.strip().lower() == "true")
    if isinstance(value, float):
        return value
    number = exact(value)
    if number is None:
        raise Refused("22018")
    # A Float compares with a number that has a fraction as the two doubles they are.
    if field == "Price" and number != int(number):
        return float(number)
    return number


def below(field, stored, key):
    if stored is None:
        return True
    if field == "Price" and isinstance(key, decimal.Decimal):
        return decimal.Decimal(stored) < key
    return stored < key


texts_of_numbers = st.one_of(
    st.integers(-10 ** 6, 10 ** 6).map(str),
    st.decimals(min_value=-10 ** 6, max_value=10 ** 6, places=3, allow_nan=False).map(lambda d: " %s " % d),
    st.sampled_from(["+5", "5e0", "1.5E1", "-0", "2147483648", "0.5", " 1 ", "1234567890.5"]))
other_texts = st.sampled_from(["", "abc", "5 apples", "1,000", "true", "FALSE", "yes", "2024-02-29", "2023-02-29",
                               "1904-01-01", "12/31/2024", "1903-12-31"])
days = st.one_of(st.dates(min_value=datetime.date(1900, 1, 1), max_value=datetime.date(2100, 12, 31)),
                 st.sampled_from([datetime.date(1904, 1, 1), datetime.date(1904, 1, 2), datetime.date(1903, 12, 31),
                                  datetime.date(2000, 2, 29), datetime.date(2024, 2, 29)]))
values = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(-2 ** 40, 2 ** 40),
    st.sampled_from([0, 1, 2, -1, INT32[0], INT32[1], INT32[1] + 1, INT32[0] - 1]),
    st.floats(min_value=-1e9, max_value=1e9, allow_nan=False).map(lambda f: round(f, 3)),
    st.sampled_from([0.5, 1.0, 2.5, -0.0, 1234567890.5, 99999999999.99, 999999999999.5]),
    st.decimals(min_value=-10 ** 8, max_value=10 ** 8, places=2, allow_nan=False),
    texts_of_numbers, other_texts, days,
    st.datetimes(min_value=datetime.datetime(1903, 1, 1), max_value=datetime.datetime(2100, 1, 1)))


class PyodbcGeneratedValues(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="odbccvl_pyodbc_values_")
        subprocess.run([os.environ["ODBCCVL_SAMPLE_FOLDER_TOOL"], "--records", cls.folder], check=True)
        cls.path = os.path.join(cls.folder, "Records.pdb")
        cls.cnxn = pyodbc.connect("DRIVER={%s};DefaultPath=%s" % (DRIVER, cls.folder), autocommit=True)
        cls.examples = 0

    @classmethod
    def tearDownClass(cls):
        cls.cnxn.close()

    def stored(self):
        with open(self.path, "rb") as f:
            return f.read()

    @settings(max_examples=40, deadline=None, derandomize=True, suppress_health_check=list(HealthCheck))
    @given(field=st.sampled_from(["Price", "Born", "Done", "Count"]),
           stores=st.lists(values, min_size=1, max_size=6), constant=values.filter(lambda v: v is not None))
    def test_values_are_stored_read_and_compared_as_the_model(self, field, stores, constant):
        type(self).examples += 1
        prefix = "g%04d-" % self.examples  # this example's records: names between prefix and prefix + "~"
        cursor = self.cnxn.cursor()
        records = []
        for k, value in enumerate(stores):
            name = prefix + str(k)
            try:
                model = kept(field, value)
            except Refused as refusal:
                model = refusal
            before = self.stored()
            try:
                cursor.execute("INSERT INTO Records (Name, %s) VALUES (?, ?)" % field, name, value)
            except pyodbc.Error as error:
                self.assertIsInstance(model, Refused, (field, value, error.args))
                self.assertEqual(error.args[0], model.args[0], (field, value, error.args))
                self.assertIn("'%s'" % field, error.args[1])
                self.assertEqual(self.stored(), before)
                continue
            self.assertNotIsInstance(model, Refused, (field, value))
            records.append((name, model))
        rows = cursor.execute("SELECT Name, %s FROM Records WHERE Name > ? AND Name < ?" % field,
                              prefix, prefix + "~").fetchall()
        self.assertEqual([tuple(r) for r in rows], records, (field, stores))

        query = ("SELECT Name FROM Records WHERE Name > ? AND Name < ? AND %s < ? ORDER BY %s, Name"
                 % (field, field))
        try:
            key = read_constant(field, constant)
        except Refused as refusal:
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.execute(query, prefix, prefix + "~", constant)
            self.assertEqual(caught.exception.args[0], refusal.args[0], (field, constant, caught.exception.args))
            self.assertIn("'%s'" % field, caught.exception.args[1])
            return
        selected = [(name, value) for name, value in records if below(field, value, key)]
        selected.sort(key=lambda r: (r[1] is not None, r[1] if r[1] is not None else 0, r[0]))
        got = [r[0] for r in cursor.execute(query, prefix, prefix + "~", constant).fetchall()]
        self.assertEqual(got, [name for name, _ in selected], (field, stores, constant))


if __name__ == "__main__":
    unittest.main(verbosity=2)
