#!/usr/bin/env python3
"""Shows that a program cannot reach the engine's own layers: small program sources are compiled with a
program's include folders and definitions (those a target that links the engine gets), and each that
goes around the engine's public face must fail to compile, for the cause given; the program that keeps
to the public headers and the record doors must compile, so that a failure is the cause's and not the
flags'.

    engine_internal_reach_test.py C++_COMPILER FLAG...

FLAG: -I<folder> and -D<definition> of the program (the build passes them from a target's properties).
"""
import os
import subprocess
import sys
import tempfile

# What every program may do: the public headers and the doors.
KEEPS_TO_DOORS = """#include "corvalin_pdb.h"
#include "given_values.h"
#include "kept_values.h"
#include "merge.h"
#include "record_image.h"
#include "record_pairing.h"
using namespace corvalin;
int Store(CorvalinPDB& db, const uint8_t* image, uint32_t size, uint8_t* buffer) {
  uint32_t index = kAppendIndex;
  const StoredForm form = StoreGivenValue(db.GetInfo(), 0, GivenValue::Date(2024, 2, 29), buffer);
  return db.AppendRecordImage(image, size, 0, nullptr) + db.TakeRecordImage(0, image, size) +
         PutRecordKeepingValues(db, &index, buffer, 1, 1) + (form.Refused() ? 1 : 0) +
         (CopyStoredValue(1, image, db.GetInfo(), buffer, db.GetInfo()) ? 1 : 0);
}
int Merge(CorvalinPDB& a, CorvalinPDB& b) { return MergeCopies(a, b, true) + MergeCopyInto(a, b); }
"""

# (name, source, words of the compiler's cause, one of which the message must hold)
GOES_AROUND = [
    ("includes the raw writers' friend",
     '#include "internal/record_access.h"\n',
     ["No such file", "not found"]),
    ("includes the database state",
     '#include "internal/database_state.h"\n',
     ["No such file", "not found"]),
    ("includes the record table",
     '#include "internal/record_table.h"\n',
     ["No such file", "not found"]),
    ("reaches the raw writers' friend by the folder below engine/",
     '#include "private/internal/record_access.h"\n',
     ["engine's public headers"]),
    ("defines the guard and reaches the friend by the folder below engine/",
     '#define CORVALIN_ENGINE_INTERNAL\n#include "private/internal/record_access.h"\n',
     ["engine's own include path only"]),
    ("calls PutRecord, which cuts every value to its slot",
     '#include "corvalin_pdb.h"\nusing namespace corvalin;\n'
     'int F(CorvalinPDB& db, const uint8_t* b) { uint32_t i = 0; return db.PutRecord(&i, b, 0, 0); }\n',
     ["private"]),
    ("calls ReplaceRecordData",
     '#include "corvalin_pdb.h"\nusing namespace corvalin;\n'
     'bool F(CorvalinPDB& db, const uint8_t* b) { return db.ReplaceRecordData(0, b, 1); }\n',
     ["private"]),
    ("calls ReplaceRecordBody",
     '#include "corvalin_pdb.h"\nusing namespace corvalin;\n'
     'bool F(CorvalinPDB& db, const uint8_t* b) { return db.ReplaceRecordBody(0, b, 1); }\n',
     ["private"]),
    ("calls AppendRawRecord",
     '#include "corvalin_pdb.h"\nusing namespace corvalin;\n'
     'int F(CorvalinPDB& db, const uint8_t* b) { return db.AppendRawRecord(b, 1, 0, nullptr); }\n',
     ["private"]),
    ("calls AppendRecordBody",
     '#include "corvalin_pdb.h"\nusing namespace corvalin;\n'
     'int F(CorvalinPDB& db, const uint8_t* b) { return db.AppendRecordBody(b, 1); }\n',
     ["private"]),
    ("includes the merge by keys without the pairing",
     '#include "internal/merge_by_keys.h"\n',
     ["No such file", "not found"]),
    ("merges two copies by their keys without pairing them (MultiSync)",
     '#include "corvalin_pdb.h"\n#include "merge.h"\n#include "record_pairing.h"\nusing namespace corvalin;\n'
     'int F(CorvalinPDB& a, CorvalinPDB& b) { return MultiSync(&a, &b, 1); }\n',
     ["not declared", "undeclared"]),
    ("calls SetFieldValue, which stores any bytes as a field's value",
     '#include "corvalin_pdb.h"\n#include "record_image.h"\n#include "field_values.h"\n#include "given_values.h"\n'
     'using namespace corvalin;\n'
     'void F(CorvalinPDB& db, uint8_t* b) { SetFieldValue(0, "x", b, db); }\n',
     ["not declared", "undeclared identifier", "was not declared"]),
    ("calls StoreFieldBytes",
     '#include "corvalin_pdb.h"\n#include "record_image.h"\n#include "field_values.h"\n#include "given_values.h"\n'
     'using namespace corvalin;\n'
     'void F(CorvalinPDB& db, uint8_t* b) { StoreFieldBytes(0, "x", 1, b, db.GetInfo()); }\n',
     ["not declared", "undeclared identifier"]),
    ("calls PutStoredForm with a form it made itself",
     '#include "corvalin_pdb.h"\n#include "record_image.h"\n#include "field_values.h"\n#include "given_values.h"\n'
     'using namespace corvalin;\n'
     'void F(CorvalinPDB& db, uint8_t* b) { StoredForm f; f.text = "1e400"; PutStoredForm(1, f, b, db.GetInfo()); }\n',
     ["not declared", "undeclared identifier"]),
    ("includes the raw writers of a field's bytes",
     '#include "internal/field_bytes.h"\n',
     ["No such file", "not found"]),
    ("reaches the raw writers of a field's bytes by the folder below engine/",
     '#include "private/internal/field_bytes.h"\n',
     ["set a value through StoreGivenValue"]),
    ("uses the state behind the handle",
     '#include "corvalin_pdb.h"\nusing namespace corvalin;\n'
     'int F(CorvalinPDB& db) { return db.State().modified; }\n',
     ["incomplete", "DatabaseState"]),
]


def compile_source(compiler, flags, folder, name, text):
    path = os.path.join(folder, name + ".cpp")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    done = subprocess.run([compiler, "-std=c++20", "-fsyntax-only", *flags, path], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: engine_internal_reach_test.py C++_COMPILER FLAG...")
    compiler = sys.argv[1]
    flags = [flag for flag in sys.argv[2:] if flag.startswith(("-I", "-D")) and len(flag) > 2]
    if not any(flag.startswith("-I") for flag in flags):
        sys.exit("no include folder given: the build passes a program's -I flags")
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        code, output = compile_source(compiler, flags, folder, "keeps_to_doors", KEEPS_TO_DOORS)
        if code != 0:
            failures.append("a program that keeps to the public headers and the doors does not compile:\n" + output)
        for number, (name, text, causes) in enumerate(GOES_AROUND):
            code, output = compile_source(compiler, flags, folder, f"around_{number}", text)
            if code == 0:
                failures.append(f"a program that {name} compiles")
            elif not any(cause in output for cause in causes):
                failures.append(f"a program that {name} fails for another cause than {causes}:\n{output}")
            else:
                print(f"refused as it should be: a program that {name}")
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
