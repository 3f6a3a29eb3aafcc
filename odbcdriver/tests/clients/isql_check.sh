#!/usr/bin/env bash
# isql connects to the driver by data source name and by a connection text naming the driver, and lists
# a folder's database files ("help") and a file's fields ("help <table>"); a session script
# (isql_session.sql) runs in one isql and its output is compared with isql_session.expected; a database
# that needs a password is refused at once (28000) where no display could show the prompt, and opened by
# the data source's password, isql's password argument or a connection text's PWD.
# ODBCCVL_SAMPLE_FOLDER_TOOL names the program that writes the sample folders.
set -euo pipefail
folder=$(mktemp -d -t odbccvl_isql_XXXXXX)
trap 'rm -rf "$folder"' EXIT
printf '[isqlcheck]\nDriver=Corvalin Driver (*.pdb)\nDescription=isql check\nDefaultPath=%s\n' "$folder" \
  >"$folder/dsn.ini"
odbcinst -i -s -f "$folder/dsn.ini" >/dev/null

fail=0
check() {  # name, expected text, isql arguments...
  local name=$1 expected=$2
  shift 2
  local out
  out=$(isql "$@" </dev/null 2>&1) || true
  if grep -q -- "$expected" <<<"$out"; then
    echo "ok: $name"
  else
    echo "FAILED: $name"
    echo "$out"
    fail=1
  fi
}
check "connect by data source name" "Connected!" -v isqlcheck
check "connect by driver name" "Connected!" -v -k "DRIVER={Corvalin Driver (*.pdb)};DefaultPath=$folder"
# A refused statement: the driver's own diagnostic reaches isql through the manager.
out=$(echo "SELECT * FROM" | isql -v isqlcheck 2>&1) || true
if grep -q "\[Corvalin\]\[Corvalin ODBC Driver\] Table name expected at position 13" <<<"$out"; then
  echo "ok: diagnostics reach isql"
else
  echo "FAILED: diagnostics reach isql"
  echo "$out"
  fail=1
fi
# The catalog through isql: a folder of sample databases and an empty folder.
samples="$folder/samples"
empty="$folder/empty"
mkdir -p "$empty"
"$ODBCCVL_SAMPLE_FOLDER_TOOL" "$samples"
printf '[isqlsamples]\nDriver=Corvalin Driver (*.pdb)\nDefaultPath=%s\n[isqlempty]\nDriver=Corvalin Driver (*.pdb)\nDefaultPath=%s\n' \
  "$samples" "$empty" >"$folder/more.ini"
odbcinst -i -s -f "$folder/more.ini" >/dev/null
expect_output() {  # name, expected output, data source, isql input
  local name=$1 expected=$2 dsn=$3 input=$4 out
  out=$(echo "$input" | isql -b -d'|' -c "$dsn" 2>&1) || true
  if [[ "$out" == "$expected" ]]; then
    echo "ok: $name"
  else
    echo "FAILED: $name"
    diff <(echo "$expected") <(echo "$out") || true
    fail=1
  fi
}
expect_output "help lists the database files" "TABLE_QUALIFIER|TABLE_OWNER|TABLE_NAME|TABLE_TYPE|REMARKS
$samples/||Animals|TABLE|
$samples/||Cars|TABLE|
$samples/||Contacts|TABLE|" isqlsamples help
expect_output "help <table> lists the fields" "TABLE_QUALIFIER|TABLE_OWNER|TABLE_NAME|COLUMN_NAME|DATA_TYPE|TYPE_NAME|COLUMN_SIZE|BUFFER_LENGTH|DECIMAL_DIGITS|NUM_PREFIX_RADIX|NULLABLE|REMARKS
$samples||Contacts|Name|12|STRING|40|40|||0|
$samples||Contacts|name_1|12|STRING|40|40|||0|
$samples||Contacts|Age|4|DECIMAL|10|4||10|0|
$samples||Contacts|Weight|8|FLOAT|15|8||10|1|
$samples||Contacts|Born|11|DATE|19|1||10|1|
$samples||Contacts|PDBField5|12|STRING|40|40|||0|
$samples||Contacts|Notes__more|-1|NOTE|2000|2000|||0|
$samples||Contacts|First_Name|12|STRING|40|40|||0|
$samples||Contacts|Done|-7|CHECKBOX|1|1||10|0|" isqlsamples "help Contacts"
expect_output "help on an upper-case .PDB" "TABLE_QUALIFIER|TABLE_OWNER|TABLE_NAME|COLUMN_NAME|DATA_TYPE|TYPE_NAME|COLUMN_SIZE|BUFFER_LENGTH|DECIMAL_DIGITS|NUM_PREFIX_RADIX|NULLABLE|REMARKS
$samples||Animals|Kind|12|STRING|40|40|||0|
$samples||Animals|Legs|4|DECIMAL|10|4||10|0|" isqlsamples "help Animals"
expect_output "help on a folder without databases" "TABLE_QUALIFIER|TABLE_OWNER|TABLE_NAME|TABLE_TYPE|REMARKS" isqlempty help
# SELECT over the "Records" database (one field of every type).
records="$folder/records"
"$ODBCCVL_SAMPLE_FOLDER_TOOL" --records "$records"
printf '[isqlrecords]\nDriver=Corvalin Driver (*.pdb)\nDefaultPath=%s\n' "$records" >"$folder/records.ini"
odbcinst -i -s -f "$folder/records.ini" >/dev/null
cr=$'\r'
expect_output "a SELECT with WHERE and ORDER BY" "Name|Count|Price|Status|Done|Born|At|Notes
abc|5|2.50|Open|1|2007-03-01 00:00:00|1899-12-30 13:45:10|first line$cr
second line
b'q|5|2.5|On hold|1|2040-06-15 00:00:00|1899-12-30 00:00:00|x
Zed|3|0.75|Open|0|1999-12-31 00:00:00|1899-12-30 23:59:59|
abcd|2|-1|Closed|1|2007-03-01 00:00:00|1899-12-30 12:00:00|" isqlrecords \
  "SELECT Name, Count, Price, Status, Done, Born, At, Notes FROM Records WHERE Count > 1 ORDER BY Count DESC, Name"
