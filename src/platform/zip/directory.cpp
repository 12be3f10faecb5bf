#include "platform/zip/directory.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

namespace platform {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50, kZip64EndSignature = 0x06064b50,
                        kZip64LocatorSignature = 0x07064b50, kEntrySignature = 0x02014b50,
                        kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22, kZip64EndSize = 56, kLocatorSize = 20, kEntrySize = 46, kLocalSize = 30;
constexpr std::uint16_t kStored = 0, kDeflated = 8;
constexpr std::uint16_t kEncrypted = 1, kUtf8Name = 1 << 11;

std::uint64_t Le(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// All of [at, at + size) of the file, or false.
bool ReadAt(int fd, std::uint64_t at, void* out, size_t size) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t got = ::pread(fd, p, size, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    at += static_cast<std::uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    if (more == 4 || (more == 1 && c < 0xC2) || more >= s.size() - i) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// What the old DOS code page shows of each byte above ASCII: the encoding of
// a name that neither says it is UTF-8 nor is.
constexpr std::uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The UTF-8 of each byte above ASCII as CP437 shows it: two or three bytes.
struct Utf8Of {
  unsigned char Size;
  char Bytes[3];
};
constexpr std::array<Utf8Of, 128> Cp437Utf8() {
  std::array<Utf8Of, 128> table{};
  for (size_t b = 0; b < 128; ++b) {
    const std::uint32_t c = kCp437High[b];
    table[b] = c < 0x800 ? Utf8Of{2, {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F)), 0}}
                         : Utf8Of{3,
                                  {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                                   static_cast<char>(0x80 | (c & 0x3F))}};
  }
  return table;
}
constexpr std::array<Utf8Of, 128> kCp437Utf8 = Cp437Utf8();

// What the name takes once read: its bytes as they stand when it is UTF-8,
// else each byte above ASCII as the two or three of its UTF-8.
size_t NameSize(std::string_view raw, bool asIs) {
  size_t size = raw.size();
  if (!asIs)
    for (const char byte : raw)
      if (const auto b = static_cast<unsigned char>(byte); b >= 0x80) size += kCp437Utf8[b - 0x80].Size - 1;
  return size;
}

// The name, `size` bytes as NameSize counts them, written once into room
// made once.
std::string NameOf(std::string_view raw, bool asIs, size_t size) {
  if (asIs) return std::string(raw);
  std::string name(size, '\0');
  char* out = name.data();
  for (const char byte : raw) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80) {
      *out++ = byte;
    } else {
      const Utf8Of& u = kCp437Utf8[b - 0x80];
      out = std::copy_n(u.Bytes, u.Size, out);
    }
  }
  return name;
}

bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// The most bytes one directory entry takes: its fixed part, a name, an
// extra field and a comment of 65,535 bytes each.
constexpr std::uint64_t kMaxEntrySpan = kEntrySize + 3 * 65535;

// A directory read front to back through a window of a bounded size that
// holds any one entry whole.
class DirectoryPieces {
 public:
  DirectoryPieces(int fd, std::uint64_t at, std::uint64_t end) : FFd(fd), FAt(at), FEnd(end) {}

  // The next `size` bytes (at most kMaxEntrySpan), read as needed; null when
  // the directory ends before them or cannot be read.
  const unsigned char* Need(size_t size) {
    if (size > FEnd - FAt) return nullptr;
    if (FAt < FWindowAt || FAt + size > FWindowAt + FWindowSize) {
      if (FWindow.empty()) FWindow.resize(static_cast<size_t>(std::min<std::uint64_t>(kWindow, FEnd - FAt)));
      const size_t take = static_cast<size_t>(std::min<std::uint64_t>(FWindow.size(), FEnd - FAt));
      if (!ReadAt(FFd, FAt, FWindow.data(), take)) return nullptr;
      FWindowAt = FAt;
      FWindowSize = take;
    }
    return &FWindow[static_cast<size_t>(FAt - FWindowAt)];
  }
  void Advance(size_t size) { FAt += size; }

