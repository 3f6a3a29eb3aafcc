// TDatabaseListView: the timers, the welcome and about dialogs, launching the configuration programs
// and the help, and the news and update checks.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStringDecoder>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include "dates.h"
#include "display_env.h"
#include "engine_context.h"
#include "launching.h"
#include "main_window.h"
#include "news_updates.h"
#include "progress_form.h"
#include "registry_store.h"
#include "cp1252_text.h"
#include "update_rules.h"
#include "welcome_about.h"

namespace corvalin {

namespace {

// Registry key holding the conduit's install folder (value "BBConduitPath"); both the launcher and
// the start-up offer read it.
const char* const kBlackBerryKey = "\\Software\\Brevik Software\\Corvalin4\\BlackBerry";
// Only this key's existence is checked: its absence means no user has been configured yet.
const char* const kBlackBerryUsersKey = "\\Software\\Brevik Software\\Corvalin4\\BlackBerry\\Users";

// A page of the web site as text: UTF-8 when it is valid UTF-8, else Windows-1252.
QString PageText(const QByteArray& body) {
  // A fresh decoder per page, so its error flag reflects only this body.
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(body);
  // Any invalid UTF-8 sequence sets the error flag, and the whole page is then decoded again as
  // Windows-1252 rather than kept with replacement characters.
  if (!utf8.hasError()) return text;
  return FromCp1252(std::string_view(body.constData(), static_cast<size_t>(body.size())));
}

}  // namespace

// ---- Timers ----

void TDatabaseListView::Timer1Timer() {
  // Stopped first so that the batch end runs once, even if ending the run lets events (and another
  // tick) through.
  Timer1->stop();
  EndBatchRun();
}

void TDatabaseListView::WelcomeTimerTimer() {
  // Stopped at once: this start-up work runs only after the first tick.
  WelcomeTimer->stop();
  // Nobody to greet, to tell of updates or to offer anything to on a run without a screen.
  const bool attended = !NobodyToAnswer();
  if (attended && state_.prefs.showWelcomeScreen) ShowWelcome();
  if (state_.explorerShown) {
    // The pending flag is cleared before the command runs, so the explorer is shown only once.
    state_.explorerShown = false;
    ShowDBExplorerClick();
  }
  if (!attended) return;
  // The update check has priority: on a day when both are due only updates are checked, so a start
  // makes at most one network check.
  if (IsUpdateCheckDue()) {
    CheckForUpdates(true);
  } else if (IsNewsCheckDue()) {
    CheckNews(true);
  }
  OfferBlackBerryUsers();
}

bool TDatabaseListView::HandlerRunning() const {
  // loopLevel() above 1 means some handler is running a nested event loop; a visible progress form
  // counts too, since its work pumps events.
  return NestedLoopDepth() > 0 || QApplication::activeModalWidget() || QApplication::activePopupWidget() ||
         QThread::currentThread()->loopLevel() > 1 || (progressForm_ && progressForm_->isVisible());
}

void TDatabaseListView::InactivityTimerTimer() {
  // One tick per second, so the count grows by 1000 ms and is reset elsewhere by key or mouse
  // presses.
  state_.inactivityMs += 1000;
  const int minutes = state_.prefs.closeAfterMinutes;
  // Zero or fewer minutes turns the feature off. With 5 minutes the limit is 300000 ms: the tick
  // that reaches 300000 still returns, and the next one (301000) closes.
  if (minutes <= 0 || static_cast<uint64_t>(minutes) * 60000u >= state_.inactivityMs) return;
  // Closing windows under a dialog, a menu or a handler that pumps events would pull them from under
  // it: the close waits, and the next tick after it ends closes (the count stays past the limit).
  if (HandlerRunning()) return;

  // Stopped while saving, because saves may pump events and must not start this tick again.
  InactivityTimer->stop();
  // Nobody is there to answer: each window saves without the question and asks for no password.
  const CloseOptions unattended{.unattended = true};
  for (int i = 0; i < kSlots; ++i) {
    ListWindow* window = ListWindowSlots[i].window;
    if (!window) continue;
    QPointer<QMdiSubWindow> sub = ListWindowSlots[i].subWindow;
    // A window that refuses (its save failed) stays open with its changes.
    if (sub && window->SaveDatabase(unattended) && sub && sub->close()) {
      delete sub.data();
      // The slot is emptied here at once, so the Window menu and actions updated below already see
      // it free.
      ListWindowSlots[i] = Slot();
    }
  }
  UpdateWindowMenu();
  UpdateDatabaseActions();
  // Resetting the count after the closes gives the next close a full interval.
  state_.inactivityMs = 0;
  // Restarted only after the count is reset, so the next tick starts from zero.
  InactivityTimer->start();
}

// ---- Welcome and about ----

void TDatabaseListView::ShowWelcome() {
  TCorvalinWelcome welcome(state_, this);
  switch (services_.dialogs->Run(welcome)) {
    // OK means an entry of the reopen list was picked; chosenIndex is its position in that list.
    case kModalOk: OpenReopenEntry(welcome.chosenIndex); break;
    case TCorvalinWelcome::kBrowse: FileOpenExecute(); break;
    case TCorvalinWelcome::kNewDatabase: FileNewExecute(); break;
    default: break;
  }
}

void TDatabaseListView::HelpAboutExecute() {
  TAboutBox about(services_, Registry(), state_.inactivityMs, this);
  about.ListInstalledPackages();
  services_.dialogs->Run(about);
}

// ---- Launching ----

struct TDatabaseListView::ConfigurationProgram {
  const char* key;
  const char* value;
  const char* program;
  const char* parameters;
  const char* message;
};

void TDatabaseListView::StartConfigurationProgram(const ConfigurationProgram& program) {
  std::string folder;
  bool started = false;
  // A missing value or an empty folder leaves `started` false and shows the message.
  if (Registry().ReadString(program.key, program.value, folder) && !folder.empty()) {
    QString path = FromCp1252(folder);
    while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))) path.chop(1);
    path += QLatin1Char('/') + QLatin1String(program.program);
    // The launch counts as started only when LaunchAndWait returns 1.
    started = LaunchAndWait(services_, path, QLatin1String(program.parameters), true, false) == 1;
  }
  if (!started) {
    services_.messages->Show(QLatin1String(program.message), QStringLiteral("Error"), DesktopIcon::Error,
                             DesktopButtons::Ok);
  }
}

