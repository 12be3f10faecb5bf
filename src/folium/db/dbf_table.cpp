#include "folium/db/dbf_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "folium/db/file_io.h"
#include "folium/db/journal.h"
#include "folium/db/xbase_codes.h"
#include "platform/fs/changes.h"
#include "platform/fs/path.h"
#include "platform/fs/walk.h"
#include "rtl/FileAccess.h"

namespace folium::db {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBackLinkSize = 263;
constexpr char kBackLinkMagic[] = "LVX1";
constexpr char kSidecarMagic[8] = {'L', 'V', 'X', 'I', 'D', 'X', '2', '\n'};

// Never destroyed: the engine's finalizer closes tables at program end.
std::mutex& RegistryMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// A table by its folder (whatever path led there) and its name in it.
using RegistryKey = std::pair<TableFolder::Id, std::string>;
std::map<RegistryKey, std::weak_ptr<DbfTable>>& Registry() {
  static auto* r = new std::map<RegistryKey, std::weak_ptr<DbfTable>>;
  return *r;
}

uint16_t LE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LE32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void PutLE16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void PutLE32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void TodayYMD(unsigned char* p) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  p[0] = static_cast<unsigned char>(tm.tm_year % 256);
  p[1] = static_cast<unsigned char>(tm.tm_mon + 1);
  p[2] = static_cast<unsigned char>(tm.tm_mday);
}

bool ValidFieldName(std::string_view n) {
  if (n.empty() || n.size() > 10) return false;
  if (!std::isalpha(static_cast<unsigned char>(n[0])) && n[0] != '_') return false;
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// The index file (.lvx), little-endian:
//   offset size
//        0    8  magic "LVXIDX2\n"
//        8    8  table file size    -- the stamp: the table as it was when
//       16    4  record count          the index was written
//       20    8  table mtime (ns)
//       28    8  table ctime (ns)
//       36    8  table inode
//       44    .  tag definitions (as in the back-link area)
//        .    .  per tag: key length (4), entry count (4), entries of
//                record number (4) and stored key (key length)
//    end-8    8  checksum of everything before it
// With the stamp and the checksum right the entries are taken as they are,
// checked for order and record range (which a seek relies on) and sampled
// against their records; with another stamp each entry is checked.
struct Stamp {
  uint64_t size = 0;
  uint32_t count = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  uint64_t inode = 0;
  bool operator==(const Stamp&) const = default;
};
Stamp StampOf(int fd, uint32_t count) {
  struct stat st{};
  Stamp s;
  s.count = count;
  if (::fstat(fd, &st) == 0) {
    s.size = static_cast<uint64_t>(st.st_size);
    s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.inode = static_cast<uint64_t>(st.st_ino);
  }
  return s;
}

// Catches a torn or damaged file: eight bytes a step, so it costs little
// beside reading the file.
uint64_t Checksum(std::string_view s) {
  // Four lanes, so the multiplications overlap.
  constexpr uint64_t kMul = 0xFF51AFD7ED558CCDull;
  uint64_t lane[4] = {0x9E3779B97F4A7C15ull ^ s.size(), 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                      0x27D4EB2F165667C5ull};
  size_t i = 0;
  for (; i + 32 <= s.size(); i += 32) {
    for (int l = 0; l < 4; ++l) {
      uint64_t w;
      std::memcpy(&w, s.data() + i + 8 * l, 8);
      lane[l] = (lane[l] ^ w) * kMul;
      lane[l] ^= lane[l] >> 31;
    }
  }
  uint64_t h = lane[0];
  for (int l = 1; l < 4; ++l) h = ((h ^ lane[l]) * kMul) ^ (h >> 29);
  for (; i < s.size(); ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 0x100000001B3ull;
  return h ^ (h >> 29);
}

// Little writer and bounds-checked reader for the .lvx file and the
// back-link area.
struct Out {
  std::string s;
  void U8(uint32_t v) { s.push_back(static_cast<char>(v)); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  }
  void Str(std::string_view v) {
    U32(static_cast<uint32_t>(v.size()));
    s.append(v);
  }
};
struct In {
  std::string_view s;
  size_t pos = 0;
  bool ok = true;
  bool Need(size_t n) {
    if (!ok || s.size() - pos < n) ok = false;
    return ok;
  }
  uint64_t Num(int bytes) {
    if (!Need(static_cast<size_t>(bytes))) return 0;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<unsigned char>(s[pos + i])} << (8 * i);
    pos += static_cast<size_t>(bytes);
    return v;
  }
  std::string_view Bytes(size_t n) {
    if (!Need(n)) return {};
    std::string_view v = s.substr(pos, n);
    pos += n;
    return v;
  }
  std::string Str(size_t max) {
    uint64_t n = Num(4);
    if (n > max) {
      ok = false;
      return {};
    }
    return std::string(Bytes(static_cast<size_t>(n)));
  }
};

void PutDefs(Out& o, const std::vector<TagDef>& defs) {
  o.U32(static_cast<uint32_t>(defs.size()));
  for (const TagDef& d : defs) {
    o.Str(d.name);
    o.Str(d.expression);
    o.Str(d.filter);
    o.U32(static_cast<uint32_t>(d.unique));
    o.U8(d.descending ? 1 : 0);
  }
}
bool GetDefs(In& in, std::vector<TagDef>& defs) {
  uint64_t n = in.Num(4);
  if (n > 64) return false;
  for (uint64_t i = 0; i < n && in.ok; ++i) {
    TagDef d;
    d.name = in.Str(10);
    d.expression = in.Str(1024);
    d.filter = in.Str(256);
    d.unique = static_cast<int32_t>(static_cast<uint32_t>(in.Num(4)));
    d.descending = in.Num(1) != 0;
    defs.push_back(std::move(d));
  }
  return in.ok;
}

}  // namespace