 private:
  static constexpr size_t kWindow = size_t{256} << 10;
  static_assert(kWindow >= kMaxEntrySpan);
  int FFd;
  std::uint64_t FAt, FEnd, FWindowAt = 0, FWindowSize = 0;
  std::vector<unsigned char> FWindow;
};

}  // namespace

ZipDirectory::~ZipDirectory() {
  if (FFd >= 0) ::close(FFd);
}

ZipDirectory::Opened ZipDirectory::Open(const std::filesystem::path& archive, std::uint64_t maxEntries,
                                        std::uint64_t maxBytes) {
  return OpenWithin(archive, maxEntries, maxBytes, nullptr);
}

ZipDirectory::Opened ZipDirectory::Open(const std::filesystem::path& archive, std::uint64_t maxEntries,
                                        ZipBudget& budget) {
  if (budget.OutOfTime()) return Opened::OutOfTime;
  return OpenWithin(archive, maxEntries, budget.Left(), &budget);
}

ZipDirectory::Opened ZipDirectory::OpenWithin(const std::filesystem::path& archive, std::uint64_t maxEntries,
                                              std::uint64_t maxBytes, ZipBudget* budget) {
  // Not waited on: what is no file (a pipe, a device) is no archive.
  FFd = ::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (FFd < 0) return Opened::NoArchive;
  struct stat st {};
  if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) return Opened::NoArchive;
  const off_t size = ::lseek(FFd, 0, SEEK_END);
  if (size < static_cast<off_t>(kEndSize)) return Opened::NoArchive;
  FFileSize = static_cast<std::uint64_t>(size);
  Opened opened = Opened::NoMemory;
  try {
    opened = ReadDirectory(maxEntries, maxBytes, budget);
  } catch (const std::bad_alloc&) {
  }
  if (budget) budget->Charge(FTaken);
  if (opened != Opened::Open) {
    // a refused directory is never half used
    FEntries = {};
    FByName = {};
  }
  return opened;
}

