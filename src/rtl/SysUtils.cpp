/*
 * Converts between text and integers, floating-point values, currency and booleans, using the
 * locale's decimal separator, thousand separator and currency string. Parsing goes through
 * ParseInteger and TextToFloat, which the Try, throwing and Def variants wrap. For formatting,
 * FloatToDecimal first turns a value into a TFloatRec of up to 18 significant decimal digits and
 * an exponent. That record is then rendered in general, exponent, fixed or grouped form, or
 * through a ';'-separated picture format with sections for positive, negative and zero values.
 * Format strings are scanned byte by byte, and GBK double-byte characters are stepped over as
 * units.
 */
#include "rtl/SysUtils.h"

#include <locale.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rtl/AnsiText.h"
#include "rtl/Locale.h"
#include "rtl/exceptions.h"

namespace rtl {

namespace {

std::string Quoted(const char* before, std::string_view s, const char* after) {
  std::string m(before);
  m.append(s);
  m.append(after);
  return m;
}

// Shared failure message of StrToInt and StrToInt64.
[[noreturn]] void InvalidInteger(std::string_view s) {
  throw Exception(Quoted("'", s, "' is not a valid integer value"));
}

// Returns -1 for a non-hex character, which makes ParseInteger reject the text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The integer reader behind StrToInt and StrToInt64. `bits` is 32 or 64.
// Only blanks before the number are skipped, as the runtime's Val did; a
// blank after it is an error.
bool ParseInteger(std::string_view s, int bits, int64_t& out) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  // One sign may precede a hex prefix, so '-$FF' and '+0x1A' parse.
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  bool hex = false;
  // Hex prefixes are '$', a bare 'x' or 'X', and '0x' or '0X'. A lone '0' stays decimal because i
  // + 1 < n fails.
  if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Empty text, or text that is only blanks, a sign or a prefix, fails here.
  if (i >= n) return false;
  uint64_t v = 0;
  if (hex) {
    // All bits of the type may be used; the value wraps into the sign.
    const int maxDigits = bits / 4;
    int digits = 0;
    for (; i < n; ++i) {
      const int d = HexValue(s[i]);
      if (d < 0) return false;
      if (v == 0 && d == 0) continue;  // leading zeros do not count
      if (++digits > maxDigits) return false;
      v = (v << 4) | static_cast<uint64_t>(d);
    }
    if (bits == 32) {
      uint32_t u = static_cast<uint32_t>(v);
      // '-' negates in unsigned arithmetic, so '-$1' becomes 0xFFFFFFFF, which is -1 after the
      // cast.
      if (negative) u = 0u - u;
      out = static_cast<int32_t>(u);
    } else {
      if (negative) v = 0 - v;
      out = static_cast<int64_t>(v);
    }
    return true;
  }
  // Decimal: the exact range, -2^(bits-1) .. 2^(bits-1)-1.
  const uint64_t limit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  for (; i < n; ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return false;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Checks overflow before multiplying. With limit 2147483647, v 214748364 and d 8 fails,
    // because (2147483647 - 8) / 10 is 214748363. A d of 7 passes and gives the limit.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  // Negating in unsigned arithmetic lets -2^63 come out without signed overflow.
  out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

// The C locale, so that strtold reads "." whatever locale the process runs in.
locale_t CLocale() {
  // Created on the first call and kept for the life of the process.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
  return loc;
}

// Checks the text and copies a C-locale form of it into buf for strtold_l. It accepts blanks
// around the number, an optional sign, digits with at most one locale decimal separator, and an
// optional exponent with at least one digit. A mantissa digit is required, so '.5' and '5.' pass
// while '.' and 'E3' fail. Hex, 'INF' and 'NAN' never reach strtold_l.
bool TextToFloat(std::string_view s, long double& out) {
  size_t i = 0;
  const size_t n = s.size();
  std::string buf;
  buf.reserve(n + 4);
  while (i < n && s[i] == ' ') ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) buf += s[i++];
  size_t digits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') buf += s[i++], ++digits;
  if (i < n && s[i] == locale::DecimalSeparator) {
    buf += '.';
    ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') buf += s[i++], ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'E' || s[i] == 'e')) {
    buf += 'e';
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) buf += s[i++];
    size_t expDigits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') buf += s[i++], ++expDigits;
    if (expDigits == 0) return false;
  }
  while (i < n && s[i] == ' ') ++i;
  if (i != n) return false;
  // An underflow to zero or to a tiny value is accepted; only infinity is refused.
  const long double v = strtold_l(buf.c_str(), nullptr, CLocale());
  if (std::isinf(v)) return false;  // overflow
  out = v;
  return true;
}

// The common case of EighteenDigits without printf's multi-precision
// arithmetic: a value below 10^18 whose lowest mantissa bit is no finer than
// 2^-120 is an integer part plus a binary fraction that 128-bit arithmetic
// expands exactly. Rounds the exact value to nearest, ties to even, as
// printf does. False when the value is outside that range.
bool EighteenDigitsFast(long double absValue, char (&digits)[18], int& exponent) {
  // Rejects zero, negatives, NaN and values from 10^18 up.
  if (!(absValue > 0) || absValue >= 1e18L) return false;
  int binExp;
  const long double fraction = std::frexp(absValue, &binExp);  // absValue = fraction * 2^binExp
  // frexp leaves fraction in [0.5, 1), so ldexp(fraction, 64) holds the mantissa bits as an
  // integer, and k counts its fraction bits. For 5.25, binExp is 3 and k is 61.
  const int k = 64 - binExp;                                  // absValue = mantissa / 2^k
  // Values below 2^-56 take the printf path. That keeps rest * 10 below 2^124, within 128 bits.
  if (k < 0 || k > 120) return false;
  using u128 = unsigned __int128;
  const u128 mantissa = static_cast<unsigned long long>(std::ldexp(fraction, 64));
  const u128 mask = (u128(1) << k) - 1;
  // Splits the mantissa at bit k into the integer part and the binary fraction rest / 2^k.
  unsigned long long intPart = static_cast<unsigned long long>(mantissa >> k);
  u128 rest = mantissa & mask;
  int n = 0;
  exponent = 0;
  // An integer part gives the leading digits, and their count is the exponent: 5.25 yields '5'
  // with exponent 1.
  if (intPart != 0) {
    char tmp[20];
    int t = 0;
    for (; intPart != 0; intPart /= 10) tmp[t++] = static_cast<char>('0' + intPart % 10);
    exponent = t;
    while (t > 0) digits[n++] = tmp[--t];
  } else {
    // Below 1, each multiplication by 10 gives the next decimal, and leading zeros lower the
    // exponent. For 0.0625 the first step gives 0 and the next gives 6, so the digits start with
    // '6' at exponent -1.
    for (;;) {  // leading zeros of a value below 1
      rest *= 10;
      const int d = static_cast<int>(rest >> k);
      rest &= mask;
      if (d != 0) {
        digits[n++] = static_cast<char>('0' + d);
        break;
      }
      --exponent;
    }
  }
  // Every step is exact because rest stays below 2^k.
  for (; n < 18; ++n) {
    rest *= 10;
    digits[n] = static_cast<char>('0' + static_cast<int>(rest >> k));
    rest &= mask;
  }
  const u128 half = k > 0 ? u128(1) << (k - 1) : 0;
  // The leftover fraction rest / 2^k is compared with one half, and ties round to an even 18th
  // digit. A carry through all nines makes '1' followed by zeros and raises the exponent.
  if (k > 0 && (rest > half || (rest == half && (digits[17] - '0') % 2 == 1))) {
    int i = 17;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      ++exponent;
    }
  }
  return true;
}

