#pragma once
// One running instance per name and data root: a lock of that name in the
// data root's program folder (DataRootLock), held alone while the program
// runs, so that every program of the user finds it whatever its
// environment; and a local socket server through which another process
// hands the running one a message number (the close request 1134). The
// socket sits in the user's own runtime folder (platform::RuntimeFolder,
// made with mode 0700), named after the name and the data root; a message
// reaches only a program started under the same runtime folder, and the
// exclusion never depends on it. The folder may lie deeper than a local
// socket's path may reach: the socket is then reached through this
// process's handle of the folder, at the same place.

#include "platform/fs/datalock.h"
#include "platform/fs/walk.h"

#include <QLocalServer>
#include <QObject>

#include <filesystem>
#include <functional>
#include <string>

namespace platform {

class SingleInstance : public QObject {
 public:
  using MessageHandler = std::function<void(int message)>;

  // The runtime folder is taken as it is when the object is made.
  SingleInstance(const std::string& name, const std::filesystem::path& dataRoot);
  ~SingleInstance() override;

  // True when this process now holds the name on the data root (a dead
  // holder's lock is taken over); else Blocker says why. The server then
  // listens, when the runtime folder can be made private to the user:
  // without it no message reaches this process, which holds the name all
  // the same.
  bool Acquire();
  bool Held() const { return FLock.Held(); }
  DataRootLock::Holder Blocker() const { return FLock.Blocker(); }
  bool Listening() const { return FServer.isListening(); }
  // Where the socket lies, listening or not.
  const std::filesystem::path& SocketPath() const { return FSocketPath; }
  void SetOnMessage(MessageHandler handler) { FOnMessage = std::move(handler); }

  // Hands `message` to the process holding `name` on the data root under
  // the current runtime folder; false when none listens there or it did not
  // take the message within `timeoutMs`.
  static bool Send(const std::string& name, const std::filesystem::path& dataRoot, int message,
                   int timeoutMs = 3000);
  // True once no process holds `name` on the data root (a dead holder's lock
  // counts as let go); false when one still holds it after `timeoutMs`. It
  // asks without taking the lock, so a start meanwhile is never kept out.
  static bool WaitForRelease(const std::string& name, const std::filesystem::path& dataRoot, int timeoutMs);

 private:
  void TakeConnection();

  std::filesystem::path FSocketPath;
  UniqueFd FFolder;  // the runtime folder while the server listens in it
  DataRootLock FLock;
  QLocalServer FServer;
  MessageHandler FOnMessage;
};

}  // namespace platform
