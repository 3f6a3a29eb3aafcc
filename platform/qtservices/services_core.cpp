// The parts of the desktop services that need Qt Core alone, so that a program run without windows (the
// desktop manager's command-line conversions) uses them without loading Qt Gui or Qt Widgets.
#include "desktop_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "engine_context.h"
#include "file_replace.h"
#include "registry_store.h"
#include "settings_paths.h"

namespace corvalin {

// The loop climbs from the missing path's folder to the nearest folder that exists, e.g.
// "/a/Gone/Deeper/x.PDB" with only "/a" present gives "/a"; the root's path() is itself, so a
// missing root ends with an empty string.
QString FileDialogStart(const QString& path) {
  if (path.isEmpty()) return path;
  if (QFileInfo::exists(path)) return path;
  QString folder = QFileInfo(path).absolutePath();
  while (!QFileInfo(folder).isDir()) {
    const QString above = QFileInfo(folder).path();
    if (above == folder) return QString();
    folder = above;
  }
  return folder;
}

// Turns "PDB Files (*.PDB)|*.PDB" into Qt's "PDB Files (*.PDB *.pdb)", adding a lower-case copy of
// each pattern that has capitals so files match in either case; entries are joined with ";;".
QString QtFilterFromPipes(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  // Entries come as label and pattern pairs; a trailing label without patterns is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QStringList both;
    for (const QString& p : patterns) {
      both << p;
      if (p.toLower() != p) both << p.toLower();
    }
    QString label = parts[i];
    const int paren = label.indexOf(QLatin1Char('('));
    // A bracketed list inside the label is cut off, so the patterns are not shown twice; a label
    // that begins with "(" is kept whole.
    if (paren > 0) label = label.left(paren).trimmed();
    out << QStringLiteral("%1 (%2)").arg(label, both.join(QLatin1Char(' ')));
  }
  return out.join(QStringLiteral(";;"));
}

namespace {
// Depth counter: each live NestedLoopScope adds one.
int g_nestedLoops = 0;
}  // namespace

NestedLoopScope::NestedLoopScope() { ++g_nestedLoops; }
NestedLoopScope::~NestedLoopScope() { --g_nestedLoops; }
int NestedLoopDepth() { return g_nestedLoops; }

void NameDesktopApplication() { QCoreApplication::setApplicationName(QStringLiteral("Corvalin Desktop 4.0")); }

QString PrintToPdfPath() { return qEnvironmentVariable(kPrintToPdfVariable); }

// A Destroying question defaults to the answer that keeps things, No or Cancel; any other question
// defaults to Yes or Ok.
int DefaultAnswer(DesktopButtons buttons, DesktopQuestion question) {
  switch (buttons) {
    case DesktopButtons::Ok: return kAnswerOk;
    case DesktopButtons::OkCancel: return question == DesktopQuestion::Destroying ? kAnswerCancel : kAnswerOk;
    case DesktopButtons::YesNo: return question == DesktopQuestion::Destroying ? kAnswerNo : kAnswerYes;
    case DesktopButtons::YesNoCancel: return question == DesktopQuestion::Destroying ? kAnswerCancel : kAnswerYes;
  }
  // Reached only for a value outside the listed buttons.
  return kAnswerOk;
}

// The question plays no part: Escape gives the dismissing button, or Ok when it is the only one.
int EscapeAnswer(DesktopButtons buttons, DesktopQuestion) {
  switch (buttons) {
    case DesktopButtons::Ok: return kAnswerOk;
    case DesktopButtons::YesNo: return kAnswerNo;
    case DesktopButtons::OkCancel:
    case DesktopButtons::YesNoCancel: return kAnswerCancel;
  }
  return kAnswerCancel;
}

bool ConfirmDestroying(MessageService& messages, const QString& text, const QString& caption, DesktopButtons buttons) {
  const int answer = messages.Show(text, caption, DesktopIcon::Question, buttons, DesktopQuestion::Destroying);
  // Ok counts as consent only under OkCancel; with the lone Ok button the user had no way to
  // refuse, so the result is false.
  return answer == kAnswerYes || (answer == kAnswerOk && buttons == DesktopButtons::OkCancel);
}

namespace {

class QtPaths : public PathService {
 public:
  QString ProgramPath() override { return QCoreApplication::applicationFilePath(); }
  QString SettingsFile() override { return SettingsFilePath(); }
  QString DocumentsFolder() override {
    const QString d = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Home is used when the standard location is unknown or is not an existing folder.
    return d.isEmpty() || !QFileInfo(d).isDir() ? QDir::homePath() : d;
  }
};

}  // namespace

std::unique_ptr<PathService> NewQtPathService() { return std::make_unique<QtPaths>(); }

bool ReportUnsavedSetting(DesktopServices& services, bool kept, const QString& what, const QString& file,
                          const QString& reason) {
  // kept is returned unchanged in every case, so a save call can be wrapped; nothing is shown when
  // the save worked or no message service exists.
  if (kept || !services.messages) return kept;
  QString text = QStringLiteral("%1 could not be saved in %2").arg(what, file);
  if (!reason.isEmpty()) text += QStringLiteral(": ") + reason;
  services.messages->Show(text + QLatin1Char('.'), QStringLiteral("ERROR"), DesktopIcon::Warning,
                          DesktopButtons::Ok);
  return kept;
}

bool ReportUnsavedSetting(DesktopServices& services, bool kept, const QString& what, const RegistryStore& store) {
  // The store's path and error text are decoded from the local 8-bit encoding.
  return ReportUnsavedSetting(services, kept, what, QString::fromLocal8Bit(store.Path().c_str()),
                              QString::fromLocal8Bit(store.LastError().c_str()));
}

// Success is a zero result from ReplaceFileWith; an empty path fails without touching any file.
bool WriteFileWhole(const QString& path, const QByteArray& bytes) {
  if (path.isEmpty()) return false;
  return ReplaceFileWith(EngineFiles(), QFile::encodeName(path).toStdString(), [&bytes](WritableFile& out) {
           return out.Append(bytes.constData(), static_cast<size_t>(bytes.size()));
         }) == 0;
}

}  // namespace corvalin