// Exact decimal digits of |value|, correctly rounded to 18 significant
// digits: d1..d18 and the exponent e with |value| = 0.d1d2.. * 10^e.
void EighteenDigits(long double absValue, char (&digits)[18], int& exponent) {
  if (EighteenDigitsFast(absValue, digits, exponent)) return;
  char buf[64];
  // glibc prints the exact binary value correctly rounded (ties to even,
  // like the coprocessor's BCD store the runtime used).
  std::snprintf(buf, sizeof buf, "%.17Le", absValue);
  int k = 0;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && k < 18) digits[k++] = *p;
  while (k < 18) digits[k++] = '0';
  exponent = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
}

std::string SpecialText(const TFloatRec& rec) {
  // Only called for special records: exponent -32768 is NaN, anything else is an infinity signed
  // by Negative.
  if (rec.Exponent == -32768) return "NAN";
  return rec.Negative ? "-INF" : "INF";
}

bool IsSpecial(const TFloatRec& rec) { return rec.Exponent == 32767 || rec.Exponent == -32768; }

// Writes the sign, with '+' only when asked, then pads the magnitude to minDigits. Exponent -3
// with minDigits 2 gives '-03'.
void AppendExponent(std::string& out, int exponent, bool plusSign, int minDigits) {
  if (exponent < 0) {
    out += '-';
    exponent = -exponent;
  } else if (plusSign) {
    out += '+';
  }
  char buf[16];
  const int len = std::snprintf(buf, sizeof buf, "%d", exponent);
  for (int k = len; k < minDigits; ++k) out += '0';
  out.append(buf, static_cast<size_t>(len));
}

