// The main window's timers, welcome and about dialogs, configuration launches, help, tray, and the news
// and update checks against a web server in the test process.
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QCheckBox>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QImage>
#include <map>
#include <memory>

#include "dates.h"
#include "engine_context.h"
#include "fake_windows.h"
#include "launching.h"
#include "main_window.h"
#include "news_updates.h"
#include "registry_store.h"
#include "scripted_services.h"
#include "update_rules.h"
#include "welcome_about.h"

using namespace corvalin;

namespace {

// A clock standing on one local date.
class FixedClock : public Clock {
 public:
  // Now always returns zero and Local returns `now` whatever time it is given, so every local date
  // read through this clock is the one the test stored in `now`.
  std::time_t Now() override { return 0; }
  LocalTime Local(std::time_t) override { return now; }
  // Set field by field in init; Today() turns its month, day and year into the day number the
  // program writes to the registry.
  LocalTime now;
};

// A small web server: answers GET requests by path (with query) from `pages`, 404 otherwise, and keeps
// each request's head. `onRequest` runs while the client waits for the answer.
class LocalWebServer : public QObject {
 public:
  // One canned reply; the defaults make Set(path, body) answer 200 OK.
  struct Page {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
  };
  // Listens on loopback on a port the system picks. The handler drains every pending connection,
  // because one newConnection signal can stand for several queued clients.
  LocalWebServer() {
    server.listen(QHostAddress::LocalHost);
    connect(&server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server.nextPendingConnection()) Serve(socket);
    });
  }
  // Built from the port actually bound, so tests also use it to build the links they expect the
  // program to launch.
  QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
  // Overwrites any page already stored for the same path, so a test can change a reply between two
  // checks, as NewsCheck does with /dtnews.php.
  void Set(const QByteArray& path, const QByteArray& body, int status = 200, const QByteArray& reason = "OK") {
    pages[path] = Page{status, reason, body};
  }
  // Keyed by the full request target, query string included, matched byte for byte: a product name
  // encoded differently finds no page and gets a 404.
  std::map<QByteArray, Page> pages;
  // Each request head up to, but not including, the blank line, in arrival order; paths holds the
  // matching targets at the same indexes.
  QList<QByteArray> heads;
  QList<QByteArray> paths;
  // Called once per complete request head, before the reply is written.
  std::function<void()> onRequest;

 private:
  // Reparenting the socket to the server ties its lifetime to the server. The buffer is shared so
  // the readyRead lambda keeps partial data between calls; a request body, if any, is never read.
  void Serve(QTcpSocket* socket) {
    socket->setParent(this);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      // The head is complete only once the blank line has arrived; until then the handler returns
      // and waits for the next readyRead with the bytes kept.
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      const QByteArray head = buffer->left(end);
      // Cleared after the head is taken, so bytes that came after the blank line are dropped.
      buffer->clear();
      heads << head;
      // The target is the second space-separated token of the request line: "GET /dtnews.php
      // HTTP/1.1" gives "/dtnews.php"; a request line without one gives an empty target.
      paths << head.left(head.indexOf("\r\n")).split(' ').value(1);
      // Runs while the client is still waiting for its answer, which lets
      // InactivityWaitsForAnHttpWait act inside the program's wait for the reply.
      if (onRequest) onRequest();
      auto it = pages.find(paths.last());
      // Unknown targets get 404 Not Found with an empty body; in UpdateCheckAskesForEachProduct
      // this is what the package "Gone" receives.
      const Page page = it != pages.end() ? it->second : Page{404, "Not Found", QByteArray()};
      // Content-Length comes from the body size and the connection is marked close.
      // disconnectFromHost then closes the socket once the pending write has gone out.
      socket->write("HTTP/1.1 " + QByteArray::number(page.status) + " " + page.reason +
                    "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(page.body.size()) +
                    "\r\nConnection: close\r\n\r\n" + page.body);
      // Closing after each answer means every request arrives on a new connection.
      socket->disconnectFromHost();
    });
  }
  QTcpServer server;
};

// An address where nothing answers.
QString DeadAddress() {
  // Binding lets the system choose a free port; closing it at once leaves an address where
  // connections are refused.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  const quint16 port = probe.serverPort();
  probe.close();
  return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// The registry key where the tests read and write LastUpdateCheck, UpdateCheckDays, LastNewsCheck
// and PalmCondPath.
const char* const kProductKey = "\\Software\\Brevik Software\\Corvalin4";

}  // namespace

// Each test slot gets a fresh desktop from init and has it torn down in cleanup; desktop, opener,
// neighbours and NewMain come from FakeDesktopFixture.
class MainWindowToolsTest : public QObject, private FakeDesktopFixture<> {
  Q_OBJECT

 private:
  // Created once in initTestCase; UseRealHttp puts its http service in place of the desktop's.
  std::unique_ptr<QtDesktopServices> qtServices;
  FixedClock clock;
  // Names of the neighbour commands that ran, in order, emptied by init.
  QStringList commandsRun;

  // Opens a new store on the fixture's registry file at each call, so it reads what the program
  // wrote through its own store.
  RegistryStore Registry() { return RegistryStore(desktop->registryFile); }
  // The value starts empty and the result of ReadString is not checked; tests compare against an
  // empty string for a value that was never written.
  std::string Value(const char* key, const char* name) {
    std::string value;
    Registry().ReadString(key, name, value);
    return value;
  }
  // The day number the program is expected to store as the date of its last check.
  int32_t Today() { return DayNumber(clock.now.month, clock.now.day, clock.now.year); }
  // The program's own HTTP over a local server.
  void UseRealHttp(const QString& address) {
    // Swaps the fake http for the Qt one and points the program's web host at the given address
    // through the environment; cleanup removes the variable again.
    desktop->services.http = qtServices->Services().http;
    qputenv("CORVALIN_WEB_HOST", address.toLatin1());
  }
  // Writes name and version pairs under kInstalledPackagesKey; these are the products the update
  // check asks about and the About box lists.
  void AddPackages(const std::vector<std::pair<std::string, std::string>>& packages) {
    RegistryStore store = Registry();
    for (const auto& [name, version] : packages) store.WriteString(kInstalledPackagesKey, name, version);
  }

