#include "platform/ipc/single_instance.h"

#include "platform/fs/datalock.h"
#include "platform/fs/folders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace platform {

namespace {

// Messages travel as their decimal number and a line feed; anything longer
// than this is not a message.
constexpr qint64 kMaxLine = 16;

QString RunFolder() { return QString::fromStdString(RuntimeFolder().string()); }

// The socket's full path: a name alone would land in the shared temporary folder.
QString ServerName(const QString& folder, const std::string& name) {
  return QDir(folder).filePath(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

QString LockPath(const QString& folder, const std::string& name) {
  return ServerName(folder, name) + QStringLiteral(".lock");
}

}  // namespace

SingleInstance::SingleInstance(const std::string& name) : FName(name), FFolder(RunFolder()) {
  FLock = std::make_unique<QLockFile>(LockPath(FFolder, name));
  // a program that runs for hours keeps its lock; only a dead owner's lock is stale
  FLock->setStaleLockTime(0);
  connect(&FServer, &QLocalServer::newConnection, this, [this] { TakeConnection(); });
}

SingleInstance::~SingleInstance() {
  FServer.close();
  if (FHeld) FLock->unlock();
}

bool SingleInstance::Acquire() {
  if (FHeld) return true;
  if (!MakePrivateFolder(FFolder.toStdString()) || !FLock->tryLock(0)) return false;
  // the lock is ours: a socket file left behind by a crashed owner is stale
  QLocalServer::removeServer(ServerName(FFolder, FName));
  FServer.setSocketOptions(QLocalServer::UserAccessOption);
  if (!FServer.listen(ServerName(FFolder, FName))) {
    FLock->unlock();
    return false;
  }
  FHeld = true;
  return true;
}

void SingleInstance::TakeConnection() {
  while (QLocalSocket* socket = FServer.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLine) socket->abort();
        return;
      }
      const QByteArray line = socket->readLine(kMaxLine + 1).trimmed();
      bool ok = false;
      const int message = line.toInt(&ok);
      socket->write(ok ? "1\n" : "0\n");
      socket->flush();
      socket->disconnectFromServer();
      if (ok && FOnMessage) FOnMessage(message);
    });
  }
}

bool SingleInstance::Send(const std::string& name, int message, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(ServerName(RunFolder(), name));
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(QByteArray::number(message) + '\n');
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.readLine().trimmed() == "1";
}

bool SingleInstance::WaitForRelease(const std::string& name, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  const QString lock = LockPath(RunFolder(), name);
  for (;;) {
    if (!QFileInfo::exists(lock)) return true;  // nobody ever took it
    QLockFile probe(lock);
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
      probe.unlock();
      return true;
    }
    if (deadline.hasExpired()) return false;
    QThread::msleep(20);
  }
}

}  // namespace platform