fs::path MemoPathOf(const fs::path& dbf) {
  fs::path p = dbf;
  std::string ext = dbf.extension().string();
  bool upper = ext.size() > 1 && std::isupper(static_cast<unsigned char>(ext[1]));
  p.replace_extension(upper ? ".FPT" : ".fpt");
  return p;
}

fs::path IndexPathOf(const fs::path& dbf) {
  fs::path p = dbf;
  p.replace_extension(".lvx");
  return p;
}

DbfTable::~DbfTable() {
  if (tagsDirty_ && writable_) {
    try {
      SaveSidecar();
    } catch (...) {
      // The index is rebuilt at the next open.
    }
  }
  if (fd_ >= 0) ::close(fd_);
}

namespace {
// The folder of the table `path`: null with `error` set to `code` (and
// `why`) when it cannot be opened.
std::shared_ptr<const TableFolder> FolderOf(const fs::path& path, int code, int& error, std::string* why) {
  std::string whyNot;
  auto folder = TableFolder::Open(path.parent_path(), whyNot);
  if (!folder) {
    error = code;
    if (why) *why = std::move(whyNot);
  }
  return folder;
}

bool OpenInLocked(TableFolder::Id folder) {
  for (auto it = Registry().lower_bound(RegistryKey{folder, std::string()});
       it != Registry().end() && it->first.first == folder; ++it)
    if (!it->second.expired()) return true;
  return false;
}
}  // namespace

bool AnyTableOpenIn(TableFolder::Id folder) {
  std::lock_guard lock(RegistryMutex());
  return OpenInLocked(folder);
}

std::shared_ptr<DbfTable> DbfTable::Open(const fs::path& path, int& error, std::string* why) {
  error = 0;
  const auto folder = FolderOf(path, e4open, error, why);
  if (!folder) return nullptr;
  std::lock_guard lock(RegistryMutex());
  return OpenIn(folder, path, error, why);
}

std::shared_ptr<DbfTable> DbfTable::OpenIn(const std::shared_ptr<const TableFolder>& folder, const fs::path& path,
                                           int& error, std::string* why) {
  auto& reg = Registry();
  for (auto it = reg.begin(); it != reg.end();) it = it->second.expired() ? reg.erase(it) : std::next(it);
  const RegistryKey key{folder->Key(), path.filename().string()};
  if (auto it = reg.find(key); it != reg.end())
    if (auto t = it->second.lock()) return t;
  // The first table of a folder opens on what the last commit left: a
  // process that died before its commit left a journal to play back.
  // Later ones share its descriptor of the folder.
  std::shared_ptr<const TableFolder> in = folder;
  for (auto it = reg.lower_bound(RegistryKey{key.first, std::string()});
       it != reg.end() && it->first.first == key.first && in == folder; ++it)
    if (auto open = it->second.lock()) in = open->folder_;
  if (in == folder && !RecoverTableFolder(*folder, key.second, why)) {
    error = e4open;
    return nullptr;
  }
  std::shared_ptr<DbfTable> t(new DbfTable);
  error = t->Load(in, path, why);
  if (error) return nullptr;
  reg[key] = t;
  return t;
}

