// The print program of CorvalinSP: prints a text file of the device through Qt's printing, the way
// the device's print programs are called.
//   PrintPocketCE /E /F "<device path of the text file>"
// The device path is taken in the device root ($CORVALIN_DEVICE_ROOT). The text goes to the default
// printer, or to the PDF file named by $CORVALIN_PRINT_TO_PDF when that is set.
// Exit codes: 0 printed; 1 a wrong command line; 2 the file cannot be read; 3 no printer or the printer
// failed. (63 is kept for a print the user cancelled; this program asks nothing.) "--help" prints the
// usage and ends.
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>

#include "command_line_usage.h"
#include "cp1252_text.h"
#include "device_folders.h"
#include "file_checks.h"
#include "text_file.h"

namespace {

// The largest print file: the records' text of thousands of printed pages; a larger file is no print file.
constexpr uint64_t kLargestPrintFile = 64u << 20;

}  // namespace

int main(int argc, char** argv) {
  if (corvalin::AsksForUsage(argc, argv))
    return corvalin::PrintUsage(
        "Usage: PrintPocketCE /E /F \"<device path of a text file>\"\n"
        "The print program of CorvalinSP: prints a text file of the device (under $CORVALIN_DEVICE_ROOT) on the\n"
        "default printer, or into the PDF file named by $CORVALIN_PRINT_TO_PDF. Exit code 0 printed, 1 a wrong\n"
        "command line, 2 the file cannot be read, 3 no printer or the printer failed.\n");
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  const QStringList args = QApplication::arguments();
  QString devicePath;
  for (int k = 1; k < args.size(); ++k) {
    if (args[k].compare("/F", Qt::CaseInsensitive) == 0 && k + 1 < args.size()) devicePath = args[++k];
  }
  if (devicePath.isEmpty()) {
    std::fprintf(stderr, "usage: PrintPocketCE /E /F \"<device path of a text file>\"\n");
    return 1;
  }
  const corvalin::handheld::DeviceFolders device(corvalin::handheld::DefaultDeviceRoot());
  // One bounded read: a pipe, a device, a folder or a file larger than a print file can be is refused.
  const std::string path = device.HostPath(devicePath.toStdString());
  const corvalin::TextFile file = corvalin::ReadTextFileBounded(path, kLargestPrintFile);
  if (file.state != corvalin::TextFileState::Read) {
    std::fprintf(stderr, "PrintPocketCE: %s\n", corvalin::FileRefusalText("The print file", path, file.cause).c_str());
    return 2;
  }
  const QString text = corvalin::FromCp1252(file.text);

  std::unique_ptr<QPrinter> printer;
  const QString pdf = qEnvironmentVariable("CORVALIN_PRINT_TO_PDF");
  if (!pdf.isEmpty()) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
  } else {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
      std::fprintf(stderr, "PrintPocketCE: no printer is set up\n");
      return 3;
    }
    printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  }
  printer->setDocName("cvprnttemp.txt");
  QTextDocument document;
  document.setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  document.setPlainText(text);
  // Laid out on the printer's page in points: the pages carry the text alone (no page numbers).
  document.setPageSize(printer->pageLayout().paintRectPoints().size());
  document.print(printer.get());
  if (!printer->isValid() || (!pdf.isEmpty() && !QFile::exists(pdf))) return 3;
  return 0;
}
