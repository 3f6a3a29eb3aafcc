// The program's help page, compiled into the program and shown by Help > Help Topics.
#include "exchange_dialogs.h"
#include "exchange_services.h"

namespace corvalin::exchange {

// Builds the whole help page as one HTML string: a contents list whose links jump to the named
// anchors "export", "import", "merge", "settings" and "commandline" further down, then those
// sections. The exit codes, the merge column names and the filter rule in it are plain text, not
// read from the code, so they stay true only while they are edited together with the code they
// describe.
QString ExchangeHelpHtml() {
  // The option list is escaped before it is placed inside the pre block, so characters such as "<"
  // and "&" in it show as themselves instead of being read as markup: "a<b" becomes "a&lt;b".
  QString options = CommandLineHelpText().toHtmlEscaped();
  // The raw literal is split in two around the escaped option list: the first part ends by opening
  // the pre block and the second closes it, the body and the document. Being raw, the literal
  // keeps the quotes and the backslashes of the command-line section exactly as typed, so
  // <tt>\"</tt> and <tt>\\</tt> show in the page as a backslash followed by a quote and as two
  // backslashes.
  return QStringLiteral(R"(<html><head><title>Corvalin Data Exchange for ODBC</title></head><body>
<h2><a name="contents"></a>Corvalin Data Exchange for ODBC</h2>
<p>The data exchange tool moves records between Corvalin databases (".pdb" files) and the tables of ODBC
data sources. It works in one of three modes. Without options the first page asks which; later the Mode
menu switches to either of the other two. On the command line the mode words <tt>pdbtoodbc</tt> (export),
<tt>odbctopdb</tt> (import) and <tt>mergeodbc</tt> (merge) choose it, and a settings file keeps the mode it
was saved in:</p>
<ul>
<li><a href="#export">Export Corvalin to ODBC</a>: the records of a database become the rows of a table.</li>
<li><a href="#import">Import ODBC to Corvalin</a>: the rows of a table become the records of a database.</li>
<li><a href="#merge">Merge Corvalin and ODBC data</a>: a database and a table are brought up to date with
each other row by row.</li>
<li><a href="#settings">Settings files</a> and <a href="#commandline">the command line</a>.</li>
</ul>
<h3><a name="export"></a>Export Corvalin to ODBC</h3>
<p>Choose the database file, the data source and the table. A new table is created; an existing one can be
replaced, emptied first, or added to. Export all columns, the columns chosen with Select Columns, or the
pairs made with Map Columns. With filters on, only the records that pass the database's filter are
exported.</p>
<h3><a name="import"></a>Import ODBC to Corvalin</h3>
<p>Choose the data source and the table, and the database file to fill. A new database is made, or the
records of an existing one are replaced or added to. The Filter button takes an SQL condition that is
added to the select statement as its where clause: one condition, without ";" or comments outside its
quoted texts.</p>
<h3><a name="merge"></a>Merge Corvalin and ODBC data</h3>
<p>Choose the database file, the data source and the table. Records and rows changed on either side since
the last merge are carried to the other side; the newer change wins. A merge keeps two extra columns in the
table, "rhdrid_" and "rhdrinfo_", which carry each record's identity; they are never shown in the column
lists. A table that does not exist yet is made from the database; a database path without a file is built
from the table. A table without these columns (one an export or another program made) cannot be merged
with a database that has records: its rows could not be told apart from the records.</p>
<h3>Passwords</h3>
<p>A database that asks for a password when it is opened, or whose fields are encrypted, is opened only
with its password. The Options button sets the database and decryption passwords, the user id and password
of the data source and whether identifiers are quoted with double quotes or back quotes.</p>
<h3><a name="settings"></a>Settings files</h3>
<p>File &gt; Save Configuration keeps everything a page is set to in a ".cvx" file; File &gt; Load
Configuration brings it back. Settings files hold passwords as they were typed, so they are written for
their owner only. Prefer a settings file to passwords on the command line, where other users of the
computer can see them in the process list.</p>
<h3><a name="commandline"></a>The command line</h3>
<p>Options are a key, a colon and a value in braces, e.g. <tt>pdbfile:{/home/me/orders.pdb}</tt>; a value
that holds braces or begins with a double quote is written in double quotes, with <tt>\"</tt> and
<tt>\\</tt> inside. An unknown key, or a word an option does not take (<tt>deletetable:{appendrow}</tt>),
is refused before anything runs. With
<tt>autorun:{true}</tt> the exchange runs at once without any window or question, writes its messages to
the error file and ends with an exit code: 0 done, 11 done with a warning, any other code failed (1 the
database did not open, 2 the run could not start, 3 no table, 4 invalid database path, 5 the exchange
failed, 6 no columns selected, 7 no columns mapped, 9 no data source, 10 the Access file is missing).</p>
<pre>)") + options + QStringLiteral(R"(</pre>
</body></html>)");
}

}  // namespace corvalin::exchange
