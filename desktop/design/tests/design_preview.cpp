// Shows the design dialogs on a scratch database for a look at them (not a test):
//   design_preview field TYPE     the field definition dialog on the field of type TYPE (1-18)
//   design_preview default TYPE   the default value dialog for a field of type TYPE
//   design_preview formula        the formula editor on a stored formula
//   design_preview hub | general | author | fields | order | security | access | alarms
//                                 the database properties and its dialogs
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "calculation_formula.h"
#include "corvalin_pdb.h"
#include "database_properties.h"
#include "field_list_forms.h"
#include "security_settings.h"
#include "edit_field_form.h"
#include "formulas.h"
#include "main_window.h"
#include "popups.h"
#include "stub_neighbours.h"
#include "layout_fixtures.h"

using namespace corvalin;

namespace {

// A database with one field of each type (field t - 1 has type t) and a second database it links to.
bool MakeDatabases(const QString& folder, CorvalinPDB& db) {
  // Builds the second database first and saves it as Contacts.PDB in the same folder, so the
  // link-type fields below that name "Contacts" have a database to refer to.
  CorvalinPDB other;
  other.SetName("Contacts");
  const char* otherNames[] = {"Contact Id", "Family Name", "Given Name", "City"};
  const int otherTypes[] = {kFieldLinked, kFieldText, kFieldText, kFieldText};
  for (int j = 0; j < 4; ++j) {
    other.Layout().SetFieldType(j, otherTypes[j]);
    EditLayout(other, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", otherNames[j]); });
  }
  other.SetFilePath(QFile::encodeName(QDir(folder).filePath(QStringLiteral("Contacts.PDB"))).constData());
  // A failed save returns false before the main database is touched, and main then exits with 1.
  if (!other.Save().ok) return false;

  db.SetName("Design Preview");
  // Field t - 1 gets type t, so the preview command's TYPE maps straight to a field index; copying
  // the existing definition first keeps the members not set here.
  for (int t = 1; t <= kFieldExternal; ++t) {
    FieldDefinition f = db.GetInfo().fields[t - 1];
    f.type = t;
    // Float fields get length 2 and every other type gets 30.
    f.length = t == kFieldFloat ? 2 : 30;
    std::snprintf(f.name, sizeof f.name, "%s", kFieldTypeListNames[t]);
    db.Layout().SetFieldDefinition(t - 1, f);
  }
  // Each link-type field stores the linked database's name in its numberTexts, limited to 21 bytes
  // including the terminator.
  for (int t : {kFieldLink, kFieldLinked, kFieldDbPopup, kFieldRelationship})
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[t - 1].numberTexts, 21, "%s", "Contacts"); });
  // Stores a five-token formula on the calculated field so the formula editor opens on existing
  // content rather than an empty one.
  Formula formula;
  formula.count = 5;
  formula.tokens[0] = {kTokenField, 2};
  formula.tokens[1] = {kTokenReal, 1.5};
  formula.tokens[2] = {kTokenOperator, 1};
  formula.tokens[3] = {kTokenField, -3};
  formula.tokens[4] = {kTokenOperator, 2};
  formula.header2 = 3;
  formula.flags = 3;
  db.Layout().SetFormula(kFieldCalculated - 1, formula);
  // Gives the conditional field its operand fields and two texts, each snprintf bounded so the
  // text stays within its slot.
  FieldDefinition c = db.GetInfo().fields[kFieldConditional - 1];
  c.setLeftField(1);
  c.setRightField(-1);
  c.setTrueField(-1);
  c.setFalseField(0);
  std::snprintf(c.numberText(1), 9, "%s", "10");
  std::snprintf(c.numberText(2), 10, "%s", "Big");
  db.Layout().SetFieldDefinition(kFieldConditional - 1, c);
  EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[kFieldExternal - 1].numberTexts, 40, "%s", "cvtestext"); });
  // Three popup items give the popup field a non-empty list to show.
  for (const char* v : {"Family", "Work", "Friends"}) db.Popups().AddPopupItem(v, kFieldPopup - 1);
  db.SetFilePath(QFile::encodeName(QDir(folder).filePath(QStringLiteral("Preview.PDB"))).constData());
  return db.Save().ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // With no mode argument the program exits with 2 before any database is made.
  if (argc < 2) return 2;
  const QString what = QString::fromLocal8Bit(argv[1]);
  // TYPE defaults to the text type; a non-numeric TYPE gives toInt's 0.
  const int type = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : kFieldText;
  // The temporary folder and both databases in it are removed when dir goes out of scope at the
  // end of main.
  QTemporaryDir dir;
  CorvalinPDB db;
  if (!MakeDatabases(dir.path(), db)) return 1;
  QtDesktopServices services;
  StubNeighbours stubs;
  // The main window acts as parent of every dialog, so Qt deletes each dialog with it.
  TDatabaseListView main(services.Services(), stubs.Neighbours());
  main.resize(1100, 820);
  main.show();
  // The dialogs edit a copy of record 0, as the design commands give them.
  DbInfoRecord image = db.GetInfo();
  // Delays the dialog until the event loop has shown the main window; the reference captures stay
  // valid because main's locals live until app.exec returns.
  QTimer::singleShot(300, [&] {
    // An out-of-range TYPE falls back to field 0: "field 25" or "field 0" both open the field of
    // type 1.
    const int field = type >= 1 && type <= kFieldExternal ? type - 1 : 0;
    if (what == QLatin1String("field")) {
      auto* dialog = new TEditFieldForm(main, &main);
      dialog->LoadFieldDefinition(image, field, &db);
      dialog->ShowTypeControls();
      dialog->show();
    } else if (what == QLatin1String("default")) {
      auto* dialog = new TDefaultValueForm(main, &main);
      char block[30] = "Unknown";
      // Unlike the field mode, the raw TYPE number is passed here without the range check.
      dialog->LoadDefault(db.GetInfo(), type, block, 255);
      dialog->show();
    } else if (what == QLatin1String("hub")) {
      auto* dialog = new TDBProperties(main, stubs.Neighbours(), &main);
      dialog->SetDatabase(image, false, &db);
      dialog->show();
    } else if (what == QLatin1String("general")) {
      auto* dialog = new TGeneralSettingsForm(main, &main);
      dialog->LoadSettings(image, db.GetName(), db.GetFilePath());
      dialog->show();
    } else if (what == QLatin1String("author")) {
      auto* dialog = new TAuthorForm(main, &main);
      // Author and comments are written into the database before loading so the dialog has text to
      // show.
      EditLayout(db, [&](auto& layout) {
        std::snprintf(layout.author, sizeof layout.author, "%s", "Kim Osei");
        std::snprintf(layout.comments, sizeof layout.comments, "%s", "Stock of the corner shop, synced weekly.");
      });
      dialog->LoadAuthor(db.GetInfo());
      dialog->show();
    } else if (what == QLatin1String("fields")) {
      auto* dialog = new TEditFieldsForm(main, &main);
      dialog->SetDatabase(image, &db);
      dialog->show();
    } else if (what == QLatin1String("order")) {
      auto* dialog = new TEditFieldOrderForm(main, &main);
      dialog->LoadFieldOrder(db.GetInfo());
      dialog->show();
    } else if (what == QLatin1String("security")) {
      auto* dialog = new TSecuritySettings(main, &main);
      dialog->LoadSettings(image, &db);
      dialog->show();
    } else if (what == QLatin1String("access")) {
      auto* dialog = new TSecurityForm(&main);
      dialog->LoadLevels(db.GetInfo());
      dialog->show();
    } else if (what == QLatin1String("alarms")) {
      auto* dialog = new TAlarmSettings(main, &main);
      // Sets one alarm setting so the dialog opens with a non-default value.
      EditLayout(db, [&](auto& layout) { layout.alarmSettings[1] = 1; });
      dialog->LoadSettings(db.GetInfo());
      dialog->show();
    } else {
      // Every unrecognised mode, "formula" included, opens the formula editor on the calculated
      // field's stored formula.
      auto* dialog = new TCalculationFormula(main, &main);
      Formula formula;
      LoadFormula(&formula, kFieldCalculated - 1, db.GetInfo());
      dialog->InitVars(&db, db.GetInfo(), formula, kFieldCalculated - 1);
      dialog->show();
    }
  });
  // The process stays up until the last window is closed.
  return app.exec();
}