void TDatabaseListView::ConduitOptions1Click() {
  StartConfigurationProgram({kDesktopRegistryKey, "PalmCondPath", "cvlcondcfg", "",
                             "Unable to launch Palm Conduit Configuration.  Perhaps the Corvalin Palm conduit is not "
                             "installed?"});
}

void TDatabaseListView::Tidewell1Click() {
  StartConfigurationProgram({"\\Software\\Brevik Software\\Corvalin4\\DataExchange", "InstallDir", "TidewellConfig", "",
                             "Unable to launch Corvalin Tidewell Settings.  Perhaps Corvalin Tidewell is not "
                             "installed?"});
}

// Both menus start the same program from the same registry folder.
void TDatabaseListView::Tidewell2Click() { Tidewell1Click(); }

void TDatabaseListView::ConduitOptions2Click() {
  StartConfigurationProgram({"\\Software\\Brevik Software\\Corvalin4\\ActiveSync", "DesktopDatabaseDir", "CVLSync",
                             "-options",
                             "Unable to launch Windows Mobile Conduit Configuration.  Perhaps the Corvalin Pocket PC or "
                             "Windows Mobile Smartphone conduit is not installed?"});
}

void TDatabaseListView::BlackBerryUsersClick() {
  StartConfigurationProgram({kBlackBerryKey, "BBConduitPath", "BlackBerryCorvalinUsers", "",
                             "Unable to launch Corvalin BlackBerry Settings.  Perhaps Corvalin for BlackBerry devices "
                             "is not installed?"});
}

void TDatabaseListView::OfferBlackBerryUsers() {
  std::string path;
  // No conduit path means nothing to configure, so no offer is made.
  if (!Registry().ReadString(kBlackBerryKey, "BBConduitPath", path) || path.empty()) return;
  if (Registry().KeyExists(kBlackBerryUsersKey)) return;
  const int answer = services_.messages->Show(
      QStringLiteral("You have not yet configured any BlackBerry users for syncing.  Would you like to do so now?"),
      QStringLiteral("Question"), DesktopIcon::Question, DesktopButtons::YesNo);
  // Any answer other than Yes just dismisses the offer.
  if (answer == kAnswerYes) BlackBerryUsersClick();
}

void TDatabaseListView::HelpTopicsClick() {
  // The full manual when one was installed beside the program, else the page the build puts there (the
  // old help format "cvdesk.hlp" has no viewer on this platform).
  OpenManual(services_, {QStringLiteral("CorvalinManualDesktop.pdf"), QStringLiteral("CorvalinManualDesktop.html")},
             this);
}

// ---- News and updates ----

int32_t TDatabaseListView::TodayDayNumber() const {
  const LocalTime now = services_.clock->LocalNow();
  // DayNumber takes month, day and year in that order.
  return DayNumber(now.month, now.day, now.year);
}

bool TDatabaseListView::IsCheckDue(const char* lastValue, const char* daysValue, int32_t defaultDays) {
  // Without a stored value `last` stays 0, and the interval keeps the default passed by the
  // caller.
  int32_t last = 0;
  int32_t interval = defaultDays;
  if (Registry().KeyExists(kDesktopRegistryKey)) {
    std::string text;
    if (Registry().ReadString(kDesktopRegistryKey, lastValue, text) && !text.empty()) last = DecimalValue(text, 0);
    text.clear();
    if (Registry().ReadString(kDesktopRegistryKey, daysValue, text) && !text.empty()) {
      // DecimalValue falls back to the default when the stored text does not parse.
      interval = DecimalValue(text, defaultDays);
    }
  }
  return corvalin::IsCheckDue(TodayDayNumber(), last, interval);
}