int DbfTable::Load(const std::shared_ptr<const TableFolder>& folder, const fs::path& path, std::string* why) {
  path_ = path;
  folder_ = folder;
  name_ = path.filename().string();
  sidecar_ = IndexPathOf(path).filename().string();
  writable_ = true;
  fd_ = OpenInFolder(*folder, name_, writable_);
  if (fd_ < 0) {
    if (errno != ENOENT && why) *why = folder->Refusal("表文件不能打开：", name_, OpenFailure(errno));
    return e4open;
  }
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return e4open;
  if (const std::string what = NotATableFile(st, ::geteuid()); !what.empty()) {
    if (!S_ISREG(st.st_mode)) {
      if (why) *why = folder->Refusal("表文件不能打开：", name_, what);
      return e4open;
    }
    // Another user's, or one with other names (someone's way into a file
    // of the user's that is no table): read, never written.
    writable_ = false;
  }
  owner_ = st.st_uid;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  unsigned char h[32];
  if (size < 32 || !PRead(fd_, h, 32, 0)) return e4data;
  const unsigned char version = h[0];
  static const unsigned char kVersions[] = {0x03, 0x83, 0x8B, 0xF5, 0x30, 0x31, 0x32};
  if (std::find(std::begin(kVersions), std::end(kVersions), version) == std::end(kVersions))
    return e4data;
  const bool vfp = version >= 0x30 && version <= 0x32;
  const uint32_t count = LE32(h + 4);
  hdrLen_ = LE16(h + 8);
  layout_.recLen = LE16(h + 10);
  if (hdrLen_ < 32 + 32 + 1 || hdrLen_ > size || layout_.recLen < 2) return e4data;
  std::string header(hdrLen_, '\0');
  if (!PRead(fd_, header.data(), hdrLen_, 0)) return e4read;
  const auto* hp = reinterpret_cast<const unsigned char*>(header.data());

  uint32_t pos = 32;
  uint32_t offset = 1;
  int nullBits = 0;
  for (;;) {
    if (pos >= hdrLen_) return e4data;  // no terminator inside the header
    if (hp[pos] == 0x0D) break;
    if (pos + 32 > hdrLen_ || layout_.fields.size() > 255) return e4data;
    const unsigned char* d = hp + pos;
    size_t nameLen = 0;
    while (nameLen < 11 && d[nameLen] != 0) ++nameLen;
    std::string name(reinterpret_cast<const char*>(d), nameLen);
    char type = static_cast<char>(d[11]);
    uint32_t len = d[16];
    uint8_t dec = d[17];
    uint8_t flags = vfp ? d[18] : 0;
    if (name.empty() || len == 0 || offset + len > layout_.recLen) return e4data;
    if (type == '0') {
      if (platform::SameNameNoCase(name, "_NullFlags")) {
        layout_.nullOffset = offset;
        layout_.nullLen = len;
      }
    } else {
      Field f;
      f.name = name;
      f.type = type;
      f.offset = offset;
      f.len = static_cast<uint16_t>(len);
      f.dec = dec;
      f.flags = flags;
      bool ok;
      switch (type) {
        case 'C': ok = true; if (flags & kFlagBinary) f.type = 'Z'; break;
        case 'M': ok = len == 4 || len == 10; if (flags & kFlagBinary) f.type = 'X'; break;
        case 'G': ok = len == 4 || len == 10; break;
        case 'B': case 'Y': case 'T': case 'D': ok = len == 8; break;
        case 'I': ok = len == 4; break;
        case 'L': ok = len == 1; break;
        case 'N': case 'F': ok = len <= 20; break;
        default: return e4fieldType;
      }
      if (!ok) return e4data;
      if (flags & kFlagNullable) f.nullBit = nullBits++;
      layout_.fields.push_back(std::move(f));
    }
    offset += len;
    pos += 32;
  }
  if (layout_.fields.empty()) return e4data;
  if (nullBits > 0 && (layout_.nullOffset < 0 || layout_.nullLen * 8 < static_cast<uint32_t>(nullBits)))
    return e4data;
  if (vfp && hdrLen_ - (pos + 1) >= kBackLinkSize) backLinkAt_ = pos + 1;
  if (uint64_t{hdrLen_} + uint64_t{count} * layout_.recLen > size) return e4data;

  recCount_ = count;
  data_.resize(size_t{count} * layout_.recLen);
  if (!data_.empty() && !PRead(fd_, data_.data(), data_.size(), hdrLen_)) return e4read;

  bool hasMemo = std::any_of(layout_.fields.begin(), layout_.fields.end(),
                             [](const Field& f) { return f.IsMemo(); });
  if (hasMemo) {
    int err = 0;
    std::string whyNot;
    memo_ = FptFile::Open(folder, platform::ResolvePath(MemoPathOf(path)).filename().string(), writable_, owner_,
                          err, whyNot);
    if (!memo_) {
      if (why) *why = whyNot;
      return err;
    }
  }
  // An index save cut off by a crash leaves its temporary file for ever.
  if (writable_) platform::RemoveStaleAt(folder->Fd(), SidecarTempPrefix(), false);
  return LoadTags(why);
}

