// One CorvalinSP per user: the first start holds a lock file and listens on a local socket beside it; a
// later start hands its command line to the first over that socket and ends.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace corvalin::handheld {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The lock and socket live in `folder` (the user's runtime folder).
  explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Outcome { First, Forwarded, Failed };
  // ActivateRunningInstance: up to five rounds of taking the lock or finding the running program (one
  // more look after a pause of `retryMs`); the command line goes to the running one.
  Outcome Activate(const QString& commandLine, int retryMs = 500);

  // Command lines handed over by later starts (the first instance only).
  std::function<void(const QString&)> onCommandLine;

  static QString DefaultFolder();
  // Lets go of the lock and the socket (a program ending on a signal).
  void Release();

 private:
  bool Forward(const QString& commandLine);
  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace corvalin::handheld