// Integer digits of the value (empty for |value| < 1) and its fraction digits.
void SplitDigits(const TFloatRec& rec, std::string& intPart, std::string& fracPart) {
  const auto& d = rec.Digits;
  const int n = static_cast<int>(d.size());
  intPart.clear();
  fracPart.clear();
  if (n == 0) return;
  if (rec.Exponent > 0) {
    const int take = std::min(rec.Exponent, n);
    intPart.assign(d, 0, static_cast<size_t>(take));
    intPart.append(static_cast<size_t>(rec.Exponent - take), '0');
    if (rec.Exponent < n) fracPart.assign(d, static_cast<size_t>(rec.Exponent));
  } else {
    fracPart.assign(static_cast<size_t>(-rec.Exponent), '0');
    fracPart += d;
  }
}

// A separator follows a digit whenever a positive multiple of three digits remains: '1234567'
// becomes '1,234,567'.
void AppendGrouped(std::string& out, std::string_view intPart) {
  const size_t n = intPart.size();
  for (size_t k = 0; k < n; ++k) {
    out += intPart[k];
    const size_t left = n - k - 1;
    if (left > 0 && left % 3 == 0) out += locale::ThousandSeparator;
  }
}

// The digits arrive already cut to precision with trailing zeros stripped, so the plain form has
// no padding: digits '125' at exponent 1 give '1.25'. The exponent form prints d.ddd and Exponent
// - 1: digits '15' at exponent 20 with precision 15 give '1.5E19'.
std::string FormatGeneral(const TFloatRec& rec, int precision, int digits) {
  std::string out;
  // No digits means zero, which is printed without a sign.
  if (rec.Digits.empty()) return "0";
  if (rec.Negative) out += '-';
  // Exponent form below 1E-5 and from 10^precision on.
  if (rec.Exponent > precision || rec.Exponent < -4) {
    out += rec.Digits[0];
    if (rec.Digits.size() > 1) {
      out += locale::DecimalSeparator;
      out.append(rec.Digits, 1);
    }
    out += 'E';
    AppendExponent(out, rec.Exponent - 1, false, digits);
    return out;
  }
  std::string intPart, fracPart;
  SplitDigits(rec, intPart, fracPart);
  out += intPart.empty() ? "0" : intPart;
  if (!fracPart.empty()) {
    out += locale::DecimalSeparator;
    out += fracPart;
  }
  return out;
}

