#include "platform/zip/archive.h"

#include "platform/fs/changes.h"
#include "platform/fs/tree.h"
#include "platform/zip/directory.h"

#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <memory>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Archives being packed, and what libzip writes beside them.
constexpr const char* kPackingPrefix = ".levyra-zip";

bool IsPacking(const fs::path& p) { return p.filename().string().rfind(kPackingPrefix, 0) == 0; }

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
  const ReplacedFile old = FileReplacedBy(archive, ec);
  if (ec) return Failed(reason, ec.message());
  const bool leaving = !leftOut.empty() && fs::is_directory(leftOut, ec);
  const fs::path dir = old.target.has_parent_path() ? old.target.parent_path() : fs::path(".");
  // What a killed packing left beside an archive stays unseen and goes now.
  RemoveStaleTempFiles(dir, kPackingPrefix);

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

  // Packed under a hidden name and renamed into place once whole: a backup
  // list never shows a part of an archive. The file is made afresh, never
  // opened through what someone put at its name; a name taken passes to the
  // next.
  fs::path temp;
  auto dropTemp = [&] { RemovePath(temp); };
  std::error_code made = std::make_error_code(std::errc::file_exists);
  for (int attempt = 0; attempt < 100 && made == std::errc::file_exists; ++attempt) {
    temp = dir / (std::string(kPackingPrefix) + std::to_string(::getpid()) + "_" + std::to_string(attempt) + "_" +
                  old.target.filename().string());
    if (old.kept && !ownerOnly) {
      made = CopyToNewFile(old.target, temp);
    } else if (!(made = PassChange(FileChange::Create))) {
      const int fd =
          ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnly ? 0600 : 0666);
      if (fd < 0 || ::close(fd) != 0) made = {errno, std::generic_category()};
    }
  }
  // libzip writes the archive in the mode of the file it replaces
  if (!made && ownerOnly && (fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, made), made))
    dropTemp();
  if (made) return Failed(reason, made.message());
  int err = 0;
  // libzip takes an empty file for no archive unless told to start afresh
  const bool empty = fs::is_regular_file(temp, ec) && fs::file_size(temp, ec) == 0;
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
  std::error_code done = SyncPath(temp);
  if (!done) done = RenamePath(temp, old.target);
  if (done) {
    dropTemp();
    return Failed(reason, done.message());
  }
  SyncPath(dir);
  return true;
}

std::vector<std::string> ZipEntryNames(const fs::path& archive, std::string* reason) {
  std::vector<std::string> names;
  ZipDirectory z;
  if (z.Open(archive, kMaxArchiveEntries) != ZipDirectory::Opened::Open) {
    Failed(reason, "cannot open archive");
    return names;
  }
  names.reserve(z.Count());
  for (size_t i = 0; i < z.Count(); ++i) names.push_back(z.At(i).Name);
  return names;
}

bool ReadZipEntry(const fs::path& archive, const std::string& name, std::string& bytes, std::string* reason,
                  std::uint64_t maxSize) {
  switch (ReadZipEntryUpTo(archive, name, bytes, maxSize)) {
    case ZipEntryRead::Read: return true;
    case ZipEntryRead::NoArchive: return Failed(reason, "cannot open archive");
    case ZipEntryRead::TooManyEntries: return Failed(reason, "archive of too many entries");
    case ZipEntryRead::NoEntry: return Failed(reason, "no entry " + name);
    case ZipEntryRead::TooLarge: return Failed(reason, "entry too large: " + name);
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

ZipEntryRead ZipReading::Open(const fs::path& archive, std::uint64_t maxEntries) {
  FDirectory = std::make_unique<ZipDirectory>();
  ZipEntryRead opened = ZipEntryRead::Damaged;
  switch (FDirectory->Open(archive, maxEntries)) {
    case ZipDirectory::Opened::Open: return ZipEntryRead::Read;
    case ZipDirectory::Opened::NoArchive: opened = ZipEntryRead::NoArchive; break;
    case ZipDirectory::Opened::TooManyEntries: opened = ZipEntryRead::TooManyEntries; break;
    case ZipDirectory::Opened::Damaged: break;
  }
  FDirectory.reset();
  return opened;
}

ZipEntryRead ZipReading::Read(const std::string& name, std::string& bytes, std::uint64_t maxSize) const {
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

void DropFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(folder, ec))) DeleteTree(folder);
}

// The folders an extraction into `dest` works in beside it, named after
// its process: ".<dest>.unzip<pid>_<n>" (and "...old" for what it sets aside).
std::string ExtractionPrefix(const fs::path& dest) { return "." + dest.filename().string() + ".unzip"; }

// What an extraction killed part way left beside `dest`.
void RemoveStaleExtractions(const fs::path& parent, const fs::path& dest) {
  const std::string prefix = ExtractionPrefix(dest);
  std::vector<fs::path> stale;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    long pid = 0;
    const char* last = name.data() + name.size();
    const auto [stop, err] = std::from_chars(name.data() + prefix.size(), last, pid);
    if (err == std::errc() && stop != last && *stop == '_' && !ProcessRunning(pid)) stale.push_back(it->path());
  }
  for (const fs::path& folder : stale) DropFolder(folder);
}