std::shared_ptr<DbfTable> DbfTable::Create(const fs::path& path, const std::vector<FieldSpec>& specs,
                                           const std::vector<TagDef>& tags, int& error, bool journaled,
                                           std::string* why) {
  error = 0;
  const auto folder = FolderOf(path, e4create, error, why);
  if (!folder) return nullptr;
  const std::string name = path.filename().string();
  std::string whyNot;
  {
    std::lock_guard lock(RegistryMutex());
    const RegistryKey key{folder->Key(), name};
    auto it = Registry().find(key);
    if (it != Registry().end() && !it->second.expired()) {
      error = e4create;  // another handle still works on the old file
      return nullptr;
    }
    // What a process that died left in the folder is put back before the
    // new files are made, never into them; a journal not to be played
    // refuses the table before anything is written.
    if (!OpenInLocked(key.first) && !RecoverTableFolder(*folder, name, why)) {
      error = e4create;
      return nullptr;
    }
  }
  if (specs.empty() || specs.size() > 254) {
    error = e4create;
    return nullptr;
  }
  std::string descs;
  uint32_t offset = 1;
  int nullables = 0;
  bool hasMemo = false;
  for (const FieldSpec& s : specs) {
    if (!ValidFieldName(s.name)) {
      error = e4fieldName;
      return nullptr;
    }
    int len = s.len;
    char diskType = s.type;
    uint8_t flags = 0;
    switch (s.type) {
      case 'C': if (len < 1 || len > 254) { error = e4create; return nullptr; } break;
      case 'B': len = 8; break;
      case 'I': len = 4; break;
      case 'D': len = 8; break;
      case 'L': len = 1; break;
      case 'M': len = 4; hasMemo = true; break;
      case 'X': len = 4; hasMemo = true; diskType = 'M'; flags |= kFlagBinary; break;
      default: error = e4fieldType; return nullptr;
    }
    if (s.nullable) {
      flags |= kFlagNullable;
      ++nullables;
    }
    unsigned char d[32] = {};
    for (size_t i = 0; i < s.name.size(); ++i)
      d[i] = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(s.name[i])));
    d[11] = static_cast<unsigned char>(diskType);
    PutLE32(d + 12, offset);
    d[16] = static_cast<unsigned char>(len);
    d[17] = static_cast<unsigned char>(std::clamp(s.dec, 0, s.type == 'B' ? 18 : 0));
    d[18] = flags;
    descs.append(reinterpret_cast<char*>(d), 32);
    offset += static_cast<uint32_t>(len);
  }
  if (nullables > 0) {
    unsigned char d[32] = {};
    std::memcpy(d, "_NullFlags", 10);
    d[11] = '0';
    PutLE32(d + 12, offset);
    uint32_t nlen = static_cast<uint32_t>((nullables + 7) / 8);
    d[16] = static_cast<unsigned char>(nlen);
    d[18] = kFlagSystem | kFlagBinary;
    descs.append(reinterpret_cast<char*>(d), 32);
    offset += nlen;
  }
  if (offset > 65500) {
    error = e4recordLen;
    return nullptr;
  }
  const uint32_t hdrLen = 32 + static_cast<uint32_t>(descs.size()) + 1 + kBackLinkSize;
  unsigned char h[32] = {};
  h[0] = 0x30;  // Visual FoxPro
  TodayYMD(h + 1);
  PutLE16(h + 8, hdrLen);
  PutLE16(h + 10, offset);
  h[28] = hasMemo ? 0x02 : 0x00;  // never the structural-index flag: there is no .cdx
  h[29] = 0x7A;                   // code page 936: our texts are GBK
  std::string file(reinterpret_cast<char*>(h), 32);
  file += descs;
  file.push_back('\x0D');
  file.append(kBackLinkSize, '\0');
  file.push_back('\x1A');

  // A fifo or a folder at one of the table's names is no file to replace:
  // the user is told instead of the creation failing for no reason given.
  const std::string memoName = MemoPathOf(path).filename().string(), index = IndexPathOf(path).filename().string();
  for (const std::string* n : {&name, &memoName, &index})
    if (const std::string what = n == &memoName && !hasMemo ? "" : NotReplaceable(*folder, *n); !what.empty()) {
      if (why) *why = folder->Refusal("表文件不能创建：", *n, what);
      error = e4create;
      return nullptr;
    }
  const int dir = folder->Fd();
  const rtl::TFileAccess access = rtl::AccessOfReplaced(dir, name);
  // Changes to the old file that are not committed cannot be undone in the
  // new one: they become final first.
  if (journaled && !CommitFileChanges(*folder, name)) {
    error = e4create;
    return nullptr;
  }
  if (const std::error_code ec = RemoveInFolder(*folder, index)) {
    if (why && ec.category() == std::generic_category())
      *why = folder->Refusal("表文件不能创建：", index, ReplaceFailure(*folder, index, ec.value()));
    error = e4create;
    return nullptr;
  }
  // A table file the next open cannot read would stop every later start:
  // the memo file comes first, then the .dbf, written under a name of its
  // own and renamed into place once whole. Both are as private as the
  // table they replace, by its ACL entries too: none of the folder's default
  // ones lets in anyone the old table kept out.
  if (hasMemo && !FptFile::Create(folder, memoName, 64, access, error, whyNot)) {
    if (why) *why = whyNot;
    return nullptr;
  }
  const std::string tempPrefix = name + ".new";
  platform::RemoveStaleAt(dir, tempPrefix, false);
  std::string temp;
  int fd = -1;
  if (platform::PassChange(platform::FileChange::Create) || platform::CreateTempAt(dir, tempPrefix, temp, fd)) {
    error = e4create;
    return nullptr;
  }
  if (!PWrite(fd, file.data(), file.size(), 0)) {
    ::close(fd);
    ::unlinkat(dir, temp.c_str(), 0);
    error = e4create;
    return nullptr;
  }
  if (const std::error_code ec = platform::InstallAt(fd, dir, temp, name, access, true, false)) {
    if (why && ec.category() == std::generic_category())
      *why = folder->Refusal("表文件不能创建：", name, ReplaceFailure(*folder, name, ec.value()));
    error = e4create;
    return nullptr;
  }
  std::shared_ptr<DbfTable> t;
  {
    std::lock_guard lock(RegistryMutex());
    t = OpenIn(folder, path, error, why);
  }
  if (!t) return nullptr;
  t->SetJournaled(journaled);
  if (!tags.empty() || !t->tags_.empty()) {
    error = t->ReplaceTags(tags);
    if (error) return nullptr;
  }
  return t;
}