ZipDirectory::Opened ZipDirectory::ReadDirectory(std::uint64_t maxEntries, std::uint64_t maxBytes,
                                                 const ZipBudget* budget) {
  // The end record is the last one whose comment fits before the end of the file.
  const size_t tailSize = static_cast<size_t>(std::min<std::uint64_t>(FFileSize, kEndSize + 65535));
  std::vector<unsigned char> tail(tailSize);
  const std::uint64_t tailAt = FFileSize - tailSize;
  if (!ReadAt(FFd, tailAt, tail.data(), tailSize)) return Opened::NoArchive;
  const auto isEnd = [&](size_t at) {
    return Le(&tail[at], 4) == kEndSignature && at + kEndSize + Le(&tail[at + 20], 2) <= tailSize;
  };
  size_t end = tailSize - kEndSize;
  while (end > 0 && !isEnd(end)) --end;
  if (!isEnd(end)) return Opened::NoArchive;
  const unsigned char* e = &tail[end];
  const std::uint64_t endAt = tailAt + end;
  std::uint64_t count = Le(e + 10, 2), dirSize = Le(e + 12, 4), dirAt = Le(e + 16, 4);
  if (Le(e + 4, 2) != 0 || Le(e + 6, 2) != 0 || Le(e + 8, 2) != count) return Opened::Damaged;  // one disk only
  std::uint64_t dirEnd = endAt;
  // A field of all ones may be itself (65,535 entries) or stand for the
  // zip64 end record's; the locator tells which.
  unsigned char locator[kLocatorSize], end64[kZip64EndSize];
  if ((count == 0xFFFF || dirSize == 0xFFFFFFFF || dirAt == 0xFFFFFFFF) && endAt >= kLocatorSize &&
      ReadAt(FFd, endAt - kLocatorSize, locator, kLocatorSize) && Le(locator, 4) == kZip64LocatorSignature) {
    const std::uint64_t end64At = Le(locator + 8, 8);
    if (endAt < kLocatorSize + kZip64EndSize || end64At > endAt - kLocatorSize - kZip64EndSize ||
        !ReadAt(FFd, end64At, end64, kZip64EndSize) ||
        Le(end64, 4) != kZip64EndSignature || Le(end64 + 24, 8) != Le(end64 + 32, 8))
      return Opened::Damaged;
    count = Le(end64 + 32, 8);
    dirSize = Le(end64 + 40, 8);
    dirAt = Le(end64 + 48, 8);
    dirEnd = end64At;
  }
  // Before anything the count would size.
  if (count > maxEntries) return Opened::TooManyEntries;
  // An entry takes at most kMaxEntrySpan bytes: a directory larger than
  // its entries can fill is no directory.
  if (dirAt > dirEnd || dirSize > dirEnd - dirAt || count > dirSize / kEntrySize ||
      (dirSize + kMaxEntrySpan - 1) / kMaxEntrySpan > count)
    return Opened::Damaged;
  FHeldBytes = dirSize + count * (sizeof(Entry) + sizeof(std::uint32_t));
  if (FHeldBytes > maxBytes) return Opened::TooLarge;
  FDirectoryAt = dirAt;

  DirectoryPieces dir(FFd, dirAt, dirAt + dirSize);
  for (std::uint64_t n = 0; n < count; ++n) {
    if (budget && budget->OutOfTime()) return Opened::OutOfTime;
    const unsigned char* d = dir.Need(kEntrySize);
    if (!d || Le(d, 4) != kEntrySignature) return Opened::Damaged;
    const size_t nameSize = Le(d + 28, 2), extraSize = Le(d + 30, 2), commentSize = Le(d + 32, 2);
    const size_t span = kEntrySize + nameSize + extraSize + commentSize;
    d = dir.Need(span);
    if (!d) return Opened::Damaged;
    Entry entry;
    entry.Flags = static_cast<std::uint16_t>(Le(d + 8, 2));
    entry.Method = static_cast<std::uint16_t>(Le(d + 10, 2));
    entry.Crc = static_cast<std::uint32_t>(Le(d + 16, 4));
    entry.Packed = Le(d + 20, 4);
    entry.Size = Le(d + 24, 4);
    entry.HeaderAt = Le(d + 42, 4);
    const unsigned char* extra = d + kEntrySize + nameSize;
    for (size_t x = 0; x + 4 <= extraSize;) {
      const size_t id = Le(extra + x, 2), length = Le(extra + x + 2, 2);
      if (x + 4 + length > extraSize) break;
      if (id == 1) {
        const unsigned char* field = extra + x + 4;
        size_t left = length;
        for (std::uint64_t* value : {&entry.Size, &entry.Packed, &entry.HeaderAt}) {
          if (*value != 0xFFFFFFFF) continue;
          if (left < 8) return Opened::Damaged;
          *value = Le(field, 8);
          field += 8;
          left -= 8;
        }
      }
      x += 4 + length;
    }
    if (entry.HeaderAt >= dirAt) return Opened::Damaged;
    // Each name is charged by what it takes once read (a name read as CP437
    // takes up to three bytes a byte) before it is made; the directory's
    // bytes counted it as it stands.
    const std::string_view raw(reinterpret_cast<const char*>(d + kEntrySize), nameSize);
    const bool asIs = (entry.Flags & kUtf8Name) || ValidUtf8(raw);
    const size_t held = NameSize(raw, asIs);
    FHeldBytes += held - nameSize;
    if (FHeldBytes > maxBytes) return Opened::TooLarge;
    entry.Name = NameOf(raw, asIs, held);
    // The name is checked as the file system will read it: a NUL would end
    // it there, so "..\0/x" would be checked as one name and used as "../x".
    if (std::any_of(entry.Name.begin(), entry.Name.end(), IsControl)) return Opened::BadName;
    FEntries.push_back(std::move(entry));
    FTaken += span + (held - nameSize) + sizeof(Entry) + sizeof(std::uint32_t);
    dir.Advance(span);
  }
  FByName.resize(FEntries.size());
  for (size_t i = 0; i < FByName.size(); ++i) FByName[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(FByName.begin(), FByName.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return FEntries[a].Name < FEntries[b].Name; });
  return Opened::Open;
}

size_t ZipDirectory::Find(std::string_view name) const {
  const auto it = std::lower_bound(FByName.begin(), FByName.end(), name,
                                   [this](std::uint32_t i, std::string_view n) { return FEntries[i].Name < n; });
  return it != FByName.end() && FEntries[*it].Name == name ? *it : Count();
}

