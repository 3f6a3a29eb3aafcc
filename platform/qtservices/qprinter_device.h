// A print job on a Qt printer: a printer of the print system, or a PDF file. Used by the print module
// (print_module.h) and by the tests and benchmarks that print to a PDF file, which link Qt Print Support
// themselves.
#pragma once

#include <QPrinter>

#include "desktop_services.h"

namespace corvalin {

class QPrinterDevice : public PrintDevice {
 public:
  // A high-resolution printer; writing the PDF file `pdfPath` when it is not empty.
  explicit QPrinterDevice(const QString& pdfPath = QString()) : printer_(QPrinter::HighResolution) {
    if (!pdfPath.isEmpty()) {
      printer_.setOutputFormat(QPrinter::PdfFormat);
      printer_.setOutputFileName(pdfPath);
    }
  }
  QPagedPaintDevice& Device() override { return printer_; }
  void SetResolution(int dotsPerInch) override { printer_.setResolution(dotsPerInch); }
  int Resolution() const override { return printer_.resolution(); }
  void SetDocName(const QString& name) override { printer_.setDocName(name); }
  int CopyCount() const override { return printer_.copyCount(); }
  void SetCopyCount(int copies) override { printer_.setCopyCount(copies); }
  void SetCollateCopies(bool collate) override { printer_.setCollateCopies(collate); }
  QPrinter& Printer() { return printer_; }

 private:
  QPrinter printer_;
};

}  // namespace corvalin
