/*
 * Keeps one cached Hive per supported root, loaded from "<name>.reg.ini" in the store's folder.
 * Load reparses a file only when its device, inode, size or modification time changed. Every
 * change goes through Change. Change takes the root's lock file, reloads, applies an edit to a
 * copy, writes the whole formatted file, and then adopts the copy. Public methods normalize the
 * key path first and hold FMutex while they use the cache. Integers are held as 4 little-endian
 * bytes.
 */
#include "platform/registry/registry.h"

#include "platform/codec/codec.h"
#include "platform/fs/folders.h"
#include "platform/fs/tree.h"
#include "platform/registry/hive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace platform {
namespace fs = std::filesystem;

namespace detail {

// A hive as last read, with what identifies the file it came from; the file
// is read again when any of these differ.
struct HiveCache {
  Hive hive;
  // Set once the cache reflects the file, or reflects that the file is absent.
  bool loaded = false;
  dev_t dev = 0;
  ino_t ino = 0;
  // -1 never equals a real file size, so a fresh cache never matches a file.
  off_t size = -1;
  timespec mtime{};
};

}  // namespace detail

namespace {

using detail::Hive;
using detail::HiveCache;
using detail::HiveKey;
using detail::HiveValue;

// Only these two roots map to files; any other root makes every operation fail.
const char* HiveName(HKEY root) {
  switch (root) {
    case HKEY_LOCAL_MACHINE: return "HKLM";
    case HKEY_CURRENT_USER: return "HKCU";
    default: return nullptr;
  }
}

// The title becomes the first comment line of the written file.
const char* HiveTitle(HKEY root) {
  return root == HKEY_LOCAL_MACHINE ? "Levyra registry, HKEY_LOCAL_MACHINE" : "Levyra registry, HKEY_CURRENT_USER";
}

// All five fields must match. An atomic replacement gives a new inode, and a same-size rewrite
// gives a new mtime.
bool SameFile(const HiveCache& c, const struct stat& st) {
  return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size && c.mtime.tv_sec == st.st_mtim.tv_sec &&
         c.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

void Remember(HiveCache& c, const struct stat& st) {
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  c.size = st.st_size;
  c.mtime = st.st_mtim;
}

// Holds an exclusive advisory lock on the hive's lock file while alive. A
// change holds it for a moment; one still held after `wait` is held by a
// program that hangs or was stopped, and the change is refused rather than
// waiting for it for ever.
class FileLock {
 public:
  // Tries a non-blocking lock with pauses of 1, 2, 4 … up to 50 ms. For example, with a 200 ms
  // wait it makes about nine tries before giving up.
  FileLock(const fs::path& file, std::chrono::milliseconds wait)
      : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      // EWOULDBLOCK or EINTR means another holder has the lock. Any other error gives up at once
      // without marking a timeout.
      const bool held = errno == EWOULDBLOCK || errno == EINTR;
      if (!held || std::chrono::steady_clock::now() >= deadline) {
        timedOut_ = held;
        ::close(fd_);
        fd_ = -1;
        return;
      }
      std::this_thread::sleep_for(pause);
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  bool TimedOut() const { return timedOut_; }

 private:
  // -1 means the lock is not held, whether opening or locking failed.
  int fd_;
  bool timedOut_ = false;
};

std::vector<HiveValue>::iterator FindValue(HiveKey& key, std::string_view name) {
  return std::find_if(key.values.begin(), key.values.end(),
                      [&](const HiveValue& v) { return detail::SameName(v.name, name); });
}

// The bytes are two's complement; for example, -2 gives FE FF FF FF.
RegValue IntegerValue(std::int32_t n) {
  std::string data(4, '\0');
  const auto u = static_cast<std::uint32_t>(n);
  for (int b = 0; b < 4; ++b) data[b] = static_cast<char>((u >> (8 * b)) & 0xFF);
  return {RegValueType::Integer, std::move(data)};
}

}  // namespace

RegistryStore::RegistryStore(fs::path folder) : FFolder(std::move(folder)) {}
RegistryStore::~RegistryStore() = default;

RegistryStore& RegistryStore::Default() {
  // Built once, on first use, under C++'s thread-safe static initialization.
  static RegistryStore store(ConfigFolder());
  return store;
}

// Returns a pointer into the cache. A later Load or Change may replace the hive it points to.
Hive* RegistryStore::Load(HKEY root) {
  const char* name = HiveName(root);
  if (!name) return nullptr;
  // The HiveCache lives behind a unique_ptr, so its address does not change when the pointer
  // itself is moved.
  std::unique_ptr<HiveCache>& slot = FHives[root];
  if (!slot) slot = std::make_unique<HiveCache>();
  HiveCache& cache = *slot;
  const fs::path file = FFolder / (std::string(name) + ".reg.ini");
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    // A missing file gives an empty hive. The reset sets size back to -1, so a file created later
    // is read.
    cache = HiveCache{};
    cache.loaded = true;
    return &cache.hive;
  }
  if (cache.loaded && SameFile(cache, st)) return &cache.hive;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  cache.hive = detail::ParseHive(text.str());
  cache.loaded = true;
  Remember(cache, st);
  return &cache.hive;
}

