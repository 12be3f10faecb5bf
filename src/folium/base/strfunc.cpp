// Cutting, prefix tests, search and replace, padding and small conversions.

#include "folium/base/strfunc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "folium/base/strfunc_internal.h"
#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

using rtl::StrictCharLenAt;

namespace detail {

// Advances a whole character at a time, so a match never starts on the trail byte of a double-byte
// character. An empty `sub` is never found.
std::size_t FindMbcs(std::string_view s, std::string_view sub, std::size_t from) noexcept {
  if (sub.empty()) return std::string_view::npos;
  for (std::size_t i = from; i + sub.size() <= s.size(); i += StrictCharLenAt(s, i))
    if (s.compare(i, sub.size(), sub) == 0) return i;
  return std::string_view::npos;
}

bool TryIntText(std::string_view s, int32_t& value) { return rtl::TryStrToInt(s, value); }

bool TryFloatText(std::string_view s, long double& value) { return rtl::TryStrToFloat(s, value); }

std::string FloatText(long double value) { return rtl::FloatToStr(value); }

std::string IntText(int64_t value) { return rtl::IntToStr(value); }

}  // namespace detail

using detail::FindMbcs;
constexpr auto npos = std::string_view::npos;

// ---------------------------------------------------------------------------

std::string strCut(std::string& text, std::string_view sep) {
  // The head is returned, and `text` loses both the head and the separator. Without a separator in
  // the text, all of it is returned and `text` is left empty.
  const std::size_t p = FindMbcs(text, sep);
  std::string head;
  if (p == npos) {
    head.swap(text);
    return head;
  }
  head = text.substr(0, p);
  text.erase(0, p + sep.size());
  return head;
}

void SplitToStrArray(TStringArray& arr, std::string_view text, std::string_view sep) {
  // Only empty text clears `arr`; otherwise the pieces are appended to what is already there.
  if (text.empty()) {
    arr.clear();
    return;
  }
  std::size_t from = 0;
  for (;;) {
    const std::size_t p = FindMbcs(text, sep, from);
    if (p == npos) break;
    arr.emplace_back(text.substr(from, p - from));
    from = p + sep.size();
  }
  // The piece after the last separator is always added. "a,,b," split on "," gives a, '', b, ''.
  // An empty separator is never found, so the whole text becomes one piece.
  arr.emplace_back(text.substr(from));
}

void StrToByteArray(TByteArray& arr, std::string_view text, std::string_view sep) {
  TStringArray pieces;
  SplitToStrArray(pieces, text, sep);
  arr.clear();
  arr.reserve(pieces.size());
  // Each piece is rounded, and a piece that is not a number becomes 0. The cast to a byte keeps
  // the value modulo 256: "300" gives 44 and "-1" gives 255.
  for (const auto& p : pieces) arr.push_back(static_cast<std::uint8_t>(StrToRoundIntDef(p, 0)));
}

namespace {

// Offset of the first / last single-byte character c, npos when absent.
std::size_t FindChar(std::string_view s, char c) {
  // Only lead positions are compared, so a byte inside a double-byte character never matches.
  for (std::size_t i = 0; i < s.size(); i += StrictCharLenAt(s, i))
    if (s[i] == c) return i;
  return npos;
}

std::size_t FindLastChar(std::string_view s, char c) {
  std::size_t last = npos;
  for (std::size_t i = 0; i < s.size(); i += StrictCharLenAt(s, i))
    if (s[i] == c) last = i;
  return last;
}

}  // namespace

void SplitAtChar(std::string_view text, std::string& head, std::string& tail, char c) {
  const std::size_t p = FindChar(text, c);
  if (p == npos) {
    head.assign(text);
    tail.clear();
    return;
  }
  // The head goes into a copy first, so that `text` may be a view of `head`'s own storage.
  std::string h(text.substr(0, p));
  tail.assign(text.substr(p + 1));
  head = std::move(h);
}

std::string SplitAtLastChar(std::string& text, char c) {
  const std::size_t p = FindLastChar(text, c);
  std::string result;
  if (p == npos) {
    result.swap(text);
    return result;
  }
  result = text.substr(p + 1);
  // "a.b.c" with '.' returns "c" and leaves "a.b". Without the character, all of it is returned
  // and `text` is left empty.
  text.erase(p);
  return result;
}

