// The dialog library's entry points (setup_ui_abi.h). A dialog runs on the thread of the process's
// QApplication: directly when the caller is that thread, otherwise through a queued call that the
// caller waits for. A process without a QApplication gets one, made on the calling thread and kept for
// the life of the process, when a display can be reached. Nothing waits on a dialog no one can see: no
// display, a platform that shows nothing (offscreen, minimal), or a GUI thread that does not take the
// call within kGuiPickupTimeout all answer "cancelled".
#include <dlfcn.h>
#include <sys/stat.h>

#include <QApplication>
#include <QByteArray>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "setup_dialogs.h"
#include "setup_ui_abi.h"

#define ODBCCVL_UI_EXPORT extern "C" __attribute__((visibility("default")))

namespace corvalin::odbc {
namespace {

constexpr std::chrono::seconds kGuiPickupTimeout{5};

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool SilentPlatform(const std::string& platform) {
  return platform.rfind("offscreen", 0) == 0 || platform.rfind("minimal", 0) == 0;
}

// True when an X server answers on DISPLAY (libxcb, which Qt's xcb platform loads anyway).
bool XServerAnswers() {
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool answers = false;
  if (connect && hasError && disconnect) {
    void* connection = connect(nullptr, nullptr);
    answers = connection && hasError(connection) == 0;
    if (connection) disconnect(connection);
  }
  return answers;
}

// True when the Wayland compositor's socket exists.
bool WaylandSocketExists(const std::string& display) {
  std::string path = display;
  if (path.empty() || path[0] != '/') {
    const std::string runtime = Environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    path = runtime + "/" + path;
  }
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Whether a QApplication made here could show a window: a platform named in QT_QPA_PLATFORM (other than
// the silent ones), else a reachable X server or Wayland compositor. Checked before the application is
// made, because Qt ends the process when its platform cannot start.
bool DisplayReachable() {
  const std::string platform = Environment("QT_QPA_PLATFORM");
  if (!platform.empty()) return !SilentPlatform(platform);
  const std::string wayland = Environment("WAYLAND_DISPLAY");
  if (!Environment("DISPLAY").empty() && XServerAnswers()) return true;
  return !wayland.empty() && WaylandSocketExists(wayland);
}

std::mutex g_applicationMutex;

// The QApplication the dialogs run under, or null when none can show a window.
QApplication* GuiApplication() {
  std::lock_guard<std::mutex> lock(g_applicationMutex);
  if (QCoreApplication* core = QCoreApplication::instance()) {
    auto* app = qobject_cast<QApplication*>(core);
    if (!app || SilentPlatform(QGuiApplication::platformName().toStdString())) return nullptr;
    return app;
  }
  if (!DisplayReachable()) return nullptr;
  static int argc = 1;
  static char name[] = "odbccvl";
  static char* argv[] = {name, nullptr};
  return new QApplication(argc, argv);  // kept: the library is never unloaded
}

// Runs `dialog` on the application's thread and returns its result; 0 when that thread does not take
// the call in time (it may be waiting for this very caller).
template <typename Dialog>
int RunOnGuiThread(QApplication* app, Dialog dialog) {
  if (QThread::currentThread() == app->thread()) return dialog();
  struct Call {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool abandoned = false;
    bool done = false;
    int result = 0;
  };
  auto call = std::make_shared<Call>();
  QMetaObject::invokeMethod(
      app,
      [call, dialog] {
        {
          std::lock_guard<std::mutex> lock(call->mutex);
          if (call->abandoned) return;
          call->started = true;
        }
        call->changed.notify_all();
        int result = dialog();
        {
          std::lock_guard<std::mutex> lock(call->mutex);
          call->result = result;
          call->done = true;
        }
        call->changed.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(call->mutex);
  if (!call->changed.wait_for(lock, kGuiPickupTimeout, [&] { return call->started; })) {
    call->abandoned = true;
    return 0;
  }
  call->changed.wait(lock, [&] { return call->done; });
  return call->result;
}

void CopyOut(const QString& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  const QByteArray bytes = text.toUtf8();
  size_t n = std::min(static_cast<size_t>(bytes.size()), size - 1);
  // Never cut inside a UTF-8 sequence.
  while (n > 0 && n < static_cast<size_t>(bytes.size()) && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, bytes.constData(), n);
  buffer[n] = '\0';
}

QString CopyIn(const char* buffer, size_t size) {
  return QString::fromUtf8(buffer, static_cast<qsizetype>(strnlen(buffer, size)));
}

}  // namespace
}  // namespace corvalin::odbc

using namespace corvalin::odbc;

ODBCCVL_UI_EXPORT int OdbccvlSetupUiVersion(void) { return ODBCCVL_SETUP_UI_VERSION; }

ODBCCVL_UI_EXPORT int OdbccvlSetupDialog(OdbccvlSetupValues* values) {
  if (!values) return 0;
  QApplication* app = GuiApplication();
  if (!app) return 0;
  return RunOnGuiThread(app, [values]() -> int {
    QtSetupDialogServices services;
    auto validName = [values](const QString& name) {
      return values->valid_name && values->valid_name(name.toUtf8().constData()) != 0;
    };
    DataSourceSetupDialog dialog(services, validName, QApplication::activeWindow());
    constexpr size_t n = ODBCCVL_SETUP_TEXT_SIZE;
    dialog.SetValues({CopyIn(values->dsn, n), CopyIn(values->description, n), CopyIn(values->default_path, n),
                      CopyIn(values->default_file, n), CopyIn(values->password, n)});
    if (!dialog.Run()) return 0;
    const SetupValues& chosen = dialog.Values();
    CopyOut(chosen.dsn, values->dsn, n);
    CopyOut(chosen.description, values->description, n);
    CopyOut(chosen.defaultPath, values->default_path, n);
    CopyOut(chosen.defaultFile, values->default_file, n);
    CopyOut(chosen.password, values->password, n);
    return 1;
  });
}

ODBCCVL_UI_EXPORT int OdbccvlPasswordDialog(char* answer, size_t answerSize) {
  if (!answer || answerSize == 0) return 0;
  QApplication* app = GuiApplication();
  if (!app) return 0;
  return RunOnGuiThread(app, [answer, answerSize]() -> int {
    // Owned by the window that is active when the question comes.
    DatabasePasswordDialog dialog(QApplication::activeWindow());
    QString typed;
    if (!dialog.Ask(&typed)) return 0;
    CopyOut(typed, answer, answerSize);
    return 1;
  });
}

ODBCCVL_UI_EXPORT void OdbccvlBeep(void) {
  QCoreApplication* core = QCoreApplication::instance();
  if (!core || !qobject_cast<QApplication*>(core)) return;
  if (QThread::currentThread() == core->thread()) {
    QApplication::beep();
  } else {
    QMetaObject::invokeMethod(core, [] { QApplication::beep(); }, Qt::QueuedConnection);
  }
}
