#include "platform/ipc/single_instance.h"

#include "platform/fs/folders.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Messages travel as their decimal number and a line feed; anything longer
// than this is not a message.
constexpr qint64 kMaxLine = 16;

// The socket's path in the runtime folder: the name and the data root
// (FNV-1a over its absolute form), so that programs on other data roots
// listen apart. A name alone would land in the shared temporary folder.
fs::path SocketPathOf(const std::string& name, const fs::path& dataRoot) {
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
  return RuntimeFolder() / file;
}

// The folder opened, when it is the user's alone: no link, the user's,
// closed to everyone else.
UniqueFd OpenPrivateFolder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (fd && ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
    return fd;
  return UniqueFd();
}

// What a local socket is reached at: its path where a socket's address
// holds it (sun_path, its NUL included; Qt takes one byte less), else the
// path through this process's handle `folder` of its folder, short however
// deep the folder lies (valid while the handle is open).
QString AddressOf(const fs::path& socket, int folder) {
  std::string path = socket.string();
  if (path.size() + 2 > sizeof(sockaddr_un::sun_path))
    path = "/proc/self/fd/" + std::to_string(folder) + "/" + socket.filename().string();
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

SingleInstance::SingleInstance(const std::string& name, const fs::path& dataRoot)
    : FSocketPath(SocketPathOf(name, dataRoot)), FLock(dataRoot, name) {
  connect(&FServer, &QLocalServer::newConnection, this, [this] { TakeConnection(); });
}

SingleInstance::~SingleInstance() {
  // the server removes its socket through the folder's handle
  FServer.close();
  FFolder.reset();
  FLock.Release();
}

bool SingleInstance::Acquire() {
  if (FLock.Held()) return true;
  if (!FLock.Take(DataRootLock::Kind::Alone)) return false;
  const fs::path folder = FSocketPath.parent_path();
  if (MakePrivateFolder(folder) && (FFolder = OpenPrivateFolder(folder))) {
    const QString address = AddressOf(FSocketPath, FFolder.get());
    // the name is ours: a socket file left behind by a crashed owner is stale
    QLocalServer::removeServer(address);
    FServer.setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer.listen(address)) FFolder.reset();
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
  const fs::path path = SocketPathOf(name, dataRoot);
  const UniqueFd folder(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return false;
  QLocalSocket socket;
  socket.connectToServer(AddressOf(path, folder.get()));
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