// Pads the digits with zeros to exactly precision and always shows a signed exponent. Digits '15'
// at exponent 3, with precision 4 and digits 2, give '1.500E+02'. Zero has no digits and prints as
// '0.000E+00'.
std::string FormatExponent(const TFloatRec& rec, int precision, int digits) {
  std::string out;
  if (rec.Negative) out += '-';
  std::string d = rec.Digits;
  d.resize(static_cast<size_t>(precision), '0');
  out += d[0];
  if (precision > 1) {
    out += locale::DecimalSeparator;
    out.append(d, 1);
  }
  out += 'E';
  AppendExponent(out, rec.Digits.empty() ? 0 : rec.Exponent - 1, true, digits);
  return out;
}

// ffFixed, ffNumber and ffCurrency once the digits are rounded.
std::string FormatFixed(const TFloatRec& rec, int digits, bool grouped) {
  std::string intPart, fracPart;
  SplitDigits(rec, intPart, fracPart);
  // A value below 1 shows a single leading zero.
  if (intPart.empty()) intPart = "0";
  std::string out;
  if (grouped)
    AppendGrouped(out, intPart);
  else
    out = intPart;
  if (digits > 0) {
    out += locale::DecimalSeparator;
    // FloatToDecimal already rounded to at most digits decimals, so this only pads with zeros.
    fracPart.resize(static_cast<size_t>(digits), '0');
    out += fracPart;
  }
  return out;
}

// --- FormatFloat --------------------------------------------------------

