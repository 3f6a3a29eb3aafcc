// The DB Browser panel over custom users' folders, and File > Merge Database.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "display_text.h"
#include "given_values.h"
#include "kept_values.h"
#include "db_cache.h"
#include "fake_windows.h"
#include "desktop_user_dialogs.h"
#include "handheld_users.h"
#include "main_window.h"
#include "merge_database.h"
#include "password_form.h"
#include "quick_browser.h"
#include "record_pairing.h"
#include "record_image.h"
#include "registry_store.h"
#include "sample_database.h"
#include "scripted_services.h"
#include "security.h"
#include "layout_fixtures.h"

using namespace corvalin;

namespace {

// The sample database under another header name and category.
bool MakeDatabase(const QString& path, const char* name, const char* category) {
  const QByteArray local = QFile::encodeName(path);
  if (CreateSampleDatabase(local.constData()) != 1) return false;
  CorvalinPDB db;
  if (!OpenPath(db, local.constData(), 0).ok) return false;
  db.SetName(name);
  EditLayout(db, [&](auto& layout) {
    std::memset(layout.category, 0, sizeof layout.category);
    std::strncpy(layout.category, category, sizeof layout.category - 1);
  });
  db.SetModified(1);
  return db.Save().ok;
}

// Record i without its sync header (a writer that left it out): its fields as they are.
bool StripHeader(CorvalinPDB& db, uint32_t i) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  std::vector<uint8_t> without(1, 0);
  without.insert(without.end(), image + RecordBodyOffset(image, size), image + size);
  return db.TakeRecordImage(i, without.data(), static_cast<uint32_t>(without.size()));
}

}  // namespace

class ExplorerTest : public QObject, private FakeDesktopFixture<> {
  Q_OBJECT

 private:
  void AddCustomUser(int n, const char* name, const char* type, const QString& folder) {
    RegistryStore store(desktop->registryFile);
    const std::string key = "\\Software\\Brevik Software\\Corvalin4\\Users\\CustomUser" + std::to_string(n);
    store.WriteString(key, "UserName", name);
    store.WriteString(key, "UserType", type);
    store.WriteString(key, "UserPath", folder.toStdString());
  }

 private slots:
  void init() {
    StartDesktop();
    ResetSharedUserData();
    ForgetDatabaseFacts();
    SharedPickerState() = PickerState();
  }
  void cleanup() {
    FinishDesktop();
    ResetSharedUserData();
  }

  // The work area's windows lie beside the panel while it is shown on the work area's left: a maximized
  // window, and each window tiled side by side, begins right of the panel's right edge; once the panel is
  // closed, or moved to the right half, the windows have the whole area again.
  void MaximizedWindowLiesBesideThePanel() {
    auto main = NewMain();
    main->resize(1024, 720);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    TQuickBrowser browser(*main);
    QMdiArea* area = main->MdiArea();
    const auto placeOf = [&main](const QWidget* w) { return QRect(w->mapTo(main.get(), QPoint(0, 0)), w->size()); };
    const QRect whole = placeOf(area->viewport());
    QMdiSubWindow* maximized = area->addSubWindow(new QWidget);
    maximized->showMaximized();
    QCOMPARE(placeOf(maximized).left(), whole.left());

    browser.show();
    const QRect panel = browser.geometry();
    QVERIFY(panel.intersects(whole));  // it floats over the area's left side
    QVERIFY2(placeOf(maximized).left() > panel.right(),
             qPrintable(QStringLiteral("the maximized window begins at %1, the panel ends at %2")
                            .arg(placeOf(maximized).left())
                            .arg(panel.right())));
    QVERIFY(!placeOf(maximized).intersects(panel));
    QCOMPARE(placeOf(maximized).right(), whole.right());
    maximized->showNormal();
    area->addSubWindow(new QWidget)->show();
    main->Action(QStringLiteral("WindowTileVertical"))->trigger();
    for (QMdiSubWindow* w : area->subWindowList()) QVERIFY(!placeOf(w).intersects(panel));

    // Moved to the right half, the panel floats over the windows as it is.
    browser.move(whole.right() - panel.width(), panel.top());
    QCOMPARE(placeOf(area->viewport()), whole);
    browser.move(panel.topLeft());
    QVERIFY(placeOf(area->viewport()).left() > panel.right());
    browser.FormClose();
    QCOMPARE(placeOf(area->viewport()), whole);
  }

