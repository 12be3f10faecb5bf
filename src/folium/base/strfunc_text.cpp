// Hexadecimal and percent texts, the wildcard matcher, column letters and
// cell names, the organisation code check and Chinese digits.

#include <algorithm>
#include <cmath>

#include "folium/base/strfunc.h"
#include "folium/base/strfunc_internal.h"
#include "rtl/AnsiText.h"
#include "rtl/exceptions.h"

namespace folium {

using rtl::StrictCharLenAt;
namespace {
constexpr auto npos = std::string_view::npos;
// Indexed by a nibble from 0 to 15; BinToHexBuf writes these uppercase digits and HexDigitValue
// looks its folded character up here.
constexpr char kHexDigits[] = "0123456789ABCDEF";
}  // namespace

// Any character that is not a hex digit counts as 0, so HexToBinBuf and UnescapeStr never fail on
// it; HexStrToInt and UnescapeStr check with their own test first.
int HexCharValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

int HexCharToInt(char c) { return HexCharValue(c); }

// Strict, unlike HexCharValue: the view must hold exactly one byte, a to z are folded by
// subtracting 32, and anything not found in kHexDigits, an empty view included, throws.
int HexDigitValue(std::string_view c) {
  if (c.size() == 1) {
    const char u = (c[0] >= 'a' && c[0] <= 'z') ? static_cast<char>(c[0] - 32) : c[0];
    for (int i = 0; i < 16; ++i)
      if (kHexDigits[i] == u) return i;
  }
  throw rtl::Exception("不合法的字符:" + std::string(c));
}

std::string strToHex(std::string_view text) { return BinToHexStr(text.data(), text.size()); }

std::string hexToStr(std::string_view hex) { return HexToBinStr(hex); }

// Writes exactly two uppercase digits per byte, high nibble first, with no terminating NUL, and
// returns their count; bytes 0x1F 0xA0 give "1FA0" and 4. When hexSize is too small it writes
// nothing and returns -1.
int BinToHexBuf(const void* bin, std::size_t binLen, char* hex, std::size_t hexSize) {
  if (hexSize < binLen * 2) return -1;
  const auto* b = static_cast<const unsigned char*>(bin);
  for (std::size_t i = 0; i < binLen; ++i) {
    hex[2 * i] = kHexDigits[b[i] >> 4];
    hex[2 * i + 1] = kHexDigits[b[i] & 15];
  }
  return static_cast<int>(binLen * 2);
}

std::string BinToHexStr(const void* bin, std::size_t binLen) {
  // Sized to exactly two digits per byte, so the size check in BinToHexBuf always passes.
  std::string r(binLen * 2, '\0');
  BinToHexBuf(bin, binLen, r.data(), r.size());
  return r;
}

int HexToBinBuf(std::string_view hex, void* bin, std::size_t binSize) {
  const std::size_t n = hex.size() / 2;  // an odd last digit is ignored
  if (binSize < n) return -1;
  auto* b = static_cast<unsigned char*>(bin);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<unsigned char>(HexCharValue(hex[2 * i]) * 16 + HexCharValue(hex[2 * i + 1]));
  return static_cast<int>(n);
}

std::string HexToBinStr(std::string_view hex) {
  std::string r(hex.size() / 2, '\0');
  HexToBinBuf(hex, r.data(), r.size());
  return r;
}

// Reads from the last character backwards and stops at the first one that is not hex, so only the
// trailing run of digits counts: "0x1F" gives 31, "1G" gives 0. Sums are unsigned 32-bit; after
// eight digits the weight wraps to 0, so digits further left add nothing.
int32_t HexStrToInt(std::string_view text) {
  uint32_t value = 0;
  uint32_t weight = 1;
  for (std::size_t i = text.size(); i-- > 0;) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) break;
    value += static_cast<uint32_t>(HexCharValue(c)) * weight;
    weight *= 16;
  }
  return static_cast<int32_t>(value);
}

// ---------------------------------------------------------------------------