// Splits at ';' outside quotes, stepping over double-byte characters.
std::vector<std::string_view> SplitSections(std::string_view f) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (quote) {
      // Inside quotes only the matching quote ends the run, so a ';' there is literal.
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (IsGBKLeadByte(c) && i + 1 < f.size()) {
      ++i;
    } else if (c == ';') {
      sections.push_back(f.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last section always goes in: 'a;' yields 'a' and an empty section, and an empty format
  // yields one empty section.
  sections.push_back(f.substr(start));
  return sections;
}

bool IsExponentAt(std::string_view s, size_t i) {
  // An 'E' counts as an exponent only when a sign follows it; otherwise it is literal text.
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

struct SectionScan {
  int digitCount = 0;     // placeholders 0 and #
  int decimalIndex = -1;  // placeholders before the decimal point
  // 32767 means the section has no '0'; lastZero 0 likewise means none.
  int firstZero = 32767;  // placeholder index of the first '0'
  int lastZero = 0;       // placeholder index after the last '0'
  bool thousands = false;
  bool scientific = false;
};

// For '#,##0.00' this gives digitCount 6, decimalIndex 4, firstZero 3 and lastZero 6, with
// thousands set.
SectionScan ScanSection(std::string_view s) {
  SectionScan r;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    switch (c) {
      case '#':
        ++r.digitCount;
        break;
      case '0':
        if (r.digitCount < r.firstZero) r.firstZero = r.digitCount;
        ++r.digitCount;
        r.lastZero = r.digitCount;
        break;
      case '.':
        if (r.decimalIndex == -1) r.decimalIndex = r.digitCount;
        break;
      case ',':
        r.thousands = true;
        break;
      case '"':
      case '\'': {
        // Quoted text is skipped to its closing quote, or to the end when it is unclosed.
        const size_t close = s.find(c, i + 1);
        i = close == std::string_view::npos ? s.size() : close;
        break;
      }
      case 'E':
      case 'e':
        if (IsExponentAt(s, i)) {
          r.scientific = true;
          // Steps over the sign and the exponent's zeros; --i undoes the loop's own increment.
          i += 2;
          while (i < s.size() && s[i] == '0') ++i;  // exponent digits are no placeholders
          --i;
        }
        break;
      default:
        if (IsGBKLeadByte(c)) ++i;
        break;
    }
  }
  // Without a point, every placeholder is an integer place.
  if (r.decimalIndex == -1) r.decimalIndex = r.digitCount;
  return r;
}

// Renders rec through the section one character at a time. Integer digits are matched to the
// placeholders before decimalIndex from the units outward. Fraction digits follow the point only
// while digits remain. Literals, quoted text and exponents are copied in their order.
std::string ApplySection(std::string_view s, const SectionScan& scan, const TFloatRec& rec, bool withSign) {
  const int decimalIndex = scan.decimalIndex;
  std::string intPart, fracPart;
  int exponent = 0;
  if (scan.scientific) {
    // All integer places are filled; the exponent moves with them.
    if (!rec.Digits.empty()) {
      // Exactly decimalIndex integer digits are shown, padded with zeros, and the exponent absorbs
      // the rest. Digits '12345' at exponent 3 with two integer places give '12', '345' and
      // exponent 1, that is 12.345E+1.
      intPart = rec.Digits.substr(0, static_cast<size_t>(std::min<int>(decimalIndex, static_cast<int>(rec.Digits.size()))));
      intPart.resize(static_cast<size_t>(decimalIndex), '0');
      if (static_cast<int>(rec.Digits.size()) > decimalIndex) fracPart = rec.Digits.substr(static_cast<size_t>(decimalIndex));
      exponent = rec.Exponent - decimalIndex;
    }
  } else {
    SplitDigits(rec, intPart, fracPart);
  }
  // Every place from the first '0' up to the point is forced: '0#' shows 5 as '05'. Likewise
  // '#.0#' shows 5 as '5.0'.
  const int forcedInt = scan.firstZero < decimalIndex ? decimalIndex - scan.firstZero : 0;
  if (static_cast<int>(intPart.size()) < forcedInt) intPart.insert(0, static_cast<size_t>(forcedInt) - intPart.size(), '0');
  const int forcedFrac = scan.lastZero > decimalIndex ? scan.lastZero - decimalIndex : 0;
  if (static_cast<int>(fracPart.size()) < forcedFrac) fracPart.resize(static_cast<size_t>(forcedFrac), '0');

  const int intLen = static_cast<int>(intPart.size());
  std::string out;
  if (withSign) out += '-';
  int placeholder = 0;
  bool excessDone = false;
  bool pointDone = false;
  // Integer digit at place p (1 = units), with a separator after it where due.
  auto putInt = [&](int place) {
    // place counts from the units. With thousands set, places 4, 7 and so on get a separator after
    // their digit.
    out += intPart[static_cast<size_t>(intLen - place)];
    if (scan.thousands && place > 1 && (place - 1) % 3 == 0) out += locale::ThousandSeparator;
  };
  // Digits beyond the placeholders go out at the first of them.
  auto putExcess = [&] {
    if (excessDone) return;
    excessDone = true;
    // Emits, highest first, the integer digits that have no placeholder: '1234' under '#0' emits
    // '12' here, and the two placeholders then print '3' and '4'.
    for (int place = intLen; place > decimalIndex; --place) putInt(place);
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    switch (c) {
      case '#':
      case '0':
        putExcess();
        // An integer placeholder prints only when the number reaches that place, so leading '#'
        // placeholders stay silent.
        if (placeholder < decimalIndex) {
          const int place = decimalIndex - placeholder;
          if (place <= intLen) putInt(place);
        } else {
          const size_t j = static_cast<size_t>(placeholder - decimalIndex);
          if (j < fracPart.size()) {
            // The point is written only before the first fraction digit shown, so '0.##' shows 5
            // as '5' with no point.
            if (!pointDone) {
              out += locale::DecimalSeparator;
              pointDone = true;
            }
            out += fracPart[j];
          }
        }
        ++placeholder;
        break;
      case '.':
        putExcess();
        break;
      // ',' only switches grouping on; putInt writes the separators.
      case ',':
        break;
      case '"':
      case '\'': {
        // Quoted text is copied without its quotes, and an unclosed quote runs to the end.
        size_t close = s.find(c, i + 1);
        if (close == std::string_view::npos) close = s.size();
        out.append(s.substr(i + 1, close - i - 1));
        i = close;
        break;
      }
      case 'E':
      case 'e':
        if (IsExponentAt(s, i)) {
          out += c;
          const bool plus = s[i + 1] == '+';
          i += 2;
          int minDigits = 0;
          while (i < s.size() && s[i] == '0') ++i, ++minDigits;
          --i;
          AppendExponent(out, exponent, plus, minDigits);
        } else {
          out += c;
        }
        break;
      default:
        out += c;
        // A double-byte character is copied whole.
        if (IsGBKLeadByte(c) && i + 1 < s.size()) out += s[++i];
        break;
    }
  }
  return out;
}

}  // namespace

// --- integers ---------------------------------------------------------------

bool TryStrToInt(std::string_view s, int32_t& value) {
  int64_t v;
  if (!ParseInteger(s, 32, v)) return false;
  // ParseInteger already kept v within 32 bits, so the narrowing preserves it.
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t defaultValue) {
  int32_t v;
  return TryStrToInt(s, v) ? v : defaultValue;
}

bool TryStrToInt64(std::string_view s, int64_t& value) { return ParseInteger(s, 64, value); }

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!ParseInteger(s, 64, v)) InvalidInteger(s);
  return v;
}

