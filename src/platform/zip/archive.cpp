#include "platform/zip/archive.h"

#include "platform/codec/codec.h"
#include "platform/fs/changes.h"
#include "platform/fs/tree.h"
#include "platform/fs/walk.h"
#include "platform/zip/directory.h"
#include "rtl/OwnFiles.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <deque>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

namespace platform {

namespace fs = std::filesystem;

namespace {

// How UnzipTo's and the readers' reasons begin, read back by UnzipRefusalOf.
constexpr std::string_view kNoArchive = "cannot open archive";
constexpr std::string_view kCannotExtract = "cannot extract ";
constexpr std::string_view kTooManyEntries = "archive of too many entries";
constexpr std::string_view kExpandsPastLimit = "archive expands beyond the limit";
constexpr std::string_view kEntryTooLarge = "entry too large: ";
constexpr std::string_view kEntryLeaves = "entry leaves the folder: ";
constexpr std::string_view kEntryTooDeep = "entry too deep: ";
constexpr std::string_view kControlInName = "entry name with a control character";

// Archives being packed, and what libzip writes beside them.
constexpr const char* kPackingPrefix = ".levyra-zip";

bool IsPacking(const fs::path& p) { return p.filename().string().rfind(kPackingPrefix, 0) == 0; }

// The old archive to add to, open, or why the name is refused. Where others
// may write, only the user's own plain file with one name is added to: a
// second name planted there may be one of a private file of the user's,
// which must not go into an archive at a name that user can reach.
std::error_code OpenAddedTo(const ReplacedFile& old, UniqueFd& in, struct stat& st, std::string& why) {
  in.reset(rtl::OpenCheckedAt(old.folder.get(), old.name, OthersMayWriteAt(old.folder.get()), st, why));
  return in || !why.empty() ? std::error_code() : std::error_code(errno, std::generic_category());
}

// The packing's file beside the archive, mode 0600, holding the old
// archive `in` (status `st`) when it is added to.
std::error_code PackingFile(const ReplacedFile& old, int in, const struct stat& st, std::string& name, bool& empty) {
  int out = -1;
  if (std::error_code ec = CreateTempAt(old.folder.get(), kPackingPrefix, name, out)) return ec;
  std::error_code ec;
  if (in >= 0) ec = CopyBytes(in, out, static_cast<std::uint64_t>(st.st_size));
  struct stat made {};
  empty = ::fstat(out, &made) != 0 || made.st_size == 0;
  if (::close(out) != 0 && !ec) ec = {errno, std::generic_category()};
  if (ec) ::unlinkat(old.folder.get(), name.c_str(), 0);
  return ec;
}

bool Failed(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
  return false;
}

std::string ZipError(zip_t* z) {
  const char* s = z ? zip_strerror(z) : nullptr;
  return s ? s : "zip error";
}

time_t ModTime(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return 0;
  auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
}

// An entry name stays below the target when it is relative and no component
// is "..".
bool SafeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() > 1 && name[1] == ':') return false;
  fs::path p(name);
  for (const auto& part : p)
    if (part == "..") return false;
  return name.find("\\..") == std::string::npos && name.rfind("..\\", 0) != 0;
}

}  // namespace

bool ZipFolder(const fs::path& archive, const fs::path& folder, std::string* reason, const fs::path& leftOut,
               bool ownerOnly) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return Failed(reason, "no folder " + folder.string());
  // Added to only when it is a file of ours; where the new one goes follows
  // WriteFileAtomic's rule about links.
  ReplacedFile old;
  if (std::error_code oec = OpenReplaced(archive, old)) return Failed(reason, oec.message());
  const bool leaving = !leftOut.empty() && fs::is_directory(leftOut, ec);
  // What a killed packing left beside an archive stays unseen and goes now.
  RemoveStaleAt(old.folder.get(), kPackingPrefix, false);

  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code same;
    if (leaving && it->is_directory(same) && fs::equivalent(it->path(), leftOut, same)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ec) && it->path() != archive && !IsPacking(it->path())) files.push_back(it->path());
  }
  if (ec) return Failed(reason, ec.message());
  std::sort(files.begin(), files.end());

  // Packed under a short hidden name, the owner's alone until whole, and
  // renamed into place then: a backup list never shows a part of an
  // archive. The file is made afresh, never opened through what someone put
  // at its name; libzip reaches it through the folder's descriptor.
  UniqueFd added;
  struct stat addedSt {};
  if (old.kept && !ownerOnly) {
    std::string why;
    if (std::error_code oec = OpenAddedTo(old, added, addedSt, why)) return Failed(reason, oec.message());
    if (!why.empty()) return Failed(reason, rtl::Refusal(Utf8ToGbk(archive.native()), why));
  }
  std::string tempName;
  bool empty = true;
  std::error_code made = PassChange(FileChange::Create);
  if (!made) made = PackingFile(old, added.get(), addedSt, tempName, empty);
  added.reset();
  if (made) return Failed(reason, made.message());
  const int dir = old.folder.get();
  const fs::path temp = PathAt(dir, tempName);
  auto dropTemp = [&] { ::unlinkat(dir, tempName.c_str(), 0); };
  int err = 0;
  // libzip takes an empty file for no archive unless told to start afresh
  zip_t* z = zip_open(temp.c_str(), ZIP_CREATE | (empty ? ZIP_TRUNCATE : 0), &err);
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string why = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    dropTemp();
    return Failed(reason, why);
  }
  auto fail = [&](std::string why) {
    zip_discard(z);
    dropTemp();
    return Failed(reason, std::move(why));
  };
  for (const auto& file : files) {
    std::string name = fs::relative(file, folder, ec).generic_string();
    if (ec) return fail(ec.message());
    zip_source_t* src = zip_source_file(z, file.c_str(), 0, -1);
    if (!src) return fail(ZipError(z));
    zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(src);
      return fail(ZipError(z));
    }
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    zip_file_set_mtime(z, static_cast<zip_uint64_t>(index), ModTime(file), 0);
  }
  if (std::error_code gate = PassChange(FileChange::Write)) return fail(gate.message());
  if (zip_close(z) != 0) return fail(ZipError(z));
  // what libzip wrote in place of ours
  const int fd = ::openat(dir, tempName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  std::error_code done = fd < 0 ? std::error_code(errno, std::generic_category())
                                : InstallAt(fd, dir, tempName, old.name, ownerOnly ? 0600 : old.mode, true, true);
  if (done) {
    dropTemp();
    return Failed(reason, done.message());
  }
  return true;
}

