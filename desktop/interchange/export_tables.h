// The table writers of File > Export and the command-line conversions: the HTML page and the
// word-processor (RTF) document, both from a table of a database's records as filled for output (a
// database window's grid, or the engine's records read with Qt Core alone), one row at a time (each
// picture made as its row is written, kept nowhere). Qt Core only: pictures come made from the table.
//
// Files are written under a temporary name beside the target (through the engine's file system) and
// renamed over it when complete and on the disk.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file_replace.h"

namespace corvalin {

class CorvalinPDB;
class RecordListModel;
struct FilterTable;

// A picture as these writers embed it: PNG bytes and the size in pixels.
struct OutputPicture {
  QByteArray png;
  int width = 0;
  int height = 0;
};

// What the writers read: the table of a database's records as filled for output, one row per record.
// Texts are whole, line breaks as LF; a page's texts (kind 4) have "&", "<" and ">" as entities.
class OutputTable {
 public:
  virtual ~OutputTable() = default;
  virtual int Rows() const = 0;
  virtual int Columns() const = 0;
  virtual QString Header(int column) const = 0;
  virtual bool IsCheckBoxColumn(int column) const = 0;
  virtual bool IsImageColumn(int column) const = 0;
  // The column's width in pixels.
  virtual int ColumnWidth(int column) const = 0;
  virtual QString Text(int row, int column) const = 0;
  // The cell's text as a page holds it, appended to `out`: UTF-8, line breaks as <br>, other control
  // characters but the tab left out ("&", "<" and ">" are entities already). From Text() unless a table
  // has a quicker way to the same bytes.
  virtual void AppendPageText(int row, int column, std::string& out) const;
  virtual bool Checked(int row, int column) const = 0;
  // The picture of an Image cell; empty PNG bytes for none. False when it could not be made (a message
  // in *problem).
  virtual bool Picture(int row, int column, OutputPicture* picture, QString* problem) const = 0;
};

// Makes the PNG picture of a stored Image value (Qt Gui); false, with *problem, when it cannot.
using PictureEncoder = std::function<bool(const uint8_t* value, OutputPicture* picture, QString* problem)>;

// The output table of a database's listed records (`list`, in its order) read from the engine with Qt
// Core alone, as the database window fills its grid for output kind 4 (HTML) or 5 (word processor):
// a column for every exported field of a type, Link fields by their link text, Linked fields by their
// text when `linkedText` is 1. Pictures are made by `pictures` (none without it), only when a row with a
// drawn Image value is written.
class DatabaseOutputTable : public OutputTable {
 public:
  DatabaseOutputTable(const CorvalinPDB& db, const FilterTable& list, int kind, int linkedText,
                      PictureEncoder pictures = nullptr);
  int Rows() const override { return static_cast<int>(records_.size()); }
  int Columns() const override { return static_cast<int>(fields_.size()); }
  QString Header(int column) const override { return headers_.value(column); }
  bool IsCheckBoxColumn(int column) const override;
  bool IsImageColumn(int column) const override;
  int ColumnWidth(int column) const override { return widths_[static_cast<size_t>(column)]; }
  QString Text(int row, int column) const override;
  // Straight from the stored Windows-1252 bytes for a page (kind 4), without a QString per cell.
  void AppendPageText(int row, int column, std::string& out) const override;
  bool Checked(int row, int column) const override;
  bool Picture(int row, int column, OutputPicture* picture, QString* problem) const override;

 private:
  const CorvalinPDB& db_;
  int kind_;
  int linkedText_;
  PictureEncoder pictures_;
  std::vector<uint32_t> records_;
  std::vector<int> fields_;
  std::vector<int> types_;
  std::vector<int> widths_;
  QStringList headers_;
};

// A page (windows-1252) with `title` and one table: the header row, then one row per table row; line
// breaks as <br>, Check-Box cells as disabled check boxes, pictures as embedded PNG images. A table of
// output kind 4. False with the reason in *message.
//
// Both writers take an ExportControl (file_replace.h): its `step` gets the number of table rows written
// so far (and the same number again while the file goes onto the disk), and false stops the writer;
// once the whole file is written and on the disk, just before it takes its name, its `beforeName` may
// still stop it. Stopped: false with *message empty, no file left (an existing one stays as it was).
bool ExportHtmlTable(const QString& path, const OutputTable& table, const QString& title, QString* message,
                     const ExportControl& control = {});
// An RTF document with one table row per table row (no header row), pictures embedded as PNG; where the
// columns cannot all stand half an inch wide on a landscape page, each row becomes a table of its own
// instead, one row per column with the column's name beside the value. A table of output kind 5. False
// with the reason in *message.
bool ExportRtfTable(const QString& path, const OutputTable& table, QString* message,
                    const ExportControl& control = {});

// The same from a database window's grid, filled for output kind 4 or 5 (output_table_model.cpp, Qt Gui).
bool ExportHtmlTable(const QString& path, const RecordListModel& model, const QString& title, QString* message,
                     const ExportControl& control = {});
bool ExportRtfTable(const QString& path, const RecordListModel& model, QString* message,
                    const ExportControl& control = {});

}  // namespace corvalin
