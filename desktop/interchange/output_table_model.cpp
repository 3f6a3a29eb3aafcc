// The table writers' view of a database window's grid filled for output (RecordListModel), and the
// pictures of Image values drawn with Qt Gui: for the window's exports, and for a conversion run without
// windows that meets a picture (the window part gives it PictureOfImageValue).
#include <QBuffer>
#include <QImage>

#include "db_list_view.h"
#include "export_tables.h"
#include "image_control.h"
#include "windowless_conversion.h"

namespace corvalin {

namespace {

bool PngOf(const QImage& drawn, OutputPicture* picture, QString* problem) {
  QBuffer buffer(&picture->png);
  buffer.open(QIODevice::WriteOnly);
  if (!drawn.save(&buffer, "PNG")) {
    *problem = QStringLiteral("A picture of the database could not be made into PNG.");
    return false;
  }
  picture->width = drawn.width();
  picture->height = drawn.height();
  return true;
}

// The grid filled for output kind 4 or 5, as the writers read it.
class ModelOutputTable : public OutputTable {
 public:
  explicit ModelOutputTable(const RecordListModel& model) : model_(model) {}
  int Rows() const override { return model_.rowCount(); }
  int Columns() const override { return model_.columnCount(); }
  QString Header(int column) const override {
    return model_.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  bool IsCheckBoxColumn(int column) const override { return model_.IsCheckBoxColumn(column); }
  bool IsImageColumn(int column) const override { return model_.IsImageColumn(column); }
  int ColumnWidth(int column) const override { return model_.ColumnWidth(column); }
  QString Text(int row, int column) const override {
    return model_.data(model_.index(row, column), Qt::DisplayRole).toString();
  }
  bool Checked(int row, int column) const override {
    return model_.data(model_.index(row, column), Qt::CheckStateRole).toInt() == Qt::Checked;
  }
  bool Picture(int row, int column, OutputPicture* picture, QString* problem) const override {
    *picture = OutputPicture();
    const QImage drawn = model_.Picture(row, column);
    return drawn.isNull() || PngOf(drawn, picture, problem);
  }

 private:
  const RecordListModel& model_;
};

}  // namespace

bool ExportHtmlTable(const QString& path, const RecordListModel& model, const QString& title, QString* message,
                     const ExportControl& control) {
  return ExportHtmlTable(path, ModelOutputTable(model), title, message, control);
}

bool ExportRtfTable(const QString& path, const RecordListModel& model, QString* message,
                    const ExportControl& control) {
  return ExportRtfTable(path, ModelOutputTable(model), message, control);
}

bool PictureOfImageValue(const uint8_t* value, OutputPicture* picture, QString* problem) {
  QImage canvas = NewImageCanvas();
  DrawImageField(&canvas, value);
  return PngOf(canvas, picture, problem);
}

}  // namespace corvalin