int64_t StrToInt64Def(std::string_view s, int64_t defaultValue) {
  int64_t v;
  return ParseInteger(s, 64, v) ? v : defaultValue;
}

std::string IntToStr(int64_t value) {
  char buf[24];
  // The longest int64, -9223372036854775808, is 20 characters and fits the buffer.
  const int len = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
  return std::string(buf, static_cast<size_t>(len));
}

// Prints the two's-complement bits as unsigned hex, so -1 gives sixteen 'F's. digits only adds
// leading zeros and never truncates: IntToHex(255, 4) is '00FF'.
std::string IntToHex(int64_t value, int digits) {
  uint64_t u = static_cast<uint64_t>(value);
  char buf[24];
  int len = 0;
  do {
    buf[len++] = "0123456789ABCDEF"[u & 0xF];
    u >>= 4;
  } while (u != 0);
  std::string out;
  if (digits > len) out.assign(static_cast<size_t>(digits - len), '0');
  while (len > 0) out += buf[--len];
  return out;
}

// --- floats -----------------------------------------------------------------

bool TryStrToFloat(std::string_view s, long double& value) { return TextToFloat(s, value); }

bool TryStrToFloat(std::string_view s, double& value) {
  long double v;
  // A value that fits a long double but exceeds DBL_MAX is refused rather than turned into
  // infinity.
  if (!TextToFloat(s, v) || std::fabs(v) > static_cast<long double>(DBL_MAX)) return false;
  value = static_cast<double>(v);
  return true;
}

long double StrToFloat(std::string_view s) {
  long double v;
  if (!TextToFloat(s, v)) throw Exception(Quoted("'", s, "' is not a valid floating point value"));
  return v;
}

long double StrToFloatDef(std::string_view s, long double defaultValue) {
  long double v;
  return TextToFloat(s, v) ? v : defaultValue;
}

// Fills result with at most precision significant digits, also cut to decimals places after the
// point, and drops trailing zeros, so that the value is 0.Digits * 10^Exponent. NaN and infinities
// get the sentinel exponents -32768 and 32767 and no digits. Zero, or a value that rounds away,
// leaves no digits, exponent 0 and no sign.
void FloatToDecimal(TFloatRec& result, long double value, int precision, int decimals) {
  result.Digits.clear();
  result.Negative = false;
  result.Exponent = 0;
  if (std::isnan(value)) {
    result.Exponent = -32768;
    return;
  }
  if (std::isinf(value)) {
    result.Exponent = 32767;
    result.Negative = value < 0;
    return;
  }
  if (value == 0) return;
  precision = std::clamp(precision, 1, 18);
  char d[18];
  int exponent;
  EighteenDigits(std::fabs(value), d, exponent);
  // Round the 18 digits half away from zero to what is kept.
  const long long keepWide = std::min<long long>(precision, static_cast<long long>(exponent) + decimals);
  // A negative keep puts the value below a tenth of the last kept decimal, for example 0.0004 with
  // 2 decimals, so the value is zero.
  if (keepWide < 0) return;
  int keep = static_cast<int>(keepWide);
  // Rounds half away from zero on the 18 digits, unlike the ties-to-even rounding that produced
  // them.
  if (keep < 18 && d[keep] >= '5') {
    int k = keep - 1;
    while (k >= 0 && d[k] == '9') d[k--] = '0';
    if (k >= 0) {
      ++d[k];
    } else {
      d[0] = '1';
      keep = 1;  // 0.999.. became 1: one digit, one place up
      ++exponent;
    }
  }
  while (keep > 0 && d[keep - 1] == '0') --keep;
  if (keep == 0) return;
  result.Digits.assign(d, static_cast<size_t>(keep));
  result.Exponent = exponent;
  result.Negative = value < 0;
}

