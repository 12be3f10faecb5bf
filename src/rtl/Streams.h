#pragma once
// Streams of bytes: files, memory and strings. Positions and sizes are
// 64-bit; a read or write returns how many bytes it moved.

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Classes.h"

namespace rtl {

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EFileStreamError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EFileStreamError {
 public:
  using EFileStreamError::EFileStreamError;
};
class EFOpenError : public EFileStreamError {
 public:
  using EFileStreamError::EFileStreamError;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Seek origins.
inline constexpr uint16_t soFromBeginning = 0;
inline constexpr uint16_t soFromCurrent = 1;
inline constexpr uint16_t soFromEnd = 2;
enum class TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// File modes: one access mode or'ed with one share mode (share modes are
// accepted and have no effect here).
inline constexpr uint16_t fmCreate = 0xFFFF;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream : public TObject {
 public:
  ~TStream() override;

  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position, or -1 when the stream cannot seek there.
  virtual int64_t Seek(int64_t offset, uint16_t origin) = 0;
  int64_t Seek(int64_t offset, TSeekOrigin origin) { return Seek(offset, static_cast<uint16_t>(origin)); }

  int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soFromBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t newSize);

  // All or nothing: "Stream read error" / "Stream write error".
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's position; count 0 copies the whole
  // source from its beginning. Returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TFileStream : public TStream {
 public:
  // fileName is GBK. fmCreate creates or empties the file and opens it for
  // reading and writing; in a folder others may write, a new file takes the
  // name in place of whatever was there, which is never written into
  // (CreateFileAt, rtl/NewFiles.h). Throws EFCreateError "Cannot create
  // file %s" or EFOpenError "Cannot open file %s".
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;
  using TStream::Seek;
  void SetSize(int64_t newSize) override;

  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

 private:
  std::string FFileName;
  int FHandle = -1;
};

// Bytes in memory. Writing past the end grows the stream; a gap left by a
// seek past the end reads as zeros.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;
  using TStream::Seek;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t newSize) override;

  // Valid until the size changes.
  char* Memory() { return FData.data(); }
  const char* Memory() const { return FData.data(); }
  void Clear();
  // Replaces the contents with the whole of stream; the position stays.
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& stream) const;
  void SaveToFile(const std::string& fileName) const;

 private:
  void Resize(int64_t newSize);

  std::vector<char> FData;
  int64_t FPosition = 0;
};

// A stream over a string of bytes; positions stay within the string.
class TStringStream : public TStream {
 public:
  explicit TStringStream(std::string data = {}) : FDataString(std::move(data)) {}
  ~TStringStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;
  using TStream::Seek;
  int64_t Size() override { return static_cast<int64_t>(FDataString.size()); }
  void SetSize(int64_t newSize) override;

  // Up to count bytes from the position.
  std::string ReadString(int64_t count);
  void WriteString(const std::string& s);
  const std::string& DataString() const { return FDataString; }

 private:
  std::string FDataString;
  int64_t FPosition = 0;
};

}  // namespace rtl
