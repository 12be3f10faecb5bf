#pragma once
// Text lines and strings on byte streams: the base of every tag-text reader
// and writer of the engine.
//
// A text line is the bytes up to LF; CR bytes are dropped wherever they
// occur and a NUL byte ends a line as well. Lines are written with CR LF.
// A Z-string is the bytes of the text followed by one NUL byte.

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {
class TStream;
}

namespace folium {

// One line; the LF or NUL that ended it is consumed. Raises "Eof!" when not
// a single byte is left; `atEnd` is set when the stream ended before LF/NUL.
std::string StreamReadLineEx(rtl::TStream& stream, bool& atEnd);
std::string StreamReadLine(rtl::TStream& stream);
// The text and CR LF; returns the bytes written.
int32_t StreamWriteLine(rtl::TStream& stream, std::string_view text);

// Lines up to the one equal to `endLine` (compared after trimming blanks and
// control characters at both ends when `trim` is set), joined with CR LF;
// the end line itself is consumed. Raises "Eof" when the stream ends first.
std::string StreamReadUntil(rtl::TStream& stream, std::string_view endLine, bool trim);
// Raises "Eof" when the stream ends before a line equal to `line`.
void StreamSkipUntil(rtl::TStream& stream, std::string_view line);

// Bytes up to a NUL byte or the end; '' when no byte is left.
std::string StreamReadZStr(rtl::TStream& stream);
// The text and one NUL byte; returns the bytes written.
int32_t StreamWriteZStr(rtl::TStream& stream, std::string_view text);

// Exactly `count` bytes; the stream's read error when fewer are left.
std::string StreamReadStr(rtl::TStream& stream, int32_t count);
// The first `count` bytes of the text, the whole text when count <= 0 or
// larger than the text; returns the bytes written.
int32_t StreamWriteStr(rtl::TStream& stream, std::string_view text, int32_t count = -1);

// Copies from the source's position in blocks until a read gives nothing.
int64_t StreamCopyAll(rtl::TStream& source, rtl::TStream& target);

}  // namespace folium
