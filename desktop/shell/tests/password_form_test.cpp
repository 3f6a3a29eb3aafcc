// TPasswordForm: captions and limits by mode, the verify field, the mismatch message, Cancel, and the
// engine's password prompts through DesktopHost.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "desktop_host.h"
#include "main_window.h"
#include "password_form.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

using namespace corvalin;

// Each slot builds its own ScriptedDesktop, queues the dialog handlers and messages it expects
// before driving the form, and ends with desktop.Verify() once everything queued has been
// exercised.
class PasswordFormTest : public QObject {
  Q_OBJECT

 private slots:
  // A single form is reused for all five modes, so each row also checks that the previous
  // cancelled showing left both edits empty.
  void CaptionsAndFieldsByMode() {
    ScriptedDesktop desktop;
    TPasswordForm form(desktop.messages);
    const struct {
      int mode;
      const char* caption;
      bool verify;
      int limit;
    } cases[] = {{0, "Password Required", false, 19},
                 {1, "Please enter a Password", true, 19},
                 {2, "Password Required", false, 19},
                 {3, "Enter Password To Decrypt Data", false, 19},
                 {4, "Enter Password To Encrypt Data", true, 8}};
    for (const auto& c : cases) {
      // The handler runs while Ask shows the form, sees the state that mode set up, and clicks
      // Cancel so Ask returns kModalCancel.
      desktop.dialogs.Expect(QStringLiteral("TPasswordForm"), [&](QDialog& d) {
        auto& f = static_cast<TPasswordForm&>(d);
        QCOMPARE(f.windowTitle(), QLatin1String(c.caption));
        // Only modes 1 and 4 show the verify field and its label; the other modes hide both.
        QCOMPARE(!f.Edit2->isHidden(), c.verify);
        QCOMPARE(!f.Label2->isHidden(), c.verify);
        QCOMPARE(f.Edit1->maxLength(), c.limit);
        QVERIFY(f.Edit1->text().isEmpty() && f.Edit2->text().isEmpty());
        f.CancelPasswordButton->click();
      });
      QCOMPARE(form.Ask(desktop.dialogs, c.mode), kModalCancel);
    }
    // A mode above 4 changes nothing further (the caption of the last showing stays).
    form.SetMode(7);
    form.FormActivate();
    QCOMPARE(form.windowTitle(), QStringLiteral("Enter Password To Encrypt Data"));
    QCOMPARE(form.Edit1->maxLength(), 19);
    desktop.Verify();
  }

  void EncryptModeTakesEightCharacters() {
    ScriptedDesktop desktop;
    TPasswordForm form(desktop.messages);
    form.show();
    desktop.dialogs.Expect(QStringLiteral("TPasswordForm"), [&](QDialog& d) {
      auto& f = static_cast<TPasswordForm&>(d);
      // Mode 4 caps Edit1 at eight characters, so nine keystrokes keep "12345678", while Edit2
      // takes all nine and the pair cannot match.
      QTest::keyClicks(f.Edit1, QStringLiteral("123456789"));
      QCOMPARE(f.Edit1->text(), QStringLiteral("12345678"));
      QTest::keyClicks(f.Edit2, QStringLiteral("123456789"));
      f.OKPasswordButton->click();  // the longer verify entry never matches
      // A mismatch empties both fields and keeps the dialog open for another try.
      QVERIFY(f.Edit1->text().isEmpty() && f.Edit2->text().isEmpty());
      QTest::keyClicks(f.Edit1, QStringLiteral("Secret12"));
      QTest::keyClicks(f.Edit2, QStringLiteral("Secret12"));
      f.OKPasswordButton->click();
    });
    // The mismatch message is expected once, for the single failed attempt; afterwards its icon is
    // checked as Warning.
    desktop.messages.Expect(QStringLiteral("Passwords entered do not match one another, please enter them again."),
                            QStringLiteral("Error"));
    QCOMPARE(form.Ask(desktop.dialogs, 4), kModalOk);
    QCOMPARE(form.Password(), QStringLiteral("Secret12"));
    QCOMPARE(desktop.messages.shown.back().icon, DesktopIcon::Warning);
    desktop.Verify();
  }