int DbfTable::LoadTags(std::string* why) {
  tags_.clear();
  std::vector<TagDef> defs;
  bool fromHeader = false;
  if (backLinkAt_ >= 0) {
    std::string area(kBackLinkSize, '\0');
    if (PRead(fd_, area.data(), area.size(), static_cast<uint64_t>(backLinkAt_)) && area[0] == '\0' &&
        area.compare(1, 4, kBackLinkMagic) == 0) {
      In in{std::string_view(area).substr(5)};
      fromHeader = GetDefs(in, defs);
      if (!fromHeader) defs.clear();
    }
  }
  const int loaded = LoadSidecar(fromHeader ? defs : std::vector<TagDef>{}, why);
  if (loaded < 0) return loaded;
  if (loaded == 0) {
    if (!fromHeader) return 0;  // no definitions anywhere: a table without tags
    for (const TagDef& d : defs) {
      int err = 0;
      auto tag = TagIndex::Make(d, layout_, err);
      if (!tag) continue;
      BuildTag(*tag);
      tags_.push_back(std::move(tag));
    }
    tagsDirty_ = true;
  }
  return 0;
}

int DbfTable::LoadSidecar(const std::vector<TagDef>& headerDefs, std::string* why) {
  std::vector<char, UninitAllocator<char>> file;
  {
    bool writable = false;
    const int fd = OpenInFolder(*folder_, sidecar_, writable);
    if (fd < 0) {
      if (errno == ENOENT) return 0;
      if (why) *why = folder_->Refusal("表索引文件不能打开：", sidecar_, OpenFailure(errno));
      return e4open;
    }
    struct stat st{};
    // Whatever someone put at the name in place of the index (a fifo, a
    // second name of a file of the user's, a file of theirs) is not read.
    std::string what = ::fstat(fd, &st) == 0 ? NotATableFile(st, owner_) : "无法读取其状态";
    bool ok = what.empty() && st.st_size >= 16 && st.st_size < (int64_t{1} << 31);
    if (ok) {
      file.resize(static_cast<size_t>(st.st_size));
      ok = PRead(fd, file.data(), file.size(), 0);
    }
    ::close(fd);
    if (!what.empty()) {
      if (why) *why = folder_->Refusal("表索引文件不能打开：", sidecar_, what);
      return e4open;
    }
    if (!ok) return 0;
  }
  const std::string_view bytes(file.data(), file.size());
  if (bytes.compare(0, 8, std::string_view(kSidecarMagic, 8)) != 0) return 0;
  std::string_view body(bytes.data(), bytes.size() - 8);
  In tail{bytes.substr(bytes.size() - 8)};
  if (tail.Num(8) != Checksum(body)) return 0;
  In in{body, 8};
  Stamp saved;
  saved.size = in.Num(8);
  saved.count = static_cast<uint32_t>(in.Num(4));
  saved.mtimeNs = static_cast<int64_t>(in.Num(8));
  saved.ctimeNs = static_cast<int64_t>(in.Num(8));
  saved.inode = in.Num(8);
  if (!in.ok || saved.count != recCount_) return 0;
  // The table changed, or moved, since the index was written: every entry
  // is checked against its record, so a stale or forged file can only cost
  // a rebuild.
  const bool check = !(saved == StampOf(fd_, recCount_));
  std::vector<TagDef> defs;
  if (!GetDefs(in, defs)) return 0;
  if (!headerDefs.empty() && defs != headerDefs) return 0;

  std::vector<std::shared_ptr<TagIndex>> loaded;
  std::string key;
  for (const TagDef& d : defs) {
    int err = 0;
    auto tag = TagIndex::Make(d, layout_, err);
    if (!tag) return 0;
    uint64_t keyLen = in.Num(4);
    uint64_t n = in.Num(4);
    if (!in.ok || keyLen != tag->KeyLength() || n > recCount_) return 0;
    if (check) {
      uint32_t qualifying = 0;
      for (uint32_t r = 1; r <= recCount_; ++r) qualifying += tag->Qualifies(Record(r)) ? 1 : 0;
      if (n != qualifying) return 0;
    }
    // Trusted, it is still sampled against the records: a file that lies
    // about its stamp is seldom right about every 64th entry.
    const uint64_t stride = check ? 1 : std::max<uint64_t>(1, n / 64);
    uint64_t sample = 0;
    std::string_view prevKey;
    uint32_t prevRec = 0;
    for (uint64_t i = 0; i < n; ++i) {
      uint64_t rec = in.Num(4);
      std::string_view k = in.Bytes(static_cast<size_t>(keyLen));
      if (!in.ok || rec < 1 || rec > recCount_) return 0;
      if (i == sample || i + 1 == n) {
        sample += stride;
        const char* r = Record(static_cast<uint32_t>(rec));
        if (!tag->Qualifies(r)) return 0;
        tag->Key(layout_, r, key);
        if (key != k) return 0;
      }
      if (i > 0) {
        int c = prevKey.compare(k);
        if (c > 0 || (c == 0 && (prevRec >= rec || tag->Def().unique != 0))) return 0;
      }
      tag->entries.push_back(k, static_cast<uint32_t>(rec));
      prevKey = k;
      prevRec = static_cast<uint32_t>(rec);
    }
    loaded.push_back(std::move(tag));
  }
  if (in.pos != body.size()) return 0;
  tags_ = std::move(loaded);
  // Written again at the last close, so the next open can trust it.
  if (check && writable_) tagsDirty_ = true;
  return 1;
}

