#include "folium/db/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "folium/db/dbf_table.h"
#include "folium/db/file_io.h"
#include "platform/fs/changes.h"
#include "platform/fs/path.h"
#include "platform/fs/walk.h"
#include "rtl/FileAccess.h"

namespace folium::db {

namespace {

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'L', 'V', 'J', 'R', 'N', 'L', '1', '\n'};
constexpr uint64_t kChunk = 64 * 1024;
// A journal made anew to take the place of one, under a hidden name of its
// own until it is whole.
constexpr const char* kRenewPrefix = "~journal.lvj.new";

uint64_t Checksum(std::string_view s) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

void Put(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

uint64_t Get(std::string_view s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<unsigned char>(s[at + i])} << (8 * i);
  return v;
}

// One folder's journal while this process changes its files.
struct Journal {
  std::shared_ptr<const TableFolder> folder;
  int fd = -1;
  rtl::TFileAccess access;  // who may read it
  uint64_t size = 0;        // bytes written to the journal
  struct File {
    uint64_t oldSize = 0;
    std::map<uint64_t, uint64_t> kept;  // [begin, end) of old bytes already journaled
  };
  std::map<std::string, File> files;

  ~Journal() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    size = 0;
  }

  // Made anew at its name: a file or a link there is replaced, never
  // opened; a fifo or a folder is named.
  bool Open(const rtl::TFileAccess& given, std::string& why) {
    if (fd >= 0) return true;
    if (const std::string what = NotReplaceable(*folder, kJournalName); !what.empty()) {
      why = folder->Refusal("表日志不能写入：", kJournalName, what);
      return false;
    }
    if (platform::PassChange(platform::FileChange::Create)) return false;
    const int dir = folder->Fd();
    if (::unlinkat(dir, kJournalName, 0) != 0 && errno != ENOENT) {
      why = folder->Refusal("表日志不能写入：", kJournalName, ReplaceFailure(*folder, kJournalName, errno));
      return false;
    }
    fd = ::openat(dir, kJournalName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || !rtl::GiveAccess(fd, given)) {
      why = folder->Refusal("表日志不能写入：", kJournalName, "无法创建");
      Close();
      return false;
    }
    access = given;
    // The name must be on the disk before any file it protects changes; the
    // bytes follow with the first record's sync.
    if (!PWrite(fd, kMagic, sizeof kMagic, 0) || platform::SyncFd(dir)) {
      Close();
      return false;
    }
    size = sizeof kMagic;
    return true;
  }

  // Narrowing a journal in place would close no descriptor someone opened
  // while it was wider: the bytes of a more private file go to a new one,
  // made with the narrower access from its first byte, given the records
  // so far and renamed over the old. A kill at any point leaves one whole
  // journal at the name, the old or the new.
  bool Renew(const rtl::TFileAccess& narrower, std::string& why) {
    if (platform::PassChange(platform::FileChange::Create)) return false;
    const int dir = folder->Fd();
    std::string temp;
    const int renewed = rtl::CreateHiddenAt(dir, kRenewPrefix, O_RDWR, temp);
    if (renewed < 0) {
      why = folder->Refusal("表日志不能写入：", kJournalName, "无法创建");
      return false;
    }
    bool ok = rtl::GiveAccess(renewed, narrower);
    std::string bytes;
    for (uint64_t at = 0; ok && at < size; at += bytes.size()) {
      bytes.resize(static_cast<size_t>(std::min<uint64_t>(size - at, 16 * kChunk)));
      ok = PRead(fd, bytes.data(), bytes.size(), at) && PWrite(renewed, bytes.data(), bytes.size(), at);
    }
    ok = ok && !platform::SyncFd(renewed) && !platform::PassChange(platform::FileChange::Rename) &&
         ::renameat(dir, temp.c_str(), dir, kJournalName) == 0;
    if (!ok) {
      ::close(renewed);
      ::unlinkat(dir, temp.c_str(), 0);
      return false;
    }
    ::close(fd);
    fd = renewed;
    access = narrower;
    // the new journal's name on the disk before a file it protects changes
    return !platform::SyncFd(dir);
  }

