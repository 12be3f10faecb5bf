/*
 * Reads and writes line texts and NUL-ended texts on rtl streams. ReadUpTo is the one line reader.
 * StreamReadLineEx raises when it gives nothing, and StreamReadUntil and StreamSkipUntil loop over
 * it through NextLine, raising "Eof" when it runs dry. StreamReadZStr repeats the same
 * read-in-chunks-and-rewind scheme with NUL as the only stop. Writers build the whole record first
 * and pass it to WriteBuffer in one call.
 */
#include "folium/base/stmfunc.h"

#include <algorithm>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

constexpr int64_t kChunk = 256;

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

// Reads up to the first byte in `stops` (consumed, not kept) or the end.
// Streams that know their position are read in chunks and put back to just
// after the stop byte; a byte-at-a-time read would cost a system call per
// byte on a file. Returns false when not a single byte was left.
bool ReadUpTo(rtl::TStream& stream, bool dropCr, std::string& out, bool& atEnd) {
  out.clear();
  atEnd = false;
  const int64_t start = stream.Position();
  char buf[kChunk];
  bool any = false;
  // A negative position is taken as one that cannot be set back, so the stream is read a byte at a
  // time and nothing past the stop is taken.
  if (start < 0) {
    for (;;) {
      char c;
      if (stream.Read(&c, 1) != 1) {
        atEnd = true;
        return any;
      }
      any = true;
      if (c == '\n' || c == '\0') return true;
      if (!(dropCr && c == '\r')) out.push_back(c);
    }
  }
  int64_t consumed = 0;
  for (;;) {
    const int64_t n = stream.Read(buf, kChunk);
    // The end of the stream, or a failed read, sets atEnd. `any` tells whether bytes came before
    // it, so a last line without LF is still returned.
    if (n <= 0) {
      atEnd = true;
      return any;
    }
    any = true;
    for (int64_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c == '\n' || c == '\0') {
        // Say start is 100 and the LF is at i=10 of the second 256-byte chunk: the position
        // becomes 100+256+10+1 = 367, just past the LF.
        stream.SetPosition(start + consumed + i + 1);
        return true;
      }
      if (!(dropCr && c == '\r')) out.push_back(c);
    }
    consumed += n;
  }
}

[[noreturn]] void RaiseEof() { throw rtl::Exception("Eof"); }

// One line, or false at the end of the stream.
bool NextLine(rtl::TStream& stream, std::string& line) {
  bool atEnd = false;
  // The end flag is dropped: these callers only need to know whether a line came.
  return ReadUpTo(stream, true, line, atEnd);
}

}  // namespace

std::string StreamReadLineEx(rtl::TStream& stream, bool& atEnd) {
  std::string line;
  if (!ReadUpTo(stream, true, line, atEnd)) throw rtl::Exception("Eof!");
  return line;
}

std::string StreamReadLine(rtl::TStream& stream) {
  bool atEnd = false;
  return StreamReadLineEx(stream, atEnd);
}

int32_t StreamWriteLine(rtl::TStream& stream, std::string_view text) {
  std::string buf;
  buf.reserve(text.size() + 2);
  buf.append(text).append("\r\n");
  stream.WriteBuffer(buf.data(), static_cast<int64_t>(buf.size()));
  return static_cast<int32_t>(buf.size());
}

std::string StreamReadUntil(rtl::TStream& stream, std::string_view endLine, bool trim) {
  std::string result;
  std::string line;
  bool first = true;
  for (;;) {
    if (!NextLine(stream, line)) RaiseEof();
    // With trim the trimmed form is both compared and kept. "  abc \r\n" therefore adds "abc" to
    // the result.
    const std::string_view seen = trim ? TrimView(line) : std::string_view(line);
    if (seen == endLine) return result;
    if (!first) result.append("\r\n");
    result.append(seen);
    first = false;
  }
}

void StreamSkipUntil(rtl::TStream& stream, std::string_view line) {
  std::string seen;
  for (;;) {
    if (!NextLine(stream, seen)) RaiseEof();
    // The comparison is exact, with no trimming; only CR bytes have been removed by ReadUpTo.
    if (seen == line) return;
  }
}

std::string StreamReadZStr(rtl::TStream& stream) {
  std::string out;
  // A NUL ends the text; LF is an ordinary byte here.
  const int64_t start = stream.Position();
  // Without a position the bytes are read singly, so the byte after the NUL stays unread.
  if (start < 0) {
    char c;
    while (stream.Read(&c, 1) == 1 && c != '\0') out.push_back(c);
    return out;
  }
  char buf[kChunk];
  int64_t consumed = 0;
  for (;;) {
    const int64_t n = stream.Read(buf, kChunk);
    if (n <= 0) break;
    const char* nul = std::find(buf, buf + n, '\0');
    out.append(buf, static_cast<std::size_t>(nul - buf));
    if (nul != buf + n) {
      // Puts the stream back to just after the NUL. The bytes after it in the chunk remain for the
      // next read.
      stream.SetPosition(start + consumed + (nul - buf) + 1);
      break;
    }
    consumed += n;
  }
  return out;
}

int32_t StreamWriteZStr(rtl::TStream& stream, std::string_view text) {
  std::string buf(text);
  buf.push_back('\0');
  stream.WriteBuffer(buf.data(), static_cast<int64_t>(buf.size()));
  return static_cast<int32_t>(buf.size());
}

std::string StreamReadStr(rtl::TStream& stream, int32_t count) {
  if (count <= 0) return {};
  std::string out(static_cast<std::size_t>(count), '\0');
  // ReadBuffer is relied on to fail when fewer bytes are left; the result then never holds bytes
  // that were not read.
  stream.ReadBuffer(out.data(), count);
  return out;
}

int32_t StreamWriteStr(rtl::TStream& stream, std::string_view text, int32_t count) {
  std::size_t n = text.size();
  // The count only shortens the text: "abcdef" with count 3 writes "abc", and with count 10 or -1
  // writes all six bytes.
  if (count > 0 && static_cast<std::size_t>(count) < n) n = static_cast<std::size_t>(count);
  if (n > 0) stream.WriteBuffer(text.data(), static_cast<int64_t>(n));
  return static_cast<int32_t>(n);
}

int64_t StreamCopyAll(rtl::TStream& source, rtl::TStream& target) {
  constexpr int64_t kBlock = 32768;
  std::vector<char> buf(kBlock);
  int64_t total = 0;
  for (;;) {
    const int64_t n = source.Read(buf.data(), kBlock);
    // A read of zero or fewer bytes ends the copy, and the total copied so far is returned.
    if (n <= 0) return total;
    target.WriteBuffer(buf.data(), n);
    total += n;
  }
}

}  // namespace folium