  void VerifyIsComparedOnlyWhenShown() {
    ScriptedDesktop desktop;
    TPasswordForm form(desktop.messages);
    // Mode 1 with different case: a mismatch.
    desktop.dialogs.Expect(QStringLiteral("TPasswordForm"), [&](QDialog& d) {
      auto& f = static_cast<TPasswordForm&>(d);
      f.Edit1->setText(QStringLiteral("Abc"));
      f.Edit2->setText(QStringLiteral("abc"));
      // The comparison is case sensitive, so "Abc" against "abc" is rejected.
      f.OKPasswordButtonClick();
      // A result of 0 means the dialog has been neither accepted nor rejected yet.
      QCOMPARE(f.result(), 0);  // still open
      f.Edit1->setText(QStringLiteral("Abc"));
      f.Edit2->setText(QStringLiteral("Abc"));
      f.OKPasswordButtonClick();
    });
    desktop.messages.Expect(QStringLiteral("Passwords entered do not match one another, please enter them again."),
                            QStringLiteral("Error"));
    QCOMPARE(form.Ask(desktop.dialogs, 1), kModalOk);
    QCOMPARE(form.Password(), QStringLiteral("Abc"));
    // Mode 0 after mode 1: the hidden verify field is not compared even when it holds text.
    desktop.dialogs.Expect(QStringLiteral("TPasswordForm"), [&](QDialog& d) {
      auto& f = static_cast<TPasswordForm&>(d);
      // Text is placed in the hidden Edit2 on purpose; with verify hidden in mode 0, only Edit1
      // decides the result.
      f.Edit2->setText(QStringLiteral("left over"));
      f.Edit1->setText(QStringLiteral("open sesame"));
      f.OKPasswordButtonClick();
    });
    QCOMPARE(form.Ask(desktop.dialogs, 0), kModalOk);
    QCOMPARE(form.Password(), QStringLiteral("open sesame"));
    desktop.Verify();
  }

  void CancelEmptiesTheBuffer() {
    ScriptedDesktop desktop;
    TPasswordForm form(desktop.messages);
    // Pre-filling the buffer shows that Cancel clears the stored password rather than just keeping
    // the old one.
    form.SetPassword(QStringLiteral("cached"));
    desktop.dialogs.Expect(QStringLiteral("TPasswordForm"), [&](QDialog& d) {
      auto& f = static_cast<TPasswordForm&>(d);
      f.Edit1->setText(QStringLiteral("typed"));
      f.reject();  // Escape is Cancel
    });
    QCOMPARE(form.Ask(desktop.dialogs, 3), kModalCancel);
    QVERIFY(form.Password().isEmpty());
    desktop.Verify();
  }

  void EnginePromptsUseTheDialog() {
    ScriptedDesktop desktop;
    StubNeighbours stubs;
    // The window is built over the scripted services; the prompts below go through Engine().host
    // and reach the queued dialog handlers.
    TDatabaseListView main(desktop.services, stubs.Neighbours());
    desktop.dialogs.Expect(QStringLiteral("TPasswordForm"), [&](QDialog& d) {
      auto& f = static_cast<TPasswordForm&>(d);
      QCOMPARE(f.windowTitle(), QStringLiteral("Enter Password To Decrypt Data"));
      f.Edit1->setText(QStringLiteral("Caf\u00e9"));
      f.OKPasswordButtonClick();
    });
    // Twenty bytes fit the 19-character limit of mode 3 plus the terminating NUL.
    char out[20];
    QVERIFY(Engine().host->PromptPassword(3, out, sizeof out));
    // The accented letter becomes the single byte 0xE9, so out holds four bytes and a NUL.
    QCOMPARE(QByteArray(out), QByteArray("Caf\xE9"));  // Windows-1252 for the engine
    desktop.dialogs.Expect(QStringLiteral("TPasswordForm"),
                           [&](QDialog& d) { static_cast<TPasswordForm&>(d).CancelPasswordButtonClick(); });
    // A cancelled prompt returns false and leaves out as an empty C string, overwriting the
    // earlier "Café".
    QVERIFY(!Engine().host->PromptPassword(0, out, sizeof out));
    QCOMPARE(out[0], '\0');
    QVERIFY(main.FormClose());
    desktop.Verify();
  }
};

// QTEST_MAIN supplies main() and runs every private slot in order; the .moc include is needed
// because this Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(PasswordFormTest)
#include "password_form_test.moc"
