/*
 * File and folder work on the engine's stored path texts, which use GBK and backslashes and are
 * turned into native paths by platform::ResolveStoredPath before any filesystem call. Listings are
 * returned in those stored forms, built from the caller's own folder text plus GBK entry names.
 * Sizes, times, drives, temporary files and atomic writes are delegated to the platform layer or
 * POSIX calls. Failures mostly come back as 0, false or an empty text rather than exceptions; the
 * exceptions are file writes, temporary files and an empty ForceDir argument.
 */
#include "folium/base/filefunc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "folium/base/strfunc.h"
#include "platform/codec/codec.h"
#include "platform/fs/changes.h"
#include "platform/fs/folders.h"
#include "platform/fs/mounts.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "rtl/AnsiText.h"
#include "rtl/Classes.h"
#include "rtl/DateUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace fs = std::filesystem;

namespace {

// Folders deeper than this are still listed, but their contents are not.
constexpr int kMaxListDepth = 256;
// ShellDeleteFiles refuses longer texts and returns false.
constexpr std::size_t kMaxShellPath = 259;

// Offset of the last single-byte `c`, never the trail byte of a GBK pair;
// npos when absent.
std::size_t LastSingle(std::string_view s, char c) {
  // A lead byte takes its trail byte with it, so a trail byte equal to c is never matched; a lead
  // byte in the last position is read as a single byte.
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (rtl::IsGBKLeadByte(s[i]) && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (s[i] == c) found = i;
  }
  return found;
}

// A GBK character whose trail byte is a backslash does not count as a trailing separator.
bool EndsWithSep(std::string_view s) { return !s.empty() && LastSingle(s, '\\') == s.size() - 1; }

std::string WithoutTrailingSep(std::string_view s) {
  if (EndsWithSep(s)) s.remove_suffix(1);
  return std::string(s);
}

std::string WithTrailingSep(std::string s) {
  if (!EndsWithSep(s)) s.push_back('\\');
  return s;
}

fs::path Resolve(std::string_view stored) { return platform::ResolveStoredPath(stored); }

bool IsDir(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// A leap second 60 is clamped to 59. With evenSeconds the seconds are rounded down to even and the
// milliseconds dropped, so 37.5 s becomes 36. A failed conversion gives 0.
TDateTime LocalDateTime(std::time_t secs, long nsec, bool evenSeconds) {
  std::tm tm{};
  if (!::localtime_r(&secs, &tm)) return 0;
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  int ms = static_cast<int>(nsec / 1000000);
  if (evenSeconds) {
    sec &= ~1;
    ms = 0;
  }
  TDateTime result = 0;
  if (!rtl::TryEncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, sec, ms, result))
    return 0;
  return result;
}

struct Entry {
  std::string name;  // GBK
  fs::path path;
  bool dir = false;
  bool link = false;
};

// Entries of a folder in the system's enumeration order: by name without
// regard to case.
std::vector<Entry> SortedEntries(const fs::path& dir) {
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    Entry e;
    e.path = it->path();
    e.name = platform::Utf8ToGbk(it->path().filename().native());
    std::error_code sec;
    e.link = it->is_symlink(sec);
    // is_directory follows links, so a link to a folder is marked both dir and link.
    e.dir = it->is_directory(sec);
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const int c = rtl::CompareText(a.name, b.name);
    return c != 0 ? c < 0 : rtl::CompareStr(a.name, b.name) < 0;
  });
  return entries;
}

void ListInto(const fs::path& dir, const std::string& prefix, rtl::TStrings& list, std::string_view mask,
              bool includeFile, bool includeDir, bool recur, int depth) {
  // The mask filters files only; folders are listed whatever their names.
  for (const Entry& e : SortedEntries(dir)) {
    const std::string full = prefix + "\\" + e.name;
    if (e.dir) {
      if (includeDir) list.Add(full);
      // A linked folder may lead back up the tree; it is listed, not entered.
      if (recur && !e.link && depth < kMaxListDepth)
        ListInto(e.path, full, list, mask, includeFile, includeDir, recur, depth + 1);
    } else if (includeFile && (mask.empty() || MatchFileMask(e.name, mask))) {
      list.Add(full);
    }
  }
}

