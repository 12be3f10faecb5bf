/*
 * GBK-aware string basics: offsets run 0-based inside and become the runtime's 1-based positions,
 * 0 for none, only at the public functions. Whether a byte starts a character is settled by
 * walking CharLenAt from the start of the text, so each byte is judged by the characters before
 * it. FindOnBoundary, ScanQuote and ExtractQuoted build the searches and the quote handling on
 * that walk.
 */
#include "rtl/StrUtils.h"

#include <cstring>

#include "rtl/AnsiText.h"

namespace rtl {
namespace {

constexpr size_t npos = std::string_view::npos;

// Compared as unsigned, so GBK bytes (0x81 and up) are never blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// True when byte i (0-based) is the trail byte of a double-byte character.
bool IsTrailByte(std::string_view s, size_t i) {
  // With a two-byte character at 0, i = 1 makes b jump from 0 to 2, so b != i and byte 1 is a
  // trail byte.
  size_t b = 0;
  while (b < i) b += CharLenAt(s, b);
  return b != i;
}

// First occurrence of sub in s that starts on a character boundary.
size_t FindOnBoundary(std::string_view sub, std::string_view s, size_t from = 0) {
  if (sub.empty()) return npos;
  // boundary only moves forward across candidates, so the text is walked once; a candidate it
  // jumps over starts at a trail byte and is skipped. from must itself be a boundary.
  size_t boundary = from;
  for (size_t p = s.find(sub, from); p != npos; p = s.find(sub, p + 1)) {
    while (boundary < p) boundary += CharLenAt(s, boundary);
    if (boundary == p) return p;
  }
  return npos;
}

// Next quote at or after i on a character boundary (i itself a boundary).
size_t ScanQuote(std::string_view s, size_t i, char quote) {
  while (i < s.size()) {
    // i is always on a boundary, so a quote byte here is a real quote, never a trail byte.
    if (s[i] == quote) return i;
    i += CharLenAt(s, i);
  }
  return npos;
}

// The quoted text at s[i] (an opening quote). `end` is left after the
// closing quote, or at s.size() when the text is not closed.
std::string ExtractQuoted(std::string_view s, size_t i, char quote, size_t& end, bool& closed) {
  std::string out;
  size_t from = i + 1;
  closed = false;
  for (;;) {
    const size_t q = ScanQuote(s, from, quote);
    if (q == npos) {
      out.append(s.substr(from));
      end = s.size();
      return out;
    }
    // "'it''s'" gives it's: the first quote of the pair is kept and the scan resumes after the
    // second.
    if (q + 1 < s.size() && s[q + 1] == quote) {  // a doubled quote stands for one
      out.append(s.substr(from, q + 1 - from));
      from = q + 2;
      continue;
    }
    out.append(s.substr(from, q - from));
    end = q + 1;
    closed = true;
    return out;
  }
}

}  // namespace

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) {
  size_t i = 0;
  size_t n = s.size();
  while (i < n && IsBlank(s[i])) ++i;
  while (n > i && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(i, n - i));
}

int32_t Pos(std::string_view sub, std::string_view s) noexcept {
  // find gives 0 for an empty sub, which would read as position 1.
  if (sub.empty()) return 0;
  const size_t p = s.find(sub);
  return p == npos ? 0 : static_cast<int32_t>(p + 1);
}

int32_t PosEx(std::string_view sub, std::string_view s, int32_t offset) noexcept {
  // The runtime read before the text for offset 0 and faulted on an empty sub.
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
  // An offset equal to the size still searches the last byte; offset - 1 turns it 0-based.
  const size_t p = s.find(sub, static_cast<size_t>(offset) - 1);
  return p == npos ? 0 : static_cast<int32_t>(p + 1);
}

int32_t AnsiPos(std::string_view sub, std::string_view s) noexcept {
  const size_t p = FindOnBoundary(sub, s);
  return p == npos ? 0 : static_cast<int32_t>(p + 1);
}

std::string Copy(std::string_view s, int32_t index, int32_t count) {
  // 64-bit arithmetic keeps index - 1 and len - from clear of overflow at the int32 limits.
  // Copy("abcdef", 0, 3) starts at byte 0 and keeps all 3 bytes: "abc".
  const int64_t len = static_cast<int64_t>(s.size());
  int64_t from = static_cast<int64_t>(index) - 1;
  if (from < 0) from = 0;
  if (from >= len || count <= 0) return {};
  int64_t n = count;
  if (n > len - from) n = len - from;
  return std::string(s.substr(static_cast<size_t>(from), static_cast<size_t>(n)));
}

void Delete(std::string& s, int32_t index, int32_t count) {
  const int64_t from = static_cast<int64_t>(index) - 1;
  if (from < 0 || from >= static_cast<int64_t>(s.size()) || count <= 0) return;
  // erase clips count to the bytes after from.
  s.erase(static_cast<size_t>(from), static_cast<size_t>(count));
}

void Insert(std::string_view sub, std::string& s, int32_t index) {
  if (sub.empty()) return;
  int64_t at = static_cast<int64_t>(index) - 1;
  if (at < 0) at = 0;
  if (at > static_cast<int64_t>(s.size())) at = static_cast<int64_t>(s.size());
  s.insert(static_cast<size_t>(at), sub);
}

std::string StringOfChar(char c, int32_t count) {
  return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string();
}

