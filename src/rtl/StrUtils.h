#pragma once
// The runtime's plain string basics over GBK byte strings. Positions and
// lengths count bytes and are 1-based where the runtime's are; 0 means "not
// found". Functions marked GBK-aware never match inside a double-byte
// character (at its trail byte).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

// Remove leading/trailing bytes <= ' ' (controls and blanks; never GBK bytes).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Byte search; 0 when absent or when sub is empty.
int32_t Pos(std::string_view sub, std::string_view s) noexcept;
// From offset on (1-based); 0 when absent, sub empty or offset outside s.
int32_t PosEx(std::string_view sub, std::string_view s, int32_t offset = 1) noexcept;
// GBK-aware Pos: a match starting at a trail byte does not count.
int32_t AnsiPos(std::string_view sub, std::string_view s) noexcept;

// An index below 1 reads from the first byte (count is not shortened); count
// is clipped to the end; a negative count or an index past the end gives ''.
std::string Copy(std::string_view s, int32_t index, int32_t count);
// Nothing happens for index < 1, index past the end or count <= 0.
void Delete(std::string& s, int32_t index, int32_t count);
// index below 1 inserts in front, past the end appends.
void Insert(std::string_view sub, std::string& s, int32_t index);
std::string StringOfChar(char c, int32_t count);

enum ReplaceFlags : int { rfReplaceAll = 1, rfIgnoreCase = 2 };
constexpr ReplaceFlags operator|(ReplaceFlags a, ReplaceFlags b) noexcept {
  return static_cast<ReplaceFlags>(static_cast<int>(a) | static_cast<int>(b));
}
// GBK-aware; an empty old pattern leaves s unchanged. flags: ReplaceFlags bits.
std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, int flags);

// 'text' with every ' doubled.
std::string QuotedStr(std::string_view s);
// GBK-aware: quote bytes inside double-byte characters are not doubled.
std::string AnsiQuotedStr(std::string_view s, char quote);
// Reads a quoted text at p (which must point at quote), undoubling the quotes
// inside; p is left after the closing quote, or at the terminating NUL when
// the text is not closed (the rest is then taken whole). '' and p unchanged
// when p does not point at quote.
std::string AnsiExtractQuotedStr(const char*& p, char quote);
// The same over a byte string: index (1-based) must be at the opening quote
// and is left after the closing quote (or past the end).
std::string AnsiExtractQuotedStr(std::string_view s, int32_t& index, char quote);
// The quoted text s without its quotes; s itself when it is not a quoted text.
std::string AnsiDequotedStr(std::string_view s, char quote);

// GBK-aware: true when byte index (1-based) of s is a single-byte character
// listed in delimiters.
bool IsDelimiter(std::string_view delimiters, std::string_view s, int32_t index) noexcept;
// GBK-aware: 1-based position of the last byte of s listed in delimiters, 0
// when none; never a trail byte.
int32_t LastDelimiter(std::string_view delimiters, std::string_view s) noexcept;

// Starts*/Ends* Text compare without case (ASCII letters), *Str exactly.
// An empty sub starts every text but ends none, as the runtime has it; Ends*
// never match from a trail byte.
bool StartsText(std::string_view sub, std::string_view text) noexcept;
bool StartsStr(std::string_view sub, std::string_view text) noexcept;
bool EndsText(std::string_view sub, std::string_view text) noexcept;
bool EndsStr(std::string_view sub, std::string_view text) noexcept;
inline bool AnsiStartsText(std::string_view sub, std::string_view text) noexcept { return StartsText(sub, text); }
inline bool AnsiStartsStr(std::string_view sub, std::string_view text) noexcept { return StartsStr(sub, text); }
inline bool AnsiEndsText(std::string_view sub, std::string_view text) noexcept { return EndsText(sub, text); }
inline bool AnsiEndsStr(std::string_view sub, std::string_view text) noexcept { return EndsStr(sub, text); }

std::string LeftStr(std::string_view text, int32_t count);
std::string RightStr(std::string_view text, int32_t count);
std::string MidStr(std::string_view text, int32_t start, int32_t count);

// The lines of a text without their line breaks; a break byte is never a GBK
// trail byte, so no character is cut. Without flags a line ends at LF only:
// a CR just before it (or ending the text) is dropped, any other CR stays in
// its line, and a text that ends with LF, or is empty, ends with an empty
// line ("a\n" -> "a", ""; "" -> "").
enum SplitLinesFlags : int {
  slLoneCR = 1,          // a lone CR ends a line too, CR LF being one break (a string list's Text)
  slDropFinalEmpty = 2,  // no empty line after a final break, no line at all for ""
};
std::vector<std::string> SplitLines(std::string_view text, int flags = 0);

}  // namespace rtl