std::string CasedLike(char letter, std::string_view text) {
  return (letter >= 'a' && letter <= 'z') ? rtl::LowerCase(text) : rtl::UpperCase(text);
}

// The letter is upper-cased before the search; nullptr when no drive has it.
const platform::DriveInfo* FindDrive(const std::vector<platform::DriveInfo>& drives, char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  for (const platform::DriveInfo& d : drives)
    if (d.letter == letter) return &d;
  return nullptr;
}

std::string LabelText(char letter, const platform::DriveInfo* d) {
  // "[label]", or "[]" for an unknown drive; the case of the letter picks the case of the text.
  return CasedLike(letter, "[" + (d ? d->label : std::string()) + "]");
}

}  // namespace

bool ForceDir(std::string_view dir) {
  // An empty argument is the only one that raises; later failures return false.
  if (dir.empty()) throw rtl::Exception("Unable to create directory");
  const std::string text = WithoutTrailingSep(dir);
  // "C:" and the like: a drive counts as present.
  if (text.size() < 3) return true;
  const fs::path target = Resolve(text);
  if (target.empty()) return false;
  // Parents first; a level that cannot be made stops the levels below it.
  std::vector<fs::path> missing;
  // Walks upward to the first existing folder, collecting the missing levels; parent_path() equal
  // to itself marks the root.
  for (fs::path p = target; !p.empty(); p = p.parent_path()) {
    if (IsDir(p)) break;
    missing.push_back(p);
    if (p.parent_path() == p) break;
  }
  // Created top-down; the first level that still is not a folder stops the rest.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    platform::CreateFolder(*it);
    if (!IsDir(*it)) return false;
  }
  return IsDir(target);
}

bool DirExists(std::string_view path) { return IsDir(Resolve(path)); }

bool copyDir(std::string_view source, std::string_view target, bool overwrite) {
  const platform::TreeResult r = platform::CopyTree(Resolve(source), Resolve(target), overwrite);
  // True only when the copy ran and no single item failed.
  return r && r.failures == 0;
}

void listFiles(std::string_view folder, rtl::TStrings& list, std::string_view mask, bool includeFile,
               bool includeDir, bool recur) {
  const fs::path dir = Resolve(folder);
  if (!IsDir(dir)) return;
  // The prefix is the caller's text without its trailing separator, so entries read like
  // folder\name and not native paths.
  ListInto(dir, WithoutTrailingSep(folder), list, mask, includeFile, includeDir, recur, 0);
}

bool MatchFileMask(std::string_view fileName, std::string_view mask) {
  // Both sides upper-cased, so the match ignores ASCII case; the mask is strMatch's pattern.
  return strMatch(rtl::UpperCase(mask), rtl::UpperCase(fileName));
}

bool compareFileExt(std::string_view fileName, std::string_view ext) {
  // A plain suffix test: ext "txt" also matches a name ending in "atxt".
  return endWith(rtl::UpperCase(fileName), rtl::UpperCase(ext));
}

bool IsAbsolutePath(std::string_view path) {
  // The markers are searched anywhere in the text, not only at its start; "C:x" counts as
  // relative.
  return path.find(":\\") != std::string_view::npos || path.find("\\\\") != std::string_view::npos ||
         (!path.empty() && path.front() == '/');
}

std::string ResolveRelativePath(std::string_view base, std::string_view path) {
  if (IsAbsolutePath(path)) return std::string(path);
  // With an empty base the current folder is used. If that folder cannot be read, CurrentDirPath
  // gives "\", which trims to empty, and the path comes back alone.
  std::string b = WithoutTrailingSep(base.empty() ? std::string_view(CurrentDirPath()) : base);
  // Only leading "..\" steps are taken. From base C:\a\b, "..\..\c" trims to C:\a, then C:, and
  // gives C:\c; further steps stay at the drive.
  while (path.substr(0, 3) == "..\\") {
    path.remove_prefix(3);
    const std::size_t sep = LastSingle(b, '\\');
    if (sep != std::string::npos) b.erase(sep);
    else if (b.find(':') == std::string::npos) b.clear();  // above a relative base
  }
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  if (b.empty()) return std::string(path);
  return b + "\\" + std::string(path);
}