namespace {

std::uint64_t DeclaredSize(const ZipDirectory& z) {
  std::uint64_t size = 0;
  // a made-up directory may declare more than any number holds
  for (size_t i = 0; i < z.Count(); ++i) size += std::min(z.At(i).Size, UINT64_MAX - size);
  return size;
}

// Why UnzipTo refuses an archive whose directory did not open so.
std::string RefusalOf(ZipDirectory::Opened opened) {
  switch (opened) {
    case ZipDirectory::Opened::Open: return {};
    case ZipDirectory::Opened::TooManyEntries: return std::string(kTooManyEntries);
    case ZipDirectory::Opened::TooLarge:
    case ZipDirectory::Opened::NoMemory:
    case ZipDirectory::Opened::OutOfTime: return std::string(kArchiveTooLarge);
    case ZipDirectory::Opened::BadName: return std::string(kControlInName);
    case ZipDirectory::Opened::NoArchive:
    case ZipDirectory::Opened::Damaged: break;
  }
  return std::string(kNoArchive);
}

ZipEntryRead EntryReadOf(ZipDirectory::Opened opened) {
  switch (opened) {
    case ZipDirectory::Opened::Open: return ZipEntryRead::Read;
    case ZipDirectory::Opened::NoArchive: return ZipEntryRead::NoArchive;
    case ZipDirectory::Opened::TooManyEntries: return ZipEntryRead::TooManyEntries;
    case ZipDirectory::Opened::TooLarge:
    case ZipDirectory::Opened::OutOfTime: return ZipEntryRead::TooLarge;
    case ZipDirectory::Opened::NoMemory: return ZipEntryRead::NoMemory;
    case ZipDirectory::Opened::BadName:
    case ZipDirectory::Opened::Damaged: break;
  }
  return ZipEntryRead::Damaged;
}

std::vector<std::string> NamesOf(ZipDirectory& z, std::string* reason) {
  try {
    return z.TakeNames();
  } catch (const std::bad_alloc&) {
    Failed(reason, std::string(kArchiveTooLarge));
    return {};
  }
}

}  // namespace

bool ZipExpandedSize(const fs::path& archive, std::uint64_t& size) {
  ZipDirectory z;
  if (z.Open(archive, kMaxArchiveEntries) != ZipDirectory::Opened::Open) return false;
  size = DeclaredSize(z);
  return true;
}

std::vector<std::string> ZipEntryNames(const fs::path& archive, std::string* reason, std::uint64_t maxBytes) {
  ZipDirectory z;
  switch (z.Open(archive, kMaxArchiveEntries, maxBytes)) {
    case ZipDirectory::Opened::Open: break;
    case ZipDirectory::Opened::TooLarge:
    case ZipDirectory::Opened::NoMemory: Failed(reason, std::string(kArchiveTooLarge)); return {};
    default: Failed(reason, std::string(kNoArchive)); return {};
  }
  return NamesOf(z, reason);
}

