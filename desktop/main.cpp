// CorvalinDesktop: the desktop database manager.
//   CorvalinDesktop [DATABASE.PDB | command-line conversion keywords]
//   --describe-and-exit, --quit-after-start   see window_main.cpp
//   --help                                    prints the usage and ends
// The program is two parts. This one runs a command-line conversion that shows no window (every export,
// the CSV import) with Qt Core alone (windowless_conversion.h), loading the window part only to draw or
// read a picture when it meets one; everything else (the main window, a conversion that asks in a window)
// runs in the window part, loaded for it with the same command line (window_part.h).
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_line_usage.h"
#include "export_tables.h"
#include "file_checks.h"
#include "window_part.h"
#include "windowless_conversion.h"

namespace {

constexpr const char kUsage[] =
    "Usage: CorvalinDesktop [DATABASE.PDB]\n"
    "       CorvalinDesktop CONVERT:TOCSV|TOXML|TOXLS|TOHTML|TODOC INFILE:{in.pdb} OUTFILE:{out} [OVERWRITE]\n"
    "                       [PLACEQUOTES] [FIELDNAMES] [SHOWUID] [PASSWORD:{password}]\n"
    "       CorvalinDesktop CONVERT:TOPDB INFILE:{in.csv} OUTFILE:{out.pdb} [FIELDNAMES] [USEEXISTING:{list.pdb}]\n"
    "                       [MAPFILE:{columns.map}] [PDB:APPEND] [DBNAME:{name}] [PHYSICALORDER]\n"
    "                       [CHARSET:UTF-8|CHARSET:WINDOWS-1252] [OVERWRITE]\n"
    "The desktop database manager, with the database file given open. A conversion (CONVERT: or\n"
    "COMMAND:) runs without a window and ends: exit code 0 done, 1 failed, the reason on standard error.\n"
    "  --describe-and-exit   print what the main window shows once it is up, then close it\n"
    "  --quit-after-start    start, paint once and end (for timing the start)\n"
    "  --help                print this text and end\n"
    "Without a display the program says so in one line and ends with exit code 3. The manual is\n"
    "CorvalinManualDesktop.html beside the program (Help > Help Topics).\n";

using WindowMain = int (*)(int argc, char** argv);
using PictureLoader = bool (*)(const char* path, uint8_t* value);
using PictureDrawer = bool (*)(const uint8_t* value, corvalin::OutputPicture* picture, QString* problem);

// A CSV import's pictures are read by the window part (Qt Gui), loaded for the first one.
bool LoadPictureWithWindowPart(const char* path, uint8_t* value) {
  static const auto load = reinterpret_cast<PictureLoader>(corvalin::WindowPartEntry("CorvalinDesktopLoadPicture"));
  return load && load(path, value);
}

// The pictures of the HTML page and the document are drawn by the window part, loaded for the first one:
// a database without pictures is converted with Qt Core alone.
bool DrawPictureWithWindowPart(const uint8_t* value, corvalin::OutputPicture* picture, QString* problem) {
  static const auto draw = reinterpret_cast<PictureDrawer>(corvalin::WindowPartEntry("CorvalinDesktopDrawPicture"));
  if (draw) return draw(value, picture, problem);
  *problem = QStringLiteral("The pictures of the database could not be drawn: the window part of the program "
                            "could not be loaded.");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (corvalin::AsksForUsage(argc, argv)) return corvalin::PrintUsage(kUsage);
  // A name the program could not carry is refused with its cause before anything starts.
  if (const std::string notUtf8 = corvalin::ArgumentNotUtf8Text(argc, argv); !notUtf8.empty()) {
    std::fprintf(stderr, "CorvalinDesktop: %s\n", notUtf8.c_str());
    return 1;
  }
  // The program's own switches are the window part's; the conversions read the rest.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i == 0 || (std::strcmp(argv[i], "--describe-and-exit") != 0 && std::strcmp(argv[i], "--quit-after-start") != 0))
      args.push_back(argv[i]);
  }
  QStringList early;
  for (size_t i = 1; i < args.size(); ++i) early << QString::fromLocal8Bit(args[i]);
  if (corvalin::AsksForConversion(early) && !std::getenv("CORVALIN_CONVERSION_WINDOWS")) {
    const corvalin::CommandLineOptions options = corvalin::ParseCommandLine(early);
    if (corvalin::ConversionRunsWithoutWindows(options, corvalin::SessionHasScreen())) {
      int qtArgc = static_cast<int>(args.size());
      args.push_back(nullptr);
      return corvalin::RunConversionWithoutWindows(qtArgc, args.data(),
                                                   {LoadPictureWithWindowPart, DrawPictureWithWindowPart});
    }
  }
  const auto windowMain = reinterpret_cast<WindowMain>(corvalin::WindowPartEntry("CorvalinDesktopWindowMain"));
  if (!windowMain) return 1;
  return windowMain(argc, argv);
}