std::string file2str(std::string_view fileName) {
  const fs::path p = Resolve(fileName);
  // Missing, folder or unreadable all give an empty text, the same as an empty file.
  if (p.empty() || IsDir(p)) return {};
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

void str2file(std::string_view text, std::string_view fileName) {
  const fs::path p = Resolve(fileName);
  // A non-empty result from WithoutAtomic write means failure, and so does a target that is a
  // folder; both raise.
  if (p.empty() || IsDir(p) || platform::WriteFileAtomic(p, text))
    throw rtl::Exception("can not create file :" + std::string(fileName));
}

std::string BackupFile(std::string_view fileName, std::string_view backupName) {
  const fs::path src = Resolve(fileName);
  std::error_code ec;
  if (src.empty() || !fs::is_regular_file(src, ec)) return {};
  // With no backup name, "~.bak" is appended to the whole name, so a.txt becomes a.txt~.bak. The
  // name used is returned, or empty on any failure.
  const std::string name = backupName.empty() ? std::string(fileName) + "~.bak" : std::string(backupName);
  const fs::path bak = Resolve(name);
  if (bak.empty()) return {};
  if (platform::CopyFileAtomic(src, bak)) return {};
  return name;
}

int64_t FileSizeOf(std::string_view path) {
  const fs::path p = Resolve(path);
  if (p.empty()) return 0;
  // A folder reports the sum of its files through DirSize; any error gives 0.
  if (IsDir(p)) return DirSize(path);
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

int64_t DirSize(std::string_view folder) {
  const fs::path dir = Resolve(folder);
  if (!IsDir(dir)) return 0;
  int64_t total = 0;
  std::error_code ec;
  // Folders that cannot be read are skipped; any other iteration error ends the sum with the
  // partial total.
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    // Links are not followed: a linked file is not counted twice.
    if (fs::is_regular_file(it->symlink_status(sec))) {
      const auto size = it->file_size(sec);
      if (!sec) total += static_cast<int64_t>(size);
    }
  }
  return total;
}

bool ShellDeleteFiles(std::string_view path) {
  if (path.empty() || path.size() > kMaxShellPath) return false;
  const fs::path p = Resolve(path);
  // The platform layer refuses roots, mount points, home and data root.
  return !p.empty() && static_cast<bool>(platform::DeleteTree(p));
}

// The trailing separator is removed first, so "x\" and "x" delete the same tree.
bool DeleteDirTree(std::string_view folder) { return ShellDeleteFiles(WithoutTrailingSep(folder)); }

std::string StripFileNameChars(std::string_view fileName) {
  static constexpr std::string_view kBad = "/\\:*?\"<>|";
  std::string out;
  out.reserve(fileName.size());
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    const char c = fileName[i];
    // GBK pairs are copied whole, even when the trail byte equals one of the stripped characters.
    if (rtl::IsGBKLeadByte(c) && i + 1 < fileName.size()) {
      out.push_back(c);
      out.push_back(fileName[++i]);
    } else if (kBad.find(c) == std::string_view::npos) {
      out.push_back(c);
    }
  }
  return out;
}

std::string CurrentDirPath() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  // On failure this gives "\" alone, not an empty text.
  return WithTrailingSep(ec ? std::string() : platform::FromNativePath(cwd));
}

namespace {

fs::path OwnTempFolder() {
  fs::path folder;
  // A non-zero result from the platform call means failure.
  if (platform::OwnTempFolder(folder)) throw rtl::Exception("无法创建临时目录");
  return folder;
}

platform::TempFile NewTempFile(std::string_view ext) {
  const fs::path folder = OwnTempFolder();
  platform::TempFile file;
  if (const std::error_code ec = file.Create(platform::GbkToUtf8(ext))) {
    const std::string t = WithTrailingSep(platform::FromNativePath(folder));
    // file_exists is read as the folder having run out of free temporary names.
    if (ec == std::errc::file_exists) throw rtl::Exception(t + "下的临时文件过多！");
    throw rtl::Exception("can not create file :" + t + "*" + std::string(ext));
  }
  return file;
}

}  // namespace