std::vector<std::string> ZipEntryNames(const fs::path& archive, ZipBudget& budget, std::string* reason) {
  ZipDirectory z;
  switch (z.Open(archive, kMaxArchiveEntries, budget)) {
    case ZipDirectory::Opened::Open: break;
    case ZipDirectory::Opened::NoMemory: Failed(reason, std::string(kArchiveTooLarge)); return {};
    // past what was left: too large only when past all the budget had
    case ZipDirectory::Opened::TooLarge:
      Failed(reason, std::string(z.HeldBytes() > budget.Bytes() ? kArchiveTooLarge : kArchiveUnread));
      return {};
    case ZipDirectory::Opened::OutOfTime: Failed(reason, std::string(kArchiveUnread)); return {};
    default: Failed(reason, std::string(kNoArchive)); return {};
  }
  return NamesOf(z, reason);
}

bool ReadZipEntry(const fs::path& archive, const std::string& name, std::string& bytes, std::string* reason,
                  std::uint64_t maxSize) {
  switch (ReadZipEntryUpTo(archive, name, bytes, maxSize)) {
    case ZipEntryRead::Read: return true;
    case ZipEntryRead::NoArchive: return Failed(reason, std::string(kNoArchive));
    case ZipEntryRead::TooManyEntries: return Failed(reason, std::string(kTooManyEntries));
    case ZipEntryRead::NoEntry: return Failed(reason, "no entry " + name);
    case ZipEntryRead::TooLarge:
    case ZipEntryRead::NoMemory: return Failed(reason, std::string(kEntryTooLarge) + name);
    case ZipEntryRead::Damaged: break;
  }
  return Failed(reason, "cannot read " + name);
}

ZipEntryRead ReadZipEntryUpTo(const fs::path& archive, const std::string& name, std::string& bytes,
                              std::uint64_t maxSize) {
  bytes.clear();
  ZipReading reading;
  const ZipEntryRead opened = reading.Open(archive);
  return opened == ZipEntryRead::Read ? reading.Read(name, bytes, maxSize) : opened;
}

ZipReading::ZipReading() = default;
ZipReading::~ZipReading() = default;

namespace {

// A directory kept only when it opened, and why it did not.
ZipEntryRead Kept(std::unique_ptr<ZipDirectory>& directory, std::string& refusal, ZipDirectory::Opened opened) {
  refusal = RefusalOf(opened);
  if (opened != ZipDirectory::Opened::Open) directory.reset();
  return EntryReadOf(opened);
}

}  // namespace

ZipEntryRead ZipReading::Open(const fs::path& archive, std::uint64_t maxEntries, std::uint64_t maxBytes) {
  FDirectory = std::make_unique<ZipDirectory>();
  return Kept(FDirectory, FRefusal, FDirectory->Open(archive, maxEntries, maxBytes));
}

ZipEntryRead ZipReading::Open(const fs::path& archive, ZipBudget& budget, std::uint64_t maxEntries) {
  FDirectory = std::make_unique<ZipDirectory>();
  return Kept(FDirectory, FRefusal, FDirectory->Open(archive, maxEntries, budget));
}

std::uint64_t ZipReading::DirectoryBytes() const { return FDirectory ? FDirectory->HeldBytes() : 0; }

std::uint64_t ZipReading::ExpandedSize() const { return FDirectory ? DeclaredSize(*FDirectory) : 0; }

ZipEntryRead ZipReading::Read(const std::string& name, std::string& bytes, std::uint64_t maxSize) const {
  try {
    return ReadUpTo(name, bytes, maxSize);
  } catch (const std::bad_alloc&) {
    bytes.clear();
    bytes.shrink_to_fit();
    return ZipEntryRead::NoMemory;
  }
}

ZipEntryRead ZipReading::ReadUpTo(const std::string& name, std::string& bytes, std::uint64_t maxSize) const {
  bytes.clear();
  if (!FDirectory) return ZipEntryRead::NoArchive;
  const size_t i = FDirectory->Find(name);
  if (i == FDirectory->Count()) return ZipEntryRead::NoEntry;
  const ZipDirectory::Entry& entry = FDirectory->At(i);
  if (entry.Size > maxSize) return ZipEntryRead::TooLarge;
  const std::unique_ptr<ZipDirectory::Reader> file = FDirectory->OpenEntry(i);
  if (!file) return ZipEntryRead::Damaged;
  // Room for what the entry declares, never more: one that inflates past it
  // is refused at the bound or at its end.
  bytes.reserve(static_cast<size_t>(entry.Size));
  const auto refuse = [&bytes](ZipEntryRead why) {
    bytes.clear();
    bytes.shrink_to_fit();
    return why;
  };
  char buf[65536];
  std::uint64_t total = 0;
  for (;;) {
    const std::int64_t got = file->Read(buf, sizeof buf);
    if (got < 0) return refuse(ZipEntryRead::Damaged);
    if (got == 0) return ZipEntryRead::Read;
    total += static_cast<std::uint64_t>(got);
    if (total > maxSize) return refuse(ZipEntryRead::TooLarge);
    if (total <= entry.Size) bytes.append(buf, static_cast<size_t>(got));
  }
}

