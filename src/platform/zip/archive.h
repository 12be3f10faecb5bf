#pragma once
// ZIP archives, packed by libzip and read by our own directory reader
// (platform/zip/directory.h). Paths are native; names inside an archive use
// "/" and are stored as they are on disk (UTF-8).

#include "platform/zip/budget.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Adds every file below `folder` to `archive` under its name relative to the
// folder (sub-folders included, deflated, modification times kept, empty
// folders left out). An existing archive is added to; an entry of the same
// name is replaced; an empty file becomes a new archive that keeps the
// file's mode. The archive is packed under a short hidden name beside it
// (".levyra-zip<pid>-<random>", whatever the archive's name), the owner's
// alone until it is whole and synced and renamed into place, so a failure
// leaves the old archive or none, and a killed packing leaves only a
// hidden file, which the next packing in that folder removes. A link at
// the archive's name, or another user's file there, is taken as
// WriteFileAtomic (platform/fs/tree.h) takes it: where others may write, the
// link is never followed and neither is added to. A second name of a file
// of the user's there is refused, `reason` naming it ("<archive> 另有其他名字
// （硬链接）"): it may be one of a private file, which is neither read into
// the archive nor replaced. False with `reason` on failure. A folder below `folder` that is `leftOut` (the same
// folder, by any name) is left out with all it holds. `ownerOnly`: a new
// archive, its owner's alone (0600) from its first byte on, that replaces
// one of that name whole (a backup: nothing of an older one in it).
bool ZipFolder(const std::filesystem::path& archive, const std::filesystem::path& folder,
               std::string* reason = nullptr, const std::filesystem::path& leftOut = {}, bool ownerOnly = false);

// The most entries an archive the program reads may hold: a backup lists
// every file of the data root (a new root holds about forty, a taxpayer
// adds a few dozen and its report tables), so this is room for thousands of
// taxpayers. An archive that counts more is refused before any entry is
// read. Opening an archive costs in proportion to its entries, whatever
// their names.
inline constexpr std::uint64_t kMaxArchiveEntries = 200000;

// ZipEntryNames's reason for an archive whose directory would hold more
// than the listing may, or more than memory holds.
inline constexpr std::string_view kArchiveTooLarge = "archive too large";
// Its reason for an archive left unread because the listings before it
// under the same budget spent it (its bytes or its time).
inline constexpr std::string_view kArchiveUnread = "archive unread: budget spent";

// The entry names in archive order. Raises nothing; empty on failure (an
// archive with an entry whose name holds a control character among them).
// The directory holds at most `maxBytes` (ZipDirectory::HeldBytes): one
// that would hold more is refused from its end record, or as soon as its
// names pass that bound, never read whole.
std::vector<std::string> ZipEntryNames(const std::filesystem::path& archive, std::string* reason = nullptr,
                                       std::uint64_t maxBytes = kMaxListingBytes);
// ZipEntryNames within what is left of `budget`, which the listings of
// several archives share: kArchiveTooLarge for a directory that alone would
// hold more than the whole budget, kArchiveUnread for one that finds it
// spent.
std::vector<std::string> ZipEntryNames(const std::filesystem::path& archive, ZipBudget& budget,
                                       std::string* reason = nullptr);

// The bytes of the named entry, at most `maxSize` of them (a larger entry is
// refused). False with `reason` when the archive or the entry cannot be read.
bool ReadZipEntry(const std::filesystem::path& archive, const std::string& name, std::string& bytes,
                  std::string* reason = nullptr, std::uint64_t maxSize = std::uint64_t{256} << 20);

// How a reading of one entry ended; `bytes` is empty unless Read. NoMemory:
// what was read or declared is within the bound, yet more than memory holds.
enum class ZipEntryRead { Read, NoArchive, TooManyEntries, NoEntry, TooLarge, NoMemory, Damaged };
// ReadZipEntry for a reader that answers each ending in its own words. The
// bytes are counted as they inflate, whatever size the archive declares, so
// an entry made to inflate past `maxSize` costs no more than `maxSize`, and
// one that declares its size holds no more room than that.
ZipEntryRead ReadZipEntryUpTo(const std::filesystem::path& archive, const std::string& name, std::string& bytes,
                              std::uint64_t maxSize);

