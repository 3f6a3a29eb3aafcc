// Test helper of the CSV export tests: an exported file read back by Python's csv module, and the columns
// an export writes, so that what was read can be set beside the database's own values.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "engine_test_files.h"

// The bytes of a text as lower-case hex digits; "-" for an empty text.
inline std::string HexOrDash(const std::string& s) {
  std::string h;
  char b[3];
  for (unsigned char ch : s) {
    std::snprintf(b, sizeof b, "%02x", ch);
    h += b;
  }
  return h.empty() ? std::string("-") : h;
}

// The rows of a CSV file as Python's csv module reads them with the separator from the encoding (strict:
// its strict mode, where malformed quoting is an error): a line per row, its values as HexOrDash joined by
// spaces. The reading script is written into `folder`.
inline std::string PythonCsvRows(const std::string& folder, const std::string& csv, char separator,
                                 const std::string& encoding, bool strict) {
  const std::string script = "import csv,sys\n"
                             "with open(sys.argv[1], newline='', encoding='" +
                             encoding +
                             "') as f:\n"
                             "    for row in csv.reader(f, delimiter=sys.argv[2]" +
                             (strict ? ", strict=True" : "") +
                             "):\n"
                             "        print(' '.join(v.encode('" +
                             encoding + "').hex() or '-' for v in row))\n";
  const std::string scriptPath = folder + "/read.py";
  std::ofstream(scriptPath) << script;
  return RunCommand(std::string(CORVALIN_PYTHON) + " " + scriptPath + " " + csv + " '" + std::string(1, separator) +
                    "'");
}

// The fields an export writes, in its column order (field order, or physical order): the used fields
// marked for export, and Image fields.
inline std::vector<int> ExportedCsvColumns(const corvalin::CorvalinPDB& db, bool physicalOrder) {
  std::vector<int> columns;
  for (int k = 0; k < corvalin::kFieldCount; ++k) {
    const int j = physicalOrder ? k : db.GetInfo().fieldOrder[k];
    const corvalin::FieldDefinition& f = db.GetInfo().fields[j];
    if ((f.type != corvalin::kFieldNotUsed && f.exportFlag) || f.type == corvalin::kFieldImage) columns.push_back(j);
  }
  return columns;
}
