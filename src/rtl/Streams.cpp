/*
 * Implements byte streams over files, growable memory buffers and strings behind one abstract
 * interface. The base class builds Size, the all-or-nothing ReadBuffer and WriteBuffer, and the
 * chunked CopyFrom on the virtual Read, Write and Seek that each subclass supplies. The file
 * stream wraps a POSIX descriptor opened from a GBK name converted to UTF-8, and it loops over
 * partial and interrupted system calls. The memory and string streams keep their own position next
 * to their buffer, and a memory stream can load from or save to any other stream or a file.
 */
#include "rtl/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/codec/codec.h"
#include "rtl/NewFiles.h"

namespace rtl {
namespace {

// Messages for the exceptions thrown by ReadBuffer, WriteBuffer and TMemoryStream::Resize.
constexpr const char* SReadError = "Stream read error";
constexpr const char* SWriteError = "Stream write error";
constexpr const char* SMemoryStreamError = "Out of memory while expanding memory stream";

// One system call moves at most this much; larger transfers loop.
constexpr int64_t kMaxChunk = int64_t{1} << 30;

}  // namespace

// ---------------------------------------------------------------------------
// TStream

TStream::~TStream() = default;

// Measures by seeking: it remembers the current position, seeks to the end to learn the size, then
// restores the position. A stream whose Seek returns -1 therefore reports a size of -1.
int64_t TStream::Size() {
  const int64_t pos = Seek(0, soFromCurrent);
  const int64_t result = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return result;
}

// Does nothing by default; streams with a resizable store override it.
void TStream::SetSize(int64_t) {}

// Zero bytes never touch the stream. A short count throws EReadError: for example, asking for 10
// bytes and getting 7 at end of file. Those 7 bytes stay consumed.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(SWriteError);
}

// A count of 0 means the whole source: the source is rewound and its Size taken, so an empty
// source copies nothing and returns 0. Each pass moves min(count, 0xF000), so 100000 bytes take
// two passes, of 61440 and then 38560 bytes. A short read or write throws, and what was already
// copied stays written.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  constexpr int64_t kBufSize = 0xF000;
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const int64_t result = count;
  std::vector<char> buffer(static_cast<size_t>(std::min(count, kBufSize)));
  while (count > 0) {
    const int64_t n = std::min(count, kBufSize);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    count -= n;
  }
  return result;
}

// ---------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  // System calls get the UTF-8 form of the name; FFileName keeps the GBK form for messages.
  const std::string path = platform::GbkToUtf8(fileName);
  // fmCreate must be tested before masking, because 0xFFFF & 3 is 3, which no access mode matches.
  if (mode == fmCreate) {
    FHandle = CreateFileAt(path);
    if (FHandle < 0) throw EFCreateError("Cannot create file " + fileName);
  } else {
    int flags = O_RDONLY;
    // Only the low two bits choose access, so share bits such as fmShareDenyWrite (0x20) drop out.
    // The unused value 3 falls back to read-only.
    switch (mode & 3) {
      case fmOpenWrite: flags = O_WRONLY; break;
      case fmOpenReadWrite: flags = O_RDWR; break;
      default: break;
    }
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    FHandle = ::open(path.c_str(), flags | O_CLOEXEC);
    if (FHandle < 0) throw EFOpenError("Cannot open file " + fileName);
  }
  // A folder is no file, although the system lets one open it for reading.
  struct stat st {};
  // A failed fstat is handled like a folder. The descriptor is closed here because a throwing
  // constructor runs no destructor. The exception type follows the mode.
  if (::fstat(FHandle, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    if (mode == fmCreate) throw EFCreateError("Cannot create file " + fileName);
    throw EFOpenError("Cannot open file " + fileName);
  }
}

// -1 marks a stream with no open descriptor.
TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