void DbfTable::SaveSidecar() {
  Stamp now = StampOf(fd_, recCount_);
  Out o;
  o.s.append(kSidecarMagic, 8);
  o.U64(now.size);
  o.U32(now.count);
  o.U64(static_cast<uint64_t>(now.mtimeNs));
  o.U64(static_cast<uint64_t>(now.ctimeNs));
  o.U64(now.inode);
  std::vector<TagDef> defs;
  for (const auto& t : tags_) defs.push_back(t->Def());
  PutDefs(o, defs);
  for (const auto& t : tags_) {
    o.U32(static_cast<uint32_t>(t->KeyLength()));
    o.U32(static_cast<uint32_t>(t->entries.size()));
    for (KeyList::View e : t->entries) {
      o.U32(e.rec);
      o.s += e.key;
    }
  }
  o.U64(Checksum(o.s));
  // Replaced in one rename, without a sync: the file is only a cache, and
  // a torn one fails its checksum and is rebuilt. It holds every key, so it
  // is never more open than the table: its bits, group and ACL entries.
  rtl::TFileAccess access;
  if (!rtl::AccessOf(fd_, access) || platform::PassChange(platform::FileChange::Write)) return;
  const int dir = folder_->Fd();
  std::string temp;
  int fd = -1;
  if (platform::CreateTempAt(dir, SidecarTempPrefix(), temp, fd)) return;
  if (!PWrite(fd, o.s.data(), o.s.size(), 0)) {
    ::close(fd);
    ::unlinkat(dir, temp.c_str(), 0);
    return;
  }
  if (!platform::InstallAt(fd, dir, temp, sidecar_, rtl::Limited(access, 0666, 0), true, false)) tagsDirty_ = false;
}

