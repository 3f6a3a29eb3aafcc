// The database start-up options dialog and the forms add-on dialog.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <memory>

#include "db_info.h"
#include "launching.h"
#include "scripted_services.h"
#include "startup_options.h"

using namespace corvalin;

namespace {

// snprintf is bounded by the size of each name field, so every name fits and ends in NUL.
std::unique_ptr<DbInfoRecord> InfoWithViews(int views) {
  auto info = std::make_unique<DbInfoRecord>();
  info->viewCount = static_cast<uint32_t>(views);
  for (int i = 0; i < views; ++i) std::snprintf(info->views[i].name, sizeof info->views[i].name, "View %d", i);
  return info;
}

}  // namespace

class StartupOptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void RecallLastViewHidesTheViewList() {
    auto info = InfoWithViews(3);
    // 255 means recall the last view. The list is still filled with the three names but is hidden.
    info->startView = 255;
    info->startupOption = 7;
    TDBStartupOptionsForm form;
    form.LoadOptions(*info);
    QVERIFY(form.RecallLastView->isChecked());
    QVERIFY(form.ChooseViewList->isHidden());
    QVERIFY(form.ChooseViewLabel->isHidden());
    QCOMPARE(form.ChooseViewList->count(), 3);
    QCOMPARE(form.ChooseViewList->item(2)->text(), QStringLiteral("View 2"));
    QCOMPARE(form.StartupOptionList->currentRow(), 7);
    // The option list has 11 rows, and row 7 comes from startupOption.
    QCOMPARE(form.StartupOptionList->count(), 11);
    QCOMPARE(form.StartupOptionList->item(8)->text(),
             QStringLiteral("Edit First Record in List View Or Create if None exist"));

    // Choosing a specific view shows the list; view 2 and OK write 2 and report the change.
    form.ChooseSpecificView->click();
    QVERIFY(!form.ChooseViewList->isHidden());
    QVERIFY(!form.ChooseViewLabel->isHidden());
    form.ChooseViewList->setCurrentRow(2);
    form.OKClick();
    QCOMPARE(form.result(), int(kModalOk));
    QVERIFY(form.Changed());
    QCOMPARE(int(info->startView), 2);
    QCOMPARE(int(info->startupOption), 7);
  }

  void OkWithoutAChangeChangesNothing() {
    // The test runs once with recall (255) and once with view 1. OK without any edit writes back
    // the same values and reports no change.
    for (int startView : {255, 1}) {
      auto info = InfoWithViews(2);
      info->startView = static_cast<uint8_t>(startView);
      info->startupOption = 3;
      TDBStartupOptionsForm form;
      form.LoadOptions(*info);
      QCOMPARE(form.ChooseSpecificView->isChecked(), startView != 255);
      if (startView != 255) QCOMPARE(form.ChooseViewList->currentRow(), startView);
      form.OKClick();
      QVERIFY(!form.Changed());
      QCOMPARE(int(info->startView), startView);
      QCOMPARE(int(info->startupOption), 3);
    }
  }

  void SpecificViewWithNoneSelectedStoresRecall() {
    auto info = InfoWithViews(0);
    info->startView = 255;
    TDBStartupOptionsForm form;
    form.LoadOptions(*info);
    QCOMPARE(form.ChooseViewList->count(), 0);
    form.ChooseSpecificView->click();
    // Row 4 changes the start-up option, which is why Changed is true even though startView stays
    // 255.
    form.StartupOptionList->setCurrentRow(4);
    form.OKClick();
    QCOMPARE(int(info->startView), 255);
    QCOMPARE(int(info->startupOption), 4);
    QVERIFY(form.Changed());
  }

  void SwitchingBackToRecallStores255() {
    auto info = InfoWithViews(4);
    info->startView = 3;
    TDBStartupOptionsForm form;
    form.LoadOptions(*info);
    form.RecallLastView->click();
    QVERIFY(form.ChooseViewList->isHidden());
    // SaveOptions is called directly, with no OK, and still stores 255 and reports the change.
    form.SaveOptions();
    QCOMPARE(int(info->startView), 255);
    QVERIFY(form.Changed());
  }

  void FormsAdButtons() {
    ScriptedDesktop desktop;
    {
      TFormsAd ad(desktop.services);
      QCOMPARE(ad.windowTitle(), QStringLiteral("Corvalin Forms Not Installed"));
      // A plain OK closes the dialog with nothing launched.
      ad.OKButtonClick();
      QCOMPARE(ad.result(), int(kModalOk));
      QVERIFY(desktop.launcher.started.isEmpty());
    }
    {
      TFormsAd ad(desktop.services);
      // Learn More launches MakerWebSite() followed by "/forms", then closes with OK.
      ad.LearnMore->click();
      QCOMPARE(ad.result(), int(kModalOk));
      QCOMPARE(desktop.launcher.started, QStringList{MakerWebSite() + QStringLiteral("/forms")});
    }
    {
      // With the launcher refusing, an error message is expected, and the dialog still closes with
      // OK.
      desktop.launcher.answer = false;
      desktop.messages.Expect(QStringLiteral("Could Not Launch Command"), QStringLiteral("Error"));
      TFormsAd ad(desktop.services);
      ad.LearnMoreClick();
      QCOMPARE(ad.result(), int(kModalOk));
    }
    desktop.Verify();
  }

  void WebSiteFollowsTheEnvironment() {
    qputenv("CORVALIN_WEB_HOST", "127.0.0.1:8080/");
    QCOMPARE(MakerWebSite(), QStringLiteral("http://127.0.0.1:8080"));
    qunsetenv("CORVALIN_WEB_HOST");
    QVERIFY(MakerWebSite().startsWith(QStringLiteral("http://")));
  }
};

QTEST_MAIN(StartupOptionsTest)
#include "startup_options_test.moc"