// Defaults: updates every 3 days, news every 7, unless the registry says otherwise.
bool TDatabaseListView::IsUpdateCheckDue() { return IsCheckDue("LastUpdateCheck", "UpdateCheckDays", 3); }
bool TDatabaseListView::IsNewsCheckDue() { return IsCheckDue("LastNewsCheck", "NewsCheckDays", 7); }

TCorvalinNews& TDatabaseListView::NewsWindow() {
  // Made once and owned by the main window, so later checks reuse the same window.
  if (!news_) news_ = new TCorvalinNews(services_, this);
  return *news_;
}

TCorvalinUpdates& TDatabaseListView::UpdatesWindow() {
  if (!updates_) updates_ = new TCorvalinUpdates(services_, this);
  return *updates_;
}

void TDatabaseListView::CheckNews(bool silent) {
  const HttpReply reply = services_.http->Get(MakerWebSite() + QStringLiteral("/dtnews.php"));
  QString page;
  if (reply.Succeeded()) {
    // An empty body or the server's "No News Items" marker leaves `page` empty, so no window
    // opens.
    if (!reply.body.isEmpty() && !reply.body.contains("No News Items")) page = PageText(reply.body);
  } else if (!silent) {
    // A user who asked for news is told why there are none.
    page = QString::fromStdString(RequestFailureText(reply.status, reply.statusText.toStdString()));
  }
  // A silent check that failed also leaves `page` empty, and the user sees nothing.
  if (!page.isEmpty()) {
    TCorvalinNews& news = NewsWindow();
    news.LoadNews(page);
    news.show();
    news.raise();
  }
  // Today's day number is stored whether the request succeeded or not.
  Registry().WriteString(kDesktopRegistryKey, "LastNewsCheck", std::to_string(TodayDayNumber()));
}

void TDatabaseListView::CheckForUpdates(bool silent) {
  TCorvalinUpdates& updates = UpdatesWindow();
  // The window is cleared so that lines from an earlier check are not shown again.
  updates.Clear();
  int n = 0;
  // No installed-packages key means there is nothing to check, and this returns before any message
  // or date write.
  if (!Registry().KeyExists(kInstalledPackagesKey)) return;
  QString failure;
  for (const std::string& name : Registry().ValueNames(kInstalledPackagesKey)) {
    std::string installed;
    Registry().ReadString(kInstalledPackagesKey, name, installed);
    const QString url = MakerWebSite() + QStringLiteral("/versioncheck.php?product=%1&platform=Windows")
                                             .arg(FromCp1252(EncodeProductName(name)));
    const HttpReply reply = services_.http->Get(url);
    if (!reply.Succeeded()) {
      // Only the first failure's text is kept; later packages are still tried.
      if (failure.isEmpty()) {
        failure = QString::fromStdString(RequestFailureText(reply.status, reply.statusText.toStdString()));
      }
      continue;
    }
    std::string release, development;
    const std::string text(reply.body.constData(), static_cast<size_t>(reply.body.size()));
    QString available;
    // ParseVersionReply returns 1 for a newer release, 2 for a newer development version, 3 for
    // both; any other value skips the package.
    switch (ParseVersionReply(text, installed, &release, &development)) {
      case 1: available = QStringLiteral("New Release Version %1 available").arg(FromCp1252(release)); break;
      case 2: available = QStringLiteral("New Development Version %1 available").arg(FromCp1252(development)); break;
      case 3: available = QStringLiteral("New Release and Development Versions available"); break;
      default: continue;  // up to date, or an answer without a release
    }
    updates.AddLine(FromCp1252(name));
    // Each package takes two lines: its name, then the indented news of what is available.
    updates.AddLine(QStringLiteral("       ") + available);
    ++n;
  }
  if (n > 0) {
    services_.dialogs->Run(updates);
  } else if (!silent && failure.isEmpty()) {
    services_.messages->Show(QStringLiteral("All Applications are up to date"), QStringLiteral("Up To Date"),
                             DesktopIcon::None, DesktopButtons::Ok);
  } else if (!silent) {
    // A check that could not ask the server does not claim that everything is up to date.
    QString plain = failure;
    plain.replace(QStringLiteral("<p>"), QStringLiteral("\n\n"));
    // The failure text is HTML: "<b>Error</b><p>Timeout" becomes "Error", a blank line, then
    // "Timeout".
    plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    services_.messages->Show(plain, QStringLiteral("Check for Updates"), DesktopIcon::Warning, DesktopButtons::Ok);
  }
  // Reached after every path that passes the key check, silent or not, with or without updates.
  Registry().WriteString(kDesktopRegistryKey, "LastUpdateCheck", std::to_string(TodayDayNumber()));
}

}  // namespace corvalin