std::string DbfTable::SidecarTempPrefix() const { return sidecar_ + ".tmp"; }

void DbfTable::WriteBackLink() {
  if (backLinkAt_ < 0 || !writable_) return;
  std::vector<TagDef> defs;
  for (const auto& t : tags_) defs.push_back(t->Def());
  Out o;
  o.U8(0);  // Visual FoxPro: not part of a database
  o.s.append(kBackLinkMagic, 4);
  PutDefs(o, defs);
  // Definitions that do not fit live in the .lvx only.
  if (o.s.size() > kBackLinkSize || defs.empty()) o.s.clear();
  o.s.resize(kBackLinkSize, '\0');
  Put(o.s.data(), o.s.size(), static_cast<uint64_t>(backLinkAt_));
}

void DbfTable::BuildTag(TagIndex& tag) {
  struct Item {
    std::string key;
    uint32_t rec;
    bool operator<(const Item& o) const {
      int c = key.compare(o.key);
      return c < 0 || (c == 0 && rec < o.rec);
    }
  };
  std::vector<Item> all;
  all.reserve(recCount_);
  for (uint32_t r = 1; r <= recCount_; ++r) {
    const char* rec = Record(r);
    if (!tag.Qualifies(rec)) continue;
    Item e{std::string(), r};
    tag.Key(layout_, rec, e.key);
    all.push_back(std::move(e));
  }
  std::sort(all.begin(), all.end());
  tag.entries.clear();
  const bool unique = tag.Def().unique != 0;
  for (size_t i = 0; i < all.size(); ++i) {
    // A unique tag keeps the first record of a key.
    if (unique && i > 0 && all[i - 1].key == all[i].key) continue;
    tag.entries.push_back(all[i].key, all[i].rec);
  }
}

void DbfTable::Rebuild() {
  for (auto& t : tags_) BuildTag(*t);
  tagsDirty_ = true;
  ++version_;
}

int DbfTable::ReplaceTags(const std::vector<TagDef>& defs) {
  std::vector<std::shared_ptr<TagIndex>> built;
  for (const TagDef& d : defs) {
    for (const auto& b : built)
      if (platform::SameNameNoCase(b->Def().name, d.name)) return e4tagInfo;
    int err = 0;
    auto tag = TagIndex::Make(d, layout_, err);
    if (!tag) return err;
    BuildTag(*tag);
    built.push_back(std::move(tag));
  }
  if (int err = BeginWriting()) return err;
  tags_ = std::move(built);
  WriteBackLink();
  tagsDirty_ = true;
  ++version_;
  return 0;
}

