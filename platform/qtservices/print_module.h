// Qt's printer classes (Qt Print Support, and through it the print system's libraries) live in a module of
// their own (libcorvalin_print.so), loaded with the first print job, so that a program start does not load
// them. The printing code draws on the job's paged device and sets the printer's own settings through
// PrintDevice (desktop_services.h). The module's two entry points, found with dlsym:
// - CorvalinNewPrinter makes a high-resolution printer, writing the PDF file `pdfPath` when it is not
//   empty (the caller owns it);
// - CorvalinNewPrintDialog makes the print dialog for that printer, for the caller to run and delete.
#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace corvalin {
class PrintDevice;
}

#define CORVALIN_PRINT_MODULE_NAME "libcorvalin_print.so"

using CorvalinNewPrinterFunction = corvalin::PrintDevice* (*)(const QString& pdfPath);
using CorvalinNewPrintDialogFunction = QDialog* (*)(corvalin::PrintDevice* printer, QWidget* parent);