  bool Append(const std::string& name, uint64_t oldSize, uint64_t at, std::string_view bytes) {
    std::string rec;
    Put(rec, name.size(), 4);
    rec += name;
    Put(rec, oldSize, 8);
    Put(rec, at, 8);
    Put(rec, bytes.size(), 4);
    rec.append(bytes);
    Put(rec, Checksum(rec), 8);
    if (!PWrite(fd, rec.data(), rec.size(), size)) return false;
    size += rec.size();
    return true;
  }

  // Journals what the write [at, at+n) of the file replaces.
  bool Keep(const std::string& name, int fd0, uint64_t at, size_t n, std::string& why) {
    auto it = files.find(name);
    bool wrote = false;
    if (it == files.end()) {
      struct stat st{};
      rtl::TFileAccess of;
      if (::fstat(fd0, &st) != 0 || !rtl::AccessOf(fd0, of)) return false;
      // Never more open than any file whose bytes it keeps, by bits, group
      // or ACL entries, and no one else's to write.
      const rtl::TFileAccess readers = rtl::Limited(of, 0044, 0600);
      if (fd < 0) {
        if (!Open(readers, why)) return false;
      } else if (const rtl::TFileAccess both = rtl::Narrowest(access, readers); !(both == access)) {
        if (!Renew(both, why)) return false;
      }
      File f;
      f.oldSize = static_cast<uint64_t>(st.st_size);
      if (!Append(name, f.oldSize, 0, {})) return false;
      wrote = true;
      it = files.emplace(name, std::move(f)).first;
    }
    File& f = it->second;
    // Whole chunks around the write: the neighbouring records a bulk change
    // touches next need no record and no sync of their own.
    const uint64_t begin = at / kChunk * kChunk;
    const uint64_t end = std::min<uint64_t>((at + n + kChunk - 1) / kChunk * kChunk, f.oldSize);
    // The parts of [begin, end) not yet journaled, in order.
    for (uint64_t pos = begin; pos < end;) {
      auto next = f.kept.upper_bound(pos);
      if (next != f.kept.begin()) {
        auto prev = std::prev(next);
        if (prev->second > pos) {
          pos = prev->second;
          continue;
        }
      }
      const uint64_t stop = next == f.kept.end() ? end : std::min(end, next->first);
      std::string old(static_cast<size_t>(stop - pos), '\0');
      if (!PRead(fd0, old.data(), old.size(), pos) || !Append(name, f.oldSize, pos, old)) return false;
      wrote = true;
      f.kept[pos] = stop;
      pos = stop;
    }
    return !wrote || !platform::SyncFd(fd);
  }

  bool Commit() {
    const int dir = folder->Fd();
    struct stat st{};
    if (::fstat(dir, &st) != 0 || st.st_nlink == 0) {
      // The folder went with its files: nothing is left to keep.
      files.clear();
      Close();
      return true;
    }
    for (const auto& [name, file] : files) {
      bool writable = false;
      const int f = OpenInFolder(*folder, name, writable);
      if (f < 0) {
        // gone from its name since (a link or a folder there is none of it)
        if (errno == ENOENT || errno == ELOOP || errno == EISDIR) continue;
        return false;
      }
      const bool synced = ::fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || !platform::SyncFd(f);
      ::close(f);
      if (!synced) return false;
    }
    if (RemoveInFolder(*folder, kJournalName)) return false;
    if (platform::SyncFd(dir)) return false;
    files.clear();
    Close();
    return true;
  }
};

struct Journals {
  std::mutex mutex;
  std::map<TableFolder::Id, std::unique_ptr<Journal>> byFolder;
  bool undoAtClose = false;
};

// Never destroyed: the engine's finalizer closes the journals at program end,
// whichever statics went before it.
Journals& All() {
  static auto* all = new Journals;
  return *all;
}