bool DbfTable::Put(const void* buf, size_t n, uint64_t at) {
  failure_.clear();
  return journaled_ ? JournaledWrite(folder_, name_, fd_, buf, n, at, failure_) : PWrite(fd_, buf, n, at);
}

std::string DbfTable::TakeFailure() {
  std::string memo = memo_ ? memo_->TakeFailure() : std::string();
  std::string own = std::exchange(failure_, {});
  return own.empty() ? memo : own;
}

void DbfTable::SetJournaled(bool journaled) {
  journaled_ = journaled;
  if (memo_) memo_->SetJournaled(journaled);
}

int DbfTable::BeginWriting() {
  if (!writable_) return e4write;
  if (writing_) return 0;
  // From the first change on the saved index no longer describes the file;
  // it goes now so that a crash before the last close leaves none behind.
  RemoveInFolder(*folder_, sidecar_);
  unsigned char h[32];
  if (!PRead(fd_, h, 32, 0)) return e4read;
  TodayYMD(h + 1);
  h[28] &= static_cast<unsigned char>(~0x01);  // a .cdx of another program is stale from now on
  if (!Put(h, 32, 0)) return e4write;
  writing_ = true;
  tagsDirty_ = true;
  return 0;
}

int DbfTable::CheckUnique(uint32_t rec, const char* bytes) const {
  std::string key;
  for (const auto& t : tags_) {
    int u = t->Def().unique;
    if (u == 0 || u == r4uniqueContinue || !t->Qualifies(bytes)) continue;
    t->Key(layout_, bytes, key);
    auto it = t->entries.lower_bound(TagIndex::Probe{key, 0});
    if (it != t->entries.end() && it->key == key && it->rec != rec) return u;
  }
  return 0;
}

void DbfTable::IndexInsert(TagIndex& tag, uint32_t rec, const char* bytes) {
  if (!tag.Qualifies(bytes)) return;
  std::string key;
  tag.Key(layout_, bytes, key);
  if (tag.Def().unique != 0) {
    auto it = tag.entries.lower_bound(TagIndex::Probe{key, 0});
    if (it != tag.entries.end() && it->key == key) return;
  }
  tag.entries.insert(key, rec);
}

int DbfTable::Write(uint32_t rec, const char* bytes) {
  if (rec < 1 || rec > recCount_) return e4parm;
  if (int u = CheckUnique(rec, bytes)) return u;
  if (int err = BeginWriting()) return err;
  if (!Put(bytes, layout_.recLen, hdrLen_ + uint64_t{rec - 1} * layout_.recLen))
    return e4write;
  char* mine = data_.data() + size_t{rec - 1} * layout_.recLen;
  std::string key;
  for (auto& t : tags_) {
    if (!t->Qualifies(mine)) continue;
    t->Key(layout_, mine, key);
    auto it = t->entries.find(TagIndex::Probe{key, rec});
    if (it != t->entries.end()) t->entries.erase(it);
  }
  std::memcpy(mine, bytes, layout_.recLen);
  for (auto& t : tags_) IndexInsert(*t, rec, mine);
  ++version_;
  return 0;
}

int DbfTable::Append(const char* bytes, uint32_t& rec) {
  rec = 0;
  if (recCount_ == 0xFFFFFFFEu) return e4write;
  if (int u = CheckUnique(0, bytes)) return u;
  if (int err = BeginWriting()) return err;
  std::string out(bytes, layout_.recLen);
  out.push_back('\x1A');
  if (!Put(out.data(), out.size(), hdrLen_ + uint64_t{recCount_} * layout_.recLen))
    return e4write;
  // The count goes to the header only once the record is on disk.
  unsigned char cnt[4];
  PutLE32(cnt, recCount_ + 1);
  if (!Put(cnt, 4, 4)) return e4write;
  ++recCount_;
  data_.insert(data_.end(), bytes, bytes + layout_.recLen);
  rec = recCount_;
  for (auto& t : tags_) IndexInsert(*t, rec, Record(rec));
  ++version_;
  return 0;
}

}  // namespace folium::db