std::vector<std::string> ZipDirectory::TakeNames() {
  std::vector<std::string> names;
  names.reserve(FEntries.size());
  for (Entry& entry : FEntries) names.push_back(std::move(entry.Name));
  FByName = {};
  return names;
}

struct ZipDirectory::Reader::State {
  int Fd = -1;
  std::uint64_t At = 0, PackedLeft = 0;  // where the data not yet read lies, and how much of it
  const Entry* Of = nullptr;
  std::uint64_t Out = 0;  // bytes handed out
  std::uint32_t Crc = 0;
  bool Inflating = false, Ended = false, Failed = false;
  z_stream Z{};
  unsigned char In[65536];

  ~State() {
    if (Inflating) inflateEnd(&Z);
  }
};

ZipDirectory::Reader::~Reader() = default;

std::unique_ptr<ZipDirectory::Reader> ZipDirectory::OpenEntry(size_t i) const {
  if (i >= FEntries.size()) return nullptr;
  const Entry& entry = FEntries[i];
  if ((entry.Flags & kEncrypted) || (entry.Method != kStored && entry.Method != kDeflated)) return nullptr;
  if (entry.Method == kStored && entry.Packed != entry.Size) return nullptr;
  unsigned char local[kLocalSize];
  if (!ReadAt(FFd, entry.HeaderAt, local, kLocalSize) || Le(local, 4) != kLocalSignature) return nullptr;
  const std::uint64_t dataAt = entry.HeaderAt + kLocalSize + Le(local + 26, 2) + Le(local + 28, 2);
  if (dataAt > FDirectoryAt || entry.Packed > FDirectoryAt - dataAt) return nullptr;
  auto reader = std::unique_ptr<Reader>(new Reader);
  auto state = std::make_unique<Reader::State>();
  state->Fd = FFd;
  state->At = dataAt;
  state->PackedLeft = entry.Packed;
  state->Of = &entry;
  state->Crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  if (entry.Method == kDeflated) {
    if (inflateInit2(&state->Z, -MAX_WBITS) != Z_OK) return nullptr;
    state->Inflating = true;
  }
  reader->FState = std::move(state);
  return reader;
}

std::int64_t ZipDirectory::Reader::Read(char* out, size_t size) {
  State& s = *FState;
  if (s.Failed) return -1;
  size = std::min<size_t>(size, 1u << 30);
  const auto fail = [&s] {
    s.Failed = true;
    return std::int64_t{-1};
  };
  size_t got = 0;
  if (!s.Inflating) {
    const size_t take = static_cast<size_t>(std::min<std::uint64_t>(size, s.PackedLeft));
    if (take > 0 && !ReadAt(s.Fd, s.At, out, take)) return fail();
    s.At += take;
    s.PackedLeft -= take;
    got = take;
    s.Ended = s.PackedLeft == 0;
  } else {
    s.Z.next_out = reinterpret_cast<Bytef*>(out);
    s.Z.avail_out = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    while (s.Z.avail_out > 0 && !s.Ended) {
      if (s.Z.avail_in == 0) {
        const size_t take = static_cast<size_t>(std::min<std::uint64_t>(sizeof s.In, s.PackedLeft));
        if (take == 0) return fail();  // the data ends before its stream does
        if (!ReadAt(s.Fd, s.At, s.In, take)) return fail();
        s.At += take;
        s.PackedLeft -= take;
        s.Z.next_in = s.In;
        s.Z.avail_in = static_cast<uInt>(take);
      }
      const int z = inflate(&s.Z, Z_NO_FLUSH);
      if (z == Z_STREAM_END) s.Ended = true;
      else if (z != Z_OK) return fail();
    }
    got = static_cast<size_t>(reinterpret_cast<char*>(s.Z.next_out) - out);
  }
  s.Out += got;
  s.Crc = static_cast<std::uint32_t>(crc32(s.Crc, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(got)));
  if (s.Ended && got == 0 && (s.Out != s.Of->Size || s.Crc != s.Of->Crc)) return fail();
  return static_cast<std::int64_t>(got);
}

}  // namespace platform
