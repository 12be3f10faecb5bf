#include "platform/ipc/single_instance.h"

#include "platform/fs/folders.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

#include <cstdint>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Messages travel as their decimal number and a line feed; anything longer
// than this is not a message.
constexpr qint64 kMaxLine = 16;

// The socket's full path in the runtime folder: the name and the data root
// (FNV-1a over its absolute form), so that programs on other data roots
// listen apart. A name alone would land in the shared temporary folder.
QString ServerName(const std::string& name, const fs::path& dataRoot) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(dataRoot, ec);
  if (ec || p.empty()) p = fs::absolute(dataRoot, ec);
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  static const char kDigits[] = "0123456789abcdef";
  std::string file = name + "-";
  for (int shift = 60; shift >= 0; shift -= 4) file += kDigits[(h >> shift) & 15];
  return QString::fromStdString((RuntimeFolder() / file).string());
}

}  // namespace

SingleInstance::SingleInstance(const std::string& name, const fs::path& dataRoot)
    : FServerName(ServerName(name, dataRoot)), FLock(dataRoot, name) {
  connect(&FServer, &QLocalServer::newConnection, this, [this] { TakeConnection(); });
}

SingleInstance::~SingleInstance() {
  FServer.close();
  FLock.Release();
}

bool SingleInstance::Acquire() {
  if (FLock.Held()) return true;
  if (!FLock.Take(DataRootLock::Kind::Alone)) return false;
  const std::string folder = fs::path(FServerName.toStdString()).parent_path().string();
  if (MakePrivateFolder(folder)) {
    // the name is ours: a socket file left behind by a crashed owner is stale
    QLocalServer::removeServer(FServerName);
    FServer.setSocketOptions(QLocalServer::UserAccessOption);
    FServer.listen(FServerName);
  }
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

bool SingleInstance::Send(const std::string& name, const fs::path& dataRoot, int message, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(ServerName(name, dataRoot));
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(QByteArray::number(message) + '\n');
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.readLine().trimmed() == "1";
}

bool SingleInstance::WaitForRelease(const std::string& name, const fs::path& dataRoot, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  const DataRootLock probe(dataRoot, name);
  while (probe.HeldBy() == DataRootLock::Holder::Alone) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(20);
  }
  return true;
}

}  // namespace platform