class ZipDirectory;
struct UnzipLimits;
// An archive opened once for the readings of several entries.
class ZipReading {
 public:
  ZipReading();
  ~ZipReading();
  // Read when opened; NoArchive, TooManyEntries (more than `maxEntries`),
  // TooLarge (a directory that would hold more than `maxBytes`), NoMemory
  // or Damaged (a name with a control character too).
  // Raises nothing.
  ZipEntryRead Open(const std::filesystem::path& archive, std::uint64_t maxEntries = kMaxArchiveEntries,
                    std::uint64_t maxBytes = UINT64_MAX);
  // Open within what is left of `budget` (ZipDirectory::Open): a directory
  // past it, in bytes or in time, is TooLarge.
  ZipEntryRead Open(const std::filesystem::path& archive, ZipBudget& budget,
                    std::uint64_t maxEntries = kMaxArchiveEntries);
  // What the opened directory holds in memory at most.
  std::uint64_t DirectoryBytes() const;
  // What its entries declare they expand to, all together.
  std::uint64_t ExpandedSize() const;
  // As ReadZipEntryUpTo, of the archive opened. Raises nothing.
  ZipEntryRead Read(const std::string& name, std::string& bytes, std::uint64_t maxSize) const;

 private:
  ZipEntryRead ReadUpTo(const std::string& name, std::string& bytes, std::uint64_t maxSize) const;

  friend bool UnzipTo(const ZipReading& archive, const std::filesystem::path& target, std::string* reason,
                      const UnzipLimits& limits);

  std::unique_ptr<ZipDirectory> FDirectory;
  std::string FRefusal;  // why it did not open, as UnzipTo says it
};

// What an extraction may write. Each entry writes no more than it
// declares (one that inflates past its size is damaged), so how well an
// entry compresses is no measure: a run of zeros packs a thousandfold. The
// defaults only stop an archive made to fill the disk.
struct UnzipLimits {
  std::uint64_t maxTotal = std::uint64_t{1} << 30;    // all entries together (1 GiB)
  std::uint64_t maxEntry = std::uint64_t{512} << 20;  // one entry (512 MiB)
  std::uint64_t maxEntries = kMaxArchiveEntries;
};

// What the archive's directory declares its entries expand to, all
// together; false when it does not open as an archive. (UnzipTo counts the
// bytes again as they come out.)
bool ZipExpandedSize(const std::filesystem::path& archive, std::uint64_t& size);

// How UnzipTo's reason begins when the disk had no room for what it wrote.
inline constexpr std::string_view kUnzipDiskFull = "disk full: ";
// How it begins when an entry inflated past the size it declares.
inline constexpr std::string_view kUnzipPastItsSize = "entry inflates past its size: ";

// Extracts every entry below `target` (created when missing). The archive is
// first extracted whole into a folder beside `target` that no one else may
// enter (".levyra-unzip<pid>-<random>") and only then moved into it (the
// files it replaces set aside until all moved), so a failure leaves
// `target` as it was and no part of the archive behind: a file set aside
// whose name something else holds meanwhile comes back beside it under a
// new name, or stays set aside in ".levyra-unzip-kept-<random>", and
// `reason` says where. What a killed extraction left beside `target` goes
// with the next one, unless others may rename what is ours there, and but
// for files of the target it had set aside: those stay, whole, in
// ".levyra-unzip-kept-<random>". `reason`, whether the extraction lands or
// fails, names every such kept folder of this user's beside `target`, and
// every working folder of a dead extraction that stays there. No folder
// goes that is not proven (device and inode) to be one it made, and no
// folder of `target` is ever set aside or replaced. Each folder is opened
// once and all below it goes relative to it: no entry goes through a link,
// at any level. Refused, with nothing extracted: an entry whose
// name is absolute or climbs out with "..", an archive with an entry
// whose name holds a control character (NUL among them), an entry that would pass
// through a link in `target`, a file entry at the name of a folder in
// `target` (named in `reason`; looked for before anything comes out and
// again as each file moves in, when another user may have put a folder
// there), a way to `target` through a link where others may write, an
// archive that declares more than `limits` allow, and an entry that
// inflates past the size it declares (stopped at once).
bool UnzipTo(const std::filesystem::path& archive, const std::filesystem::path& target,
             std::string* reason = nullptr, const UnzipLimits& limits = {});
// UnzipTo of an archive opened once (its directory read for a check before
// and not again); one that did not open fails saying why.
bool UnzipTo(const ZipReading& archive, const std::filesystem::path& target, std::string* reason = nullptr,
             const UnzipLimits& limits = {});

// What an UnzipTo reason says of the archive, for a caller that words it
// for the user: damaged, too large, no room for it, a name refused, or none
// of these (Other). `name` gets the refused entry's name when the reason
// gives one (as the archive holds it).
enum class UnzipRefusal { Other, Damaged, TooLarge, NoRoom, NameRefused };
UnzipRefusal UnzipRefusalOf(const std::string& reason, std::string* name = nullptr);

// What killed extractions into `target` left beside it goes, as the next
// extraction's start would settle it (files they had set aside stay, kept);
// nothing of a running process's.
void SettleStaleExtractions(const std::filesystem::path& target);

}  // namespace platform