 private slots:
  // Runs once for the whole test run, so every test shares the same Qt services.
  void initTestCase() { qtServices = std::make_unique<QtDesktopServices>(); }

  // Each test starts with a new desktop and the clock set to a fixed local date, so Today() gives
  // the same number throughout a test.
  void init() {
    StartDesktop();
    clock.now = LocalTime();
    clock.now.year = 2026;
    clock.now.month = 12;
    clock.now.day = 14;
    desktop->services.clock = &clock;
    commandsRun.clear();
    // The name pointers refer to string literals, which outlive the lambdas that capture them.
    for (const char* name : {"FileOpen", "FileNew", "ShowDBExplorer"}) {
      neighbours.commands[QLatin1String(name)] = [this, name](TDatabaseListView& main) {
        commandsRun << QLatin1String(name);
        // ShowDBExplorer flips explorerShown, the way a menu toggle would, so tests can see
        // whether and how often it ran.
        if (QLatin1String(name) == QLatin1String("ShowDBExplorer")) main.State().explorerShown = !main.State().explorerShown;
      };
    }
  }
  // The web host variable is removed first, so a later test that never calls UseRealHttp does not
  // reach a server left over from an earlier one.
  void cleanup() {
    qunsetenv("CORVALIN_WEB_HOST");
    FinishDesktop();
  }

  // ---- Rules without windows ----

  void CheckRules() {
    // Rows of IsCheckDue(today, last, interval) and the expected answer. With an interval of 3,
    // day 996 is 4 days back and due while day 997 is 3 days back and not due. A last check in the
    // future (1005) counts as due, a negative interval is never due, and an interval of 0 is due
    // once per new day (999 yes, 1000 no).
    struct Due {
      int32_t today, last, interval;
      bool due;
    } dues[] = {
        {1000, 996, 3, true}, {1000, 997, 3, false}, {1000, 0, 3, true},  {1000, 1005, 3, true},
        {1000, 0, -1, false}, {1000, 990, -2, false}, {1000, 999, 0, true}, {1000, 1000, 0, false},
    };
    // The failure message lists the row's three numbers so the failing case can be found.
    for (const Due& d : dues) {
      QVERIFY2(IsCheckDue(d.today, d.last, d.interval) == d.due,
               qPrintable(QStringLiteral("%1 %2 %3").arg(d.today).arg(d.last).arg(d.interval)));
    }
    // ParseVersionReply rows: 0 for up to date, 1 for a newer release, 2 for a newer development
    // version, 3 for both. Lines may end in "\n", "<br>" or "\r\n", or run to the end of the text.
    // "4.02B" against "4.02b" counts as equal. A lowercase "release:" is not recognised and yields
    // nothing.
    struct Reply {
      const char* reply;
      const char* installed;
      int result;
      const char* release;
      const char* development;
    } replies[] = {
        {"RELEASE:4.01\n", "4.01", 0, "4.01", ""},
        {"RELEASE:4.01\n", "4.00", 1, "4.01", ""},
        {"RELEASE:4.01<br>DEVELOPMENT:4.02<br>", "4.02", 0, "4.01", "4.02"},
        {"RELEASE:4.01<br>DEVELOPMENT:4.02b<br>", "4.02B", 0, "4.01", "4.02b"},
        {"RELEASE:4.01<br>DEVELOPMENT:4.02<br>", "4.01", 2, "4.01", "4.02"},
        {"RELEASE:4.01<br>DEVELOPMENT:4.02<br>", "4.00", 3, "4.01", "4.02"},
        {"RELEASE:4.01\r\nmore", "4.00", 1, "4.01", ""},
        {"RELEASE:4.01", "4.00", 1, "4.01", ""},
        {"release:4.01", "4.00", 0, "", ""},
        {"", "4.00", 0, "", ""},
    };
    for (const Reply& r : replies) {
      std::string release, development;
      // Release and development are written back even when the result is 0, so the expected
      // strings are checked on every row.
      QCOMPARE(ParseVersionReply(r.reply, r.installed, &release, &development), r.result);
      QCOMPARE(QString::fromStdString(release), QLatin1String(r.release));
      QCOMPARE(QString::fromStdString(development), QLatin1String(r.development));
    }
    // A 300-digit version comes back as 199 characters, so the stored release is capped; the null
    // development pointer shows that argument may be left out.
    std::string longReply = "RELEASE:" + std::string(300, '9');
    std::string release;
    ParseVersionReply(longReply, "1", &release, nullptr);
    QCOMPARE(release.size(), size_t(199));

    // Each space becomes %20, including doubled ones, while & and + pass through unchanged.
    QCOMPARE(EncodeProductName("Corvalin  Palm Conduit"), std::string("Corvalin%20%20Palm%20Conduit"));
    QCOMPARE(EncodeProductName("A&B+C"), std::string("A&B+C"));
    std::string text;
    // HttpStatusText returns true and fills the text for codes it knows, such as 404, and false
    // for codes it does not, such as 402.
    QVERIFY(HttpStatusText(404, &text));
    QCOMPARE(QString::fromStdString(text),
             QStringLiteral("Not Found:  The Page being requested does not currently exist on the Server"));
    QVERIFY(!HttpStatusText(402, &text));
    // A status of -1 stands for a failed connection and yields the connection message instead of
    // the code form shown for 418.
    QCOMPARE(RequestFailureText(418, "I'm a teapot"), std::string("Error: Code 418: I'm a teapot"));
    QVERIFY(RequestFailureText(-1, "").find("Could not Connect to Server.") != std::string::npos);
  }