std::string StrBefore(std::string_view text, std::string_view sub) {
  const std::size_t p = FindMbcs(text, sub);
  return p == npos ? std::string() : std::string(text.substr(0, p));
}

std::string StrAfter(std::string_view text, std::string_view sub) {
  const std::size_t p = FindMbcs(text, sub);
  return p == npos ? std::string() : std::string(text.substr(p + sub.size()));
}

std::string StrBetween(std::string_view startMark, std::string_view endMark, std::string_view text) {
  const std::size_t p = FindMbcs(text, startMark);
  if (p == npos) return {};
  const std::size_t from = p + startMark.size();
  const std::size_t q = FindMbcs(text, endMark, from);
  if (q == npos) return {};
  return std::string(text.substr(from, q - from));
}

std::string StrCopyFrom(std::string_view text, int pos1) {
  if (pos1 < 1) pos1 = 1;
  // Positions count from 1; anything below 1 counts as 1.
  const auto p = static_cast<std::size_t>(pos1 - 1);
  return p >= text.size() ? std::string() : std::string(text.substr(p));
}

std::string CopyMbcs(std::string_view text, int pos1, int count) {
  if (pos1 < 1) pos1 = 1;
  if (count <= 0) return {};
  const auto from = static_cast<std::size_t>(pos1 - 1);
  if (from >= text.size()) return {};
  // The end is cut back to a character boundary. For the bytes a, X1, X2, b with pos1=1 and
  // count=2, the double-byte character X1 X2 would be split, so only "a" is returned.
  std::size_t end = std::min(text.size(), from + static_cast<std::size_t>(count));
  // Walk from the start so that trail bytes are told apart from lead bytes.
  std::size_t i = 0;
  while (i < end) {
    const std::size_t n = StrictCharLenAt(text, i);
    if (i + n > end) {
      if (i >= from) end = i;  // the cut would split this character
      break;
    }
    i += n;
  }
  return std::string(text.substr(from, end - from));
}

// ---------------------------------------------------------------------------

bool startWith(std::string_view text, std::string_view prefix) {
  // An empty prefix never matches, yet an empty suffix always does. ensureNotStartWith's repeat
  // loop relies on the empty-prefix case to stop.
  return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

bool endWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string ensureStartWith(std::string_view text, std::string_view prefix) {
  if (startWith(text, prefix)) return std::string(text);
  std::string r(prefix);
  r += text;
  return r;
}

std::string ensureEndWith(std::string_view text, std::string_view suffix) {
  std::string r(text);
  if (!endWith(text, suffix)) r += suffix;
  return r;
}

std::string ensureNotEndWith(std::string_view text, std::string_view suffix) {
  if (!suffix.empty() && endWith(text, suffix)) text.remove_suffix(suffix.size());
  return std::string(text);
}

std::string ensureNotStartWith(std::string_view text, std::string_view prefix, bool repeat) {
  while (startWith(text, prefix)) {
    text.remove_prefix(prefix.size());
    if (!repeat) break;
  }
  return std::string(text);
}

// ---------------------------------------------------------------------------

int CharCount(std::string_view text, char c) {
  int n = 0;
  for (std::size_t i = 0; i < text.size(); i += StrictCharLenAt(text, i))
    if (text[i] == c) ++n;
  return n;
}

bool ContainsStr(std::string_view text, std::string_view sub) { return FindMbcs(text, sub) != npos; }

int LastPos(std::string_view sub, std::string_view text) {
  // Positions count from 1, and 0 means not found. Each search starts one character after the last
  // match, so overlaps count: "aa" in "aaa" gives 2.
  if (sub.empty() || text.empty()) return 0;
  std::size_t last = npos;
  for (std::size_t p = FindMbcs(text, sub); p != npos; p = FindMbcs(text, sub, p + StrictCharLenAt(text, p)))
    last = p;
  return last == npos ? 0 : static_cast<int>(last) + 1;
}

std::string ReplaceCharWithStr(std::string_view text, char c, std::string_view replacement) {
  std::string r;
  r.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = StrictCharLenAt(text, i);
    // Only single-byte characters are compared, so a trail byte equal to c is kept as it is.
    if (n == 1 && text[i] == c) r += replacement;
    else r += text.substr(i, n);
    i += n;
  }
  return r;
}

