// What opening and writing a database shares with a conversion run without windows (Qt Core alone): the
// access check with its password prompts, the question before a file is replaced, the braced arguments
// of the command line, and the look-up of a Linked field's database and of a linked record's text.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "database_files.h"
#include "desktop_state.h"
#include "file_utils.h"
#include "filters.h"
#include "record_actions.h"
#include "security.h"

namespace corvalin {

namespace {

// Turns the fixed-size access password field into text through the CP1252 conversion, the form a
// typed password is compared in.
QString PasswordOf(const DbInfoRecord& info) { return FromCp1252Field(info.accessPassword); }

}  // namespace

// Returns kOpenRefused when the action is not allowed at all and kOpenDone when no password is
// needed or one matched. It returns kOpenCancelled only when the password prompt is declined.
int DatabaseFiles::AccessLoop(const DesktopState& state, MessageService& messages, EngineHost& host,
                              const DbInfoRecord& info, bool commandLinePassword) {
  const int level = OpenAccessLevel(info);
  auto deny = [&messages](const QString& text) {
    messages.Show(text, QStringLiteral("ACCESS DENIED"), DesktopIcon::Warning, DesktopButtons::Ok);
  };
  if (level == -1) {
    deny(QStringLiteral("Action Not Allowed for this Database!"));
    return kOpenRefused;
  }
  // Only access level 1 asks for a password; every level other than -1 and 1 opens straight away.
  if (level != 1) return kOpenDone;
  const QString wanted = PasswordOf(info);
  // The command line's password compares as the bytes the database keeps, converted as a typed one is.
  const QString& given = state.commandLine.password;
  // The stored field is measured with strnlen, so a password filling the whole field without a
  // terminating zero still compares by its full length.
  if (commandLinePassword && !given.isEmpty() &&
      PasswordToCp1252(given.toStdU16String()) ==
          std::string(info.accessPassword, strnlen(info.accessPassword, sizeof info.accessPassword)))
    return kOpenDone;
  for (;;) {
    char typed[64];
    // A declined prompt ends the loop; after a wrong password the denial is shown and the prompt
    // is asked again.
    if (!host.PromptPassword(0, typed, sizeof typed)) return kOpenCancelled;
    if (FromCp1252(typed) == wanted) return kOpenDone;
    deny(QStringLiteral("Password Incorrect!"));
  }
}

// Returns 1 to write to path (overwrite allowed, or no file there yet), 0 when Save As is
// cancelled, and 2 when a different, not yet existing path was chosen, which is then left in path.
int DatabaseFiles::CheckOverwrite(const DesktopState& state, DesktopServices& services, QWidget* parent,
                                  QString& path, int kind) {
  if (state.commandLine.overwriteWithoutAsking || !QFileInfo::exists(path)) return 1;
  static const char* const kExtensions[] = {"PDB", "CSV", "XLS", "HTM", "DOC", "XML"};
  static const char* const kFilters[] = {
      "Palm Database files (*.PDB)|*.PDB|All files (*.*)|*.*",
      "Comma Separated files (*.CSV)|*.CSV|All files (*.*)|*.*",
      "Excel files (*.XLS)|*.XLS|All files (*.*)|*.*",
      "HTML files (*.HTM)|*.HTM|HTML files (*.HTML)|*.HTML|All files (*.*)|*.*",
      "Word files (*.DOC)|*.DOC|All files (*.*)|*.*",
      "XML files (*.XML)|*.XML|All files (*.*)|*.*"};
  // A kind of 1 to 6 picks its extension and filter; any other kind falls back to the PDB pair.
  // For example, kind 3 gives k 2, XLS, while kind 0 or 7 gives PDB.
  const int k = kind >= 1 && kind <= 6 ? kind - 1 : 0;
  for (;;) {
    if (ConfirmDestroying(*services.messages, QStringLiteral("File %1 already exists.  Overwrite?").arg(path),
                          QStringLiteral("QUESTION"))) {
      return 1;
    }
    // The proposal keeps the folder and complete base name but forces the kind's extension:
    // /d/a.b.txt with kind 2 becomes /d/a.b.CSV.
    const QFileInfo current(path);
    const QString proposal = current.dir().filePath(current.completeBaseName() + QLatin1Char('.') +
                                                    QLatin1String(kExtensions[k]));
    const QString chosen = services.files->SaveFile(parent, QStringLiteral("Save As"), proposal,
                                                    QLatin1String(kFilters[k]), QLatin1String(kExtensions[k]));
    if (chosen.isEmpty()) return 0;
    path = chosen;
    // A chosen file that also exists goes back to the overwrite question.
    if (!QFileInfo::exists(path)) return 2;
  }
}

// Scans from first for the parameter holding '{' and returns the index of the parameter holding
// the closing '}', or the list size when there is none. For example, ["x","{My","File}"] from 0
// gives "My File" and returns 2. When nothing closes, out stays empty.
int ReadBracedArgument(const QStringList& parameters, int first, QString& out) {
  out.clear();
  const int n = static_cast<int>(parameters.size());
  int i = std::max(first, 0);
  while (i < n && !parameters[i].contains(QLatin1Char('{'))) ++i;
  if (i >= n) return n;
  const QString& opening = parameters[i];
  const int open = static_cast<int>(opening.indexOf(QLatin1Char('{')));
  const int close = static_cast<int>(opening.indexOf(QLatin1Char('}'), open + 1));
  if (close >= 0) {
    out = opening.mid(open + 1, close - open - 1);
    return i;
  }
  QString value = opening.mid(open + 1);
  for (++i; i < n; ++i) {
    const int end = static_cast<int>(parameters[i].indexOf(QLatin1Char('}')));
    if (end >= 0) {
      // Split pieces are joined with one space each; anything after '}' in the closing parameter
      // is dropped.
      out = value + QLatin1Char(' ') + parameters[i].left(end);
      return i;
    }
    value += QLatin1Char(' ') + parameters[i];
  }
  return n;
}

std::string LinkTargetPath(const CorvalinPDB& source, int field, int32_t* linkedField) {
  if (field < 0 || field >= kFieldCount) return std::string();
  const FieldDefinition& def = source.GetInfo().fields[field];
  // One byte longer than the field and zeroed, so a name that fills the field is still terminated.
  char name[sizeof def.numberTexts + 1] = {};
  std::memcpy(name, def.numberTexts, sizeof def.numberTexts);
  char path[kPathSize] = {};
  if (FindDatabaseFile(name, source.GetFilePath(), path, sizeof path) != 1 || !FileExists(path)) return std::string();
  // linkedField is written only when the linked file is found and exists.
  if (linkedField) *linkedField = def.formulaHeader2;
  return path;
}

QByteArray LinkedRecordText(const CorvalinPDB& linked, int32_t linkedField, int32_t linkNumber, const RecordKey& key) {
  QByteArray text;
  uint32_t position = 0;
  RecordKey wanted = key;
  if (linkedField >= 0 && linkedField < kFieldCount &&
      FindRecordByLinkNumber(linked, &position, static_cast<uint32_t>(linkNumber), linkedField, &wanted, 1) == 1) {
    char linkKey[300] = {};
    // "A", the link number, the 20 header bytes, then the display text.
    constexpr int kTextAt = 25;
    if (GetLinkKey(linked, position, linkedField, linkKey, sizeof linkKey) == 0 && linkKey[kTextAt] != '\0') {
      // Bounded by the 275 bytes left in the buffer, so an unterminated key never reads past it.
      text = QByteArray(linkKey + kTextAt, static_cast<int>(strnlen(linkKey + kTextAt, sizeof linkKey - kTextAt)));
    }
  }
  return text;
}

}  // namespace corvalin
