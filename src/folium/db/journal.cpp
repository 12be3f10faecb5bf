#include "folium/db/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "folium/db/dbf_table.h"
#include "folium/db/file_io.h"
#include "platform/codec/codec.h"
#include "platform/fs/changes.h"
#include "platform/fs/path.h"
#include "rtl/NewFiles.h"

namespace folium::db {

namespace {

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'L', 'V', 'J', 'R', 'N', 'L', '1', '\n'};
constexpr uint64_t kChunk = 64 * 1024;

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

fs::path FolderKey(const fs::path& folder) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  return ec ? folder : c;
}

// One folder's journal while this process changes its files.
struct Journal {
  fs::path folder;
  int fd = -1;
  uint64_t size = 0;  // bytes written to the journal
  struct File {
    uint64_t oldSize = 0;
    std::map<uint64_t, uint64_t> kept;  // [begin, end) of old bytes already journaled
  };
  std::map<std::string, File> files;

  ~Journal() {
    if (fd >= 0) ::close(fd);
  }
  fs::path Path() const { return folder / kJournalName; }

  bool Open() {
    if (fd >= 0) return true;
    if (platform::PassChange(platform::FileChange::Create)) return false;
    fd = rtl::CreateFileAt(Path().native());
    if (fd < 0) return false;
    // The name must be on the disk before any file it protects changes; the
    // bytes follow with the first record's sync.
    if (!PWrite(fd, kMagic, sizeof kMagic, 0) || platform::SyncPath(folder)) {
      ::close(fd);
      fd = -1;
      return false;
    }
    size = sizeof kMagic;
    return true;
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
  bool Keep(const fs::path& file, int fd0, uint64_t at, size_t n) {
    const std::string name = file.filename().string();
    auto it = files.find(name);
    bool wrote = false;
    if (it == files.end()) {
      struct stat st{};
      if (::fstat(fd0, &st) != 0 || !Open()) return false;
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
    std::error_code gone;
    if (!fs::exists(folder, gone)) {
      // The folder went with its files: nothing is left to keep.
      files.clear();
      return true;
    }
    for (const auto& [name, file] : files) {
      std::error_code ec;
      if (fs::exists(folder / name, ec) && platform::SyncPath(folder / name)) return false;
    }
    if (platform::RemovePath(Path())) return false;
    if (platform::SyncPath(folder)) return false;
    files.clear();
    if (fd >= 0) ::close(fd);
    fd = -1;
    size = 0;
    return true;
  }
};

struct Journals {
  std::mutex mutex;
  std::map<fs::path, std::unique_ptr<Journal>> byFolder;
  std::map<fs::path, fs::path> keys;  // a file's folder as written -> FolderKey
  bool undoAtClose = false;
};

// Never destroyed: the engine's finalizer closes the journals at program end,
// whichever statics went before it.
Journals& All() {
  static auto* all = new Journals;
  return *all;
}

// The records of a journal file up to the first torn or damaged one.
struct Record {
  std::string name;
  uint64_t oldSize, at;
  std::string bytes;
};
std::vector<Record> ReadJournal(int fd) {
  std::vector<Record> records;
  std::string data;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    data.resize(static_cast<size_t>(st.st_size));
    if (!PRead(fd, data.data(), data.size(), 0)) data.clear();
  }
  if (data.size() < sizeof kMagic || data.compare(0, sizeof kMagic, std::string_view(kMagic, sizeof kMagic)) != 0)
    return records;
  const std::string_view s(data);
  for (size_t pos = sizeof kMagic;;) {
    if (s.size() - pos < 4) break;
    const uint64_t nameLen = Get(s, pos, 4);
    if (nameLen > 255 || s.size() - pos < 4 + nameLen + 20) break;
    const uint64_t len = Get(s, pos + 4 + nameLen + 16, 4);
    const size_t total = 4 + nameLen + 20 + len + 8;
    if (s.size() - pos < total) break;
    if (Get(s, pos + total - 8, 8) != Checksum(s.substr(pos, total - 8))) break;
    Record r;
    r.name = std::string(s.substr(pos + 4, nameLen));
    r.oldSize = Get(s, pos + 4 + nameLen, 8);
    r.at = Get(s, pos + 4 + nameLen + 8, 8);
    r.bytes = std::string(s.substr(pos + 4 + nameLen + 20, len));
    // A name from the file never leaves the folder.
    if (r.name.empty() || r.name.find('/') != std::string::npos || r.name == "." || r.name == "..") break;
    records.push_back(std::move(r));
    pos += total;
  }
  return records;
}

// What keeps the file open as `fd` from being one the engine reads or
// writes for a playback: '' when it is a plain file of this user's with no
// other name (and so no one else's way into a file of the user's).
std::string NotOurs(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return "无法读取其状态";
  if (S_ISDIR(st.st_mode)) return "是文件夹";
  if (!S_ISREG(st.st_mode)) return "不是普通文件";
  if (st.st_uid != ::geteuid()) return "属于其他用户";
  if (st.st_nlink != 1) return "另有其他名字（硬链接）";
  return {};
}

// Opens `path` for a playback: never through a link at its name, never
// waiting on a fifo; -1 with `why` set when it is not NotOurs-clean, or
// with `why` empty when nothing is there.
int OpenOwnFile(const fs::path& path, int flags, std::string& why) {
  why.clear();
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    why = errno == ELOOP ? "是符号链接" : errno == EISDIR ? "是文件夹" : "无法打开";
    return -1;
  }
  why = NotOurs(fd);
  const int fl = why.empty() ? ::fcntl(fd, F_GETFL) : -1;
  if (why.empty() && (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)) why = "无法打开";
  if (!why.empty()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string Named(const fs::path& path, std::string_view what, const std::string& why) {
  return std::string(what) + platform::Utf8ToGbk(path.string()) + why;
}

// Whether playback may write to the file `name`: a table's or memo file,
// or one of `own` (the files of the table being opened, whatever their
// extension).
bool TableFileName(const std::string& name, const std::set<std::string>& own) {
  if (own.count(name)) return true;
  const std::string ext = fs::path(name).extension().string();
  return platform::SameNameNoCase(ext, ".dbf") || platform::SameNameNoCase(ext, ".fpt");
}

bool PlayBack(const fs::path& folder, const std::set<std::string>& own, std::string* reason) {
  const fs::path path = folder / kJournalName;
  std::string why;
  // A journal someone else could have written, or one that lends a way
  // into another file, is not ours to play.
  const int jfd = OpenOwnFile(path, O_RDONLY, why);
  if (jfd < 0) {
    if (why.empty()) return true;
    if (reason) *reason = Named(path, "表日志已损坏，未回放：", "（" + why + "）");
    return false;
  }
  const std::vector<Record> records = ReadJournal(jfd);
  ::close(jfd);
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
    const int fd = TableFileName(name, own) ? OpenOwnFile(folder / name, O_RDWR, why) : (why = "不是表文件", -1);
    if (fd < 0 && !why.empty()) {
      closeAll();
      if (reason) *reason = Named(folder / name, "表日志所指的文件不能回放：", "（" + why + "）");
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
  ok = ok && !platform::RemovePath(path) && !platform::SyncPath(folder);
  if (!ok && reason) *reason = Named(path, "表日志回放失败：", "");
  return ok;
}

}  // namespace

bool JournaledWrite(const fs::path& file, int fd, const void* buf, size_t n, uint64_t at) {
  {
    Journals& all = All();
    std::lock_guard lock(all.mutex);
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    auto known = all.keys.find(folder);
    if (known == all.keys.end()) known = all.keys.emplace(folder, FolderKey(folder)).first;
    const fs::path& key = known->second;
    auto& journal = all.byFolder[key];
    if (!journal) {
      journal = std::make_unique<Journal>();
      journal->folder = key;
    }
    if (!journal->Keep(file, fd, at, n)) return false;
  }
  return PWrite(fd, buf, n, at);
}

bool CommitFileChanges(const fs::path& file) {
  Journals& all = All();
  std::lock_guard lock(all.mutex);
  auto it = all.byFolder.find(FolderKey(file.parent_path().empty() ? fs::path(".") : file.parent_path()));
  if (it == all.byFolder.end() || !it->second->files.count(file.filename().string())) return true;
  if (!it->second->Commit()) return false;
  all.byFolder.erase(it);
  return true;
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
  std::vector<std::pair<fs::path, std::set<std::string>>> undo;
  {
    Journals& all = All();
    std::lock_guard lock(all.mutex);
    for (auto& [folder, journal] : all.byFolder) {
      // A journal whose commit failed stays on the disk: the next open
      // plays it back.
      if (all.undoAtClose) {
        std::set<std::string> names;
        for (const auto& [name, file] : journal->files) names.insert(name);
        undo.emplace_back(folder, std::move(names));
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
    if (!AnyTableOpenIn(folder)) PlayBack(folder, names, nullptr);
}

bool RecoverTableFolder(const fs::path& table, std::string* why) {
  const fs::path folder = table.parent_path();
  const fs::path key = FolderKey(folder.empty() ? fs::path(".") : folder);
  {
    Journals& all = All();
    std::lock_guard lock(all.mutex);
    if (all.byFolder.count(key)) return true;
  }
  return PlayBack(key, {table.filename().string(), MemoPathOf(table).filename().string()}, why);
}

bool JournalActive(const fs::path& folder) {
  Journals& all = All();
  std::lock_guard lock(all.mutex);
  return all.byFolder.count(FolderKey(folder)) > 0;
}

void AbandonTableJournals() {
  Journals& all = All();
  std::lock_guard lock(all.mutex);
  all.byFolder.clear();
  all.undoAtClose = false;
}

}  // namespace folium::db