namespace {

// The folder of an extraction beside its target, ".levyra-unzip<pid>-<random>",
// closed to everyone else: the archive comes out into its "x", and what
// the move into the target replaces keeps a second name in its "o" (or,
// where no second name can be made, is set aside there). One that an
// extraction had to keep is renamed to ".levyra-unzip-kept-<random>",
// which no clean-up takes.
constexpr std::string_view kExtractionPrefix = ".levyra-unzip";
constexpr std::string_view kKeptPrefix = ".levyra-unzip-kept-";
// What a file of the target is set aside onto in "o": a link of ours,
// which a folder cannot replace, and which a killed extraction's clean-up
// tells from a file set aside.
constexpr const char* kAsidePlaceholder = ".levyra-unzip-placeholder";
// Deeper than any real package, yet each level of an entry is a folder.
constexpr std::size_t kMaxEntryDepth = 128;
// Tries to put a file back at a name someone keeps taking.
constexpr int kPutBackTries = 8;
// How a second name in "o" of a file the move replaces begins: while the
// file has another name it is still somewhere, and the second name is no
// more than a spare.
constexpr char kSecondName = 'l';

std::string ErrnoMessage() { return std::error_code(errno, std::generic_category()).message(); }

// The folders an entry's name leads through, and what is left: its file's
// name, empty for a folder's entry.
std::string EntryParts(const std::string& entry, std::vector<std::string>& parts, std::string& leaf) {
  parts.clear();
  for (std::size_t at = 0; at <= entry.size();) {
    std::size_t end = entry.find('/', at);
    if (end == std::string::npos) end = entry.size();
    if (end > at && entry.compare(at, end - at, ".") != 0) parts.push_back(entry.substr(at, end - at));
    at = end + 1;
  }
  if (parts.size() > kMaxEntryDepth) return std::string(kEntryTooDeep) + entry;
  leaf = entry.empty() || entry.back() == '/' || parts.empty() ? std::string() : parts.back();
  if (!leaf.empty()) parts.pop_back();
  return {};
}

// Whether `name` in `folder` is a placeholder that nothing was set aside onto.
bool IsPlaceholder(int folder, const std::string& name) {
  char target[64];
  const ssize_t n = ::readlinkat(folder, name.c_str(), target, sizeof target);
  return n >= 0 && std::string_view(target, static_cast<std::size_t>(n)) == kAsidePlaceholder;
}

// Whether a killed extraction's "o" holds anything of the user's that is
// nowhere else.
bool HoldsSetAside(int aside) {
  std::error_code listed;
  for (const std::string& name : NamesAt(aside, listed)) {
    struct stat st {};
    const bool spare = name[0] == kSecondName && ::fstatat(aside, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(st.st_mode) && st.st_nlink > 1;
    if (!spare && !IsPlaceholder(aside, name)) return true;
  }
  return static_cast<bool>(listed);
}

// Swaps two names in one change; false with errno set (EINVAL where the
// file system cannot).
bool ExchangeAt(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
  if (std::error_code ec = PassChange(FileChange::Rename)) {
    errno = ec.value();
    return false;
  }
  return ::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_EXCHANGE) == 0;
}

// `name` with a random ending, short enough for any folder to take.
std::string KeptName(const std::string& name) {
  std::string base = name.substr(0, 200);
  // cut between characters, not inside one
  while (base.size() < name.size() && !base.empty() && (static_cast<unsigned char>(name[base.size()]) & 0xC0) == 0x80)
    base.pop_back();
  return base + ".kept-" + RandomName(6);
}

// An extraction: the archive comes out into a folder of its own beside the
// target, closed to everyone else, and is then moved into the target. Each
// folder is opened once and everything below it goes relative to it: no
// entry goes through a link, wherever one is or is put. A folder is removed
// only once it is proven to be the one made here (device and inode), and
// no folder of the target is ever set aside or replaced. What it finds
// left beside the target by earlier extractions is named in `reason` when
// it ends, whether it lands or fails.
class Extraction {
 public:
  friend void platform::SettleStaleExtractions(const fs::path& target);

  explicit Extraction(std::string* reason) : reason_(reason) {}
  ~Extraction() {
    if (box_ && !kept_) RemoveFolderAt(parent_.get(), box_name_, box_.get());
    if (reason_ && !found_.empty()) *reason_ += (reason_->empty() ? "" : "; ") + found_;
  }