namespace {

// The text must end in '%', and its part before the first '%' must read as an integer from 0 to
// 100; pct is written only on success, so "50%" gives 50 while "150%" and "50" are refused.
bool PercentValue(std::string_view text, int32_t& pct) {
  if (text.empty() || text.back() != '%') return false;
  int32_t v;
  if (!detail::TryIntText(text.substr(0, text.find('%')), v) || v < 0 || v > 100) return false;
  pct = v;
  return true;
}

}  // namespace

bool IsPercentStr(std::string_view text) {
  int32_t v;
  return PercentValue(text, v);
}

int NumberOrPercentKind(std::string_view text) {
  if (isIntStr(text)) return 0;
  if (IsPercentStr(text)) return 1;
  return -1;
}

long double PercentToFloat(std::string_view text) {
  int32_t v;
  if (!PercentValue(text, v)) throw rtl::Exception("百分比转换异常");
  return v / 100.0L;
}

// An integer is returned as it stands; a percent is taken of total and rounded by std::nearbyint,
// which under the default mode sends ties to even, so "50%" of 5 gives 2 and of 7 gives 4.
int32_t IntOrPercentOf(int32_t total, std::string_view text) {
  int32_t v;
  if (detail::TryIntText(text, v)) return v;
  if (PercentValue(text, v)) return static_cast<int32_t>(std::nearbyint(static_cast<long double>(v) * total / 100.0L));
  throw rtl::Exception("既不是整数也不是百分比");
}

// ---------------------------------------------------------------------------
// Wildcards. A "*" with the "*" and "?" that follow it counts as one "*".
// Backtracking only to the last "*" keeps the match linear in the pattern
// times the text and gives the same answers as trying every occurrence.

namespace {

// Returns the position after a run of '*' and '?', so in "*?x" matching goes on at 'x' and the '?'
// takes no text character.
std::size_t SkipStarRun(std::string_view p, std::size_t pi) {
  while (pi < p.size() && (p[pi] == '*' || p[pi] == '?')) ++pi;
  return pi;
}

// One pattern element (not "*") against one text character.
bool MatchOne(std::string_view p, std::size_t& pi, std::string_view t, std::size_t& ti) {
  // The text is compared by whole characters: tl is the byte length of the character at ti, so a
  // multibyte character matches or fails as one unit.
  const std::size_t tl = StrictCharLenAt(t, ti);
  const std::string_view tc = t.substr(ti, tl);
  bool ok;
  switch (p[pi]) {
    case '?':
      ok = true;
      ++pi;
      break;
    case '[': {
      // A set lists single characters with no ranges; its ']' is searched by characters so that a
      // trail byte cannot close it, and a set without one runs to the end of the pattern.
      std::size_t close = detail::FindMbcs(p, "]", pi + 1);
      if (close == npos) close = p.size();
      ok = false;
      for (std::size_t i = pi + 1; i < close; i += StrictCharLenAt(p, i))
        if (p.substr(i, StrictCharLenAt(p, i)) == tc) ok = true;
      pi = close == p.size() ? close : close + 1;
      break;
    }
    case '\\':
      if (pi + 1 < p.size()) {
        const std::size_t n = StrictCharLenAt(p, pi + 1);
        ok = p.substr(pi + 1, n) == tc;
        pi += 1 + n;
      } else {
        // A backslash that ends the pattern matches a backslash in the text.
        ok = tc == "\\";
        ++pi;
      }
      break;
    default: {
      const std::size_t n = StrictCharLenAt(p, pi);
      ok = p.substr(pi, n) == tc;
      pi += n;
    }
  }
  // Only a match moves the text; strMatch passes copies of both positions and drops them on
  // failure.
  if (ok) ti += tl;
  return ok;
}

}  // namespace

