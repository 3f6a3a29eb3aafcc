// The driver's dialogs in a Qt host on a real display (run under Xvfb by dialog_host_check.sh): the
// host's GUI thread runs them while the driver is called on a worker thread, as a GUI client does.
// ConfigDSN with a window adds, renames and cancels through the set-up dialog and shows the check
// messages; a database that needs a password asks with the password dialog; a GUI thread that does
// not take the call gives "cancelled" instead of waiting for ever.
//   dialog_host_check LIBODBCCVL SAMPLE_FOLDER_TOOL
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

namespace {

int g_failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++g_failures;
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `call` on a worker thread while the GUI thread runs its loop; `answer` is given each modal
// widget that shows up (until it returns true: done answering). Returns the call's result.
long RunAnswered(const std::function<long()>& call, const std::function<bool(QWidget*)>& answer) {
  long result = -1;
  bool answering = true;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (answering && modal && modal->isVisible()) answering = !answer(modal);
  });
  poll.start();
  std::thread worker([&] {
    result = call();
    QMetaObject::invokeMethod(qApp, [] { qApp->quit(); }, Qt::QueuedConnection);
  });
  qApp->exec();
  worker.join();
  return result;
}

template <typename T>
T* Child(QWidget* dialog, const char* name) {
  return dialog->findChild<T*>(QString::fromLatin1(name));
}