  void PanelListsTheUsersDatabases() {
    QDir root(desktop->dir.path());
    root.mkpath(QStringLiteral("alice/sub"));
    root.mkpath(QStringLiteral("bob"));
    QVERIFY(MakeDatabase(root.filePath(QStringLiteral("alice/Contacts.pdb")), "Contacts", "Work"));
    QVERIFY(MakeDatabase(root.filePath(QStringLiteral("alice/Books.pdb")), "Books", ""));
    QVERIFY(MakeDatabase(root.filePath(QStringLiteral("alice/sub/Contacts2.pdb")), "Contacts", ""));
    AddCustomUser(1, "Alice", "Linux", root.filePath(QStringLiteral("alice")));
    AddCustomUser(2, "Bob", "Tablet", root.filePath(QStringLiteral("bob")));

    auto main = NewMain();
    main->show();
    QStringList opened;
    TQuickBrowser browser(*main);
    browser.openDatabaseByPath = [&opened](const QString& path) { opened << path; };
    QCOMPARE(browser.UserList->count(), 2);
    QCOMPARE(browser.UserList->itemText(0), QStringLiteral("Alice (Linux)"));
    QCOMPARE(browser.UserList->itemText(1), QStringLiteral("Bob (Tablet)"));
    QCOMPARE(browser.Caption->text(), QStringLiteral("DB Browser"));
    QVERIFY(!browser.BrowserPlaced());

    // The first show: placed at (2, 34), 214 x 523, the first user, every category.
    browser.show();
    QCOMPARE(browser.ClientGeometry(), QRect(2, 34, 214, 523));
    QVERIFY(browser.BrowserPlaced());
    QCOMPARE(browser.UserList->currentIndex(), 0);
    QCOMPARE(browser.LastBrowserUser(), 0);
    QCOMPARE(browser.PDBFiles->count(), 3);
    QCOMPARE(browser.StatusBar->text(), QStringLiteral("3 databases found"));
    QStringList names;
    for (int i = 0; i < browser.PDBFiles->count(); ++i) names << browser.PDBFiles->item(i)->text();
    QCOMPARE(names.count(QStringLiteral("Contacts")), 2);
    QCOMPARE(browser.CategoryList->currentText(), QStringLiteral("All"));
    QVERIFY(browser.CategoryList->findText(QStringLiteral("Work")) >= 0);

    // Two equal names open their own files.
    QStringList contacts;
    for (int i = 0; i < browser.PDBFiles->count(); ++i) {
      if (browser.PDBFiles->item(i)->text() != QLatin1String("Contacts")) continue;
      browser.PDBFiles->setCurrentRow(i);
      browser.PDBFilesDblClick();
    }
    QCOMPARE(opened.size(), 2);
    QVERIFY(opened[0] != opened[1]);
    QVERIFY(opened[0].endsWith(QLatin1String(".pdb")) && opened[1].endsWith(QLatin1String(".pdb")));
    browser.PDBFiles->clearSelection();
    browser.PDBFiles->setCurrentRow(-1);
    browser.PDBFilesDblClick();
    QCOMPARE(opened.size(), 2);

    // A double click with the mouse on a line opens that database once.
    {
      QWidget* viewport = browser.PDBFiles->viewport();
      const QPoint at = browser.PDBFiles->visualItemRect(browser.PDBFiles->item(1)).center();
      // As the window system delivers it: press, release, press, double click, release.
      QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
      QTest::mousePress(viewport, Qt::LeftButton, {}, at);
      QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
      QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
      QCOMPARE(opened.size(), 3);
      QCOMPARE(browser.PDBFiles->currentRow(), 1);
    }

    // A category lists only its databases; another user goes back to every category.
    browser.CategoryList->setCurrentIndex(browser.CategoryList->findText(QStringLiteral("Work")));
    QCOMPARE(browser.PDBFiles->count(), 1);
    QCOMPARE(browser.PDBFiles->item(0)->text(), QStringLiteral("Contacts"));
    QCOMPARE(browser.CategoryList->currentText(), QStringLiteral("Work"));
    browser.UserList->setCurrentIndex(1);
    QCOMPARE(SharedPickerState().CategoryFilter, QStringLiteral("All"));
    QCOMPARE(browser.PDBFiles->count(), 0);
    QCOMPARE(browser.StatusBar->text(), QStringLiteral("No databases found"));
    QCOMPARE(browser.LastBrowserUser(), 1);

    // Moved, hidden and shown again it keeps its place.
    browser.SetClientGeometry(QRect(40, 60, 214, 523));
    browser.hide();
    browser.show();
    QCOMPARE(browser.ClientGeometry(), QRect(40, 60, 214, 523));

    // Browse opens any file.
    desktop->files.openAnswer = root.filePath(QStringLiteral("alice/Books.pdb"));
    main->State().selectedFilePath = QStringLiteral("*.pdb");
    browser.Browse->click();
    QCOMPARE(opened.last(), desktop->files.openAnswer);
    QCOMPARE(main->State().selectedFilePath, desktop->files.openAnswer);
    QCOMPARE(main->State().selectedFileRow, 0);

    // The close box hides it for this and the next start.
    main->State().explorerShown = true;
    browser.CloseBox->click();
    QVERIFY(browser.isHidden());
    QVERIFY(!main->State().explorerShown);
    std::string value;
    QVERIFY(RegistryStore(desktop->registryFile).ReadString(kExplorerRegistryKey, "DBExplorer", value));
    QCOMPARE(value, std::string("Hide"));
    QCOMPARE(main->Action(QStringLiteral("ShowDBExplorer"))->text(), QStringLiteral("Show DB Explorer"));
    QVERIFY(main->FormClose());
  }

