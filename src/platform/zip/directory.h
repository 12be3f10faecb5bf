#pragma once
// An archive opened for reading, its central directory read here rather
// than by libzip: libzip puts every name into a table hashed by "* 33", so
// names chosen to collide (no zip needs them) make its opening cost the
// square of the entries. Here opening costs the entries and finding a name
// a binary search, whatever the names. Only stored and deflated entries are
// read (all the program's own archives and any workbook), never encrypted
// ones, and one archive on one disk.
//
// End record (at the end, before a comment of up to 65,535 bytes):
//   0  4  50 4B 05 06      8  2  entries on this disk   10  2  entries
//  12  4  directory size  16  4  directory offset       20  2  comment size
// Zip64 locator (20 bytes just before the end record): 0 4 50 4B 06 07,
//   8 8 offset of the zip64 end record (0 4 50 4B 06 06, 32 8 entries,
//   40 8 directory size, 48 8 directory offset).
// Directory entry: 0 4 50 4B 01 02, 8 2 flags, 10 2 method, 16 4 CRC-32,
//   20 4 packed size, 24 4 size, 28 2 name size, 30 2 extra size,
//   32 2 comment size, 42 4 local header offset, 46 name, extra, comment;
//   a field of all ones is in the extra's zip64 block (id 1): size, packed
//   size, offset, in that order, each only when its field is all ones.
// Local header: 0 4 50 4B 03 04, 26 2 name size, 28 2 extra size, 30 name,
//   extra, then the data.

#include "platform/zip/budget.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ZipDirectory {
 public:
  // BadName: an entry's name holds a control character (NUL among them),
  // which a file system would read otherwise than the name checked.
  // TooLarge: the directory would hold more than the reader allows;
  // NoMemory: more than memory holds. OutOfTime: the budget's time ran out
  // before the directory was read whole.
  enum class Opened { Open, NoArchive, TooManyEntries, TooLarge, NoMemory, BadName, Damaged, OutOfTime };
  struct Entry {
    std::string Name;  // UTF-8; a name not marked as such is taken as UTF-8 when it is, else as CP437
    std::uint64_t Size = 0, Packed = 0;
    std::uint64_t HeaderAt = 0;
    std::uint32_t Crc = 0;
    std::uint16_t Method = 0, Flags = 0;
  };

  ZipDirectory() = default;
  ZipDirectory(const ZipDirectory&) = delete;
  ZipDirectory& operator=(const ZipDirectory&) = delete;
  ~ZipDirectory();

  // Reads the directory of `archive`, in pieces of a bounded size: nothing
  // the archive declares sizes memory. An archive that counts more than
  // `maxEntries` entries, or whose directory would hold more than
  // `maxBytes` (HeldBytes), is refused from its end record, before any
  // entry is read, or as soon as its names as read pass that bound, before
  // the name that passes it is made. Raises nothing.
  Opened Open(const std::filesystem::path& archive, std::uint64_t maxEntries,
              std::uint64_t maxBytes = UINT64_MAX);
  // Open within what is left of `budget`, which is charged with what the
  // reading took (nothing for a directory refused from its end record), and
  // whose time is looked at before each entry.
  Opened Open(const std::filesystem::path& archive, std::uint64_t maxEntries, ZipBudget& budget);
  // What the directory holds in memory at most: its bytes, with each name
  // counted as it is held once read (a name read as CP437 takes up to three
  // bytes for each of its own), and the entries' bookkeeping.
  std::uint64_t HeldBytes() const { return FHeldBytes; }

  size_t Count() const { return FEntries.size(); }
  const Entry& At(size_t i) const { return FEntries[i]; }
  // The first entry of that name, or Count().
  size_t Find(std::string_view name) const;
  // The names in archive order, moved out: no copy of them is made, and
  // the directory finds no name afterwards.
  std::vector<std::string> TakeNames();

  // The bytes of one entry as they inflate, checked against its size and
  // checksum at the end.
  class Reader {
   public:
    ~Reader();
    // Up to `size` bytes; 0 at the end, -1 when the entry is damaged (its
    // data cut short or corrupt, more or fewer bytes than it declares, its
    // checksum wrong). An entry inflating past its declared size fails only
    // at its end, so a reader that bounds what it takes sees it as too
    // large first.
    std::int64_t Read(char* out, size_t size);

   private:
    friend class ZipDirectory;
    struct State;
    std::unique_ptr<State> FState;
  };
  // The entry's reader; null when its data cannot be reached or is packed
  // in a way not read here.
  std::unique_ptr<Reader> OpenEntry(size_t i) const;

 private:
  Opened OpenWithin(const std::filesystem::path& archive, std::uint64_t maxEntries, std::uint64_t maxBytes,
                    ZipBudget* budget);
  Opened ReadDirectory(std::uint64_t maxEntries, std::uint64_t maxBytes, const ZipBudget* budget);

  int FFd = -1;
  std::uint64_t FFileSize = 0, FDirectoryAt = 0, FHeldBytes = 0;
  std::uint64_t FTaken = 0;  // what the entries read so far took: their bytes, names as held, bookkeeping
  std::vector<Entry> FEntries;
  std::vector<std::uint32_t> FByName;  // entry numbers, sorted by name, equal names in archive order
};

}  // namespace platform
