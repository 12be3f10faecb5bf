// Compaction: VACUUM INTO a temporary file, check it, keep a copy of the old
// file as ".bak", then rename the new file over the old one. The old file is
// never written to, and never moved aside: it is there, whole, until the one
// rename that puts the whole new file in its place, so a failure or a kill
// at any step leaves the old file or the new one. Every step passes the
// file-change gate. The temporary names carry the process id, so what a
// killed run left behind is told from a running one's and cleared when the
// database is next opened.
#include "platform/db/database.h"

#include "platform/codec/codec.h"
#include "platform/fs/changes.h"
#include "platform/fs/tree.h"
#include "platform/fs/walk.h"
#include "rtl/OwnFiles.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTempSuffix = ".compact";
constexpr const char* kBackupTempSuffix = ".bak.tmp";

std::string Mine(const char* suffix) { return suffix + std::to_string(::getpid()); }

bool Failed(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
  return false;
}

}  // namespace

void RemoveStaleCompactionFiles(const fs::path& file) {
  const std::string name = file.filename().string();
  RemoveStaleTempFiles(file.parent_path(), name + kTempSuffix);
  RemoveStaleTempFiles(file.parent_path(), name + kBackupTempSuffix);
}

namespace {

// The kernel's path of the open folder: no link on it, so a connection that
// refuses links opens it, and only a link put on it meanwhile is refused.
fs::path PathOf(int folder) {
  std::error_code ec;
  fs::path path = fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(folder), ec);
  return ec ? fs::path() : path;
}

// Whether the connection's own file is the open file `fd`: while it holds
// its reserved lock (an exclusive lock on one byte, one holder at a time),
// a lock of ours on that byte of `fd` must meet it. Nothing else tells which
// file a library that opens by name opened.
bool ConnectionOn(DbConnection& db, int fd) {
  constexpr off_t kReservedByte = 0x40000001;
  if (sqlite3_exec(db.Handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kReservedByte;
  probe.l_len = 1;
  const bool same = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_WRLCK && probe.l_pid == ::getpid();
  sqlite3_exec(db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  return same;
}

}  // namespace

bool CompactDatabaseFile(const fs::path& file, std::string* reason) {
  // The file is looked at once, through a descriptor opened without
  // following a link and without waiting: only the user's own plain file
  // with one name is compacted, for its copies (the compacted one and the
  // backup) are written at names beside it with its bits, and a link or a
  // second name there may lead to a private database of the user's.
  UniqueFd folder, db;
  std::string name, why;
  struct stat st {};
  std::error_code ec = OpenFileFolder(file, false, folder, name);
  if (!ec) db.reset(rtl::OpenCheckedAt(folder.get(), name, true, st, why));
  if (!why.empty()) return Failed(reason, rtl::Refusal(Utf8ToGbk(file.native()), why));
  if (ec || !db) return Failed(reason, "no database file");
  const fs::path at = PathOf(folder.get());
  if (at.empty()) return Failed(reason, "database folder not found again");
  const std::string tempName = name + Mine(kTempSuffix), backupTempName = name + Mine(kBackupTempSuffix);
  const fs::path temp = at / tempName;
  const int dir = folder.get();
  auto drop = [dir](const std::string& n) {
    if (!PassChange(FileChange::Remove)) ::unlinkat(dir, n.c_str(), 0);
  };

  // One of this process's own that an earlier failure could not remove.
  if (!(ec = PassChange(FileChange::Remove)) && ::unlinkat(dir, tempName.c_str(), 0) != 0 && errno != ENOENT)
    ec = {errno, std::generic_category()};
  if (ec) return Failed(reason, "stale temporary file: " + Utf8ToGbk(ec.message()));

  // The compacted copy is made in an empty file of the user's alone; it
  // takes the old one's bits once it is whole and checked.
  const UniqueFd out(!PassChange(FileChange::Create)
                         ? ::openat(dir, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                         : -1);
  struct stat made {};
  if (!out || ::fstat(out.get(), &made) != 0) return Failed(reason, "cannot create " + Utf8ToGbk(temp.string()));

  try {
    DbConnection source(at / name, DbConnection::Mode::NoLink);
    if (!ConnectionOn(source, db.get()))
      throw EDatabaseError(rtl::Refusal(Utf8ToGbk(file.native()), "在压缩时被换成了别的文件"));
    DbStatement vacuum(source, "VACUUM INTO :target");
    vacuum.Bind({rtl::Variant(Utf8ToGbk(temp.string()))});
    vacuum.Step();
  } catch (const rtl::Exception& e) {
    drop(tempName);
    return Failed(reason, e.Message());
  }

  try {
    DbConnection check(temp, DbConnection::Mode::NoLink);
    DbStatement quick(check, "PRAGMA quick_check");
    if (!quick.Step() || quick.Column(0).AsString() != "ok") throw EDatabaseError("compacted copy is damaged");
  } catch (const rtl::Exception& e) {
    drop(tempName);
    return Failed(reason, e.Message());
  }

  // The backup replaces an older one only once it is complete.
  drop(backupTempName);
  ec = ::lseek(db.get(), 0, SEEK_SET) != 0 ? std::error_code(errno, std::generic_category())
                                           : CopyToNewFileAt(db.get(), dir, backupTempName);
  if (ec || (ec = RenameAt(dir, backupTempName, dir, name + ".bak", true))) {
    std::string failed = "backup failed: " + Utf8ToGbk(ec.message());
    drop(backupTempName);
    drop(tempName);
    return Failed(reason, failed);
  }

  // still the very file that was made and filled
  if (!SameAt(dir, tempName, made)) ec = std::make_error_code(std::errc::file_exists);
  else if (::fchmod(out.get(), st.st_mode & 0777) != 0) ec = {errno, std::generic_category()};
  if (ec || (ec = RenameAt(dir, tempName, dir, name, true))) {
    std::string failed = "swap failed: " + Utf8ToGbk(ec.message());
    drop(tempName);
    return Failed(reason, failed);
  }
  return true;
}

}  // namespace platform