// Uses 15 significant digits and no minimum exponent width.
std::string FloatToStr(long double value) { return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0); }

// Scales a plain decimal text by 10^shift and prints it in general form without binary arithmetic.
// '-12.50' with shift 2 gives digits '125' at exponent 4, printed as '-1250'. The text must be an
// optional '-' and digits, optionally followed by a separator and more digits. More than 15
// significant digits, a shift beyond ±18, or text over 64 bytes returns false.
bool TryScaleDecimalText(std::string_view text, int shift, std::string& out) {
  // Such a value and its scaled product are within 2e-19 of the exact
  // decimals, far less than half a unit of the 18th digit, so the binary
  // round trip would print exactly these digits.
  if (text.size() > 64 || shift < -18 || shift > 18) return false;
  size_t i = 0;
  const size_t n = text.size();
  const bool negative = i < n && text[i] == '-';
  if (negative) ++i;
  char digits[64];
  int count = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') digits[count++] = text[i++];
  const int intDigits = count;
  if (intDigits == 0) return false;
  if (i < n && text[i] == locale::DecimalSeparator) {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') digits[count++] = text[i++];
    if (count == intDigits) return false;
  }
  if (i != n) return false;
  int first = 0;
  while (first < count && digits[first] == '0') ++first;
  // All-zero text, including '-0.0', prints as '0'.
  if (first == count) {
    out = "0";
    return true;
  }
  int last = count - 1;
  while (digits[last] == '0') --last;
  if (last - first + 1 > 15) return false;
  TFloatRec rec;
  rec.Digits.assign(digits + first, static_cast<size_t>(last - first + 1));
  // Leading zeros lower the exponent: '0.05' has intDigits 1 and first 2, so its exponent is -1
  // before the shift.
  rec.Exponent = intDigits - first + shift;
  rec.Negative = negative;
  out = FormatGeneral(rec, 15, 0);
  return true;
}

// precision caps the significant digits. For the general and exponent forms, digits is the minimum
// exponent width (0..4); for fixed, number and currency it is the number of decimals (0..18).
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits) {
  precision = std::clamp(precision, 1, 18);
  TFloatRec rec;
  switch (format) {
    case TFloatFormat::ffGeneral:
    case TFloatFormat::ffExponent:
      FloatToDecimal(rec, value, precision, 9999);
      if (IsSpecial(rec)) return SpecialText(rec);
      digits = std::clamp(digits, 0, 4);
      return format == TFloatFormat::ffGeneral ? FormatGeneral(rec, precision, digits)
                                               : FormatExponent(rec, precision, digits);
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency:
      break;
  }
  digits = std::clamp(digits, 0, 18);
  FloatToDecimal(rec, value, precision, digits);
  if (IsSpecial(rec)) return SpecialText(rec);
  // More integer digits than the precision holds: general form instead.
  if (rec.Exponent > precision) {
    FloatToDecimal(rec, value, precision, 9999);
    return FormatGeneral(rec, precision, 0);
  }
  // ffNumber and ffCurrency group thousands and ffFixed does not. The sign goes before the
  // currency string.
  std::string number = FormatFixed(rec, digits, format != TFloatFormat::ffFixed);
  std::string out;
  if (rec.Negative) out += '-';
  if (format == TFloatFormat::ffCurrency) out += locale::CurrencyString;
  out += number;
  return out;
}