// The records of a journal file up to the first torn one; false when a
// whole record names anything but one file of the folder.
struct Record {
  std::string name;
  uint64_t oldSize, at;
  std::string bytes;
};
bool ReadJournal(int fd, std::vector<Record>& records) {
  std::string data;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    data.resize(static_cast<size_t>(st.st_size));
    if (!PRead(fd, data.data(), data.size(), 0)) data.clear();
  }
  if (data.size() < sizeof kMagic || data.compare(0, sizeof kMagic, std::string_view(kMagic, sizeof kMagic)) != 0)
    return true;
  const std::string_view s(data);
  for (size_t pos = sizeof kMagic;;) {
    if (s.size() - pos < 4) break;
    const uint64_t nameLen = Get(s, pos, 4);
    if (s.size() - pos < 4 + nameLen + 20) break;
    const uint64_t len = Get(s, pos + 4 + nameLen + 16, 4);
    const uint64_t total = 4 + nameLen + 20 + len + 8;
    if (s.size() - pos < total) break;
    if (Get(s, pos + total - 8, 8) != Checksum(s.substr(pos, total - 8))) break;
    // A name from the file is one name of the folder, taken whole.
    const std::string_view name = s.substr(pos + 4, nameLen);
    if (name.empty() || name.size() > 255 || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
      return false;
    Record r;
    r.name = std::string(name);
    r.oldSize = Get(s, pos + 4 + nameLen, 8);
    r.at = Get(s, pos + 4 + nameLen + 8, 8);
    r.bytes = std::string(s.substr(pos + 4 + nameLen + 20, len));
    records.push_back(std::move(r));
    pos += total;
  }
  return true;
}

// Whether playback may write to the file `name`: a table's or memo file,
// or one of `own` (the files of the table being opened, whatever their
// extension).
bool TableFileName(const std::string& name, const std::set<std::string>& own) {
  if (own.count(name)) return true;
  const std::string ext = fs::path(name).extension().string();
  return platform::SameNameNoCase(ext, ".dbf") || platform::SameNameNoCase(ext, ".fpt");
}

// Opens the file `name` of the folder for a playback: a plain file of this
// user's with no other name; -1 with `why` set when it is anything else,
// or with `why` empty when nothing is there.
int OpenOwnFile(const TableFolder& folder, const std::string& name, bool writable, std::string& why) {
  why.clear();
  bool asked = writable;
  const int fd = OpenInFolder(folder, name, asked);
  if (fd < 0) {
    if (errno != ENOENT) why = OpenFailure(errno);
    return -1;
  }
  struct stat st{};
  why = ::fstat(fd, &st) != 0 ? "无法读取其状态" : NotATableFile(st, ::geteuid());
  if (why.empty() && asked != writable) why = "没有权限";
  if (why.empty() && !writable && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) why = "其他用户可以写入";
  if (!why.empty()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool PlayBack(const TableFolder& folder, const std::set<std::string>& own, std::string* reason) {
  std::string why;
  // A journal someone else could have written, or one that lends a way
  // into another file, is not ours to play.
  const int jfd = OpenOwnFile(folder, kJournalName, false, why);
  if (jfd < 0) {
    if (why.empty()) return true;
    if (reason) *reason = folder.Refusal("表日志已损坏，未回放：", kJournalName, why);
    return false;
  }
  std::vector<Record> records;
  const bool whole = ReadJournal(jfd, records);
  ::close(jfd);
  if (!whole) {
    if (reason) *reason = folder.Refusal("表日志已损坏，未回放：", kJournalName, "记录中的文件名不是该文件夹中的文件");
    return false;
  }
  std::map<std::string, uint64_t> oldSizes;
  for (const Record& r : records) oldSizes.emplace(r.name, r.oldSize);
  // Every file it names is opened, and found to be one the table would
  // write, before a byte is put back.
  std::map<std::string, int> fds;
  auto closeAll = [&] {
    for (const auto& [name, fd] : fds)
      if (fd >= 0) ::close(fd);
  };
  for (const auto& [name, oldSize] : oldSizes) {
    const int fd = TableFileName(name, own) ? OpenOwnFile(folder, name, true, why) : (why = "不是表文件", -1);
    if (fd < 0 && !why.empty()) {
      closeAll();
      if (reason) *reason = folder.Refusal("表日志所指的文件不能回放：", name, why);
      return false;
    }
    fds[name] = fd;  // -1: gone since, nothing to put back
  }
  bool ok = true;
  // Backwards, so the oldest bytes of a place are the last written.
  for (auto it = records.rbegin(); it != records.rend() && ok; ++it) {
    if (it->bytes.empty()) continue;
    const int fd = fds[it->name];
    if (fd >= 0) ok = PWrite(fd, it->bytes.data(), it->bytes.size(), it->at);
  }
  for (const auto& [name, oldSize] : oldSizes) {
    if (!ok) break;
    const int fd = fds[name];
    if (fd < 0) continue;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > oldSize) {
      ok = !platform::PassChange(platform::FileChange::Write) && ::ftruncate(fd, static_cast<off_t>(oldSize)) == 0;
      if (!ok) break;
    }
    ok = !platform::SyncFd(fd);
  }
  closeAll();
  // The journal goes only once every file is back on the disk.
  ok = ok && !RemoveInFolder(folder, kJournalName) && !platform::SyncFd(folder.Fd());
  if (!ok && reason) *reason = folder.Refusal("表日志回放失败：", kJournalName, "");
  return ok;
}

bool CommitFileChanges(TableFolder::Id folder, const std::string& name) {
  Journals& all = All();
  std::lock_guard lock(all.mutex);
  auto it = all.byFolder.find(folder);
  if (it == all.byFolder.end() || !it->second->files.count(name)) return true;
  if (!it->second->Commit()) return false;
  all.byFolder.erase(it);
  return true;
}

}  // namespace

