// Small builders for the sorting, searching and recalculation tests: packed images without a record
// header, full-size buffers, records appended to a database from typed texts, and Calculated and
// Conditional fields (their formulas built as formula_tokens.h builds them). The value bytes of the field
// types come from field_test_records.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kept_values.h"
#include "bytes.h"
#include "corvalin_pdb.h"
#include "field_test_records.h"
#include "field_values.h"
#include "formula_tokens.h"
#include "formulas.h"
#include "layout_fixtures.h"
#include "record_image.h"

using namespace corvalin;

// A packed image without a record header: the given field values in physical order (an empty value is
// a stored length of 0), then the end mark.
inline Bytes PackedImage(const std::vector<Bytes>& fields, bool endMark = true) {
  ImageBuilder image(false);
  for (const Bytes& f : fields) image.Bytes(f);
  return endMark ? image.End() : image.Open();
}

// A full-size buffer of the database's layout.
struct FullBuffer {
  explicit FullBuffer(const CorvalinPDB& db) : size(db.FullRecordSize()), data(new uint8_t[size]) {
    InitRecordBuffer(data.get(), db, size);
  }
  uint32_t size;
  std::unique_ptr<uint8_t[]> data;
};

// Appends a record whose fields are set from typed texts (SetFieldFromText), as the record editor stores
// one; returns its position.
inline uint32_t AddTextRecord(CorvalinPDB& db, const std::vector<std::pair<int, std::string>>& values) {
  FullBuffer buffer(db);
  for (const auto& [field, text] : values) SetFieldFromText(db, field, text.c_str(), &db, buffer.data.get());
  uint32_t index = kAppendIndex;
  PutRecordKeepingValues(db, &index, buffer.data.get(), 0, 0);
  return index;
}

// Makes field j a Calculated field with the formula and result type.
inline void SetCalculated(CorvalinPDB& db, int field, const std::vector<FormulaToken>& tokens,
                          int resultType) {
  db.Layout().SetFieldType(field, kFieldCalculated);
  db.Layout().SetFormula(field, FormulaOf(tokens));
  EditLayout(db, [&](auto& layout) { layout.fields[field].setResultType(resultType); });
}

// Makes field j a Conditional field: operator, left and right fields (-1: the constant), true and false
// fields (-1: the texts).
inline void SetConditional(CorvalinPDB& db, int field, int op, int left, int right, const char* constant,
                           int trueField, const char* trueText, int falseField, const char* falseText) {
  FieldDefinition f = db.GetInfo().fields[field];
  f.type = kFieldConditional;
  f.setConditionOperator(op);
  f.setLeftField(left);
  f.setRightField(right);
  f.setTrueField(trueField);
  f.setFalseField(falseField);
  std::memset(f.numberTexts, 0, sizeof f.numberTexts);
  std::strncpy(f.numberText(1), constant ? constant : "", 8);
  std::strncpy(f.numberText(2), trueText ? trueText : "", 9);
  std::strncpy(f.numberText(3), falseText ? falseText : "", 9);
  db.Layout().SetFieldDefinition(field, f);
}