  // The folder beside `target`, once the stale ones that killed extractions
  // left there are gone and no file entry of `z` finds a folder at its name.
  std::string Begin(const fs::path& target, const ZipDirectory& z) {
    fs::path dest = target;
    if (!dest.has_filename()) dest = dest.parent_path();
    dest_ = dest.filename().native();
    if (dest_.empty() || dest_ == "." || dest_ == "..") return "no folder name in " + target.string();
    shown_ = dest;
    if (std::error_code ec = OpenFolder(dest.has_parent_path() ? dest.parent_path() : fs::path("."), true, parent_))
      return ec.message();
    // Where another user may rename our folders, one of theirs might wear
    // a stale one's name: leftovers stay there, named.
    if (!OthersMayRenameAt(parent_.get())) SettleStale(parent_.get());
    NoteLeftovers();
    if (std::string why = FolderAtAFilesName(z); !why.empty()) return why;
    std::string name;
    for (int attempt = 0; attempt < 100 && name.empty(); ++attempt) {
      const std::string tried = TempNameFor(kExtractionPrefix);
      if (std::error_code ec = PassChange(FileChange::Create)) return ec.message();
      if (::mkdirat(parent_.get(), tried.c_str(), 0700) == 0) name = tried;
      else if (errno != EEXIST) return ErrnoMessage();
    }
    if (name.empty()) return "no temporary folder beside " + target.string();
    UniqueFd box;
    if (std::error_code ec = OpenSubfolder(parent_.get(), name, false, box)) return ec.message();
    struct stat st {};
    std::error_code listed;
    // the one just made: ours, closed to others, empty
    if (::fstat(box.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        !NamesAt(box.get(), listed).empty() || listed)
      return "no temporary folder beside " + target.string();
    box_ = std::move(box);
    box_name_ = name;
    std::error_code ec = OpenSubfolder(box_.get(), "x", true, root_, 0700);
    return ec ? ec.message() : std::string();
  }

  // The folder an entry's name leads to, made as needed; `leaf` is what is
  // left, empty for a folder's entry.
  std::string Open(const std::string& entry, UniqueFd& folder, std::string& leaf) {
    std::vector<std::string> parts;
    if (std::string why = EntryParts(entry, parts, leaf); !why.empty()) return why;
    folder.reset(::openat(root_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& part : parts) {
      UniqueFd sub;
      if (std::error_code ec = OpenSubfolder(folder.get(), part, true, sub)) return ec.message();
      folder = std::move(sub);
    }
    return {};
  }

  // Everything out: into the target, made from the folder when missing,
  // else merged into it, where a failure puts back all it moved.
  std::string Place() {
    struct stat st {};
    if (::fstatat(parent_.get(), dest_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
      if (std::error_code ec = RenameAt(box_.get(), "x", parent_.get(), dest_, false)) return ec.message();
      // placed: open as a new folder is
      if (::fchmod(root_.get(), NewFolderMode()) != 0) return ErrnoMessage();
      return {};
    }
    if (std::error_code ec = OpenFolderAt(parent_.get(), dest_, false, dest_fd_)) return ec.message();
    UniqueFd aside;
    if (std::error_code ec = OpenSubfolder(box_.get(), "o", true, aside, 0700)) return ec.message();
    std::string why = Merge(root_.get(), dest_fd_.get(), {}, aside.get(), 0);
    if (!why.empty()) return why + Undo(aside.get());
    // Whole: what was set aside is the user's no longer, even should its
    // removal be cut short (else a kept leftover, nothing worse).
    RenameAt(box_.get(), "o", box_.get(), "done", false);
    return {};
  }

 private:
  // Folders below the target by their names, not held open: an archive may
  // have more of them than a process may open.
  struct Moved {
    std::string folder;  // "" for the target, else "a/b/"
    std::string name;
    std::string aside;   // where what it replaced went; empty: nothing
    struct stat st {};   // what was placed or made
    bool placed = false;
  };

  std::string Merge(int from, int to, const std::string& at, int aside, std::size_t depth) {
    if (depth > kMaxEntryDepth) return "entry too deep";
    std::error_code ec;
    for (const std::string& name : NamesAt(from, ec)) {
      struct stat st {}, there {};
      if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "cannot place " + name;
      const bool taken = ::fstatat(to, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
      if (S_ISDIR(st.st_mode)) {
        // a link at a folder's name is no folder to extract into
        UniqueFd sub;
        if (std::error_code sec = OpenSubfolder(to, name, true, sub)) return sec.message() + ": " + at + name;
        Moved made{at, name, {}, {}, true};
        if (!taken && ::fstat(sub.get(), &made.st) == 0) made_.push_back(std::move(made));
        const UniqueFd in(::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in) return "cannot place " + at + name;
        if (std::string why = Merge(in.get(), sub.get(), at + name + "/", aside, depth + 1); !why.empty()) return why;
        continue;
      }
      Moved move{at, name, {}, st, false};
      bool replace = false;
      if (taken) {
        if (S_ISDIR(there.st_mode)) return FolderInTheWay(at + name);
        // The file at the name keeps a second name of ours and the new one
        // is renamed over it: the name holds the old file or the new one
        // throughout, whenever the extraction is killed. A folder takes no
        // second name, and no file is renamed over one.
        move.aside = kSecondName + std::to_string(moved_.size());
        if (std::error_code ec = PassChange(FileChange::Create)) return ec.message();
        replace = ::linkat(to, name.c_str(), aside, move.aside.c_str(), 0) == 0;
        if (!replace) {
          // no second name to be had (another user's entry, a file of too
          // many names): it is set aside, and the new one goes into its place
          move.aside = std::to_string(moved_.size());
          if (std::error_code mec = SetAside(to, name, aside, move.aside))
            return mec == std::errc::not_a_directory ? FolderInTheWay(at + name) : mec.message();
        }
      }
      // kept: from here on the undo knows it, whatever comes next
      moved_.push_back(move);
      if (std::error_code mec = RenameAt(from, name, to, name, replace)) {
        struct stat now {};
        const bool folder = mec == std::errc::is_a_directory ||
                            (::fstatat(to, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(now.st_mode));
        return folder ? FolderInTheWay(at + name) : mec.message() + ": " + at + name;
      }
      moved_.back().placed = true;
    }
    return ec ? ec.message() : std::string();
  }

  // What is at `name` in `to`, moved into `aside` as `as`, unless it is a
  // folder (not_a_directory): it goes onto a placeholder there, which a
  // folder cannot replace, whatever was put at the name since it was looked
  // at.
  static std::error_code SetAside(int to, const std::string& name, int aside, const std::string& as) {
    if (std::error_code ec = PassChange(FileChange::Create)) return ec;
    if (::symlinkat(kAsidePlaceholder, aside, as.c_str()) != 0) return {errno, std::generic_category()};
    const std::error_code ec = RenameAt(to, name, aside, as, true);
    if (ec) ::unlinkat(aside, as.c_str(), 0);
    return ec;
  }

  std::string FolderInTheWay(const std::string& entry) const {
    return "a folder where the archive has a file: " + (shown_ / entry).string();
  }

  // A file entry at the name of a folder the target has: refused before
  // anything comes out (Merge looks again as it moves each file).
  std::string FolderAtAFilesName(const ZipDirectory& z) const {
    UniqueFd dest, at;
    // no target yet, or none to go into: nothing in the way, or Place says why
    if (OpenFolderAt(parent_.get(), dest_, false, dest)) return {};
    std::vector<std::string> parts, last;
    bool walked = false, reached = false;
    for (size_t i = 0; i < z.Count(); ++i) {
      std::string leaf;
      if (!EntryParts(z.At(i).Name, parts, leaf).empty() || leaf.empty()) continue;
      // entries of one folder follow each other: it is looked for once for them
      if (!walked || parts != last) {
        walked = true;
        at.reset(::openat(dest.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        reached = static_cast<bool>(at);
        for (std::size_t p = 0; reached && p < parts.size(); ++p) {
          UniqueFd sub;
          reached = !OpenSubfolder(at.get(), parts[p], false, sub);
          at = std::move(sub);
        }
        last = parts;
      }
      struct stat st {};
      if (reached && ::fstatat(at.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        std::string entry;
        for (const std::string& part : parts) entry += part + "/";
        return FolderInTheWay(entry + leaf);
      }
    }
    return {};
  }

  // What earlier extractions left beside the target and stays there: the
  // folders they kept, and the working folders of dead ones that could not
  // be cleared here.
  void NoteLeftovers() {
    std::error_code listed;
    std::vector<std::string> names = NamesAt(parent_.get(), listed);
    std::sort(names.begin(), names.end());
    const fs::path beside = shown_.parent_path();
    for (const std::string& name : names) {
      struct stat st {};
      if (name.rfind(kKeptPrefix, 0) == 0 && ::fstatat(parent_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        Found("kept by an earlier extraction: " + (beside / name).string());
    }
    for (const std::string& name : StaleNamesAt(parent_.get(), kExtractionPrefix, true))
      Found("left by an extraction that ended early: " + (beside / name).string());
  }

  void Found(const std::string& what) { found_ += (found_.empty() ? "" : "; ") + what; }

  // The folder below the target that `at` names, as Merge left it.
  int Below(const std::string& at) {
    if (at != open_at_ || !open_) {
      open_.reset(::openat(dest_fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      for (std::size_t from = 0, end; open_ && (end = at.find('/', from)) != std::string::npos; from = end + 1) {
        UniqueFd sub;
        if (OpenSubfolder(open_.get(), at.substr(from, end - from), false, sub)) sub.reset();
        open_ = std::move(sub);
      }
      open_at_ = at;
    }
    return open_.get();
  }

  // What the file placed at a name replaced goes back there; where
  // something else has taken the name since, or keeps taking it, beside it
  // under a new name, else it stays in "o". Nothing else at the name is
  // replaced. Says where anything went that is not back at its name.
  std::string PutBack(int aside, const Moved& it) {
    const int folder = Below(it.folder);
    // In one change with what is at the name, which comes into "o": the name
    // holds the old file or the new one throughout. Anything but the file
    // placed here goes straight back.
    if (it.placed && ExchangeAt(aside, it.aside, folder, it.name)) {
      if (SameAt(aside, it.aside, it.st)) {
        if (!PassChange(FileChange::Remove)) ::unlinkat(aside, it.aside.c_str(), 0);
        return {};
      }
      if (!ExchangeAt(aside, it.aside, folder, it.name)) {
        // it stays in "o" and the old file at its name
        left_.push_back(&it);
        return {};
      }
    } else if (it.placed && errno == EINVAL) {
      // a file system that cannot swap: the new file goes first
      TakeBack(aside, it);
    } else if (!it.placed && it.aside[0] == kSecondName) {
      // nothing replaced it: a spare name of a file that is still somewhere
      struct stat st {};
      if (::fstatat(aside, it.aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) {
        if (!PassChange(FileChange::Remove)) ::unlinkat(aside, it.aside.c_str(), 0);
        return {};
      }
    }
    // the very file is back at its name already (another extraction put it back)
    struct stat old {};
    if (::fstatat(aside, it.aside.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode) &&
        SameAt(folder, it.name, old)) {
      if (!PassChange(FileChange::Remove)) ::unlinkat(aside, it.aside.c_str(), 0);
      return {};
    }
    for (int attempt = 0; attempt < kPutBackTries; ++attempt)
      if (!RenameAt(aside, it.aside, folder, it.name, false)) return {};
    for (int attempt = 0; attempt < kPutBackTries; ++attempt) {
      const std::string other = KeptName(it.name);
      if (!RenameAt(aside, it.aside, folder, other, false)) return "; " + it.folder + it.name + " put back as " + other;
    }
    left_.push_back(&it);
    return {};
  }

  // The file placed at a name goes, but nothing that has taken the name
  // since: whatever is there is moved into "o" and looked at there, and
  // anything but the file placed here goes back.
  void TakeBack(int aside, const Moved& it) {
    const int folder = Below(it.folder);
    const std::string took = "t" + std::to_string(&it - moved_.data());
    if (RenameAt(folder, it.name, aside, took, false)) return;
    if (SameAt(aside, took, it.st)) {
      if (!PassChange(FileChange::Remove)) ::unlinkat(aside, took.c_str(), 0);
    } else if (RenameAt(aside, took, folder, it.name, false)) {
      // something new at the name meanwhile: what was taken stays in "o"
      Moved& kept = taken_.emplace_back(it);
      kept.aside = took;
      left_.push_back(&kept);
    }
  }

  std::string Undo(int aside) {
    std::string where;
    for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) {
      if (!it->aside.empty()) where += PutBack(aside, *it);
      else if (it->placed) TakeBack(aside, *it);
    }
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if (SameAt(Below(it->folder), it->name, it->st) && !PassChange(FileChange::Remove))
        ::unlinkat(Below(it->folder), it->name.c_str(), AT_REMOVEDIR);
    if (left_.empty()) return where;
    const std::string kept = Keep();
    for (const Moved* m : left_) where += "; " + m->folder + m->name + " kept as " + kept + "/o/" + m->aside;
    return where;
  }

  // The extraction's folder, holding what could not be put back, under a
  // name no clean-up takes; its name now.
  std::string Keep() {
    kept_ = true;
    RemoveTreeAt(box_.get(), "x");
    struct stat st {};
    if (::fstat(box_.get(), &st) != 0) return box_name_;
    for (int attempt = 0; attempt < kPutBackTries && SameAt(parent_.get(), box_name_, st); ++attempt) {
      const std::string name = std::string(kKeptPrefix) + RandomName(6);
      if (!RenameAt(parent_.get(), box_name_, parent_.get(), name, false)) return name;
    }
    return box_name_;
  }

  // What killed extractions left beside the target goes, but for one that
  // had set files of the user's aside in its "o": those are whole, though
  // out of their place, so the folder is kept under a name no clean-up
  // takes.
  static void SettleStale(int parent) {
    for (const std::string& name : StaleNamesAt(parent, kExtractionPrefix, true)) {
      UniqueFd box, aside;
      if (!OpenSubfolder(parent, name, false, box) && !OpenSubfolder(box.get(), "o", false, aside) &&
          HoldsSetAside(aside.get())) {
        RemoveTreeAt(box.get(), "x");
        RenameAt(parent, name, parent, std::string(kKeptPrefix) + RandomName(6), false);
      } else {
        RemoveTreeAt(parent, name);
      }
    }
  }

  std::string* reason_;
  std::string found_;  // what earlier extractions left beside the target
  fs::path shown_;     // the target, as named to the caller
  UniqueFd parent_, box_, root_, dest_fd_, open_;
  std::string dest_, box_name_, open_at_;
  bool kept_ = false;
  std::vector<Moved> moved_;
  std::vector<const Moved*> left_;  // still set aside
  std::deque<Moved> taken_;         // taken from a name by mistake, left in "o"
  std::vector<Moved> made_;  // folders made, nothing set aside
};

}  // namespace

void SettleStaleExtractions(const fs::path& target) {
  fs::path dest = target;
  if (!dest.has_filename()) dest = dest.parent_path();
  UniqueFd parent;
  if (OpenFolder(dest.has_parent_path() ? dest.parent_path() : fs::path("."), false, parent)) return;
  // the same rule as an extraction's own clean-up
  if (!OthersMayRenameAt(parent.get())) Extraction::SettleStale(parent.get());
}

bool UnzipTo(const fs::path& archive, const fs::path& target, std::string* reason, const UnzipLimits& limits) {
  ZipReading opened;
  opened.Open(archive, limits.maxEntries);
  return UnzipTo(opened, target, reason, limits);
}

bool UnzipTo(const ZipReading& archive, const fs::path& target, std::string* reason, const UnzipLimits& limits) {
  if (!archive.FDirectory) return Failed(reason, archive.FRefusal.empty() ? std::string(kNoArchive) : archive.FRefusal);
  const ZipDirectory& z = *archive.FDirectory;
  // opened under other bounds than these
  if (z.Count() > limits.maxEntries) return Failed(reason, std::string(kTooManyEntries));
  const size_t n = z.Count();
  // What the directory declares is refused before anything is written; the
  // bytes actually read are counted again below, as a declaration may lie.
  std::uint64_t declared = 0;
  for (size_t i = 0; i < n; ++i) {
    const ZipDirectory::Entry& st = z.At(i);
    const std::string& name = st.Name;
    if (!SafeEntryName(name)) return Failed(reason, std::string(kEntryLeaves) + name);
    if (st.Size > limits.maxEntry) return Failed(reason, std::string(kEntryTooLarge) + name);
    declared += st.Size;
    if (declared > limits.maxTotal) return Failed(reason, std::string(kExpandsPastLimit));
  }

  if (reason) reason->clear();
  Extraction out(reason);
  if (std::string why = out.Begin(target, z); !why.empty()) return Failed(reason, why);
  std::uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = z.At(i).Name;
    UniqueFd folder;
    std::string leaf;
    if (std::string why = out.Open(name, folder, leaf); !why.empty()) return Failed(reason, why);
    if (leaf.empty()) continue;
    const std::uint64_t entrySize = z.At(i).Size;
    const std::unique_ptr<ZipDirectory::Reader> file = z.OpenEntry(i);
    if (!file) return Failed(reason, std::string(kCannotExtract) + name);
    if (std::error_code ec = PassChange(FileChange::Write)) return Failed(reason, ec.message());
    // the folder it comes out into is closed to others until it is placed
    const UniqueFd os(
        ::openat(folder.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!os) return Failed(reason, std::string(kCannotExtract) + name);
    char buf[65536];
    std::int64_t got;
    std::uint64_t size = 0;
    while ((got = file->Read(buf, sizeof buf)) > 0) {
      size += static_cast<std::uint64_t>(got);
      total += static_cast<std::uint64_t>(got);
      // what it declared was checked against the limits: no byte past it
      if (size > entrySize) return Failed(reason, std::string(kUnzipPastItsSize) + name);
      if (total > limits.maxTotal) return Failed(reason, std::string(kExpandsPastLimit));
      if (const std::error_code ec = WriteAll(os.get(), std::string_view(buf, static_cast<size_t>(got))))
        return Failed(reason,
                      std::string(ec == std::errc::no_space_on_device ? kUnzipDiskFull : kCannotExtract) + name);
    }
    if (got < 0) return Failed(reason, std::string(kCannotExtract) + name);
  }

  // The whole archive is out: now it goes into place.
  const std::string why = out.Place();
  return why.empty() || Failed(reason, why);
}

UnzipRefusal UnzipRefusalOf(const std::string& reason, std::string* name) {
  static constexpr std::pair<std::string_view, UnzipRefusal> kHeads[] = {
      {kNoArchive, UnzipRefusal::Damaged},           {kCannotExtract, UnzipRefusal::Damaged},
      {kUnzipPastItsSize, UnzipRefusal::Damaged},    {kTooManyEntries, UnzipRefusal::TooLarge},
      {kArchiveTooLarge, UnzipRefusal::TooLarge},    {kExpandsPastLimit, UnzipRefusal::TooLarge},
      {kEntryTooLarge, UnzipRefusal::TooLarge},      {kUnzipDiskFull, UnzipRefusal::NoRoom},
      {kEntryLeaves, UnzipRefusal::NameRefused},     {kEntryTooDeep, UnzipRefusal::NameRefused},
      {kControlInName, UnzipRefusal::NameRefused},
  };
  for (const auto& [head, kind] : kHeads) {
    if (reason.rfind(head, 0) != 0) continue;
    // what earlier extractions left follows the name after "; "
    if (name && kind == UnzipRefusal::NameRefused && head.back() == ' ')
      *name = reason.substr(head.size(), reason.find("; ", head.size()) - head.size());
    return kind;
  }
  return UnzipRefusal::Other;
}

}  // namespace platform