  // IsUpdateCheckDue and IsNewsCheckDue read the registry at each call, so values written after
  // the window exists take effect at once.
  void DueTestsReadTheRegistry() {
    auto main = NewMain();
    // Nothing stored: the last check is day 0, so both are due.
    QVERIFY(main->IsUpdateCheckDue());
    QVERIFY(main->IsNewsCheckDue());
    RegistryStore store = Registry();
    // With a 3-day interval, a last check 4 days back is due and 3 days back is not, the same
    // boundary as the rule table in CheckRules.
    store.WriteString(kProductKey, "LastUpdateCheck", std::to_string(Today() - 4));
    store.WriteString(kProductKey, "UpdateCheckDays", "3");
    QVERIFY(main->IsUpdateCheckDue());
    store.WriteString(kProductKey, "LastUpdateCheck", std::to_string(Today() - 3));
    QVERIFY(!main->IsUpdateCheckDue());
    // An interval of -1 turns the check off even when the last check is day 0.
    store.WriteString(kProductKey, "UpdateCheckDays", "-1");
    store.WriteString(kProductKey, "LastUpdateCheck", "0");
    QVERIFY(!main->IsUpdateCheckDue());
    // News: seven days when no interval is stored.
    store.WriteString(kProductKey, "LastNewsCheck", std::to_string(Today() - 7));
    QVERIFY(!main->IsNewsCheckDue());
    store.WriteString(kProductKey, "LastNewsCheck", std::to_string(Today() - 8));
    QVERIFY(main->IsNewsCheckDue());
  }

  // ---- News and updates over HTTP ----

  void UpdateCheckAskesForEachProduct() {
    // Four packages: two with newer versions on the server, one with no page (404) and one up to
    // date.
    LocalWebServer server;
    UseRealHttp(server.Address());
    AddPackages({{"Corvalin Desktop", "4.00"}, {"Corvalin  Palm Conduit", "4.01"}, {"Gone", "1.0"}, {"Same", "2.0"}});
    server.Set("/versioncheck.php?product=Corvalin%20Desktop&platform=Windows", "RELEASE:4.01\n");
    server.Set("/versioncheck.php?product=Corvalin%20%20Palm%20Conduit&platform=Windows",
               "RELEASE:4.01<br>DEVELOPMENT:4.02<br>");
    server.Set("/versioncheck.php?product=Same&platform=Windows", "RELEASE:2.0\n");
    auto main = NewMain();
    QStringList shownLines;
    // The handler copies the dialog's lines before Done closes it, since the dialog is gone after
    // the check returns.
    desktop->dialogs.Expect(QStringLiteral("CorvalinUpdates"), [&](QDialog& dialog) {
      shownLines = static_cast<TCorvalinUpdates&>(dialog).Lines();
      static_cast<TCorvalinUpdates&>(dialog).DoneButtonClick();
    });
    // true here is the unattended form of the check; it still shows the dialog because updates
    // exist.
    main->CheckForUpdates(true);
    // One request per installed package, "Gone" included, even though its answer is a 404.
    QCOMPARE(server.paths.size(), 4);
    QCOMPARE(server.paths[1], QByteArray("/versioncheck.php?product=Corvalin%20%20Palm%20Conduit&platform=Windows"));
    // Every request must be a GET that carries the Accept and User-Agent headers the program sets.
    for (const QByteArray& head : server.heads) {
      QVERIFY2(head.startsWith("GET "), head.constData());
      QVERIFY2(head.contains("\r\nAccept: text/html, */*"), head.constData());
      QVERIFY2(head.contains("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)"), head.constData());
    }
    // Only products with something newer are listed, each with an indented line: the first has a
    // newer release, the second only a newer development version. "Same" is up to date and "Gone"
    // failed, so neither is listed.
    QCOMPARE(shownLines, (QStringList{QStringLiteral("Corvalin Desktop"),
                                      QStringLiteral("       New Release Version 4.01 available"),
                                      QStringLiteral("Corvalin  Palm Conduit"),
                                      QStringLiteral("       New Development Version 4.02 available")}));
    // The check records today's day number even though one product failed.
    QCOMPARE(Value(kProductKey, "LastUpdateCheck"), std::to_string(Today()));

    // Get Updates opens the download page.
    desktop->dialogs.Expect(QStringLiteral("CorvalinUpdates"),
                            [](QDialog& dialog) { static_cast<TCorvalinUpdates&>(dialog).GetUpdateButton->click(); });
    // The download link is built on the same web host as the version checks, so it starts with the
    // local server's address.
    main->CheckForUpdates(false);
    QCOMPARE(desktop->launcher.started.last(), server.Address() + QStringLiteral("/download.html"));
  }

  void UpToDateOnlyWhenAskedAndReachable() {
    LocalWebServer server;
    UseRealHttp(server.Address());
    AddPackages({{"Same", "2.0"}});
    server.Set("/versioncheck.php?product=Same&platform=Windows", "RELEASE:2.0\n");
    auto main = NewMain();
    // Unattended and up to date: no message is expected and none may appear before the next
    // expectation is queued.
    main->CheckForUpdates(true);
    desktop->messages.Expect(QStringLiteral("All Applications are up to date"), QStringLiteral("Up To Date"));
    // When the user asks and everything is current, the up-to-date message is shown.
    main->CheckForUpdates(false);
    desktop->Verify();

    // A server that cannot be reached is not reported as everything being up to date.
    UseRealHttp(DeadAddress());
    // Day 5 is stored so the test can see the failed unattended check still overwrite it with
    // today.
    Registry().WriteString(kProductKey, "LastUpdateCheck", "5");
    main->CheckForUpdates(true);
    QCOMPARE(Value(kProductKey, "LastUpdateCheck"), std::to_string(Today()));
    desktop->messages.Expect(
        QStringLiteral("Could not Connect to Server.\n\nEither your Internet Connection is not active or there is a "
                       "problem with the Brevik Software News Server.  Please try again later."),
        QStringLiteral("Check for Updates"));
    // Asked by the user, the connection failure is reported with its reason in place of the
    // up-to-date message.
    main->CheckForUpdates(false);
    desktop->Verify();
    QVERIFY(desktop->messages.shown.back().text.startsWith(QStringLiteral("Could not Connect")));
  }