// Loops until count bytes arrive, read returns 0 at end of file, or an error other than EINTR
// occurs. Each call asks for at most kMaxChunk, so a 3 GiB read takes at least three calls. The
// total returned is what ReadBuffer compares with count.
int64_t TFileStream::Read(void* buffer, int64_t count) {
  auto* p = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(FHandle, p + done, static_cast<size_t>(std::min(count - done, kMaxChunk)));
    // An interrupted call moved nothing and is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// Same loop as Read. A zero or failed write ends it with a short count, which WriteBuffer turns
// into EWriteError.
int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const auto* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(std::min(count - done, kMaxChunk)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// Maps the three origins onto lseek. An unknown origin or a failed lseek, for example on a pipe,
// yields -1.
int64_t TFileStream::Seek(int64_t offset, uint16_t origin) {
  int whence;
  switch (origin) {
    case soFromBeginning: whence = SEEK_SET; break;
    case soFromCurrent: whence = SEEK_CUR; break;
    case soFromEnd: whence = SEEK_END; break;
    default: return -1;
  }
  const off_t result = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  return result < 0 ? -1 : static_cast<int64_t>(result);
}

// Seeks to newSize first, so on success the position ends at the new end. A negative size, a
// failed seek or a failed ftruncate throws EWriteError. Growing fills with zeros, as ftruncate
// does.
void TFileStream::SetSize(int64_t newSize) {
  if (newSize < 0 || Seek(newSize, soFromBeginning) != newSize ||
      ::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
    throw EWriteError(SWriteError);
}

// ---------------------------------------------------------------------------
// TMemoryStream

TMemoryStream::~TMemoryStream() = default;

// Turns allocation failure into EStreamError; length_error covers sizes beyond the vector's
// max_size. vector::resize zero-fills new bytes, which is how a gap left by seeking past the end
// reads as zeros.
void TMemoryStream::Resize(int64_t newSize) {
  try {
    FData.resize(static_cast<size_t>(newSize));
  } catch (const std::bad_alloc&) {
    throw EStreamError(SMemoryStreamError);
  } catch (const std::length_error&) {
    throw EStreamError(SMemoryStreamError);
  }
}

// A negative position or count returns 0. Otherwise it copies min(Size - position, count): at
// position 8 in a 10-byte stream, a request for 5 returns 2. A position at or past the end returns
// 0.
int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (FPosition < 0 || count <= 0) return 0;
  const int64_t result = std::min(Size() - FPosition, count);
  if (result <= 0) return 0;
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(result));
  FPosition += result;
  return result;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  // Rejects a negative position, a non-positive count, or a count whose end would overflow int64.
  if (FPosition < 0 || count <= 0 || count > INT64_MAX - FPosition) return 0;
  const int64_t end = FPosition + count;
  // Writing 3 bytes at position 12 of a 10-byte stream grows it to 15, and bytes 10 and 11 become
  // zeros.
  if (end > Size()) Resize(end);
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

// The position is not clamped. A negative position makes later Read and Write return 0, and one
// past the end only matters at the next Write. An unknown origin leaves the position unchanged.
int64_t TMemoryStream::Seek(int64_t offset, uint16_t origin) {
  switch (origin) {
    case soFromBeginning: FPosition = offset; break;
    case soFromCurrent: FPosition += offset; break;
    case soFromEnd: FPosition = Size() + offset; break;
    default: break;
  }
  return FPosition;
}

// Negative sizes become 0. Shrinking pulls a position beyond the new end back to it.
void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  Resize(newSize);
  if (FPosition > newSize) FPosition = newSize;
}

// Swapping with an empty vector releases the storage, which clear() would keep.
void TMemoryStream::Clear() {
  std::vector<char>().swap(FData);
  FPosition = 0;
}

// Sizes this stream first so ReadBuffer can write straight into FData. A source that yields fewer
// bytes than its Size throws EReadError, and an empty source skips the read.
void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const int64_t count = stream.Size();
  SetSize(count);
  if (count != 0) stream.ReadBuffer(FData.data(), count);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  // The share bit is accepted and has no effect.
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

// Writes the whole buffer whatever this stream's position is; an empty stream writes nothing.
void TMemoryStream::SaveToStream(TStream& stream) const {
  if (!FData.empty()) stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  // fmCreate empties or replaces the file first, so a write that throws leaves it partly written.
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

// ---------------------------------------------------------------------------
// TStringStream

TStringStream::~TStringStream() = default;

// Relies on Seek and SetSize keeping the position within 0..Size. A 4-byte string at position 1
// asked for 10 bytes returns 3.
int64_t TStringStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t result = std::min(Size() - FPosition, count);
  if (result <= 0) return 0;
  std::memcpy(buffer, FDataString.data() + FPosition, static_cast<size_t>(result));
  FPosition += result;
  return result;
}

// Writes over the bytes at the position and grows the string when it runs
// past the end; the bytes after the written ones stay.
int64_t TStringStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = FPosition + count;
  // Since the position is at most Size, growth appends bytes that memcpy then fills completely.
  if (end > Size()) FDataString.resize(static_cast<size_t>(end));
  std::memcpy(FDataString.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

// Offsets from the end count forward, as for every other stream; the
// position is kept within the string.
int64_t TStringStream::Seek(int64_t offset, uint16_t origin) {
  switch (origin) {
    case soFromBeginning: FPosition = offset; break;
    case soFromCurrent: FPosition += offset; break;
    case soFromEnd: FPosition = Size() + offset; break;
    default: break;
  }
  // Seeking past either end stops there: Seek(5, soFromEnd) on a 10-byte string returns 10, and
  // Seek(-3, soFromBeginning) returns 0.
  FPosition = std::clamp<int64_t>(FPosition, 0, Size());
  return FPosition;
}

void TStringStream::SetSize(int64_t newSize) {
  // Negative sizes empty the string; growing pads with NUL bytes.
  FDataString.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
  if (FPosition > Size()) FPosition = Size();
}

std::string TStringStream::ReadString(int64_t count) {
  // The count is limited to the bytes left and never falls below 0, so a negative count returns an
  // empty string without moving.
  const int64_t n = std::clamp<int64_t>(std::min(count, Size() - FPosition), 0, Size());
  std::string result = FDataString.substr(static_cast<size_t>(FPosition), static_cast<size_t>(n));
  FPosition += n;
  return result;
}

// Overwrites from the position, and appends only where it runs past the end.
void TStringStream::WriteString(const std::string& s) { Write(s.data(), static_cast<int64_t>(s.size())); }

}  // namespace rtl