bool JournaledWrite(const std::shared_ptr<const TableFolder>& folder, const std::string& name, int fd,
                    const void* buf, size_t n, uint64_t at, std::string& why) {
  {
    Journals& all = All();
    std::lock_guard lock(all.mutex);
    auto& journal = all.byFolder[folder->Key()];
    if (!journal) {
      journal = std::make_unique<Journal>();
      journal->folder = folder;
    }
    if (!journal->Keep(name, fd, at, n, why)) return false;
  }
  return PWrite(fd, buf, n, at);
}

bool CommitFileChanges(const TableFolder& folder, const std::string& name) {
  return CommitFileChanges(folder.Key(), name);
}

bool CommitFileChanges(const fs::path& file) {
  struct stat st{};
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  if (::stat(folder.c_str(), &st) != 0) return true;  // gone with its files
  return CommitFileChanges(TableFolder::Id{st.st_dev, st.st_ino}, file.filename().string());
}

bool CommitTableChanges() {
  Journals& all = All();
  std::lock_guard lock(all.mutex);
  bool ok = true;
  for (auto it = all.byFolder.begin(); it != all.byFolder.end();) {
    if (it->second->Commit()) {
      it = all.byFolder.erase(it);
    } else {
      ok = false;
      ++it;
    }
  }
  if (ok) all.undoAtClose = false;
  return ok;
}

void UndoTableChangesAtClose() {
  Journals& all = All();
  std::lock_guard lock(all.mutex);
  if (!all.byFolder.empty()) all.undoAtClose = true;
}

void CloseTableJournals() {
  std::vector<std::pair<std::shared_ptr<const TableFolder>, std::set<std::string>>> undo;
  {
    Journals& all = All();
    std::lock_guard lock(all.mutex);
    for (auto& [key, journal] : all.byFolder) {
      // A journal whose commit failed stays on the disk: the next open
      // plays it back.
      if (all.undoAtClose) {
        std::set<std::string> names;
        for (const auto& [name, file] : journal->files) names.insert(name);
        undo.emplace_back(journal->folder, std::move(names));
      } else {
        journal->Commit();
      }
    }
    all.byFolder.clear();
    all.undoAtClose = false;
  }
  // With a table of the folder still open here the playback waits for the
  // next open.
  for (const auto& [folder, names] : undo)
    if (!AnyTableOpenIn(folder->Key())) PlayBack(*folder, names, nullptr);
}

bool RecoverTableFolder(const TableFolder& folder, const std::string& name, std::string* why) {
  {
    Journals& all = All();
    std::lock_guard lock(all.mutex);
    if (all.byFolder.count(folder.Key())) return true;
  }
  // A renewal cut off by a crash left its unfinished journal beside the one
  // at the name.
  platform::RemoveStaleAt(folder.Fd(), kRenewPrefix, false);
  return PlayBack(folder, {name, MemoPathOf(fs::path(name)).filename().string()}, why);
}

void AbandonTableJournals() {
  Journals& all = All();
  std::lock_guard lock(all.mutex);
  all.byFolder.clear();
  all.undoAtClose = false;
}

}  // namespace folium::db