  // Without the installed packages key the check returns early: it does not create the key, record
  // the day or send any request.
  void UpdateCheckWithoutPackagesKeyDoesNothing() {
    auto main = NewMain();
    main->CheckForUpdates(false);
    QVERIFY(!Registry().KeyExists(kInstalledPackagesKey));
    QCOMPARE(Value(kProductKey, "LastUpdateCheck"), std::string());
    QVERIFY(desktop->http.requested.isEmpty());
  }

  void NewsCheck() {
    LocalWebServer server;
    UseRealHttp(server.Address());
    // The body holds a heading, a relative link and a picture, to exercise the text, the link and
    // resource loading.
    server.Set("/dtnews.php", "<h1>Corvalin 4.01</h1><p><a href=\"/n/1.html\">More</a><img src=\"x.png\"></p>");
    auto main = NewMain();
    // The news window is shown even for the unattended check because there are news items.
    main->CheckNews(true);
    QCOMPARE(server.paths, QList<QByteArray>{"/dtnews.php"});
    QVERIFY(server.heads[0].contains("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)"));
    TCorvalinNews& news = main->NewsWindow();
    QVERIFY(news.isVisible());
    // The news window is not modal, so the main window stays usable while it is open.
    QVERIFY(!news.isModal());
    QVERIFY(news.htmloutput->toPlainText().contains(QStringLiteral("Corvalin 4.01")));
    QCOMPARE(Value(kProductKey, "LastNewsCheck"), std::to_string(Today()));
    // Pictures are not fetched; a clicked link goes to the browser.
    const QVariant picture = news.htmloutput->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("x.png")));
    QCOMPARE(picture.value<QImage>().size(), QSize(1, 1));
    QVERIFY(!news.htmloutput->loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("a.css"))).isValid());
    // A relative link is resolved against the web host before it goes to the launcher, giving the
    // server address followed by /n/1.html.
    news.htmloutputHotSpotClick(QUrl(QStringLiteral("/n/1.html")));
    QCOMPARE(desktop->launcher.started, QStringList{server.Address() + QStringLiteral("/n/1.html")});
    news.OKButtonClick();
    QVERIFY(!news.isVisible());

    // "No News Items" shows nothing, also when the user asked.
    server.Set("/dtnews.php", "<p>No News Items</p>");
    Registry().WriteString(kProductKey, "LastNewsCheck", "1");
    main->CheckNews(false);
    QVERIFY(!news.isVisible());
    QCOMPARE(Value(kProductKey, "LastNewsCheck"), std::to_string(Today()));

    // A failed request: nothing when silent, the reason when the user asked; the day is written.
    UseRealHttp(DeadAddress());
    Registry().WriteString(kProductKey, "LastNewsCheck", "1");
    // Failed and unattended: the window stays hidden, yet today is recorded so the program does
    // not retry until the next interval.
    main->CheckNews(true);
    QVERIFY(!news.isVisible());
    QCOMPARE(Value(kProductKey, "LastNewsCheck"), std::to_string(Today()));
    // Failed and asked by the user: the window opens and shows the failure text.
    main->CheckNews(false);
    QVERIFY(news.isVisible());
    QVERIFY(news.htmloutput->toPlainText().startsWith(QStringLiteral("Could not Connect to Server.")));
  }

  // Both checks are due at first (nothing is stored), yet each run of the welcome timer performs
  // only one of them, the update check first.
  void WelcomeTimerRunsAtMostOneCheck() {
    LocalWebServer server;
    UseRealHttp(server.Address());
    AddPackages({{"Same", "2.0"}});
    server.Set("/versioncheck.php?product=Same&platform=Windows", "RELEASE:2.0\n");
    server.Set("/dtnews.php", "<p>No News Items</p>");
    {
      auto main = NewMain();
      main->State().prefs.showWelcomeScreen = false;
      main->State().explorerShown = true;
      // Started by hand so the test can see the handler stop the timer.
      main->Timer(QStringLiteral("WelcomeTimer"))->start();
      main->WelcomeTimerTimer();
      QVERIFY(!main->Timer(QStringLiteral("WelcomeTimer"))->isActive());
      // The explorer command ran once and the explorer ends up shown.
      QCOMPARE(commandsRun, QStringList{QStringLiteral("ShowDBExplorer")});
      QVERIFY(main->State().explorerShown);
      QCOMPARE(server.paths, QList<QByteArray>{"/versioncheck.php?product=Same&platform=Windows"});
      // The news check did not run in the same handler call, so its day was never written.
      QCOMPARE(Value(kProductKey, "LastNewsCheck"), std::string());
    }
    {
      auto main = NewMain();
      main->State().prefs.showWelcomeScreen = false;
      main->State().explorerShown = false;
      // The update check stored today in the first block and is no longer due, so this run does
      // the news check, the second request the server sees.
      main->WelcomeTimerTimer();
      QCOMPARE(server.paths.size(), 2);
      QCOMPARE(server.paths[1], QByteArray("/dtnews.php"));
      QCOMPARE(Value(kProductKey, "LastNewsCheck"), std::to_string(Today()));
    }
  }

  // ---- Inactivity ----

  void InactivityClosesOnThe121stTick() {
    auto main = NewMain();
    main->State().prefs.closeAfterMinutes = 2;
    main->State().prefs.autoSaveFiles = false;
    // Three windows take slots 0 to 2, so the first free slot is 3 until they close.
    for (int i = 0; i < 3; ++i) opener.OpenDatabaseFile(*main, desktop->Path(QStringLiteral("I%1.pdb").arg(i)), i);
    // Each window's closing step is told that nobody is there to answer; nothing program-wide is set
    // meanwhile (the preference stays off, the engine is not silent).
    QStringList seen;
    for (FakeListWindow* w : opener.windows) {
      // Records, at each save step, the unattended flag, the auto-save preference and the engine's
      // silent setting. The expected "1/0/0" means only the per-close option is set. main is
      // captured by reference, so the lambda reads the live window.
      w->onSave = [&seen, &main](const CloseOptions& options) {
        seen << QStringLiteral("%1/%2/%3")
                    .arg(options.unattended)
                    .arg(main->State().prefs.autoSaveFiles)
                    .arg(Engine().settings.silent);
      };
      w->onClose = [&seen] { seen << QStringLiteral("closed"); };
    }
    // Sixty ticks, half of the limit, before the key press resets the count to zero.
    for (int tick = 1; tick <= 60; ++tick) main->InactivityTimerTimer();
    // A key press restarts the count.
    QTest::keyClick(main.get(), Qt::Key_Shift);
    QCOMPARE(main->State().inactivityMs, 0u);
    // Exactly the limit after the reset: nothing is saved or closed yet.
    for (int tick = 1; tick <= 120; ++tick) main->InactivityTimerTimer();
    QCOMPARE(main->FindFreeWindowSlot(), 3);
    QVERIFY(seen.isEmpty());
    main->InactivityTimerTimer();
    const QString unattended = QStringLiteral("1/0/0"), closed = QStringLiteral("closed");
    // Each window is saved unattended and then closed, one after another, before the next window
    // starts.
    QCOMPARE(seen, (QStringList{unattended, closed, unattended, closed, unattended, closed}));
    QCOMPARE(main->FindFreeWindowSlot(), 0);
    QVERIFY(!main->ListWindowSlot(0));
    // With the windows gone, the first window's menu entry is hidden too.
    QVERIFY(!main->Action(QStringLiteral("DB1"))->isVisible());
    QVERIFY(!main->State().prefs.autoSaveFiles);
    QVERIFY(!Engine().settings.silent);
    // The count starts again from zero and the timer keeps running for the next idle period.
    QCOMPARE(main->State().inactivityMs, 0u);
    QVERIFY(main->Timer(QStringLiteral("InactivityTimer"))->isActive());
    // Never with the preference at 0.
    main->State().prefs.closeAfterMinutes = 0;
    opener.OpenDatabaseFile(*main, desktop->Path(QStringLiteral("K.pdb")), 0);
    for (int tick = 1; tick <= 200; ++tick) main->InactivityTimerTimer();
    QVERIFY(main->ListWindowSlot(0));
    // FormClose returning true shows the main window can still close normally afterwards.
    QVERIFY(main->FormClose());
  }

  void InactivityWaitsForAModalDialog() {
    auto main = NewMain();
    main->show();
    main->State().prefs.closeAfterMinutes = 1;
    opener.OpenDatabaseFile(*main, desktop->Path(QStringLiteral("M.pdb")), 0);
    // An application-modal dialog is active while the ticks pass the 1-minute limit.
    QDialog modal(main.get());
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    QVERIFY(QApplication::activeModalWidget() == &modal);
    // Seventy ticks exceed the 60-second limit, yet the window stays open while the dialog is up.
    for (int tick = 1; tick <= 70; ++tick) main->InactivityTimerTimer();
    QVERIFY(main->ListWindowSlot(0));
    modal.hide();
    // The count was not reset while waiting, so one tick after the dialog hides is enough to close
    // the window.
    main->InactivityTimerTimer();
    QVERIFY(!main->ListWindowSlot(0));
    QVERIFY(main->FormClose());
  }

  void InactivityWaitsForAnHttpWait() {
    LocalWebServer server;
    UseRealHttp(server.Address());
    server.Set("/dtnews.php", "<p>No News Items</p>");
    auto main = NewMain();
    main->State().prefs.closeAfterMinutes = 1;
    opener.OpenDatabaseFile(*main, desktop->Path(QStringLiteral("H.pdb")), 0);
    // The count already equals the 1-minute limit, so the next tick would close the window outside
    // a wait.
    main->State().inactivityMs = 60000;
    bool openDuringWait = false;
    // Runs while CheckNews waits for the reply in a nested event loop; a tick there must leave the
    // window open.
    server.onRequest = [&] {
      QVERIFY(NestedLoopDepth() > 0);
      main->InactivityTimerTimer();
      openDuringWait = main->ListWindowSlot(0) != nullptr;
    };
    main->CheckNews(false);
    QVERIFY(openDuringWait);
    QVERIFY(main->ListWindowSlot(0));
    // Once the check has returned no nested loop remains, and the delayed close happens on the
    // next tick.
    QCOMPARE(NestedLoopDepth(), 0);
    main->InactivityTimerTimer();
    QVERIFY(!main->ListWindowSlot(0));
  }

  // ---- Welcome and about ----

  void WelcomeDialog() {
    auto main = NewMain();
    // A reference, so reads of history later in the test see whatever the program has written to
    // it since.
    auto& history = main->State().prefs.reopenHistory;
    // Slots 0, 2 and 3 are filled and slot 1 is empty, so the list has three rows and nothing is
    // selected at first.
    history[0] = desktop->Path(QStringLiteral("a.pdb"));
    history[2] = desktop->Path(QStringLiteral("c.pdb"));
    history[3] = desktop->Path(QStringLiteral("d.pdb"));
    {
      TCorvalinWelcome welcome(main->State());
      QCOMPARE(welcome.RecentFiles->count(), 3);
      QCOMPARE(welcome.RecentFiles->currentRow(), -1);
      QVERIFY(welcome.ShowAtStartup->isChecked());
      // Rows map to history slots with the empty slot skipped: row 0 is slot 0, row 1 slot 2 and
      // row 2 slot 3, so clicking row 2 chooses index 3 and closes with OK.
      welcome.RecentFilesClick(2);
      QCOMPARE(welcome.result(), int(kModalOk));
      QCOMPARE(welcome.chosenIndex, 3);
    }
    // Cancel with the box cleared turns the dialog off; closing the window leaves the setting.
    {
      TCorvalinWelcome welcome(main->State());
      welcome.ShowAtStartup->setChecked(false);
      // Closing the window gives Cancel but leaves the preference on, even with the box cleared.
      welcome.reject();
      QCOMPARE(welcome.result(), int(kModalCancel));
      QVERIFY(main->State().prefs.showWelcomeScreen);
      // The Cancel button with the box cleared is what turns the welcome screen off.
      welcome.Cancel->click();
      QCOMPARE(welcome.result(), int(kModalCancel));
      QVERIFY(!main->State().prefs.showWelcomeScreen);
    }
    // Turned back on so the welcome timer below shows the dialog again.
    main->State().prefs.showWelcomeScreen = true;
    main->State().explorerShown = false;

    // The result decides: a recent file (here missing), browse, new, nothing.
    QFile c(history[2]);
    QVERIFY(c.open(QIODevice::WriteOnly));
    c.close();
    desktop->dialogs.Expect(QStringLiteral("CorvalinWelcome"),
                            [](QDialog& d) { static_cast<TCorvalinWelcome&>(d).RecentFilesClick(1); });
    main->WelcomeTimerTimer();
    // Read after the open, so this compares with whatever the program has put in slot 0 by then.
    QCOMPARE(opener.opened, QStringList{history[0]});
    desktop->dialogs.Expect(QStringLiteral("CorvalinWelcome"),
                            [](QDialog& d) { static_cast<TCorvalinWelcome&>(d).RecentFilesClick(2); });
    // The row-2 pick names a path with no file behind it and must show this error with the path
    // from slot 3.
    desktop->messages.Expect(QStringLiteral("Cannot locate file: ") + history[3], QStringLiteral("ERROR"));
    main->ShowWelcome();
    desktop->dialogs.Expect(QStringLiteral("CorvalinWelcome"),
                            [](QDialog& d) { static_cast<TCorvalinWelcome&>(d).BrowseOtherDatabases->click(); });
    main->ShowWelcome();
    desktop->dialogs.Expect(QStringLiteral("CorvalinWelcome"),
                            [](QDialog& d) { static_cast<TCorvalinWelcome&>(d).NewDatabase->click(); });
    main->ShowWelcome();
    desktop->dialogs.Expect(QStringLiteral("CorvalinWelcome"), [](QDialog& d) { d.reject(); });
    main->ShowWelcome();
    // Browse runs FileOpen, New runs FileNew, and a rejected dialog runs nothing.
    QCOMPARE(commandsRun, (QStringList{QStringLiteral("FileOpen"), QStringLiteral("FileNew")}));
    QVERIFY(main->FormClose());
  }

  void AboutBoxListsThePackages() {
    auto main = NewMain();
    RegistryStore store = Registry();
    // The packages key does not exist before the About box opens.
    QVERIFY(!store.KeyExists(kInstalledPackagesKey));
    desktop->dialogs.Expect(QStringLiteral("AboutBox"), [](QDialog& d) {
      auto& about = static_cast<TAboutBox&>(d);
      QCOMPARE(about.PackagesList->count(), 0);
      about.OKButton->click();
    });
    main->HelpAboutExecute();
    // Opening the About box creates the packages key even though it lists nothing.
    QVERIFY(store.KeyExists(kInstalledPackagesKey));
    AddPackages({{"Corvalin Desktop", "4.00"}, {"Corvalin Forms", "2.1"}});
    TAboutBox about(desktop->services, main->Registry(), main->InactivityCounter());
    about.ListInstalledPackages();
    // Called twice and still two rows: the list is rebuilt, not appended to.
    about.ListInstalledPackages();
    QCOMPARE(about.PackagesList->count(), 2);
    QCOMPARE(about.PackagesList->item(0)->text(), QStringLiteral("Corvalin Desktop 4.00"));
    QCOMPARE(about.PackagesList->item(1)->text(), QStringLiteral("Corvalin Forms 2.1"));
    // The gallery link is built on MakerWebSite(), not on the web host from the environment.
    about.GalleryClick();
    QCOMPARE(desktop->launcher.started, QStringList{MakerWebSite() + QStringLiteral("/gallery.html")});
    main->State().inactivityMs = 5000;
    // The About box was handed the main window's inactivity counter, so a key press in it resets
    // the window's count.
    QTest::keyClick(&about, Qt::Key_A);
    QCOMPARE(main->State().inactivityMs, 0u);
  }

  // ---- Launching ----

  void ConfigurationPrograms() {
    auto main = NewMain();
    QDir dir(desktop->dir.path());
    // Writes an executable shell script at the given path, creating folders as needed; returns an
    // empty string if the file cannot be written.
    auto program = [&dir](const QString& name) {
      const QString path = dir.filePath(name);
      dir.mkpath(QFileInfo(path).path());
      QFile file(path);
      if (!file.open(QIODevice::WriteOnly)) return QString();
      file.write("#!/bin/sh\n");
      file.close();
      file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
      return path;
    };
    const QString sync = program(QStringLiteral("Sync/CVLSync"));
    const QString tidewell = program(QStringLiteral("Exchange/TidewellConfig"));
    RegistryStore store = Registry();
    // The folder value ends with a separator, and the program still finds CVLSync in it.
    store.WriteString("\\Software\\Brevik Software\\Corvalin4\\ActiveSync", "DesktopDatabaseDir",
                      dir.filePath(QStringLiteral("Sync/")).toStdString());
    store.WriteString("\\Software\\Brevik Software\\Corvalin4\\DataExchange", "InstallDir",
                      dir.filePath(QStringLiteral("Exchange")).toStdString());
    // Started with the -options argument and not waited for.
    main->Action(QStringLiteral("ConduitOptions2"))->trigger();
    QCOMPARE(desktop->launcher.started, QStringList{sync});
    QCOMPARE(desktop->launcher.arguments.last(), QStringList{QStringLiteral("-options")});
    QVERIFY(desktop->launcher.waited.isEmpty());
    // Both Tidewell items start the same program.
    main->Action(QStringLiteral("Tidewell1"))->trigger();
    main->Action(QStringLiteral("Tidewell2"))->trigger();
    QCOMPARE(desktop->launcher.started, (QStringList{sync, tidewell, tidewell}));

    // An empty value, a missing key, a folder without the program, a program that does not start.
    const QString palm =
        QStringLiteral("Unable to launch Palm Conduit Configuration.  Perhaps the Corvalin Palm conduit is not installed?");
    // An empty PalmCondPath counts as not installed and shows the same error as a folder without
    // the program.
    store.WriteString(kProductKey, "PalmCondPath", "");
    desktop->messages.Expect(palm, QStringLiteral("Error"));
    main->Action(QStringLiteral("ConduitOptions1"))->trigger();
    desktop->messages.Expect(QStringLiteral("Unable to launch Corvalin BlackBerry Settings.  Perhaps Corvalin for "
                                            "BlackBerry devices is not installed?"),
                             QStringLiteral("Error"));
    // No key for this action exists in the registry, so it reports its own error.
    main->Action(QStringLiteral("BlackBerryUsers"))->trigger();
    store.WriteString(kProductKey, "PalmCondPath", dir.filePath(QStringLiteral("Sync")).toStdString());
    desktop->messages.Expect(palm, QStringLiteral("Error"));
    main->Action(QStringLiteral("ConduitOptions1"))->trigger();
    desktop->Verify();
    // None of the three failed launches started anything.
    QCOMPARE(desktop->launcher.started.size(), 3);
    // Makes the launcher report a failed start, so even an existing program leads to the error
    // message.
    desktop->launcher.answer = false;
    desktop->messages.Expect(QStringLiteral("Unable to launch Windows Mobile Conduit Configuration.  Perhaps the "
                                            "Corvalin Pocket PC or Windows Mobile Smartphone conduit is not installed?"),
                             QStringLiteral("Error"));
    main->Action(QStringLiteral("ConduitOptions2"))->trigger();
  }