bool strMatch(std::string_view pattern, std::string_view text) {
  const std::string_view& p = pattern;
  const std::string_view& t = text;
  std::size_t pi = 0, ti = 0;
  std::size_t starP = npos, starT = 0;
  // starP is the pattern position after the last star run and starT the text position that run
  // currently ends at; while starP is npos a mismatch is final.
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      pi = SkipStarRun(p, pi);
      if (pi == p.size()) return true;
      starP = pi;
      starT = ti;
      continue;
    }
    std::size_t np = pi, nt = ti;
    if (pi < p.size() && MatchOne(p, np, t, nt)) {
      pi = np;
      ti = nt;
      continue;
    }
    if (starP == npos) return false;
    // The last star takes one more text character and the rest of the pattern is retried. For
    // "a*c" against "abcbc" the first 'c' ends the pattern with text left, so the star grows until
    // the last 'c' ends both.
    starT += StrictCharLenAt(t, starT);
    ti = starT;
    pi = starP;
  }
  while (pi < p.size() && p[pi] == '*') pi = SkipStarRun(p, pi);
  // The text is used up: trailing star runs match empty, and anything else left in the pattern
  // means no match.
  return pi == p.size();
}

// ---------------------------------------------------------------------------

std::string ColToLetters(int32_t col) {
  // Columns are zero-based in base 26 with no zero letter: 0 is "A", 25 "Z", 26 "AA", 701 "ZZ".
  // Each step takes c % 26 as the last letter and subtracts one after dividing.
  if (col < 0) return "ERR";
  std::string r;
  int64_t c = col;
  do {
    r.insert(r.begin(), static_cast<char>('A' + c % 26));
    c = c / 26 - 1;
  } while (c >= 0);
  return r;
}

// The inverse for one to three letters of either case: "AA" gives 1*26+1-1 = 26; empty, longer or
// non-letter text gives -1.
int32_t LettersToCol(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return -1;
  int32_t v = 0;
  for (char c : letters) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') return -1;
    v = v * 26 + (c - 'A' + 1);
  }
  return v - 1;
}

std::string GetCellNameByRowCol(int32_t row, int32_t col) {
  return ColToLetters(col) + std::to_string(static_cast<int64_t>(row) + 1);
}

// Text up to the last '>' is dropped; the leading non-digits left are the letters, and the rest
// must read as an integer of at least 1. "x>B3" gives row 2, column 1; on failure row and col are
// not touched.
bool ParseCellName(std::string_view name, int32_t& row, int32_t& col) {
  if (name.empty()) return false;
  std::size_t gt = npos;
  for (std::size_t i = 0; i < name.size(); i += StrictCharLenAt(name, i))
    if (name[i] == '>') gt = i;
  if (gt != npos) name.remove_prefix(gt + 1);
  std::size_t d = 0;
  while (d < name.size() && !(name[d] >= '0' && name[d] <= '9')) d += StrictCharLenAt(name, d);
  int32_t r;
  if (!detail::TryIntText(name.substr(std::min(d, name.size())), r) || r < 1) return false;
  // Letters that name no column make no cell name.
  const int32_t c = LettersToCol(name.substr(0, d));
  if (c < 0) return false;
  row = r - 1;
  col = c;
  return true;
}

int64_t IntPowerOf(int64_t base, int exponent) {
  int64_t r = 1;
  for (int i = 0; i < exponent; ++i) r *= base;
  return r;
}

// ---------------------------------------------------------------------------

char OrgCodeCheckChar(std::string_view code) {
  // The digits count 0 to 9, letters of either case 10 to 35 and '#' 36, each times its position
  // weight; the result is 11 minus the sum mod 11, with 0 for 11 and 'X' for 10. For "12345678"
  // the sum is 201, the remainder 3 and the result '8'.
  static constexpr int kWeights[8] = {3, 7, 9, 10, 5, 8, 4, 2};
  if (code.size() != 8) return ' ';
  int sum = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = code[i];
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
    else if (c == '#') v = 36;
    else return ' ';
    sum += v * kWeights[i];
  }
  const int r = sum % 11;
  if (r == 0) return '0';
  if (r == 1) return 'X';
  return static_cast<char>('0' + 11 - r);
}

// Each decimal digit becomes its numeral, with no place words: -105 gives 负一零五. Negating in
// unsigned arithmetic also covers the most negative int64_t.
std::string IntToChineseDigits(int64_t value) {
  static const char* const kDigits[10] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  uint64_t u = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string dec = std::to_string(u);
  std::string r = value < 0 ? "负" : "";
  for (char c : dec) r += kDigits[c - '0'];
  return r;
}

}  // namespace folium