// The lock file serializes writers across processes, and Load runs under it so the edit sees
// changes other processes have written. The edit reports whether it changed anything. If not,
// nothing is written and its result is returned.
bool RegistryStore::Change(HKEY root, const std::function<bool(Hive&, bool&)>& edit) {
  const char* name = HiveName(root);
  if (!name) return false;
  std::error_code ec;
  fs::create_directories(FFolder, ec);
  const fs::path lockFile = FFolder / (std::string(name) + ".reg.lock");
  FileLock lock(lockFile, FLockWait);
  // A lock still held by others after FLockWait throws ERegistryLocked naming the lock file.
  // Failing to open the lock file returns false instead.
  if (lock.TimedOut())
    throw ERegistryLocked("注册表文件" + Utf8ToGbk(lockFile.native()) + "被其他程序占用，请关闭该程序后重试。");
  if (!lock.Held()) return false;
  if (!Load(root)) return false;
  HiveCache& cache = *FHives[root];
  Hive work = cache.hive;
  bool changed = false;
  const bool ok = edit(work, changed);
  if (!changed) return ok;
  const fs::path file = FFolder / (std::string(name) + ".reg.ini");
  // A true result from WriteFileAtomic returns false and leaves the cache as it was.
  if (WriteFileAtomic(file, detail::FormatHive(work, HiveTitle(root)))) return false;
  cache.hive = std::move(work);
  struct stat st {};
  // The new stat is remembered so the next Load does not reparse this write. If stat fails, loaded
  // is cleared, which forces a reread.
  if (::stat(file.c_str(), &st) == 0) Remember(cache, st);
  else cache.loaded = false;
  return ok;
}

bool RegistryStore::KeyExists(HKEY root, std::string_view key) {
  auto path = detail::NormalizeKeyPath(key);
  if (!path) return false;
  std::lock_guard lock(FMutex);
  Hive* hive = Load(root);
  if (!hive) return false;
  // The empty path is the hive itself and exists whenever the root is supported.
  return path->empty() || hive->Find(*path) != nullptr;
}

bool RegistryStore::CreateKey(HKEY root, std::string_view key) {
  auto path = detail::NormalizeKeyPath(key);
  if (!path) return false;
  std::lock_guard lock(FMutex);
  // every reader opens its key so: one that is there needs no lock
  if (Hive* hive = Load(root); hive && (path->empty() || hive->Find(*path))) return true;
  // The check is repeated under the lock, since another process may have created the key in
  // between.
  return Change(root, [&](Hive& hive, bool& changed) {
    if (path->empty() || hive.Find(*path)) return true;
    hive.Ensure(*path);
    changed = true;
    return true;
  });
}

// Creates the key and any missing parents. Names match with letters folded, so an existing value
// keeps its stored spelling.
bool RegistryStore::WriteValue(HKEY root, std::string_view key, std::string_view name, const RegValue& value) {
  auto path = detail::NormalizeKeyPath(key);
  if (!path) return false;
  std::lock_guard lock(FMutex);
  return Change(root, [&](Hive& hive, bool& changed) {
    HiveKey& k = hive.Ensure(*path);
    auto it = FindValue(k, name);
    if (it == k.values.end()) {
      k.values.push_back({std::string(name), value});
    } else {
      // An identical type and data return without setting changed, so no file is written.
      if (it->value.type == value.type && it->value.data == value.data) return true;
      it->value = value;
    }
    changed = true;
    return true;
  });
}