// Section 0 serves positives, 1 negatives and 2 zero. A scientific section rounds to as many
// significant digits as it has placeholders. A plain section rounds to its fraction places within
// 18 digits, and a value with more than 18 integer digits falls back to FloatToStr.
std::string FormatFloat(std::string_view format, long double value) {
  if (std::isnan(value) || std::isinf(value)) return FloatToStr(value);
  const std::vector<std::string_view> sections = SplitSections(format);
  // A missing or empty section falls back to the first.
  auto pick = [&](size_t index, bool& own) {
    own = index < sections.size() && !sections[index].empty();
    return own ? sections[index] : sections[0];
  };
  bool own = false;
  size_t index = value == 0 ? 2 : (value < 0 ? 1 : 0);
  std::string_view section = pick(index, own);
  if (section.empty()) return FloatToStr(value);
  SectionScan scan = ScanSection(section);
  TFloatRec rec;
  if (scan.scientific) {
    FloatToDecimal(rec, value, std::clamp(scan.digitCount, 1, 18), 9999);
  } else {
    FloatToDecimal(rec, value, 18, scan.digitCount - scan.decimalIndex);
    if (rec.Exponent > 18) return FloatToStr(value);
  }
  // With '0.00;(0.00)', -0.004 rounds to no digits. There is no third section, so the zero case
  // uses the first section and prints '0.00'.
  if (rec.Digits.empty() && index != 2) {
    // Rounded to nothing: shown as a zero, never as "(0)" or "-0".
    index = 2;
    section = pick(index, own);
    if (section.empty()) return FloatToStr(value);
    scan = ScanSection(section);
  }
  // The negative section carries its own sign; the first one gets a '-'.
  const bool withSign = rec.Negative && !(index == 1 && own);
  return ApplySection(section, scan, rec, withSign);
}

std::string CurrToStr(long double value) {
  // Currency holds 4 decimals in an Int64; the conversion rounds to even.
  const long double scaled = std::nearbyint(value * 10000.0L);
  // NaN, and values whose scaled form does not fit an int64, go to FloatToStr.
  if (!(std::fabs(scaled) < 9.2233720368547758e18L)) return FloatToStr(value);
  const int64_t c = static_cast<int64_t>(scaled);
  const uint64_t a = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
  std::string out = c < 0 ? "-" : "";
  out += std::to_string(a / 10000);
  uint64_t frac = a % 10000;
  if (frac != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
    std::string f(buf);
    while (f.back() == '0') f.pop_back();
    out += locale::DecimalSeparator;
    out += f;
  }
  return out;
}

// --- booleans ---------------------------------------------------------------

std::string BoolToStr(bool value, bool useBoolStrs) {
  if (useBoolStrs) return value ? "True" : "False";
  return value ? "-1" : "0";
}

bool IsBoolText(std::string_view s, bool& value) {
  if (SameText(s, "True")) {
    value = true;
    return true;
  }
  if (SameText(s, "False")) {
    value = false;
    return true;
  }
  return false;
}

// Any number text counts, with nonzero meaning true: '0.0' is false and '2' is true. Otherwise the
// text must match 'True' or 'False' by SameText.
bool TryStrToBool(std::string_view s, bool& value) {
  long double f;
  if (TextToFloat(s, f)) {
    value = f != 0;
    return true;
  }
  return IsBoolText(s, value);
}

bool StrToBool(std::string_view s) {
  bool v;
  if (!TryStrToBool(s, v)) throw Exception(Quoted("'", s, "' is not a valid boolean value"));
  return v;
}

bool StrToBoolDef(std::string_view s, bool defaultValue) {
  bool v;
  return TryStrToBool(s, v) ? v : defaultValue;
}

}  // namespace rtl