std::string ReplaceAllStr(std::string_view text, std::string_view oldStr, std::string_view newStr) {
  if (oldStr.empty()) return std::string(text);
  std::string r;
  std::size_t from = 0;
  // Matches do not overlap, because the search goes on after the replaced part: "aaa" with "aa"
  // replaced by "b" gives "ba".
  for (std::size_t p = FindMbcs(text, oldStr); p != npos; p = FindMbcs(text, oldStr, from)) {
    r += text.substr(from, p - from);
    r += newStr;
    from = p + oldStr.size();
  }
  r += text.substr(from);
  return r;
}

// A plain byte search with no regard to double-byte characters; null for an empty or null buffer.
const char* ScanCharLen(const char* buf, char c, std::size_t len) {
  if (buf == nullptr || len == 0) return nullptr;
  return static_cast<const char*>(std::memchr(buf, c, len));
}

const char* BufPos(const char* buf, const char* pattern, std::size_t bufLen, std::size_t patLen) {
  // A plain byte search as well; null when the pattern is empty or longer than the buffer.
  if (buf == nullptr || pattern == nullptr || patLen == 0 || patLen > bufLen) return nullptr;
  const std::string_view b(buf, bufLen);
  const std::size_t p = b.find(std::string_view(pattern, patLen));
  return p == npos ? nullptr : buf + p;
}

// ---------------------------------------------------------------------------

void StrPadLeft(std::string& text, int width, char fill) {
  if (width < 0) width = 0;
  const auto w = static_cast<std::size_t>(width);
  // The text is padded on the left or cut from the left, so the rightmost `width` bytes are kept:
  // "7" at width 3 with '0' gives "007", and "12345" gives "345".
  if (text.size() < w) text.insert(0, w - text.size(), fill);
  else text.erase(0, text.size() - w);
}

void setStrLength(std::string& text, int length, char fill) {
  // A negative length empties the text; a longer length fills with `fill`.
  text.resize(static_cast<std::size_t>(std::max(length, 0)), fill);
}

std::string RepeatStr(std::string_view text, int count) {
  std::string r;
  if (count <= 0 || text.empty()) return r;
  r.reserve(text.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) r += text;
  return r;
}

// ---------------------------------------------------------------------------

void RaiseErrorIf(bool flag, const std::string& message) {
  if (flag) throw rtl::Exception(message);
}

bool isIntStr(std::string_view text) {
  int32_t v;
  return detail::TryIntText(text, v);
}

bool isFltStr(std::string_view text) {
  long double v;
  return detail::TryFloatText(text, v);
}

long double StrToExtDef(std::string_view text, long double def) {
  long double v;
  return detail::TryFloatText(text, v) ? v : def;
}

double StrToDoubleDef(std::string_view text, double def) {
  long double v;
  return detail::TryFloatText(text, v) ? static_cast<double>(v) : def;
}

int32_t StrToRoundIntDef(std::string_view text, int32_t def) {
  long double v;
  if (!detail::TryFloatText(text, v)) return def;
  // Halves go to the even neighbour: "2.5" gives 2 and "3.5" gives 4.
  const long double r = std::nearbyint(v);  // the default mode rounds halves to even
  // The range is checked before the cast, because converting a value outside int32 is undefined;
  // such a value gives `def`.
  if (r < -2147483648.0L || r > 2147483647.0L) return def;
  return static_cast<int32_t>(r);
}

TRect4 StrToRect4(std::string_view text) {
  TRect4 r;
  int32_t* fields[] = {&r.Left, &r.Top, &r.Right, &r.Bottom};
  std::size_t cursor = 0;
  std::string field;
  for (int32_t* f : fields) {
    // NextQuotedField reads four fields in turn, with '.' as the separator and '"' as the quote. A
    // field that is not an integer gives 0.
    NextQuotedField(text, cursor, '.', '"', field);
    int32_t v;
    *f = detail::TryIntText(field, v) ? v : 0;
  }
  return r;
}

std::string PickFromPair(bool flag, std::string_view pair) {
  std::string head, tail;
  SplitAtChar(pair, head, tail, '|');
  // "yes|no" gives "yes" for true and "no" for false. Without a bar, true gives the whole pair and
  // false gives ''.
  return flag ? head : tail;
}

}  // namespace folium