expect_output "a SELECT without matches" "Name" isqlrecords "SELECT Name FROM Records WHERE Born > '2050-01-01'"
# isql sizes its table from the prepared columns' display sizes (INTEGER 11, TIMESTAMP 19, BIT 1, DOUBLE 24).
out=$(echo "SELECT Count, Born, Done, Price FROM Records r WHERE r.Name = 'abc'" | isql -b isqlrecords 2>&1) || true
expected="+------------+--------------------+-----+-------------------------+
| Count      | Born               | Done| Price                   |
+------------+--------------------+-----+-------------------------+
| 5          | 2007-03-01 00:00:00| 1   | 2.50                    |
+------------+--------------------+-----+-------------------------+
SQLRowCount returns 1
1 rows fetched"
if [[ "$out" == "$expected" ]]; then
  echo "ok: prepared columns describe their sizes"
else
  echo "FAILED: prepared columns describe their sizes"
  diff <(echo "$expected") <(echo "$out") || true
  fail=1
fi
# A condition that is only found faulty when it runs.
out=$(echo "SELECT Name FROM Records WHERE Count BETWEEN 1" | isql -b -v isqlrecords 2>&1) || true
if grep -q "\[Corvalin\]\[Corvalin ODBC Driver\] Invalid search condition in WHERE clause" <<<"$out"; then
  echo "ok: a faulty condition is reported when it runs"
else
  echo "FAILED: a faulty condition is reported when it runs"
  echo "$out"
  fail=1
fi
# INSERT, UPDATE and DELETE from a script, then the result.
printf '%s\n' "INSERT INTO Records (Name, Count) VALUES ('new', 9)" \
  "UPDATE Records SET Count = 50 WHERE Name = 'abc'" \
  "DELETE FROM Records WHERE Count < 3 OR Born > '2030-01-01'" | isql -b isqlrecords >/dev/null 2>&1 || true
expect_output "changes from a script" "Name|Count
abc|50
Zed|3
new|9" isqlrecords "SELECT Name, Count FROM Records"
# One session of statements, each result (or refusal) in order; isql goes on after a failed statement
# and exits 0, so its output decides.
here=$(cd "$(dirname "$0")" && pwd)
session="$folder/session"
"$ODBCCVL_SAMPLE_FOLDER_TOOL" --records "$session"
printf '[isqlsession]\nDriver=Corvalin Driver (*.pdb)\nDefaultPath=%s\n' "$session" >"$folder/session.ini"
odbcinst -i -s -f "$folder/session.ini" >/dev/null
timeout 60 isql -v -b -d'|' -c isqlsession <"$here/isql_session.sql" >"$folder/session.out" 2>"$folder/session.err" || true
{ cat "$folder/session.out"; echo "--- isql errors ---"; cat "$folder/session.err"; } >"$folder/session.all"
if diff <(sed "s#@FOLDER@#$session#g" "$here/isql_session.expected") "$folder/session.all"; then
  echo "ok: a session of statements gives the expected text"
else
  echo "FAILED: a session of statements gives the expected text"
  fail=1
fi

# A database that needs a password the data source does not hold: with no display named, or with one
# that no server answers, the prompt cancels at once and the statement is refused.
locked="$folder/locked"
"$ODBCCVL_SAMPLE_FOLDER_TOOL" --locked "$locked"
printf '[isqllocked]\nDriver=Corvalin Driver (*.pdb)\nDefaultPath=%s\n[isqlunlocked]\nDriver=Corvalin Driver (*.pdb)\nDefaultPath=%s\nPassword=open\n' \
  "$locked" "$locked" >"$folder/locked.ini"
odbcinst -i -s -f "$folder/locked.ini" >/dev/null
# A display number that no server has taken: no socket file, no lock file and no abstract socket of it.
silent=87
while [ -e "/tmp/.X11-unix/X$silent" ] || [ -e "/tmp/.X$silent-lock" ] ||
      grep -q "@/tmp/.X11-unix/X$silent\$" /proc/net/unix 2>/dev/null; do
  silent=$((silent + 1))