bool Is(QWidget* widget, const char* name) { return widget->objectName() == QLatin1String(name); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBODBCCVL SAMPLE_FOLDER_TOOL\n", argv[0]);
    return 2;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "odbccvl_dialogs_XXXXXX").string();
  const std::filesystem::path scratch = ::mkdtemp(pattern.data());
  std::ofstream(scratch / "odbc.ini").flush();
  std::ofstream(scratch / "odbcinst.ini").flush();
  ::setenv("ODBCSYSINI", scratch.c_str(), 1);
  ::setenv("ODBCINI", (scratch / "user_odbc.ini").c_str(), 1);
  ::unsetenv("ODBCINSTINI");
  const std::string data = (scratch / "data").string();
  const std::string tool = std::string(argv[2]) + " --locked " + data;
  if (std::system(tool.c_str()) != 0) return 2;
  const std::string cafeTool = std::string(argv[2]) + " --cafe " + data;
  if (std::system(cafeTool.c_str()) != 0) return 2;

  QApplication app(argc, argv);
  void* driver = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!driver) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  using ConfigDsnFunction = BOOL (*)(HWND, WORD, LPCSTR, LPCSTR);
  auto configDsn = reinterpret_cast<ConfigDsnFunction>(dlsym(driver, "ConfigDSN"));
  const char* kDriver = "Corvalin Driver (*.pdb)";
  HWND window = reinterpret_cast<HWND>(&app);  // any non-null window
  const std::filesystem::path user = scratch / "user_odbc.ini";

  // Add: the dialog shows the given values; OK stores what was typed.
  std::string shownDescription;
  // (An attribute list ends with an empty entry: the string's own end and one more.)
  const std::string add = "DSN=Shop; Description=given; DefaultPath=" + data + '\0';
  long ok = RunAnswered([&] { return long(configDsn(window, ODBC_ADD_DSN, kDriver, add.c_str())); },
                        [&](QWidget* dialog) {
                          if (!Is(dialog, "DataSourceSetupDialog")) return false;
                          shownDescription = Child<QLineEdit>(dialog, "edit1001")->text().toStdString();
                          Child<QLineEdit>(dialog, "edit1001")->setText(QStringLiteral("Shop files"));
                          Child<QLineEdit>(dialog, "edit1006")->setText(QStringLiteral("pw"));
                          Child<QPushButton>(dialog, "button1")->click();
                          return true;
                        });
  Check(ok == TRUE && shownDescription == "given", "add through the set-up dialog");
  std::string text = FileText(user);
  Check(text.find("[Shop]") != std::string::npos && text.find("Shop files") != std::string::npos &&
            text.find("Password") != std::string::npos && text.find("pw") != std::string::npos,
        "the typed values are stored");

  // A name the installer refuses: the message box (caption "Error") over the dialog, which stays open.
  std::string message, caption;
  int step = 0;
  ok = RunAnswered([&] { return long(configDsn(window, ODBC_CONFIG_DSN, kDriver, "DSN=Shop\0")); },
                   [&](QWidget* modal) {
                     if (step == 0 && Is(modal, "DataSourceSetupDialog")) {
                       Child<QLineEdit>(modal, "edit1000")->setText(QStringLiteral("bad[name]"));
                       step = 1;
                       QMetaObject::invokeMethod(Child<QPushButton>(modal, "button1"), "click", Qt::QueuedConnection);
                       return false;
                     }
                     if (step == 1 && qobject_cast<QMessageBox*>(modal)) {
                       auto* box = qobject_cast<QMessageBox*>(modal);
                       message = box->text().toStdString();
                       caption = box->windowTitle().toStdString();
                       Check(box->icon() == QMessageBox::Critical, "the stop icon");
                       box->accept();
                       step = 2;
                       return false;
                     }
                     if (step == 2 && Is(modal, "DataSourceSetupDialog")) {
                       Check(Child<QLineEdit>(modal, "edit1000")->text() == QLatin1String("bad[name]"),
                             "the dialog keeps its values");
                       Child<QPushButton>(modal, "button2")->click();
                       return true;
                     }
                     return false;
                   });
  Check(ok == FALSE && message == "Data Source Name you have entered is not valid." && caption == "Error",
        "a refused name shows its message and Cancel gives FALSE");

  // Rename: only the new section is left, with the stored keys.
  ok = RunAnswered([&] { return long(configDsn(window, ODBC_CONFIG_DSN, kDriver, "DSN=Shop\0")); },
                   [&](QWidget* dialog) {
                     if (!Is(dialog, "DataSourceSetupDialog")) return false;
                     Child<QLineEdit>(dialog, "edit1000")->setText(QStringLiteral("Stock"));
                     Child<QPushButton>(dialog, "button1")->click();
                     return true;
                   });
  text = FileText(user);
  Check(ok == TRUE && text.find("[Shop]") == std::string::npos && text.find("[Stock]") != std::string::npos &&
            text.find("Shop files") != std::string::npos,
        "a rename moves the data source");

  // Cancel: nothing written.
  const std::string before = FileText(user);
  ok = RunAnswered([&] { return long(configDsn(window, ODBC_CONFIG_DSN, kDriver, "DSN=Stock\0")); },
                   [&](QWidget* dialog) {
                     if (!Is(dialog, "DataSourceSetupDialog")) return false;
                     Child<QLineEdit>(dialog, "edit1001")->setText(QStringLiteral("changed"));
                     Child<QPushButton>(dialog, "button2")->click();
                     return true;
                   });
  Check(ok == FALSE && FileText(user) == before, "Cancel leaves the data source file as it was");

  // The password prompt of a database that needs one, asked on the worker, answered on the GUI thread.
  auto sym = [&](const char* name) { return dlsym(driver, name); };
  auto allocEnv = reinterpret_cast<SQLRETURN (*)(SQLHENV*)>(sym("SQLAllocEnv"));
  auto allocConnect = reinterpret_cast<SQLRETURN (*)(SQLHENV, SQLHDBC*)>(sym("SQLAllocConnect"));
  auto driverConnect = reinterpret_cast<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                                      SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT)>(sym("SQLDriverConnect"));
  auto allocStmt = reinterpret_cast<SQLRETURN (*)(SQLHDBC, SQLHSTMT*)>(sym("SQLAllocStmt"));
  auto execDirect = reinterpret_cast<SQLRETURN (*)(SQLHSTMT, SQLCHAR*, SQLINTEGER)>(sym("SQLExecDirect"));
  auto freeStmt = reinterpret_cast<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT)>(sym("SQLFreeStmt"));
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  allocEnv(&env);
  allocConnect(env, &dbc);
  std::string connection = "DefaultPath=" + data;
  driverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()), SQL_NTS, nullptr, 0, nullptr,
                SQL_DRIVER_NOPROMPT);
  allocStmt(dbc, &stmt);
  SQLCHAR select[] = "SELECT Name FROM Locked WHERE Count = 3";
  std::string label;
  long rc = RunAnswered([&] { return long(execDirect(stmt, select, SQL_NTS)); },
                        [&](QWidget* dialog) {
                          if (!Is(dialog, "DatabasePasswordDialog")) return false;
                          label = dialog->windowTitle().toStdString();
                          Child<QLineEdit>(dialog, "edit1006")->setText(QStringLiteral("open"));
                          Child<QPushButton>(dialog, "button1")->click();
                          return true;
                        });
  Check(rc == SQL_SUCCESS && label == "Database password", "the password dialog opens the database");

  // "café€" typed into the dialog opens and deciphers the database the desktop locked with it.
  auto fetch = reinterpret_cast<SQLRETURN (*)(SQLHSTMT)>(sym("SQLFetch"));
  auto getData = reinterpret_cast<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>(
      sym("SQLGetData"));
  SQLHDBC cafe = nullptr;
  SQLHSTMT cafeStmt = nullptr;
  allocConnect(env, &cafe);
  driverConnect(cafe, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()), SQL_NTS, nullptr, 0, nullptr,
                SQL_DRIVER_NOPROMPT);
  allocStmt(cafe, &cafeStmt);
  SQLCHAR cafeSelect[] = "SELECT Secret FROM Cafe WHERE Name = 'caf\xc3\xa9'";
  int asked = 0;
  rc = RunAnswered([&] { return long(execDirect(cafeStmt, cafeSelect, SQL_NTS)); },
                   [&](QWidget* dialog) {
                     if (!Is(dialog, "DatabasePasswordDialog")) return false;
                     ++asked;
                     Child<QLineEdit>(dialog, "edit1006")->setText(QString::fromUtf8("caf\xc3\xa9\xe2\x82\xac"));
                     Child<QPushButton>(dialog, "button1")->click();
                     return true;
                   });
  char secret[32] = {};
  SQLLEN secretLength = 0;
  const bool fetched = rc == SQL_SUCCESS && fetch(cafeStmt) == SQL_SUCCESS &&
                       getData(cafeStmt, 1, SQL_C_CHAR, secret, sizeof secret, &secretLength) == SQL_SUCCESS;
  Check(fetched && std::string(secret) == "\xe2\x82\xac 5" && asked == 1,
        "\"caf\xc3\xa9\xe2\x82\xac\" typed into the password dialog opens the enciphered database (" + std::string(secret) +
            ")");
  freeStmt(cafeStmt, SQL_DROP);

  // A GUI thread that does not run its loop: the prompt gives up and the statement is refused.
  SQLHDBC other = nullptr;
  SQLHSTMT otherStmt = nullptr;
  allocConnect(env, &other);
  driverConnect(other, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()), SQL_NTS, nullptr, 0, nullptr,
                SQL_DRIVER_NOPROMPT);
  allocStmt(other, &otherStmt);
  const auto start = std::chrono::steady_clock::now();
  std::thread worker([&] { rc = execDirect(otherStmt, select, SQL_NTS); });
  worker.join();  // the GUI thread waits here and takes no call
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Check(rc == SQL_ERROR && seconds < 15, "a busy GUI thread: refused after " + std::to_string(seconds) + " s");
  freeStmt(otherStmt, SQL_DROP);
  freeStmt(stmt, SQL_DROP);
  auto disconnect = reinterpret_cast<SQLRETURN (*)(SQLHDBC)>(sym("SQLDisconnect"));
  auto freeConnect = reinterpret_cast<SQLRETURN (*)(SQLHDBC)>(sym("SQLFreeConnect"));
  auto freeEnv = reinterpret_cast<SQLRETURN (*)(SQLHENV)>(sym("SQLFreeEnv"));
  for (SQLHDBC connected : {dbc, cafe, other}) {
    disconnect(connected);
    freeConnect(connected);
  }
  freeEnv(env);

  std::filesystem::remove_all(scratch);
  return g_failures == 0 ? 0 : 1;
}
