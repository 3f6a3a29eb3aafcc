"""LibreOffice, headless, reads database files through the driver over sdbc:odbc: a Python-UNO script
(Debian's python3 with python3-uno) starts soffice with a private profile and its own pipe name,
connects to a data source of the driver, lists the tables through the database metadata and through
the tables of a Base data source, runs a SELECT
with a WHERE and reads its values, changes records (prepared UPDATE with parameters, executeUpdate of
UPDATE, INSERT and DELETE) in a folder of its own, then ends the office (by its own process id when time
runs out).
ODBCCVL_SAMPLE_FOLDER_TOOL names the program that writes the sample databases; ODBCCVL_WORK names a
folder in the build tree for the office profile."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

DRIVER = "Corvalin Driver (*.pdb)"
START_SECONDS = 60


def add_data_source(name, path):
    with tempfile.NamedTemporaryFile("w", suffix=".ini", delete=False) as f:
        f.write(f"[{name}]\nDriver={DRIVER}\nDescription=LibreOffice check\nDefaultPath={path}\n")
    try:
        subprocess.run(["odbcinst", "-i", "-s", "-f", f.name], check=True, capture_output=True)
    finally:
        os.unlink(f.name)


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


STARTED = []  # the offices this script started, ended by process id when time runs out


class Office:
    """A headless soffice of its own: private profile, own pipe, ended by its process id."""

    def __init__(self, work):
        self.profile = os.path.join(work, "profile")
        shutil.rmtree(self.profile, ignore_errors=True)
        self.pipe = "odbccvl_lo_%d" % os.getpid()
        self.log = open(os.path.join(work, "soffice.log"), "wb")
        self.process = subprocess.Popen(
            ["soffice", "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
             "--nolockcheck", "-env:UserInstallation=" + uno.systemPathToFileUrl(self.profile),
             "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe],
            stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        STARTED.append(self)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + START_SECONDS
        while True:
            try:
                self.context = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe)
                break
            except NoConnectException:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.kill()
                    raise RuntimeError("soffice did not start")
                time.sleep(0.2)
        self.manager = self.context.ServiceManager

    def service(self, name):
        return self.manager.createInstanceWithContext(name, self.context)

    def end(self):
        try:
            self.service("com.sun.star.frame.Desktop").terminate()
        except Exception:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.kill()

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


class LibreOfficeOverOdbc(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = os.environ.get("ODBCCVL_WORK") or tempfile.mkdtemp(prefix="odbccvl_lo_")
        os.makedirs(cls.work, exist_ok=True)
        cls.data = tempfile.mkdtemp(prefix="odbccvl_lo_data_")
        tool = os.environ["ODBCCVL_SAMPLE_FOLDER_TOOL"]
        subprocess.run([tool, "--records", cls.data], check=True)
        subprocess.run([tool, "--locked", cls.data], check=True)
        add_data_source("locheck", cls.data)
        cls.writable = tempfile.mkdtemp(prefix="odbccvl_lo_write_")
        subprocess.run([tool, "--records", cls.writable], check=True)
        add_data_source("lowrite", cls.writable)
        cls.office = Office(cls.work)

    @classmethod
    def tearDownClass(cls):
        cls.office.end()
        cls.office.log.close()
        shutil.rmtree(cls.data, ignore_errors=True)
        shutil.rmtree(cls.writable, ignore_errors=True)

    def setUp(self):
        manager = self.office.service("com.sun.star.sdbc.DriverManager")
        self.connection = manager.getConnectionWithInfo("sdbc:odbc:locheck", ())
        self.opened = []

    def tearDown(self):
        # Result sets and statements are closed before their connection: the office's ODBC result set
        # still calls the connection when it is released later.
        for thing in reversed(self.opened):
            thing.close()
        self.connection.close()

    def keep(self, closable):
        self.opened.append(closable)
        return closable

    def rows(self, result, *getters):
        self.keep(result)
        rows = []
        while result.next():
            rows.append(tuple(getattr(result, g)(i + 1) for i, g in enumerate(getters)))
        return rows

    def test_tables_through_the_metadata(self):
        meta = self.connection.getMetaData()
        self.assertEqual(meta.getDatabaseProductName(), "Corvalin")
        tables = self.rows(meta.getTables(None, "%", "%", ("TABLE",)), "getString", "getString", "getString")
        self.assertEqual(sorted(t[2] for t in tables), ["Locked", "Records"])
        columns = self.rows(meta.getColumns(None, "%", "Records", "%"), "getString", "getString", "getString",
                            "getString", "getInt")
        self.assertEqual([(c[3], c[4]) for c in columns[:3]], [("Name", 12), ("Count", 4), ("Price", 8)])

    def test_every_table_type_and_the_type_list(self):
        # What Base asks: every type ("%"), a list, the list of types; a list without TABLE finds none.
        meta = self.connection.getMetaData()
        for types in (("%",), ("TABLE", "VIEW"), ("VIEW", "TABLE", "%")):
            tables = self.rows(meta.getTables(None, "%", "%", types), "getString", "getString", "getString")
            self.assertEqual(sorted(t[2] for t in tables), ["Locked", "Records"], types)
        self.assertEqual(self.rows(meta.getTables(None, "%", "%", ("VIEW", "SYSTEM TABLE")), "getString"), [])
        # The office asks for the types with no qualifier, owner or table name given (NULL, any), which
        # lists the tables: each says the one type there is.
        self.assertEqual(self.rows(meta.getTableTypes(), "getString"), [("TABLE",), ("TABLE",)])

    def test_a_base_data_source_lists_the_tables(self):
        # The data source of a Base document: its connection's tables, with the filters Base sets.
        context = self.office.service("com.sun.star.sdb.DatabaseContext")
        source = context.createInstance()
        source.URL = "sdbc:odbc:locheck"
        connection = source.getConnection("", "")
        try:
            self.assertEqual(sorted(connection.getTables().getElementNames()), ["Locked", "Records"])
        finally:
            connection.close()

    def test_select_with_a_where_reads_the_values(self):
        statement = self.keep(self.connection.createStatement())
        rows = self.rows(statement.executeQuery(
            "SELECT Name, Count, Price, Done FROM Records WHERE Count > 2 ORDER BY Name"),
            "getString", "getInt", "getDouble", "getBoolean")
        self.assertEqual(rows, [("Zed", 3, 0.75, False), ("abc", 5, 2.5, True), ("b'q", 5, 2.5, True)])
        prepared = self.keep(self.connection.prepareStatement("SELECT Name FROM Records WHERE Count = ?"))
        prepared.setInt(1, 3)
        self.assertEqual(self.rows(prepared.executeQuery(), "getString"), [("Zed",)])

    def names(self, connection, where=""):
        statement = self.keep(connection.createStatement())
        return sorted(r[0] for r in self.rows(statement.executeQuery("SELECT Name FROM Records" + where), "getString"))

    def test_updates_inserts_and_deletes_report_their_rows(self):
        # Over a folder of its own: each change reports the records it changed, an INSERT adds exactly
        # one record, and a Note written with CR LF reads back with CR LF once.
        manager = self.office.service("com.sun.star.sdbc.DriverManager")
        writing = manager.getConnectionWithInfo("sdbc:odbc:lowrite", ())
        self.opened.insert(0, writing)  # closed after its statements
        prepared = self.keep(writing.prepareStatement("UPDATE Records SET Name = ? WHERE Count = ?"))
        prepared.setString(1, "Fünf")
        prepared.setInt(2, 5)
        self.assertEqual(prepared.executeUpdate(), 2)
        self.assertEqual(self.names(writing, " WHERE Count = 5"), ["Fünf", "Fünf"])

        statement = self.keep(writing.createStatement())
        self.assertEqual(statement.executeUpdate("UPDATE Records SET Count = 7 WHERE Name = 'Zed'"), 1)
        self.assertEqual(statement.executeUpdate(
            "INSERT INTO Records (Name, Count, Notes) VALUES ('new', 8, 'one\r\ntwo')"), 1)
        self.assertEqual(self.names(writing, " WHERE Count = 8"), ["new"])
        notes = self.rows(self.keep(writing.createStatement()).executeQuery(
            "SELECT Notes FROM Records WHERE Name = 'new'"), "getString")
        self.assertEqual(notes, [("one\r\ntwo",)])

        inserted = self.keep(writing.prepareStatement("INSERT INTO Records (Name, Count) VALUES (?, ?)"))
        inserted.setString(1, "param")
        inserted.setInt(2, 9)
        self.assertEqual(inserted.executeUpdate(), 1)
        self.assertEqual(statement.executeUpdate("DELETE FROM Records WHERE Count = 5 OR Count = 9"), 3)
        self.assertEqual(self.names(writing), ["", "ABC", "Zed", "abcd", "new"])
        # A change that meets no record is no error either.
        self.assertEqual(statement.executeUpdate("UPDATE Records SET Count = 1 WHERE Name = 'nobody'"), 0)

    def test_texts_cross_with_the_offices_default_character_set(self):
        # The data source as LibreOffice makes it, no character set given: texts written as parameters
        # and as literals read back whole (the driver describes text columns as wide ones).
        manager = self.office.service("com.sun.star.sdbc.DriverManager")
        writing = manager.getConnectionWithInfo("sdbc:odbc:lowrite", ())
        self.opened.insert(0, writing)
        text = "caf\u00e9 \u20ac \u201c \u201d \u2122"
        prepared = self.keep(writing.prepareStatement("INSERT INTO Records (Name, Count) VALUES (?, ?)"))
        prepared.setString(1, text)
        prepared.setInt(2, 41)
        self.assertEqual(prepared.executeUpdate(), 1)
        statement = self.keep(writing.createStatement())
        self.assertEqual(statement.executeUpdate(
            "INSERT INTO Records (Name, Count) VALUES ('%s \u00fc', 42)" % text), 1)
        self.assertEqual(self.names(writing, " WHERE Count = 41"), [text])
        self.assertEqual(self.names(writing, " WHERE Count = 42"), [text + " \u00fc"])
        self.assertEqual(statement.executeUpdate("DELETE FROM Records WHERE Count > 40"), 2)

    def test_the_character_set_utf8_refuses_what_a_database_cannot_store(self):
        # Omega, written as a parameter and as a literal: with the office's default character set the office
        # itself makes it "?" before the driver sees it, and "? ohm" is stored. With the data source's
        # character set "UTF-8" (what Base's Edit > Database > Properties > Additional Settings > Character
        # set "Unicode (UTF-8)" stores as "CharSet") the driver gets it and refuses the statement (22018,
        # naming the field), nothing is written; the texts Windows-1252 holds still cross whole.
        manager = self.office.service("com.sun.star.sdbc.DriverManager")
        refusal = ("[Corvalin][Corvalin ODBC Driver] The value for field 'Name' holds the character U+03A9, which a "
                   "database file cannot store (its texts are Windows-1252): nothing was written.")
        text = "caf\u00e9 \u20ac \u201c \u201d \u2122"
        for label, info, stored in (("default", (), ["? ohm", "? ohm"]),
                                    ("UTF-8", (prop("CharSet", "UTF-8"),), [])):
            with self.subTest(label):
                writing = manager.getConnectionWithInfo("sdbc:odbc:lowrite", info)
                self.opened.insert(0, writing)
                prepared = self.keep(writing.prepareStatement("INSERT INTO Records (Name, Count) VALUES (?, ?)"))
                prepared.setString(1, "\u03a9 ohm")
                prepared.setInt(2, 51)
                statement = self.keep(writing.createStatement())
                literal = "INSERT INTO Records (Name, Count) VALUES ('\u03a9 ohm', 52)"
                for run in (prepared.executeUpdate, lambda: statement.executeUpdate(literal)):
                    if stored:
                        self.assertEqual(run(), 1)
                    else:
                        with self.assertRaises(Exception) as caught:
                            run()
                        self.assertIn(refusal, caught.exception.Message)
                self.assertEqual(self.names(writing, " WHERE Count > 50"), stored)
                prepared.setString(1, text)
                prepared.setInt(2, 53)
                self.assertEqual(prepared.executeUpdate(), 1)
                self.assertEqual(self.names(writing, " WHERE Count = 53"), [text])
                statement.executeUpdate("DELETE FROM Records WHERE Count > 50")

    def test_a_refused_statement_raises_with_the_drivers_message(self):
        statement = self.keep(self.connection.createStatement())
        with self.assertRaises(Exception) as caught:
            statement.executeQuery("SELECT Name FROM Locked")
        self.assertIn("Incorrect password for Corvalin database", caught.exception.Message)


def out_of_time(signum, frame):
    for office in STARTED:
        office.kill()
    sys.stderr.write("out of time: the office was ended\n")
    os._exit(1)


if __name__ == "__main__":
    # A hung office must not hang the run: past the limit it is ended by its process id (its whole
    # session), well before CTest's own limit.
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(int(os.environ.get("ODBCCVL_SECONDS", "150")))
    unittest.main(verbosity=2)