// Moves the extracted files of `from` into the existing folder `dest`, the
// files they replace aside first, so that a failed move puts everything
// back: the folder is then as it was. `from` goes in either case.
bool MergeInto(const fs::path& from, const fs::path& dest, std::string* reason) {
  std::error_code ec;
  std::vector<fs::path> files, folders;
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    (it->is_directory(ec) ? folders : files).push_back(fs::relative(it->path(), from));
  const fs::path aside = fs::path(from.string() + ".old");
  struct Move {
    fs::path rel;
    bool replaced;
  };
  std::vector<Move> done;
  std::vector<fs::path> madeFolders;
  auto makeFolders = [&](const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && p != dest && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path())
      missing.push_back(p);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if ((ec = PassChange(FileChange::Create)) || (!fs::create_directory(*it, ec) && ec)) return false;
      madeFolders.push_back(*it);
    }
    return true;
  };
  std::string why;
  if (ec) why = ec.message();
  for (const fs::path& rel : folders)
    if (why.empty() && !makeFolders(dest / rel)) why = ec.message();
  for (const fs::path& rel : files) {
    if (!why.empty()) break;
    const fs::path to = dest / rel;
    if (!makeFolders(to.parent_path())) {
      why = ec.message();
      break;
    }
    const bool replaced = fs::exists(fs::symlink_status(to, ec));
    if (replaced) {
      ec = CreateFolders((aside / rel).parent_path());
      if (std::error_code moved = ec ? ec : RenamePath(to, aside / rel)) {
        why = moved.message();
        break;
      }
    }
    if (std::error_code moved = RenamePath(from / rel, to)) {
      if (replaced) RenamePath(aside / rel, to);
      why = moved.message();
      break;
    }
    done.push_back({rel, replaced});
  }
  if (!why.empty()) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      const fs::path to = dest / it->rel;
      if (it->replaced) RenamePath(aside / it->rel, to);
      else RemovePath(to);
    }
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) RemovePath(*it);
  }
  DropFolder(aside);
  DropFolder(from);
  return why.empty() || Failed(reason, why);
}

}  // namespace

bool UnzipTo(const fs::path& archive, const fs::path& target, std::string* reason, const UnzipLimits& limits) {
  ZipDirectory z;
  switch (z.Open(archive, limits.maxEntries)) {
    case ZipDirectory::Opened::Open: break;
    case ZipDirectory::Opened::TooManyEntries: return Failed(reason, "archive of too many entries");
    default: return Failed(reason, "cannot open archive");
  }
  const size_t n = z.Count();
  // What the directory declares is refused before anything is written; the
  // bytes actually read are counted again below, as a declaration may lie.
  std::uint64_t declared = 0;
  for (size_t i = 0; i < n; ++i) {
    const ZipDirectory::Entry& st = z.At(i);
    const std::string& name = st.Name;
    if (!SafeEntryName(name)) return Failed(reason, "entry leaves the folder: " + name);
    if (st.Size > limits.maxEntry) return Failed(reason, "entry too large: " + name);
    if (limits.maxRatio && st.Size > limits.ratioFrom && st.Size / limits.maxRatio > st.Packed)
      return Failed(reason, "entry compressed beyond any real package: " + name);
    declared += st.Size;
    if (declared > limits.maxTotal) return Failed(reason, "archive expands beyond the limit");
  }

  std::error_code ec;
  fs::path dest = target;
  if (!dest.has_filename()) dest = dest.parent_path();
  const fs::path parent = dest.has_parent_path() ? dest.parent_path() : fs::path(".");
  if ((ec = CreateFolders(parent))) return Failed(reason, ec.message());
  RemoveStaleExtractions(parent, dest);
  // Beside the target, so moving the result in is a rename on one file system.
  fs::path temp;
  for (int attempt = 0; attempt < 100 && temp.empty(); ++attempt) {
    fs::path p = parent / (ExtractionPrefix(dest) + std::to_string(::getpid()) + "_" + std::to_string(attempt));
    if ((ec = PassChange(FileChange::Create))) return Failed(reason, ec.message());
    if (fs::create_directory(p, ec)) temp = p;
    else if (ec) return Failed(reason, ec.message());
  }
  if (temp.empty()) return Failed(reason, "no temporary folder beside " + dest.string());
  auto fail = [&](std::string why) {
    DropFolder(temp);
    return Failed(reason, std::move(why));
  };

  std::uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = z.At(i).Name;
    fs::path out = temp / fs::path(name);
    if (name.back() == '/') {
      if ((ec = CreateFolders(out))) return fail(ec.message());
      continue;
    }
    if ((ec = CreateFolders(out.parent_path()))) return fail(ec.message());
    const std::uint64_t packed = z.At(i).Packed;
    const std::unique_ptr<ZipDirectory::Reader> file = z.OpenEntry(i);
    if (!file) return fail("cannot extract " + name);
    if ((ec = PassChange(FileChange::Write))) return fail(ec.message());
    std::ofstream os(out, std::ios::binary | std::ios::trunc);
    char buf[65536];
    std::int64_t got;
    std::uint64_t size = 0;
    while ((got = file->Read(buf, sizeof buf)) > 0) {
      size += static_cast<std::uint64_t>(got);
      total += static_cast<std::uint64_t>(got);
      if (size > limits.maxEntry) return fail("entry too large: " + name);
      if (limits.maxRatio && size > limits.ratioFrom && size / limits.maxRatio > packed)
        return fail("entry compressed beyond any real package: " + name);
      if (total > limits.maxTotal) return fail("archive expands beyond the limit");
      os.write(buf, got);
    }
    os.close();
    if (got < 0 || !os) return fail("cannot extract " + name);
  }

  // The whole archive is out: now it goes into place.
  if (!fs::exists(fs::symlink_status(dest, ec))) {
    if (std::error_code moved = RenamePath(temp, dest)) return fail(moved.message());
    return true;
  }
  return MergeInto(temp, dest, reason);
}

}  // namespace platform