bool RegistryStore::WriteString(HKEY root, std::string_view key, std::string_view name, std::string_view text) {
  return WriteValue(root, key, name, {RegValueType::String, std::string(text)});
}

bool RegistryStore::WriteInteger(HKEY root, std::string_view key, std::string_view name, std::int32_t value) {
  return WriteValue(root, key, name, IntegerValue(value));
}

bool RegistryStore::WriteBinary(HKEY root, std::string_view key, std::string_view name, std::string_view bytes) {
  return WriteValue(root, key, name, {RegValueType::Binary, std::string(bytes)});
}

std::optional<RegValue> RegistryStore::ReadValue(HKEY root, std::string_view key, std::string_view name) {
  auto path = detail::NormalizeKeyPath(key);
  if (!path) return std::nullopt;
  std::lock_guard lock(FMutex);
  Hive* hive = Load(root);
  if (!hive) return std::nullopt;
  HiveKey* k = hive->Find(*path);
  if (!k) return std::nullopt;
  auto it = FindValue(*k, name);
  if (it == k->values.end()) return std::nullopt;
  return it->value;
}

std::optional<std::string> RegistryStore::ReadString(HKEY root, std::string_view key, std::string_view name) {
  auto v = ReadValue(root, key, name);
  if (!v || v->type != RegValueType::String) return std::nullopt;
  return std::move(v->data);
}

std::optional<std::int32_t> RegistryStore::ReadInteger(HKEY root, std::string_view key, std::string_view name) {
  auto v = ReadValue(root, key, name);
  // An Integer value must be exactly 4 bytes; any other size reads as absent.
  if (!v || v->type != RegValueType::Integer || v->data.size() != 4) return std::nullopt;
  std::uint32_t n = 0;
  for (int b = 0; b < 4; ++b) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(v->data[b])) << (8 * b);
  return static_cast<std::int32_t>(n);
}

std::vector<std::string> RegistryStore::ValueNames(HKEY root, std::string_view key) {
  std::vector<std::string> names;
  auto path = detail::NormalizeKeyPath(key);
  if (!path) return names;
  std::lock_guard lock(FMutex);
  Hive* hive = Load(root);
  if (!hive) return names;
  if (HiveKey* k = hive->Find(*path))
    for (const HiveValue& v : k->values) names.push_back(v.name);
  return names;
}

// Lists direct children only, by comparing each key's parent path with the given one. For keys A,
// A\B and A\B\C, asking for A gives B. The empty path lists top-level keys.
std::vector<std::string> RegistryStore::SubKeyNames(HKEY root, std::string_view key) {
  std::vector<std::string> names;
  auto path = detail::NormalizeKeyPath(key);
  if (!path) return names;
  std::lock_guard lock(FMutex);
  Hive* hive = Load(root);
  if (!hive) return names;
  for (const HiveKey& k : hive->keys)
    if (!k.path.empty() && detail::SameName(detail::ParentPath(k.path), *path))
      names.emplace_back(detail::LastName(k.path));
  return names;
}

bool RegistryStore::DeleteValue(HKEY root, std::string_view key, std::string_view name) {
  auto path = detail::NormalizeKeyPath(key);
  if (!path) return false;
  std::lock_guard lock(FMutex);
  return Change(root, [&](Hive& hive, bool& changed) {
    HiveKey* k = hive.Find(*path);
    // A missing key or value returns false without writing.
    if (!k) return false;
    auto it = FindValue(*k, name);
    if (it == k->values.end()) return false;
    k->values.erase(it);
    changed = true;
    return true;
  });
}

bool RegistryStore::DeleteKey(HKEY root, std::string_view key) {
  auto path = detail::NormalizeKeyPath(key);
  // The hive itself cannot be deleted.
  if (!path || path->empty()) return false;
  std::lock_guard lock(FMutex);
  return Change(root, [&](Hive& hive, bool& changed) {
    HiveKey* k = hive.Find(*path);
    if (!k) return false;
    for (const HiveKey& other : hive.keys)
      if (!other.path.empty() && detail::SameName(detail::ParentPath(other.path), *path)) return false;
    // The pointer from Find is turned into an index, so the key is erased by position.
    hive.keys.erase(hive.keys.begin() + (k - hive.keys.data()));
    changed = true;
    return true;
  });
}

}  // namespace platform
