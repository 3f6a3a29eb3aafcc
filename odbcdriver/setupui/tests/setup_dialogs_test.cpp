// The set-up and password dialogs on the offscreen platform, driven by their controls' object names:
// captions, labels, limits, the choosers' arguments and answers, each failed OK check with its message
// (the dialog staying open with its values), OK storing the five values, and Cancel.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "destroying_actions.h"
#include "window_controls.h"
#include "setup_dialogs.h"

using namespace corvalin::odbc;

namespace {

// Scripted choosers and message box: the next answers are set by the test, every call is recorded.
class ScriptedServices : public SetupDialogServices {
 public:
  // Records the title and start folder the dialog passes, then hands back the scripted answer; an
  // empty answer stands for a cancelled chooser.
  QString ChooseFolder(QWidget*, const QString& title, const QString& start) override {
    calls << QStringLiteral("folder|%1|%2").arg(title, start);
    return folderAnswer;
  }
  QString ChooseFile(QWidget*, const QString& title, const QString& fileName, const QString& folder,
                     const QStringList& filters) override {
    // The filters are joined with ';' so a whole call can be compared as one string; the parent
    // widget is not recorded.
    calls << QStringLiteral("file|%1|%2|%3|%4").arg(title, fileName, folder, filters.join(QLatin1Char(';')));
    return fileAnswer;
  }
  // Only collects the text and opens nothing, so a failed OK check returns at once and the test
  // can go on driving the dialog.
  void ShowError(QWidget*, const QString& text) override { errors << text; }

  // Both answers start empty, so any chooser the test has not scripted behaves as cancelled.
  QString folderAnswer;
  QString fileAnswer;
  // Every call is kept in order; tests clear the list when they want to count the calls from a
  // single click.
  QStringList calls;
  QStringList errors;
};

// Looks the control up by object name anywhere under the dialog; qFatal stops the whole run, so a
// renamed control fails loudly instead of being dereferenced as null.
template <typename T>
T* Find(QWidget* dialog, const char* name) {
  T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
  if (!widget) qFatal("no control %s", name);
  return widget;
}

QString Text(QWidget* dialog, const char* edit) { return Find<QLineEdit>(dialog, edit)->text(); }

// Clears the edit, then types key by key, so the edit's max length and input handling apply as
// they would to a user, unlike setText.
void Type(QWidget* dialog, const char* edit, const QString& text) {
  QLineEdit* line = Find<QLineEdit>(dialog, edit);
  line->clear();
  QTest::keyClicks(line, text);
}

// A real left-button click, so the button's clicked signal and the dialog's handler run as they
// would for a user.
void Click(QWidget* dialog, const char* button) {
  QTest::mouseClick(Find<QPushButton>(dialog, button), Qt::LeftButton);
}

}  // namespace

class SetupDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before each slot, and one test calls it again per case: every run gets fresh
  // services with no answers, calls or errors, and a dialog whose name check accepts only the
  // names in validNames_.
  void init() {
    services_ = std::make_unique<ScriptedServices>();
    validNames_ = {QStringLiteral("Shop"), QStringLiteral("Stock")};
    dialog_ = std::make_unique<DataSourceSetupDialog>(
        *services_, [this](const QString& name) { return validNames_.contains(name); });
    // A failed QVERIFY here returns from init and fails the current test.
    QVERIFY(folder_.isValid());
    QDir(folder_.path()).mkpath(QStringLiteral("data"));
    // An empty Stock.pdb inside data gives the OK checks a real file, and a path that names a file
    // rather than a folder; the QFile closes when init ends.
    QFile file(folder_.filePath(QStringLiteral("data/Stock.pdb")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first value lands in edit1000 and the last in edit1006, as the checks of the shown
    // values confirm; the default file starts empty.
    dialog_->SetValues({QStringLiteral("Shop"), QStringLiteral("Shop files"), folder_.filePath(QStringLiteral("data")),
                        QString(), QStringLiteral("secret")});
    // Shown so that isVisible checks, typing and clicks behave as on screen.
    dialog_->show();
  }
  // Only the dialog goes; services_ is replaced by the next init.
  void cleanup() { dialog_.reset(); }

  // Every button, menu entry and key binding of the driver's two dialogs (cvlodbcinst's and the ODBC
  // administrator's) has a row in the inventory of destroying actions, found in their widget trees;
  // every row names a control they have.
  void everyButtonHasARowOfTheInventory() {
    namespace inventory = corvalin::destroying_actions;
    // A local password dialog; the setup dialog comes from init.
    DatabasePasswordDialog password;
    QStringList names;
    // The casts give the initializer list one element type, so both dialogs can be walked in a
    // single loop.
    for (QDialog* d : {static_cast<QDialog*>(dialog_.get()), static_cast<QDialog*>(&password)})
      names << inventory::WindowControls(*d, d->objectName());
    // A lower bound, so a walk that finds nothing cannot pass both checks vacuously.
    QVERIFY(names.size() >= 6);
    QStringList missing;
    for (const QString& name : names)
      if (!inventory::Find(inventory::kOdbcSetup, name.toStdString())) missing << name;
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("buttons without a row: ") + missing.join(QStringLiteral(", "))));
    // The reverse check: each inventory row for this program must name a control that one of the
    // two dialogs actually has.
    for (const inventory::Action& a : inventory::kInventory)
      if (a.program == inventory::kOdbcSetup) QVERIFY2(names.contains(QLatin1String(a.name)), a.name);
  }

  void controlsCarryCaptionsLabelsAndLimits() {
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("ODBC Corvalin Setup"));
    const struct {
      const char* edit;
      const char* label;
      const char* text;
      int limit;
    } edits[] = {
        {"edit1000", "label1000", "Data Source &Name:", 31}, {"edit1001", "label1001", "&Description:", 79},
        {"edit1004", "label1004", "Default &Path:", 259},    {"edit1005", "label1005", "Default &File:", 259},
        {"edit1006", "label1006", "Database password:", 255},
    };
    for (const auto& e : edits) {
      QCOMPARE(Find<QLabel>(dialog_.get(), e.label)->text(), QString::fromLatin1(e.text));
      // The buddy ties each label's '&' mnemonic to its edit.
      QCOMPARE(Find<QLabel>(dialog_.get(), e.label)->buddy(), Find<QLineEdit>(dialog_.get(), e.edit));
      QCOMPARE(Find<QLineEdit>(dialog_.get(), e.edit)->maxLength(), e.limit);
    }
    QCOMPARE(Find<QLineEdit>(dialog_.get(), "edit1006")->echoMode(), QLineEdit::Password);
    QCOMPARE(Find<QLineEdit>(dialog_.get(), "edit1000")->echoMode(), QLineEdit::Normal);
    QCOMPARE(Find<QPushButton>(dialog_.get(), "button3")->text(), QStringLiteral("&Browse..."));
    QCOMPARE(Find<QPushButton>(dialog_.get(), "button4")->text(), QStringLiteral("B&rowse..."));
    QCOMPARE(Find<QPushButton>(dialog_.get(), "button1")->text(), QStringLiteral("OK"));
    QCOMPARE(Find<QPushButton>(dialog_.get(), "button2")->text(), QStringLiteral("Cancel"));
    // Being the default button is what makes Return press OK.
    QVERIFY(Find<QPushButton>(dialog_.get(), "button1")->isDefault());
    QVERIFY(Find<QLabel>(dialog_.get(), "passwordNote")->text().contains(QStringLiteral("your own data source file")));
    // The values shown, each cut to its edit's limit.
    QCOMPARE(Text(dialog_.get(), "edit1000"), QStringLiteral("Shop"));
    QCOMPARE(Text(dialog_.get(), "edit1006"), QStringLiteral("secret"));
    // Over-long values: the 40-character name is cut to 31 and the 300-character password to 255,
    // by the edits' limits.
    dialog_->SetValues({QString(40, QLatin1Char('n')), QString(), QString(), QString(), QString(300, QLatin1Char('p'))});
    QCOMPARE(Text(dialog_.get(), "edit1000").size(), 31);
    QCOMPARE(Text(dialog_.get(), "edit1006").size(), 255);
  }

  void browseForAFolderStartsWithoutTheTrailingSeparator() {
    const QString path = folder_.filePath(QStringLiteral("data"));
    const struct {
      QString shown;
      QString start;
    } cases[] = {{path + QLatin1Char('/'), path}, {path, path}, {QStringLiteral("C:\\pdb\\"), QStringLiteral("C:\\pdb")},
                 {QStringLiteral("/"), QStringLiteral("/")}, {QString(), QString()}};
    for (const auto& c : cases) {
      services_->calls.clear();
      Find<QLineEdit>(dialog_.get(), "edit1004")->setText(c.shown);
      services_->folderAnswer.clear();  // cancelled: the edit keeps its text
      Click(dialog_.get(), "button3");
      // Exactly one entry: each click opens the chooser once.
      QCOMPARE(services_->calls, QStringList{QStringLiteral("folder|Select the path to be used as default|") + c.start});
      QCOMPARE(Text(dialog_.get(), "edit1004"), c.shown);
    }
    // A non-empty answer replaces the edit's text.
    services_->folderAnswer = QStringLiteral("/srv/chosen");
    Click(dialog_.get(), "button3");
    QCOMPARE(Text(dialog_.get(), "edit1004"), QStringLiteral("/srv/chosen"));
  }

  void browseForAFileStartsInThePathOnlyWhenTheFileIsEmpty() {
    const QString path = folder_.filePath(QStringLiteral("data"));
    const QString filters = QStringLiteral("Corvalin Files (*.pdb *.cvl *.PDB *.CVL);All Files (*)");
    // First click: the file edit is still empty from init, so the chooser gets no file name and
    // starts in the default path.
    Click(dialog_.get(), "button4");
    Type(dialog_.get(), "edit1005", QStringLiteral("Old.pdb"));
    // With a file name typed, the name is passed and the folder is left empty.
    Click(dialog_.get(), "button4");
    QCOMPARE(services_->calls,
             (QStringList{QStringLiteral("file|Select the file to be used as default||%1|%2").arg(path, filters),
                          QStringLiteral("file|Select the file to be used as default|Old.pdb||%1").arg(filters)}));
    QCOMPARE(Text(dialog_.get(), "edit1005"), QStringLiteral("Old.pdb"));  // cancelled
    services_->fileAnswer = path + QStringLiteral("/Stock.pdb");
    Click(dialog_.get(), "button4");
    QCOMPARE(Text(dialog_.get(), "edit1005"), path + QStringLiteral("/Stock.pdb"));
  }

  // The first case is wrong in all three values and still reports only the name, which shows that
  // the name is checked first and checking stops at the first failure; likewise the path is
  // checked before the file.
  void okChecksNameThenPathThenFileAndStaysOpenWithItsValues() {
    const QString data = folder_.filePath(QStringLiteral("data"));
    const struct {
      const char* name;
      QString dsn, path, file;
      const char* message;  // null: accepted
    } cases[] = {
        {"name refused", QStringLiteral("Bad"), QStringLiteral("/no/such/folder"), QStringLiteral("/no/file.pdb"),
         "Data Source Name you have entered is not valid."},
        {"empty name refused", QString(), data, QString(), "Data Source Name you have entered is not valid."},
        {"path missing", QStringLiteral("Shop"), QStringLiteral("/no/such/folder"), QStringLiteral("/no/file.pdb"),
         "The path you have specified is not valid."},
        {"path names a file", QStringLiteral("Shop"), data + QStringLiteral("/Stock.pdb"), QString(),
         "The path you have specified is not valid."},
        {"file missing", QStringLiteral("Shop"), data, data + QStringLiteral("/Gone.pdb"),
         "File name you have entered is not valid."},
        {"file is a folder", QStringLiteral("Shop"), data, data, "File name you have entered is not valid."},
        {"drive-style file", QStringLiteral("Shop"), QString(), QStringLiteral("C:Stock.pdb"),
         "File name you have entered is not valid."},
        {"bare file name passes", QStringLiteral("Shop"), data, QStringLiteral("Missing.pdb"), nullptr},
        {"existing file passes", QStringLiteral("Stock"), QString(), data + QStringLiteral("/Stock.pdb"), nullptr},
    };
    for (const auto& c : cases) {
      // A fresh dialog and fresh services for each case, so errors and Values come only from that
      // case.
      init();
      Type(dialog_.get(), "edit1000", c.dsn);
      Type(dialog_.get(), "edit1004", c.path);
      Type(dialog_.get(), "edit1005", c.file);
      Click(dialog_.get(), "button1");
      if (c.message) {
        QVERIFY2(services_->errors == QStringList{QString::fromLatin1(c.message)}, c.name);
        // The result stays Rejected, its initial value, because a failed check never finishes the
        // dialog.
        QVERIFY2(dialog_->isVisible() && dialog_->result() == QDialog::Rejected, c.name);
        QVERIFY2(Text(dialog_.get(), "edit1000") == c.dsn && Text(dialog_.get(), "edit1004") == c.path &&
                     Text(dialog_.get(), "edit1005") == c.file,
                 c.name);
        // The values from init remain, since only a passing OK stores the edits.
        QVERIFY2(dialog_->Values().dsn == QStringLiteral("Shop"), c.name);  // nothing stored
      } else {
        QVERIFY2(services_->errors.isEmpty(), c.name);
        QVERIFY2(!dialog_->isVisible() && dialog_->result() == QDialog::Accepted, c.name);
      }
    }
  }

  void okStoresTheFiveValues() {
    const QString data = folder_.filePath(QStringLiteral("data"));
    Type(dialog_.get(), "edit1000", QStringLiteral("Stock"));
    Type(dialog_.get(), "edit1001", QStringLiteral("Stock files"));
    Type(dialog_.get(), "edit1004", data);
    Type(dialog_.get(), "edit1005", data + QStringLiteral("/Stock.pdb"));
    Type(dialog_.get(), "edit1006", QStringLiteral("n3w pw"));
    Click(dialog_.get(), "button1");
    // result() returns int, so the enum is cast for QCOMPARE to compare matching types.
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    const SetupValues& v = dialog_->Values();
    QCOMPARE(v.dsn, QStringLiteral("Stock"));
    QCOMPARE(v.description, QStringLiteral("Stock files"));
    QCOMPARE(v.defaultPath, data);
    QCOMPARE(v.defaultFile, data + QStringLiteral("/Stock.pdb"));
    QCOMPARE(v.password, QStringLiteral("n3w pw"));
  }

  void cancelStoresNothing() {
    Type(dialog_.get(), "edit1000", QStringLiteral("Stock"));
    Type(dialog_.get(), "edit1006", QStringLiteral("other"));
    Click(dialog_.get(), "button2");
    QCOMPARE(dialog_->result(), int(QDialog::Rejected));
    QVERIFY(!dialog_->isVisible());
    // Cancel leaves the values given by SetValues in init.
    QCOMPARE(dialog_->Values().dsn, QStringLiteral("Shop"));
    QCOMPARE(dialog_->Values().password, QStringLiteral("secret"));
    QVERIFY(services_->errors.isEmpty());
  }

  void passwordDialogOkAndCancel() {
    DatabasePasswordDialog prompt;
    QCOMPARE(prompt.windowTitle(), QStringLiteral("Database password"));
    QCOMPARE(Find<QLabel>(&prompt, "passwordLabel")->text(),
             QStringLiteral("Enter the password for this Corvalin database:"));
    QLineEdit* edit = Find<QLineEdit>(&prompt, "edit1006");
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QCOMPARE(edit->maxLength(), 255);

    // OK: the typed text, at most 255 characters.
    QString answer = QStringLiteral("unchanged");
    // Ask does not return until the dialog closes, so the typing is queued with a zero timer that
    // fires inside the dialog's own event loop.
    QTimer::singleShot(0, &prompt, [&] {
      // 300 keys are sent, but the 255 limit keeps only 255 of them.
      QTest::keyClicks(Find<QLineEdit>(&prompt, "edit1006"), QString(300, QLatin1Char('k')));
      Click(&prompt, "button1");
    });
    QVERIFY(prompt.Ask(&answer));
    QCOMPARE(answer, QString(255, QLatin1Char('k')));

    // Asked again: the edit starts empty; Cancel answers false and leaves the answer alone.
    answer = QStringLiteral("unchanged");
    QTimer::singleShot(0, &prompt, [&] {
      // A QVERIFY inside the lambda returns only from the lambda, but a failure is still recorded
      // for the test.
      QVERIFY(Find<QLineEdit>(&prompt, "edit1006")->text().isEmpty());
      QTest::keyClicks(Find<QLineEdit>(&prompt, "edit1006"), QStringLiteral("typed"));
      Click(&prompt, "button2");
    });
    QVERIFY(!prompt.Ask(&answer));
    QCOMPARE(answer, QStringLiteral("unchanged"));

    // The Return key is OK.
    QTimer::singleShot(0, &prompt, [&] {
      QTest::keyClicks(Find<QLineEdit>(&prompt, "edit1006"), QStringLiteral("pw"));
      // Return reaches the default button, so the dialog accepts with what was typed.
      QTest::keyClick(Find<QLineEdit>(&prompt, "edit1006"), Qt::Key_Return);
    });
    QVERIFY(prompt.Ask(&answer));
    QCOMPARE(answer, QStringLiteral("pw"));
  }

 private:
  // Declared before dialog_, so it is destroyed after the dialog that refers to it.
  std::unique_ptr<ScriptedServices> services_;
  std::unique_ptr<DataSourceSetupDialog> dialog_;
  QStringList validNames_;
  // Made once per test object; its folder and files are removed when the object goes, and each
  // init adds to the same folder.
  QTemporaryDir folder_;
};

// Makes the QApplication the widgets need and runs each private slot between init and cleanup.
QTEST_MAIN(SetupDialogsTest)
#include "setup_dialogs_test.moc"