std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, int flags) {
  std::string upper;
  std::string upperPattern;
  std::string_view search = s;
  std::string_view pattern = oldPattern;
  if (flags & rfIgnoreCase) {
    // Folding keeps every byte in place, so offsets carry over to s.
    upper = UpperCase(s);
    upperPattern = UpperCase(oldPattern);
    search = upper;
    pattern = upperPattern;
  }
  std::string out;
  size_t from = 0;
  while (from < s.size()) {
    // Each search starts afresh after the last match, as the runtime's does.
    const size_t p = FindOnBoundary(pattern, search, from);
    if (p == npos) break;
    out.append(s.substr(from, p - from));
    out.append(newPattern);
    // Moving past the whole match keeps matches from overlapping and never searches newPattern;
    // without rfReplaceAll only the first match is replaced.
    from = p + pattern.size();
    if (!(flags & rfReplaceAll)) break;
  }
  // Also covers an empty pattern or no match: from is still 0 and s is copied whole.
  if (from < s.size()) out.append(s.substr(from));
  return out;
}

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back(quote);
  for (size_t i = 0; i < s.size();) {
    const size_t n = CharLenAt(s, i);
    // n == 1 leaves a quote-valued byte inside a double-byte character undoubled.
    if (n == 1 && s[i] == quote) out.push_back(quote);
    out.append(s.substr(i, n));
    i += n;
  }
  out.push_back(quote);
  return out;
}

std::string AnsiExtractQuotedStr(const char*& p, char quote) {
  if (p == nullptr || *p == '\0' || *p != quote) return {};
  const std::string_view s(p);
  size_t end = 0;
  bool closed = false;
  std::string out = ExtractQuoted(s, 0, quote, end, closed);
  p += end;
  return out;
}

std::string AnsiExtractQuotedStr(std::string_view s, int32_t& index, char quote) {
  if (index < 1 || static_cast<size_t>(index) > s.size() || s[static_cast<size_t>(index) - 1] != quote) return {};
  size_t end = 0;
  bool closed = false;
  std::string out = ExtractQuoted(s, static_cast<size_t>(index) - 1, quote, end, closed);
  // "'ab'x" with index 1 gives end 4 and index 5, the x.
  index = static_cast<int32_t>(end + 1);
  return out;
}

std::string AnsiDequotedStr(std::string_view s, char quote) {
  // Only a closed quoted text loses its quotes: the runtime handed back "''"
  // for an empty one and cut the last byte off an unclosed one.
  if (s.empty() || s[0] != quote) return std::string(s);
  size_t end = 0;
  bool closed = false;
  std::string out = ExtractQuoted(s, 0, quote, end, closed);
  return closed ? out : std::string(s);
}

bool IsDelimiter(std::string_view delimiters, std::string_view s, int32_t index) noexcept {
  if (index < 1 || static_cast<size_t>(index) > s.size()) return false;
  const size_t i = static_cast<size_t>(index) - 1;
  size_t b = 0;
  while (b < i) b += CharLenAt(s, b);
  // b passing i means i is a trail byte; a lead byte begins a double-byte character and is never a
  // delimiter.
  if (b != i || IsGBKLeadByte(s[i])) return false;  // not a single-byte character
  return delimiters.find(s[i]) != npos;
}

int32_t LastDelimiter(std::string_view delimiters, std::string_view s) noexcept {
  int32_t last = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t n = CharLenAt(s, i);
    // Only character starts are tested, so a trail byte equal to a delimiter never counts.
    if (delimiters.find(s[i]) != npos) last = static_cast<int32_t>(i + 1);
    i += n;
  }
  return last;
}

bool StartsText(std::string_view sub, std::string_view text) noexcept {
  // No boundary check: byte 0 always starts a character.
  return sub.size() <= text.size() && SameText(sub, text.substr(0, sub.size()));
}

bool StartsStr(std::string_view sub, std::string_view text) noexcept {
  return text.substr(0, sub.size()) == sub;
}

bool EndsText(std::string_view sub, std::string_view text) noexcept {
  if (sub.empty() || sub.size() > text.size()) return false;
  const size_t at = text.size() - sub.size();
  // The match must start a character, so the tail of a double-byte character cannot match a
  // single-byte sub.
  return !IsTrailByte(text, at) && SameText(sub, text.substr(at));
}

bool EndsStr(std::string_view sub, std::string_view text) noexcept {
  if (sub.empty() || sub.size() > text.size()) return false;
  const size_t at = text.size() - sub.size();
  return !IsTrailByte(text, at) && text.substr(at) == sub;
}

std::string LeftStr(std::string_view text, int32_t count) { return Copy(text, 1, count); }

std::string RightStr(std::string_view text, int32_t count) {
  // RightStr("abc", 5): start is -1, raised to 1, and Copy clips the count to give "abc".
  const int64_t start = static_cast<int64_t>(text.size()) + 1 - count;
  if (count <= 0) return {};
  return Copy(text, start < 1 ? 1 : static_cast<int32_t>(start), count);
}

std::string MidStr(std::string_view text, int32_t start, int32_t count) { return Copy(text, start, count); }

std::vector<std::string> SplitLines(std::string_view text, int flags) {
  std::vector<std::string> lines;
  const bool lfOnly = !(flags & slLoneCR);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = lfOnly ? text.find('\n', start) : text.find_first_of("\r\n", start);
    if (end == npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only in LF mode is a CR before the LF, or ending the text, dropped; with slLoneCR the CR
    // itself ends the line.
    if (lfOnly && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
    // A CR directly followed by LF is one break, so "a", CR, LF, "b" gives the lines "a" and "b"
    // with no empty line between.
    if (!lfOnly && end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  // start stands at the end only when the text is empty or ends with a break.
  if (!(flags & slDropFinalEmpty) && start == text.size()) lines.emplace_back();
  return lines;
}

}  // namespace rtl
