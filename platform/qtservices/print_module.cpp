// The printer and print dialog of the desktop programs (see print_module.h).
#include "print_module.h"

#include <QPrintDialog>

#include "qprinter_device.h"

// The caller owns the returned device; an empty pdfPath gives a printer of the print system.
extern "C" __attribute__((visibility("default"))) corvalin::PrintDevice* CorvalinNewPrinter(const QString& pdfPath) {
  return new corvalin::QPrinterDevice(pdfPath);
}

extern "C" __attribute__((visibility("default"))) QDialog* CorvalinNewPrintDialog(corvalin::PrintDevice* printer,
                                                                                  QWidget* parent) {
  // Only a device made by CorvalinNewPrinter carries a QPrinter; any other PrintDevice, or null,
  // gets no dialog.
  auto* device = dynamic_cast<corvalin::QPrinterDevice*>(printer);
  if (!device) return nullptr;
  return new QPrintDialog(&device->Printer(), parent);
}
