#!/usr/bin/env python3
"""Shows that a program cannot reach the engine's own layers: small program sources are compiled with a
program's include folders and definitions (those a target that links the engine gets), and each that
goes around the engine's public face must fail to compile, for the cause given; the program that keeps
to the public headers and the record doors must compile, link against the engine library and run, so
that a failure is the cause's and not the flags'.

A program may also declare a raw writer itself (the static library's symbols are all there to link): the
engine gives those its own link names (internal/field_bytes.h, record_access.h, merge_by_keys.h), so each
such program compiles and must fail to link, naming the function. And each route a program has with the
public headers to store a value's bytes (a buffer written at FieldSlotOffset and AddRecord, a packed image
and AppendRecordImage, ReplaceRecordValues, TakeRecordImage, PutRecordKeepingValues, AppendRecordValues)
is a program that is compiled, linked and run: it exits 0 only when the door refused a form the rule of
given values does not store and left the database as it was.

    engine_internal_reach_test.py C++_COMPILER --engine=LIBRARY [--link=FLAG]... FLAG...

FLAG: -I<folder> and -D<definition> of the program (the build passes them from a target's properties).
LIBRARY: the engine's static library; --link flags follow it on the link line (its own libraries).
"""
import concurrent.futures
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
int main(int argc, char**) {
  CorvalinPDB a, b;
  std::vector<uint8_t> buffer(a.FullRecordSize());
  const uint8_t image[3] = {0, 0xFF, 0xFF};
  // Called for their links; run only with arguments nobody gives.
  if (argc > 9) return Store(a, image, 3, buffer.data()) + Merge(a, b);
  return a.AddRecord(buffer.data()) == 1 ? 0 : 1;
}
"""

# The prelude of a program that declares a raw writer itself, by its name and signature.
DECLARES_ITSELF = """#include <cstdint>
#include <vector>
#include "corvalin_pdb.h"
#include "given_values.h"
#include "merge.h"
namespace corvalin {
%s
}
using namespace corvalin;
int main() {
  CorvalinPDB db, other;
  std::vector<uint8_t> b(db.FullRecordSize());
  %s
  return 0;
}
"""

# (name, declaration, call): each compiles and must not link.
DECLARED_ITSELF = [
    ("SetFieldValue",
     "void SetFieldValue(int field, const void* value, uint8_t* buffer, const DbInfoRecord& info);",
     'SetFieldValue(0, "1.005", b.data(), db.GetInfo());'),
    ("SetFieldValue",
     "void SetFieldValue(int field, const void* value, uint8_t* buffer, const CorvalinPDB& db);",
     'SetFieldValue(0, "1.005", b.data(), db);'),
    ("StoreFieldBytes",
     "void StoreFieldBytes(int field, const void* value, size_t length, uint8_t* buffer, const DbInfoRecord& info);",
     'StoreFieldBytes(0, "abc", 4, b.data(), db.GetInfo());'),
    ("PutStoredForm",
     "void PutStoredForm(int field, const StoredForm& form, uint8_t* buffer, const DbInfoRecord& info);",
     'StoredForm f; f.text = "1e400"; PutStoredForm(0, f, b.data(), db.GetInfo());'),
    ("MultiSync",
     "int MultiSync(CorvalinPDB* a, CorvalinPDB* b, int twoWay, const MergeOptions* options, MergeResult* result,"
     " struct MergeChangeHints* hints);",
     "MultiSync(&db, &other, 1, nullptr, nullptr, nullptr);"),
]

# The prelude of a route: a database of a Float of 2 "Price", a Time "At", a Check-Box "Done" and a Text
# "Name", made through the public headers, holding one record of values the rule stores.
ROUTE_PRELUDE = """#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "corvalin_pdb.h"
#include "database_layout.h"
#include "given_values.h"
#include "kept_values.h"
#include "record_image.h"
using namespace corvalin;
static void Define(CorvalinPDB& db, int j, int type, int length, const char* name) {
  FieldDefinition d = db.GetInfo().fields[j];
  d.type = type;
  d.length = length;
  std::snprintf(d.name, sizeof d.name, "%%s", name);
  db.Layout().SetFieldDefinition(j, d);
}
static std::vector<uint8_t> Stored(const CorvalinPDB& db, uint32_t i) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  return image ? std::vector<uint8_t>(image, image + size) : std::vector<uint8_t>();
}
int main() {
  CorvalinPDB db;
  for (int j = 0; j < kFieldCount; ++j) db.Layout().SetFieldType(j, kFieldNotUsed);
  Define(db, 0, kFieldFloat, 2, "Price");
  Define(db, 1, kFieldTime, 0, "At");
  Define(db, 2, kFieldCheckBox, 0, "Done");
  Define(db, 3, kFieldText, 20, "Name");
  std::vector<uint8_t> buffer(db.FullRecordSize());
  InitRecordBuffer(buffer.data(), db.GetInfo(), db.FullRecordSize());
  StoreGivenValue(db.GetInfo(), 0, GivenValue::Text("12.5"), buffer.data());
  StoreGivenValue(db.GetInfo(), 1, GivenValue::Time(9, 30, 0), buffer.data());
  StoreGivenValue(db.GetInfo(), 3, GivenValue::Text("Ann"), buffer.data());
  if (db.AddRecord(buffer.data()) != 1) return 2;
  const std::vector<uint8_t> before = Stored(db, 0);
  std::string refusal;
  bool refused = false;
%s
  if (!refused) std::puts("the door stored it");
  if (db.GetRecordCount() != 1 || Stored(db, 0) != before) std::puts("the database changed");
  if (refusal.find("Price") == std::string::npos && refusal.find("At") == std::string::npos &&
      refusal.find("Done") == std::string::npos) std::printf("the refusal names no field: %%s\\n", refusal.c_str());
  return refused && db.GetRecordCount() == 1 && Stored(db, 0) == before && !refusal.empty() ? 0 : 1;
}
"""

# (route, body of main): each must compile, link and exit 0 (the door refused).
ROUTES = [
    ('"1.005" in a Float of 2 written at FieldSlotOffset, then AddRecord',
     '  std::strcpy(reinterpret_cast<char*>(buffer.data() + FieldSlotOffset(0, db.GetInfo())), "1.005");\n'
     '  refused = db.AddRecord(buffer.data(), &refusal) == 0;'),
    ("a Time of 24:00:00 written at FieldSlotOffset, then AddRecord",
     '  buffer[FieldSlotOffset(1, db.GetInfo()) + 2] = 24;\n'
     '  refused = db.AddRecord(buffer.data(), &refusal) == 0;'),
    ("a Check-Box byte 2 written at FieldSlotOffset, then AddRecord",
     '  buffer[FieldSlotOffset(2, db.GetInfo())] = 2;\n'
     '  refused = db.AddRecord(buffer.data(), &refusal) == 0;'),
    ('"abc" in a Float by PackRecordImage, then AppendRecordImage',
     '  std::strcpy(reinterpret_cast<char*>(buffer.data() + FieldSlotOffset(0, db.GetInfo())), "abc");\n'
     '  std::vector<uint8_t> image(PackedRecordSize(buffer.data(), db.GetInfo()));\n'
     '  PackRecordImage(image.data(), buffer.data(), db.GetInfo());\n'
     '  refused = db.AppendRecordImage(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr, &refusal) < 0;'),
    ('"1e400" in a Float by ReplaceRecordValues',
     '  std::strcpy(reinterpret_cast<char*>(buffer.data() + FieldSlotOffset(0, db.GetInfo())), "1e400");\n'
     '  std::vector<uint8_t> image(PackedRecordSize(buffer.data(), db.GetInfo()));\n'
     '  PackRecordImage(image.data(), buffer.data(), db.GetInfo());\n'
     '  const uint32_t lead = RecordBodyOffset(image.data(), static_cast<uint32_t>(image.size()));\n'
     '  refused = !db.ReplaceRecordValues(0, image.data() + lead, static_cast<uint32_t>(image.size()) - lead, &refusal);'),
    ('"-0" in a Float by AppendRecordValues',
     '  std::strcpy(reinterpret_cast<char*>(buffer.data() + FieldSlotOffset(0, db.GetInfo())), "-0");\n'
     '  std::vector<uint8_t> image(PackedRecordSize(buffer.data(), db.GetInfo()));\n'
     '  PackRecordImage(image.data(), buffer.data(), db.GetInfo());\n'
     '  const uint32_t lead = RecordBodyOffset(image.data(), static_cast<uint32_t>(image.size()));\n'
     '  refused = db.AppendRecordValues(image.data() + lead, static_cast<uint32_t>(image.size()) - lead, &refusal) < 0;'),
    ('"-0" in a Float by TakeRecordImage',
     '  std::strcpy(reinterpret_cast<char*>(buffer.data() + FieldSlotOffset(0, db.GetInfo())), "-0");\n'
     '  std::vector<uint8_t> image(PackedRecordSize(buffer.data(), db.GetInfo()));\n'
     '  PackRecordImage(image.data(), buffer.data(), db.GetInfo());\n'
     '  refused = !db.TakeRecordImage(0, image.data(), static_cast<uint32_t>(image.size()), &refusal);'),
    ('"1,234.50" in a Float by PutRecordKeepingValues',
     '  std::strcpy(reinterpret_cast<char*>(buffer.data() + FieldSlotOffset(0, db.GetInfo())), "1,234.50");\n'
     '  uint32_t index = 0;\n'
     '  refused = PutRecordKeepingValues(db, &index, buffer.data(), 0, 1, {}, nullptr, 0, &refusal) == 0;'),
]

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


def link_program(compiler, flags, engine, links, folder, name, text):
    """Compiles and links a program against the engine library: (stage reached, output, program path),
    the stage "compile", "link" or "linked"."""
    path = os.path.join(folder, name + ".cpp")
    program = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    done = subprocess.run([compiler, "-std=c++20", "-c", *flags, path, "-o", program + ".o"], capture_output=True,
                          text=True)
    if done.returncode != 0:
        return "compile", done.stdout + done.stderr, None
    done = subprocess.run([compiler, program + ".o", engine, *links, "-pthread", "-o", program], capture_output=True,
                          text=True)
    if done.returncode != 0:
        return "link", done.stdout + done.stderr, None
    return "linked", "", program


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: engine_internal_reach_test.py C++_COMPILER --engine=LIBRARY [--link=FLAG]... FLAG...")
    compiler = sys.argv[1]
    args = sys.argv[2:]
    flags = [flag for flag in args if flag.startswith(("-I", "-D")) and len(flag) > 2]
    engines = [a[len("--engine="):] for a in args if a.startswith("--engine=")]
    links = [a[len("--link="):] for a in args if a.startswith("--link=") and len(a) > len("--link=")]
    if not any(flag.startswith("-I") for flag in flags):
        sys.exit("no include folder given: the build passes a program's -I flags")
    if len(engines) != 1 or not os.path.isfile(engines[0]):
        sys.exit("no engine library given (--engine=LIBRARY): the build passes the engine's library")
    engine = engines[0]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        stage, output, program = link_program(compiler, flags, engine, links, folder, "keeps_to_doors", KEEPS_TO_DOORS)
        if stage != "linked":
            failures.append(f"a program that keeps to the public headers and the doors fails to {stage}:\n" + output)
        else:
            done = subprocess.run([program], capture_output=True, text=True)
            if done.returncode != 0:
                failures.append("a program that keeps to the public headers and the doors does not run:\n" +
                                done.stdout + done.stderr)
        for number, (name, text, causes) in enumerate(GOES_AROUND):
            code, output = compile_source(compiler, flags, folder, f"around_{number}", text)
            if code == 0:
                failures.append(f"a program that {name} compiles")
            elif not any(cause in output for cause in causes):
                failures.append(f"a program that {name} fails for another cause than {causes}:\n{output}")
            else:
                print(f"refused as it should be: a program that {name}")
        # The programs that link are built side by side (each in its own files of the folder).
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
            declared = [pool.submit(link_program, compiler, flags, engine, links, folder, f"declares_{number}",
                                    DECLARES_ITSELF % (declaration, call))
                        for number, (_, declaration, call) in enumerate(DECLARED_ITSELF)]
            routed = [pool.submit(link_program, compiler, flags, engine, links, folder, f"route_{number}",
                                  ROUTE_PRELUDE % body)
                      for number, (_, body) in enumerate(ROUTES)]
        for (name, _, _), built in zip(DECLARED_ITSELF, declared):
            stage, output, _ = built.result()
            what = f"a program that declares {name} itself"
            if stage == "compile":
                failures.append(f"{what} does not compile, so its link proves nothing:\n{output}")
            elif stage == "linked":
                failures.append(f"{what} links")
            elif "undefined reference" not in output or name not in output:
                failures.append(f"{what} fails to link for another cause than the missing {name}:\n{output}")
            else:
                print(f"refused as it should be: {what} (it does not link)")
        for (route, _), built in zip(ROUTES, routed):
            stage, output, program = built.result()
            if stage != "linked":
                failures.append(f"the program of the route {route} fails to {stage}:\n{output}")
                continue
            done = subprocess.run([program], capture_output=True, text=True)
            if done.returncode != 0:
                failures.append(f"the door stored a form the rule refuses, by the route {route}:\n" +
                                done.stdout + done.stderr)
            else:
                print(f"refused as it should be: {route}")
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
