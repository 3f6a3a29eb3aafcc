// The list print layout: the output table of a database window's grid (RecordListModel filled for
// output kind 0) drawn on printer pages with a QPainter, column titles at the top of every page, after a
// small settings dialog of our own (orientation, grid lines, fitting the columns to the page width).
#pragma once

#include <QDialog>
#include <QString>

class QAbstractButton;
class QCheckBox;
class QRadioButton;

namespace corvalin {

class PrintDevice;
class RecordListModel;

// "Print Settings": orientation, grid lines, fit to page width; OK gives 1, "C&ancel" 2.
class TGridPrintSettings : public QDialog {
  Q_OBJECT

 public:
  explicit TGridPrintSettings(QWidget* parent = nullptr);

  bool Landscape() const;
  bool GridLines() const;
  bool FitToWidth() const;

  void OKButtonClick() { done(1); }
  void CancelButtonClick() { done(2); }

  QRadioButton* PortraitButton = nullptr;
  QRadioButton* LandscapeButton = nullptr;
  QCheckBox* GridLinesBox = nullptr;
  QCheckBox* FitToWidthBox = nullptr;
  QAbstractButton* OKButton = nullptr;
  QAbstractButton* CancelButton = nullptr;
};

struct GridPrintOptions {
  bool landscape = false;
  bool gridLines = true;
  bool fitToWidth = true;
};

// Prints the model's table `copies` times into one job on the printer (each copy from a new page), the
// title above the column titles of every page. The number of pages of one copy; 0 when the printer
// could not be started.
int PrintGridTable(PrintDevice& printer, const RecordListModel& model, const QString& title,
                   const GridPrintOptions& options, int copies);

}  // namespace corvalin