  void NoUsersLeavesTheListsEmpty() {
    auto main = NewMain();
    TQuickBrowser browser(*main);
    browser.show();
    QCOMPARE(browser.UserList->count(), 0);
    QCOMPARE(browser.PDBFiles->count(), 0);
    QVERIFY(main->FormClose());
  }

  // ---- Merge ----

  void MergeBringsTheRecordsOfACopy() {
    const QString a = desktop->Path(QStringLiteral("A.pdb"));
    const QString b = desktop->Path(QStringLiteral("B.pdb"));
    QVERIFY(CreateSampleDatabase(QFile::encodeName(a).constData()) == 1);
    QVERIFY(QFile::copy(a, b));
    uint32_t before = 0;
    {
      CorvalinPDB copy;
      QVERIFY(OpenPath(copy, QFile::encodeName(b).constData(), 0).ok);
      before = copy.GetRecordCount();
      uint32_t size = 0;
      const uint8_t* image = copy.GetRecordImage(0, &size);
      const uint32_t offset = RecordBodyOffset(image, size);
      std::vector<uint8_t> body(image + offset, image + size);
      QVERIFY(copy.AppendRecordValues(body.data(), static_cast<uint32_t>(body.size())) >= 0);
      copy.SetModified(1);
      QVERIFY(copy.Save().ok);
    }
    auto main = NewMain();
    CorvalinPDB* db = main->Cache().Open(QFile::encodeName(a).constData());
    QVERIFY(db);
    desktop->files.openAnswer = b;
    MergeIntoDatabase(*main, db);
    QCOMPARE(db->GetRecordCount(), before + 1);
    QVERIFY(db->IsModified());
    QCOMPARE(main->Cache().UseCount(db), 1);
    main->Cache().Release(db);
    QVERIFY(main->FormClose());
  }

