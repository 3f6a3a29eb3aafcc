// The single-instance rule.
#include "single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace corvalin::handheld {

namespace {
// The socket file sits in the same folder as the lock file, so the holder of the lock and a later
// start agree on where to meet.
QString SocketPath(const QString& folder) { return QDir(folder).filePath("CorvalinSP.socket"); }
}  // namespace

QString SingleInstance::DefaultFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  // Without a runtime folder, a per-user folder under the temp folder named by the user id keeps
  // different users from sharing one lock; Activate creates it with mkpath.
  if (folder.isEmpty()) folder = QDir::tempPath() + QString("/corvalin-%1").arg(getuid());
  return folder;
}

SingleInstance::SingleInstance(const QString& folder, QObject* parent) : QObject(parent), folder_(folder) {}

SingleInstance::~SingleInstance() { Release(); }

void SingleInstance::Release() {
  if (server_) server_->close();
  lock_.reset();
}

// Sends the command line as UTF-8 closed by one NUL byte; false when no program answers within a
// second or the bytes are not written within a second.
bool SingleInstance::Forward(const QString& commandLine) {
  QLocalSocket socket;
  socket.connectToServer(SocketPath(folder_));
  if (!socket.waitForConnected(1000)) return false;
  QByteArray data = commandLine.toUtf8();
  data.append('\0');
  socket.write(data);
  if (!socket.waitForBytesWritten(1000)) return false;
  socket.disconnectFromServer();
  return true;
}

SingleInstance::Outcome SingleInstance::Activate(const QString& commandLine, int retryMs) {
  QDir().mkpath(folder_);
  for (int round = 0; round < 5; ++round) {
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath("CorvalinSP.lock"));
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
      // Removes a socket file left by an earlier holder that ended without closing, which would
      // otherwise make listen fail on that path.
      QLocalServer::removeServer(SocketPath(folder_));
      server_ = new QLocalServer(this);
      server_->setSocketOptions(QLocalServer::UserAccessOption);
      if (!server_->listen(SocketPath(folder_))) return Outcome::Failed;
      connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
          connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
          connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A command line may arrive in pieces: bytes are kept in the socket's "buffer"
            // property until a NUL arrives, then the text before it is handed on and the buffer
            // emptied.
            QByteArray data = socket->property("buffer").toByteArray() + socket->readAll();
            const qsizetype end = data.indexOf('\0');
            if (end < 0) {
              socket->setProperty("buffer", data);
              return;
            }
            socket->setProperty("buffer", QByteArray());
            // With no onCommandLine set, the command line is dropped.
            if (onCommandLine) onCommandLine(QString::fromUtf8(data.left(end)));
          });
        }
      });
      return Outcome::First;
    }
    lock_.reset();
    if (Forward(commandLine)) return Outcome::Forwarded;
    // The pause gives a holder that has the lock but is not yet listening time to start; the next
    // round also tries the lock again in case the holder ended.
    QThread::msleep(static_cast<unsigned long>(retryMs));
    if (Forward(commandLine)) return Outcome::Forwarded;
  }
  return Outcome::Failed;
}

}  // namespace corvalin::handheld
