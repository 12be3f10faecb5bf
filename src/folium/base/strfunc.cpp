// Cutting, prefix tests, search and replace, padding and small conversions.

#include "folium/base/strfunc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "folium/base/strfunc_internal.h"
#include "rtl/exceptions.h"

namespace folium {

namespace detail {

std::size_t FindMbcs(std::string_view s, std::string_view sub, std::size_t from) noexcept {
  if (sub.empty()) return std::string_view::npos;
  for (std::size_t i = from; i + sub.size() <= s.size(); i += CharLenAt(s, i))
    if (s.compare(i, sub.size(), sub) == 0) return i;
  return std::string_view::npos;
}

// Until the runtime's number texts land: the platform's integer reading.
bool TryIntText(std::string_view s, int32_t& value) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    int d;
    const char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    const uint32_t u = static_cast<uint32_t>(v);
    value = static_cast<int32_t>(neg ? 0u - u : u);
    return true;
  }
  if (v > (neg ? 2147483648ull : 2147483647ull)) return false;
  value = neg ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return true;
}

bool TryFloatText(std::string_view s, long double& value) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::size_t end = s.size();
  while (end > i && s[end - 1] == ' ') --end;
  const std::size_t start = i;
  if (i < end && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < end && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < end && s[i] == '.') {
    ++i;
    while (i < end && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < end && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < end && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t e = 0;
    while (i < end && s[i] >= '0' && s[i] <= '9') ++i, ++e;
    if (e == 0) return false;
  }
  if (i != end) return false;
  const std::string t(s.substr(start, end - start));
  value = std::strtold(t.c_str(), nullptr);
  return std::isfinite(value);
}

std::string FloatText(long double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14Le", value);
  // buf: [-]d.ddddddddddddddE[+-]xx
  std::string s(buf);
  const bool neg = s[0] == '-';
  if (neg) s.erase(0, 1);
  const std::size_t epos = s.find_first_of("eE");
  int exp = std::atoi(s.c_str() + epos + 1);
  std::string digits = s.substr(0, 1) + s.substr(2, epos - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  if (exp < -5 || exp >= 15) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp);
  } else if (exp < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  } else {
    const std::size_t intLen = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= intLen) {
      out += digits + std::string(intLen - digits.size(), '0');
    } else {
      out += digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  }
  return out;
}

std::string IntText(int64_t value) { return std::to_string(value); }

}  // namespace detail

using detail::CharLenAt;
using detail::FindMbcs;
constexpr auto npos = std::string_view::npos;

// ---------------------------------------------------------------------------

std::string strCut(std::string& text, std::string_view sep) {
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
  arr.emplace_back(text.substr(from));
}

void StrToByteArray(TByteArray& arr, std::string_view text, std::string_view sep) {
  TStringArray pieces;
  SplitToStrArray(pieces, text, sep);
  arr.clear();
  arr.reserve(pieces.size());
  for (const auto& p : pieces) arr.push_back(static_cast<std::uint8_t>(StrToRoundIntDef(p, 0)));
}

namespace {

// Offset of the first / last single-byte character c, npos when absent.
std::size_t FindChar(std::string_view s, char c) {
  for (std::size_t i = 0; i < s.size(); i += CharLenAt(s, i))
    if (s[i] == c) return i;
  return npos;
}

std::size_t FindLastChar(std::string_view s, char c) {
  std::size_t last = npos;
  for (std::size_t i = 0; i < s.size(); i += CharLenAt(s, i))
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
  const auto p = static_cast<std::size_t>(pos1 - 1);
  return p >= text.size() ? std::string() : std::string(text.substr(p));
}

std::string CopyMbcs(std::string_view text, int pos1, int count) {
  if (pos1 < 1) pos1 = 1;
  if (count <= 0) return {};
  const auto from = static_cast<std::size_t>(pos1 - 1);
  if (from >= text.size()) return {};
  std::size_t end = std::min(text.size(), from + static_cast<std::size_t>(count));
  // Walk from the start so that trail bytes are told apart from lead bytes.
  std::size_t i = 0;
  while (i < end) {
    const std::size_t n = CharLenAt(text, i);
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
  for (std::size_t i = 0; i < text.size(); i += CharLenAt(text, i))
    if (text[i] == c) ++n;
  return n;
}

bool ContainsStr(std::string_view text, std::string_view sub) { return FindMbcs(text, sub) != npos; }

int LastPos(std::string_view sub, std::string_view text) {
  if (sub.empty() || text.empty()) return 0;
  std::size_t last = npos;
  for (std::size_t p = FindMbcs(text, sub); p != npos; p = FindMbcs(text, sub, p + CharLenAt(text, p)))
    last = p;
  return last == npos ? 0 : static_cast<int>(last) + 1;
}

std::string ReplaceCharWithStr(std::string_view text, char c, std::string_view replacement) {
  std::string r;
  r.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = CharLenAt(text, i);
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
  for (std::size_t p = FindMbcs(text, oldStr); p != npos; p = FindMbcs(text, oldStr, from)) {
    r += text.substr(from, p - from);
    r += newStr;
    from = p + oldStr.size();
  }
  r += text.substr(from);
  return r;
}

const char* ScanCharLen(const char* buf, char c, std::size_t len) {
  if (buf == nullptr || len == 0) return nullptr;
  return static_cast<const char*>(std::memchr(buf, c, len));
}

const char* BufPos(const char* buf, const char* pattern, std::size_t bufLen, std::size_t patLen) {
  if (buf == nullptr || pattern == nullptr || patLen == 0 || patLen > bufLen) return nullptr;
  const std::string_view b(buf, bufLen);
  const std::size_t p = b.find(std::string_view(pattern, patLen));
  return p == npos ? nullptr : buf + p;
}

// ---------------------------------------------------------------------------

void StrPadLeft(std::string& text, int width, char fill) {
  if (width < 0) width = 0;
  const auto w = static_cast<std::size_t>(width);
  if (text.size() < w) text.insert(0, w - text.size(), fill);
  else text.erase(0, text.size() - w);
}

void setStrLength(std::string& text, int length, char fill) {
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
  const long double r = std::nearbyint(v);  // the default mode rounds halves to even
  if (r < -2147483648.0L || r > 2147483647.0L) return def;
  return static_cast<int32_t>(r);
}

TRect4 StrToRect4(std::string_view text) {
  TRect4 r;
  int32_t* fields[] = {&r.Left, &r.Top, &r.Right, &r.Bottom};
  std::size_t cursor = 0;
  std::string field;
  for (int32_t* f : fields) {
    NextQuotedField(text, cursor, '.', '"', field);
    int32_t v;
    *f = detail::TryIntText(field, v) ? v : 0;
  }
  return r;
}

std::string PickFromPair(bool flag, std::string_view pair) {
  std::string head, tail;
  SplitAtChar(pair, head, tail, '|');
  return flag ? head : tail;
}

}  // namespace folium