done
for display in "" ":$silent"; do
  if [ -n "$display" ]; then shown=(DISPLAY="$display"); else shown=(-u DISPLAY); fi
  out=$(echo "SELECT Name FROM Locked WHERE Count = 3" |
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${shown[@]}" timeout 30 isql -v -b isqllocked 2>&1) || true
  if grep -q "\[28000\]\[Corvalin\]\[Corvalin ODBC Driver\] Incorrect password for Corvalin database" <<<"$out"; then
    echo "ok: no prompt without a display (DISPLAY='$display')"
  else
    echo "FAILED: no prompt without a display (DISPLAY='$display')"
    echo "$out"
    fail=1
  fi
done
expect_output "the data source's password opens it" "Name
Zed" isqlunlocked "SELECT Name FROM Locked WHERE Count = 3"
# The standard arguments: isql's password argument (SQLConnect's) and a connection text's PWD open it
# too; a wrong one is refused, also where the data source holds the right one.
# (isql's arguments are joined by "^".)
for given in "password argument|isqllocked^user^open|Zed" \
             "wrong password argument|isqlunlocked^user^wrong|28000" \
             "PWD of a connection text|-k^DSN=isqllocked;UID=user;PWD=open|Zed" \
             "PWD of a text naming the driver|-k^DRIVER={Corvalin Driver (*.pdb)};DefaultPath=$locked;PWD=open|Zed" \
             "wrong PWD|-k^DSN=isqlunlocked;PWD=wrong|28000"; do
  IFS='|' read -r name arguments expected <<<"$given"
  IFS='^' read -r -a argv <<<"$arguments"
  out=$(echo "SELECT Name FROM Locked WHERE Count = 3" |
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 isql -v -b "${argv[@]}" 2>&1) || true
  if grep -q -- "$expected" <<<"$out"; then
    echo "ok: $name"
  else
    echo "FAILED: $name"
    echo "$out"
    fail=1
  fi
done

# A database locked and enciphered with "café€" as the desktop sets it (Windows-1252): the password in
# isql's narrow connection text opens and deciphers it, in UTF-8 and, with CharSet=Windows-1252, as the
# raw bytes; a password that lacks the accent is refused.
cafe="$folder/cafe"
"$ODBCCVL_SAMPLE_FOLDER_TOOL" --cafe "$cafe"
base="DRIVER={Corvalin Driver (*.pdb)};DefaultPath=$cafe"
for given in "utf-8|$base;Password=café€|hidden" \
             "windows-1252|$base;CharSet=Windows-1252;Password=$(printf 'caf\xe9\x80')|hidden" \
             "no accent|$base;Password=cafe€|28000"; do
  IFS='|' read -r name connection expected <<<"$given"
  out=$(echo "SELECT Secret FROM Cafe WHERE Name = 'plain'" |
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 isql -v -b -k "$connection" 2>&1) || true
  if grep -q -- "$expected" <<<"$out"; then
    echo "ok: the accented password, $name"
  else
    echo "FAILED: the accented password, $name"
    echo "$out"
    fail=1
  fi
done
# A database file whose name is not UTF-8 but Windows-1252 bytes (made on a system of that code page) is
# found by the name it spells, asked in UTF-8 or in those bytes; it is never said not to exist.
latin="$folder/latin"
mkdir -p "$latin"
cp "$records/Records.pdb" "$latin/$(printf 'Caf\xe9')".pdb
printf '[isqllatin]\nDriver=Corvalin Driver (*.pdb)\nDefaultPath=%s\n' "$latin" >"$folder/latin.ini"
odbcinst -i -s -f "$folder/latin.ini" >/dev/null
expect_output "a file named in Windows-1252 bytes, asked in UTF-8" "Name
Zed" isqllatin 'SELECT Name FROM "Café" WHERE Count = 3'
expect_output "a file named in Windows-1252 bytes, asked in those bytes" "Name
Zed" isqllatin "SELECT Name FROM \"$(printf 'Caf\xe9')\" WHERE Count = 3"
# Texts longer than their fields say (a Text of 30 characters holding 5,000, marked with its positions):
# isql sizes its columns from the described ones and shows the value up to its own cap of 300 characters
# (and "..." for the rest),
# where the field's 30 would have cut it.
long="$folder/long"
"$ODBCCVL_SAMPLE_FOLDER_TOOL" --long-texts "$long"
printf '[isqllong]\nDriver=Corvalin Driver (*.pdb)\nDefaultPath=%s\n' "$long" >"$folder/long.ini"
odbcinst -i -s -f "$folder/long.ini" >/dev/null
out=$(echo "SELECT Title FROM LongTexts WHERE Count = 7" | isql -b -d'|' -c isqllong 2>&1) || true
row=$(sed -n 2p <<<"$out")
if [[ ${#row} -eq 303 && "$row" == "title:000000006 000000016 "*" 000000286 0000..." ]]; then
  echo "ok: a text longer than its field is described whole"
else
  echo "FAILED: a text longer than its field is described whole (a row of ${#row} characters)"
  echo "${out:0:400}"
  fail=1
fi
exit $fail