#ifdef CORVALIN_CVLODBCINST
  // The ODBC set-up program, run from an installation that holds the configuration programs, records
  // where they are; Configure > Palm Users > Conduit Options then starts cvlcondcfg from there.
  void SetUpRecordsTheConfigurationPrograms() {
    // Builds an installation folder holding the set-up program and stub programs beside it, then
    // runs the set-up program against the fixture's registry file.
    QDir dir(desktop->dir.path());
    QVERIFY(dir.mkpath(QStringLiteral("prefix/bin")));
    const QString bin = dir.filePath(QStringLiteral("prefix/bin"));
    QVERIFY(QFile::copy(QStringLiteral(CORVALIN_CVLODBCINST), bin + QStringLiteral("/cvlodbcinst")));
    for (const char* name : {"CVForms", "cvxodbc", "cvlcondcfg"}) {
      QFile file(bin + QLatin1Char('/') + QLatin1String(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("#!/bin/sh\n");
      file.close();
      file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    QProcess setUp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The environment points the registry and the ODBC and data locations into the test folder,
    // and ODBCINSTINI is removed so no outside configuration is read.
    environment.insert(QStringLiteral("CORVALIN_REGISTRY"), QString::fromStdString(desktop->registryFile));
    environment.insert(QStringLiteral("ODBCSYSINI"), dir.filePath(QStringLiteral("odbc")));
    environment.insert(QStringLiteral("ODBCINI"), dir.filePath(QStringLiteral("odbc/user.ini")));
    environment.remove(QStringLiteral("ODBCINSTINI"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    QVERIFY(dir.mkpath(QStringLiteral("odbc")));
    setUp.setProcessEnvironment(environment);
    // Neither the driver nor the Palm libraries are there: the run fails, the locations are written.
    setUp.start(bin + QStringLiteral("/cvlodbcinst"), {dir.filePath(QStringLiteral("palm"))});
    // Waits up to 60 seconds for the set-up program; the exit code of 1 is expected because the
    // driver and libraries are absent.
    QVERIFY(setUp.waitForFinished(60000));
    QCOMPARE(setUp.exitCode(), 1);

    auto main = NewMain();
    // The location written by the set-up program is what the action uses to find cvlcondcfg.
    main->Action(QStringLiteral("ConduitOptions1"))->trigger();
    QCOMPARE(desktop->launcher.started, QStringList{bin + QStringLiteral("/cvlcondcfg")});
    // The set-up program also records the CVForms path from the same folder.
    QCOMPARE(QString::fromStdString(Value("Software\\Brevik Software\\Corvalin4", "FormsCurrentPath")),
             bin + QStringLiteral("/CVForms"));
  }
#endif

  void BlackBerryOffer() {
    auto main = NewMain();
    // Without the conduit path stored in the registry, no question is asked.
    main->OfferBlackBerryUsers();  // no conduit: nothing
    RegistryStore store = Registry();
    store.WriteString("\\Software\\Brevik Software\\Corvalin4\\BlackBerry", "BBConduitPath", "/opt/bb");
    const QString question =
        QStringLiteral("You have not yet configured any BlackBerry users for syncing.  Would you like to do so now?");
    desktop->messages.Expect(question, QStringLiteral("Question"), kAnswerNo);
    // Answering No launches nothing.
    main->OfferBlackBerryUsers();
    QVERIFY(desktop->launcher.started.isEmpty());
    desktop->messages.Expect(question, QStringLiteral("Question"), kAnswerYes);
    desktop->messages.Expect(QStringLiteral("Unable to launch Corvalin BlackBerry Settings.  Perhaps Corvalin for "
                                            "BlackBerry devices is not installed?"),
                             QStringLiteral("Error"));
    // Answering Yes tries the launch; no settings program is there, so the error follows the
    // question.
    main->OfferBlackBerryUsers();
    desktop->Verify();
    store.CreateKey("\\Software\\Brevik Software\\Corvalin4\\BlackBerry\\Users");
    // Once the Users key exists no question is queued, so this call must stay silent.
    main->OfferBlackBerryUsers();
  }

  void HelpTopics() {
    // The program path lies in the fixture folder, so the manual is looked for beside it.
    desktop->paths.programPath = desktop->Path(QStringLiteral("CorvalinDesktop"));
    auto main = NewMain();
    // Without the manual (the old help file has no viewer here): the message says where it looked.
    const QString looked = QStringLiteral("The manual CorvalinManualDesktop.html was not found in the program's folder %1.")
                               .arg(QFileInfo(desktop->paths.programPath).absolutePath());
    desktop->messages.Expect(looked, QStringLiteral("Help"));
    // Without the manual the message names the absolute folder that was searched and nothing is
    // launched.
    main->HelpTopicsClick();
    QVERIFY(desktop->launcher.started.isEmpty());
    // A help file with the other extension does not count as the manual: the same message comes.
    QFile hlp(desktop->Path(QStringLiteral("cvdesk.hlp")));
    QVERIFY(hlp.open(QIODevice::WriteOnly));
    hlp.close();
    desktop->messages.Expect(looked, QStringLiteral("Help"));
    main->HelpTopicsClick();
    QVERIFY(desktop->launcher.started.isEmpty());
    desktop->Verify();
    // The manual page the build puts beside the program opens in the browser.
    QFile page(desktop->Path(QStringLiteral("CorvalinManualDesktop.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    // The HTML manual beside the program goes to the launcher as a file path.
    main->HelpTopicsClick();
    QCOMPARE(desktop->launcher.started, QStringList{page.fileName()});
    desktop->launcher.started.clear();
    // F1 opens it from a modal dialog too (pressed on the dialog and on a control in it), whose modality
    // blocks the main window's shortcut.
    {
      // The modal dialog blocks the main window's shortcut, so F1 must still work when pressed on
      // the dialog and on a control inside it.
      QDialog modal(main.get());
      auto* check = new QCheckBox(&modal);
      modal.setModal(true);
      modal.show();
      QCOMPARE(QApplication::activeModalWidget(), &modal);
      for (QWidget* target : {static_cast<QWidget*>(&modal), static_cast<QWidget*>(check)}) {
        QTest::keyClick(target, Qt::Key_F1);
        QCOMPARE(desktop->launcher.started, QStringList{page.fileName()});
        desktop->launcher.started.clear();
      }
      modal.hide();
    }
    // A full manual, when installed, comes first and opens with the desktop's viewer; without a viewer
    // the message comes.
    QFile pdf(desktop->Path(QStringLiteral("CorvalinManualDesktop.pdf")));
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    pdf.close();
    // When both exist, the PDF manual is opened instead of the HTML page.
    main->HelpTopicsClick();
    QCOMPARE(desktop->launcher.started, QStringList{pdf.fileName()});
    // Without a viewer (the opener failed) the message says where the manual is, for both the full
    // manual and the page.
    desktop->launcher.answer = false;
    const QString noViewer = QStringLiteral(
        "Could Not Launch Document.  Make sure you have the proper viewer installed (eg, Adobe Reader).\n\n"
        "The manual is at %1");
    // A failed open reports the manual's path so the user can find it by hand.
    desktop->messages.Expect(noViewer.arg(pdf.fileName()), QStringLiteral("Error"));
    main->HelpTopicsClick();
    desktop->Verify();
    QVERIFY(pdf.remove());
    // With the PDF removed, the failure message names the HTML page instead.
    desktop->messages.Expect(noViewer.arg(page.fileName()), QStringLiteral("Error"));
    main->HelpTopicsClick();
    desktop->Verify();
    // An opener that looks for a viewer for seconds before it fails (xdg-open took up to 6.8 s): F1 returns
    // at once, nothing is said while it looks, and its failure, however late, brings the message. One that
    // opens late says nothing. A window closed meanwhile is not answered.
    desktop->launcher.holdAnswers = true;
    for (const bool opened : {false, true}) {
      desktop->launcher.started.clear();
      const size_t said = desktop->messages.shown.size();
      main->HelpTopicsClick();
      QCOMPARE(desktop->launcher.started, QStringList{page.fileName()});
      QCoreApplication::processEvents();
      // Events are processed and still no message appears while the answer is pending.
      QCOMPARE(desktop->messages.shown.size(), said);  // nothing while the opener looks
      if (!opened) desktop->messages.Expect(noViewer.arg(page.fileName()), QStringLiteral("Error"));
      // A late failure brings the message; a late success brings nothing.
      QVERIFY(desktop->launcher.AnswerOpen(opened));
      desktop->Verify();
    }
    main->HelpTopicsClick();
    // The window is destroyed before the held answer comes in.
    main.reset();
    // The answer is still delivered, but no message is queued and none may follow for the closed
    // window.
    QVERIFY(desktop->launcher.AnswerOpen(false));
    desktop->Verify();
    desktop->launcher.holdAnswers = false;
  }

  void TrayIconAndPlainMinimise() {
    auto main = NewMain();
    main->State().prefs.minimizeToTray = true;
    // Showing the icon returns 1, sets the tip and wires both restore and exit callbacks.
    QCOMPARE(main->SetTrayIcon(1), 1);
    QCOMPARE(desktop->tray.shownTip, QStringLiteral("Click here to restore Corvalin Desktop"));
    QVERIFY(desktop->tray.onRestore && desktop->tray.onExit);
    // Mode 2 hides the icon and still returns 1.
    QCOMPARE(main->SetTrayIcon(2), 1);
    QVERIFY(!desktop->tray.visible);
    desktop->tray.available = false;
    // With no tray available, asking for the icon returns 0.
    QCOMPARE(main->SetTrayIcon(0), 0);
    main->show();
    // Minimising to the tray is preferred, but with no tray the window must not be hidden.
    main->ApplicationMinimize();
    // Hiding to the tray is queued: run what is queued, so a hide that should not come would have come.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!main->isHidden());
  }
};

// Builds the application and runs the private slots in declaration order, each between init and
// cleanup.
QTEST_MAIN(MainWindowToolsTest)
#include "main_window_tools_test.moc"