std::string getTempPath() { return WithTrailingSep(platform::FromNativePath(OwnTempFolder())); }

std::string getTempFileName(std::string_view ext) { return platform::FromNativePath(NewTempFile(ext).Release()); }

TTempFile::TTempFile(std::string_view ext, std::string_view bytes)
    : FFile(NewTempFile(ext)), FFileName(platform::FromNativePath(FFile.Path())) {
  // The bytes are written and the file closed before the constructor returns. FFileName is read
  // from FFile's path, so it relies on FFile being initialised first.
  std::error_code ec = FFile.Write(bytes);
  if (!ec) ec = FFile.Close();
  if (ec) throw rtl::Exception("can not create file :" + FFileName);
}

TDateTime GetFileModifyTime(std::string_view fileName) {
  const fs::path p = Resolve(fileName);
  struct stat st {};
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return 0;
  // Whole even seconds with no milliseconds, through LocalDateTime's evenSeconds.
  return LocalDateTime(st.st_mtim.tv_sec, 0, true);
}

bool SetFileModifyTime(std::string_view fileName, TDateTime time) {
  const fs::path p = Resolve(fileName);
  if (p.empty()) return false;
  int y, mo, d, h, mi, s, ms;
  rtl::DecodeDateTime(time, y, mo, d, h, mi, s, ms);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // isdst -1 lets mktime decide daylight saving for the local time given.
  tm.tm_isdst = -1;
  const std::time_t secs = std::mktime(&tm);
  if (secs == static_cast<std::time_t>(-1)) return false;
  // Opened read-write, so write permission is needed. The access time is left alone through
  // UTIME_OMIT, and milliseconds are kept.
  const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = secs;
  times[1].tv_nsec = static_cast<long>(ms) * 1000000;
  const bool ok = ::futimens(fd, times) == 0;
  ::close(fd);
  return ok;
}

TDateTime GetFileCreateTime(std::string_view fileName) {
  const fs::path p = Resolve(fileName);
  struct statx stx {};
  // The birth time, only where the filesystem reports it through statx; otherwise 0.
  if (p.empty() || ::statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME))
    return 0;
  return LocalDateTime(static_cast<std::time_t>(stx.stx_btime.tv_sec), stx.stx_btime.tv_nsec, false);
}

TDateTime GetFileAccessTime(std::string_view fileName) {
  const fs::path p = Resolve(fileName);
  struct stat st {};
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return 0;
  return LocalDateTime(st.st_atim.tv_sec, st.st_atim.tv_nsec, false);
}

void listDriver(rtl::TStrings& drives, rtl::TStrings* volumes) {
  for (const platform::DriveInfo& d : platform::ListDrives()) {
    // Drives without a root are skipped. Volumes gets exactly one entry per drive kept, so the two
    // lists line up by index.
    if (d.root.empty()) continue;
    drives.Add(std::string(1, d.letter) + ":");
    if (!volumes) continue;
    switch (d.kind) {
      case platform::DriveKind::Removable: volumes->Add(std::string()); break;
      case platform::DriveKind::Network: volumes->Add(DriveNetworkName(d.letter)); break;
      default: volumes->Add(LabelText(d.letter, &d)); break;
    }
  }
}

std::string DriveVolumeLabel(char letter) {
  const auto drives = platform::ListDrives();
  return LabelText(letter, FindDrive(drives, letter));
}

std::string DriveNetworkName(char letter) {
  const auto drives = platform::ListDrives();
  const platform::DriveInfo* d = FindDrive(drives, letter);
  // A network drive with no remote name falls back to its bracketed label.
  if (d && d->kind == platform::DriveKind::Network && !d->remoteName.empty()) return CasedLike(letter, d->remoteName);
  return LabelText(letter, d);
}

}  // namespace folium