  // A copy that other tools altered (a record's header lost, a record given another's key, a new record
  // without a header) is merged as every merge of two copies pairs them: each record once, nothing lost,
  // the copy's file as it was; merged again, nothing more arrives.
  void MergeOfAnAlteredCopyNeitherDoublesNorLoses() {
    const QString a = desktop->Path(QStringLiteral("A.pdb"));
    const QString b = desktop->Path(QStringLiteral("B.pdb"));
    QVERIFY(CreateSampleDatabase(QFile::encodeName(a).constData()) == 1);
    QVERIFY(QFile::copy(a, b));
    auto fieldsOf = [](const CorvalinPDB& db) {
      std::multiset<std::string> fields;
      for (uint32_t i = 0; i < db.GetRecordCount(); ++i) fields.insert(RecordFieldsOf(db, i));
      return fields;
    };
    std::multiset<std::string> expected;
    {
      CorvalinPDB copy;
      QVERIFY(OpenPath(copy, QFile::encodeName(b).constData(), 0).ok);
      QVERIFY(copy.GetRecordCount() >= 3);
      QVERIFY(StripHeader(copy, 0));
      RecordSyncHeader shared;
      QCOMPARE(copy.GetRecordHeader(1, &shared), 1);
      QCOMPARE(copy.SetRecordHeader(2, shared), 1);
      uint32_t size = 0;
      const uint8_t* image = copy.GetRecordImage(1, &size);
      std::vector<uint8_t> body(image + RecordBodyOffset(image, size), image + size);
      // A second record of record 1's values, without a header.
      const int added = copy.AppendRecordValues(body.data(), static_cast<uint32_t>(body.size()));
      QVERIFY(added >= 0);
      QVERIFY(StripHeader(copy, static_cast<uint32_t>(added)));
      copy.SetModified(1);
      QVERIFY(copy.Save().ok);
      expected = fieldsOf(copy);
    }
    QFile file(b);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    auto main = NewMain();
    CorvalinPDB* db = main->Cache().Open(QFile::encodeName(a).constData());
    QVERIFY(db);
    for (int merge = 0; merge < 2; ++merge) {
      desktop->files.openAnswer = b;
      MergeIntoDatabase(*main, db);
      QCOMPARE(fieldsOf(*db), expected);
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    main->Cache().Release(db);
    QVERIFY(main->FormClose());
  }

  // A record without a header that the copy does not hold (made by another tool) changes how no other
  // record is paired: a record edited in the copy arrives once, in place of its old values, and merged
  // again nothing more arrives.
  void MergeOfAnEditBesideARecordWithoutAHeaderTakesTheEditOnce() {
    const QString a = desktop->Path(QStringLiteral("A.pdb"));
    const QString b = desktop->Path(QStringLiteral("B.pdb"));
    QVERIFY(CreateSampleDatabase(QFile::encodeName(a).constData()) == 1);
    QVERIFY(QFile::copy(a, b));
    int text = -1;
    uint32_t count = 0;
    // Field `text` of record i set to `value` in the database at `path`; with `strip`, as a new record
    // without a header.
    auto store = [&text](const QString& path, uint32_t i, const char* value, bool asNewWithoutHeader) {
      CorvalinPDB db;
      if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) return false;
      for (int f = 0; f < kFieldCount && text < 0; ++f)
        if (db.GetInfo().fields[f].type == kFieldText) text = f;
      RecordBuffer buffer = db.GetRecordCopy(i);
      if (text < 0 || !buffer) return false;
      if (StoreGivenValue(db.GetInfo(), text, GivenValue::Text(value), buffer.get()).Refused()) return false;
      FieldMask edited;
      edited.set(static_cast<size_t>(text));
      uint32_t index = asNewWithoutHeader ? kAppendIndex : i;
      if (PutRecordKeepingValues(db, &index, buffer.get(), 0, 1, edited) != 1) return false;
      if (asNewWithoutHeader && !StripHeader(db, index)) return false;
      db.SetModified(1);
      return db.Save().ok;
    };
    {
      CorvalinPDB db;
      QVERIFY(OpenPath(db, QFile::encodeName(a).constData(), 0).ok);
      count = db.GetRecordCount();
      QVERIFY(count >= 3);
    }
    QVERIFY(store(a, 0, "hx, made elsewhere", true));
    QVERIFY(store(b, 1, "r2 edited in the copy", false));
    auto main = NewMain();
    CorvalinPDB* db = main->Cache().Open(QFile::encodeName(a).constData());
    QVERIFY(db);
    for (int merge = 0; merge < 2; ++merge) {
      desktop->files.openAnswer = b;
      MergeIntoDatabase(*main, db);
      QCOMPARE(db->GetRecordCount(), count + 1);
      int edited = 0;
      for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
        char value[256] = {};
        GetFieldText(*db, i, text, value, sizeof value, 0);
        edited += std::strcmp(value, "r2 edited in the copy") == 0;
      }
      QCOMPARE(edited, 1);
    }
    main->Cache().Release(db);
    QVERIFY(main->FormClose());
  }

  void MergeRefusalsChangeNothing() {
    const QString a = desktop->Path(QStringLiteral("A.pdb"));
    const QString other = desktop->Path(QStringLiteral("Other.pdb"));
    QVERIFY(CreateSampleDatabase(QFile::encodeName(a).constData()) == 1);
    QVERIFY(MakeDatabase(other, "Other", ""));
    auto main = NewMain();
    CorvalinPDB* db = main->Cache().Open(QFile::encodeName(a).constData());
    const uint32_t count = db->GetRecordCount();

    // Not a copy of this database (its layout and identity differ): the message, nothing changed.
    desktop->files.openAnswer = other;
    desktop->messages.Expect(QStringLiteral("ERROR: Field Types of Database:%1 do not match that of this database!")
                                 .arg(other),
                             QStringLiteral("ERROR"));
    MergeIntoDatabase(*main, db);
    desktop->Verify();
    QCOMPARE(db->GetRecordCount(), count);
    QVERIFY(!db->IsModified());

    // A copy protected by an access password: Cancel at the prompt reads nothing.
    const QString locked = desktop->Path(QStringLiteral("Locked.pdb"));
    QVERIFY(QFile::copy(a, locked));
    {
      CorvalinPDB copy;
      QVERIFY(OpenPath(copy, QFile::encodeName(locked).constData(), 0).ok);
      EditLayout(copy, [&](auto& layout) {
        SetAccessLevel(&layout, kOpOpenDatabase, kAccessPasswordRequired);
        std::strcpy(layout.accessPassword, "secret");
      });
      uint32_t size = 0;
      const uint8_t* image = copy.GetRecordImage(0, &size);
      const uint32_t offset = RecordBodyOffset(image, size);
      std::vector<uint8_t> body(image + offset, image + size);
      copy.AppendRecordValues(body.data(), static_cast<uint32_t>(body.size()));
      copy.SetModified(1);
      QVERIFY(copy.Save().ok);
    }
    desktop->files.openAnswer = locked;
    desktop->dialogs.Expect(QStringLiteral("TPasswordForm"),
                            [](QDialog& d) { static_cast<TPasswordForm&>(d).CancelPasswordButtonClick(); });
    MergeIntoDatabase(*main, db);
    desktop->Verify();
    QCOMPARE(db->GetRecordCount(), count);
    QVERIFY(!db->IsModified());
    // With the password the records come.
    desktop->dialogs.Expect(QStringLiteral("TPasswordForm"), [](QDialog& d) {
      auto& form = static_cast<TPasswordForm&>(d);
      form.Edit1->setText(QStringLiteral("secret"));
      form.OKPasswordButtonClick();
    });
    MergeIntoDatabase(*main, db);
    desktop->Verify();
    QCOMPARE(db->GetRecordCount(), count + 1);

    // No access at all: refused with the message.
    {
      CorvalinPDB copy;
      QVERIFY(OpenPath(copy, QFile::encodeName(locked).constData(), 0).ok);
      EditLayout(copy, [&](auto& layout) { SetAccessLevel(&layout, kOpOpenDatabase, kAccessNone); });
      copy.SetModified(1);
      QVERIFY(copy.Save().ok);
    }
    desktop->messages.Expect(QStringLiteral("Action Not Allowed for this Database!"), QStringLiteral("ACCESS DENIED"));
    MergeIntoDatabase(*main, db);
    desktop->Verify();
    // A cancelled picker does nothing.
    desktop->files.openAnswer.clear();
    MergeIntoDatabase(*main, db);
    main->Cache().Release(db);
    QVERIFY(main->FormClose());
  }
};

QTEST_MAIN(ExplorerTest)
#include "explorer_test.moc"
#include "database_messages.h"
