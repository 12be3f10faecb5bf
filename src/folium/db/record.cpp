/*
 * Reads and writes single fields inside a raw xBase record buffer, each located by the Field's
 * offset and length and interpreted by its type letter. Binary types (B, I, Y, T and 4-byte memo
 * pointers) are loaded and stored as little-endian integers or doubles, while N, F, C, Z, D and L
 * are kept as padded text. Null flags are bits in a separate area at the layout's nullOffset. The
 * Assign functions convert incoming text or numbers to each type, and the Field getters convert
 * back.
 */
#include "folium/db/record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace folium::db {

namespace {

template <typename T>
T LoadLE(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // x86-64 and every target here is little-endian
  return v;
}
template <typename T>
void StoreLE(char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Stored text may be padded with spaces or NULs on either side, so both are stripped before
// parsing.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

double ParseDouble(std::string_view s) {
  s = Trimmed(s);
  // from_chars rejects a leading '+', so it is dropped here; text that does not start with a
  // number gives 0, while "12abc" parses as 12.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc()) return 0;
  return v;
}

// Days of the Julian calendar count, as Visual FoxPro stores a datetime.
int64_t JulianDay(int y, int m, int d) {
  // Counts the year from March so that a leap day falls at its end: for m of 1 or 2, a is 1, the
  // month becomes 10 or 11, and the year is one less.
  int a = (14 - m) / 12;
  int64_t yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void FromJulian(int64_t jd, int& y, int& m, int& d) {
  int64_t a = jd + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t dd = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * dd / 4;
  int64_t mm = (5 * e + 2) / 153;
  d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
  m = static_cast<int>(mm + 3 - 12 * (mm / 10));
  y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

void PutPadded(char* dst, size_t width, std::string_view s, bool rightJustify) {
  std::memset(dst, ' ', width);
  if (s.size() > width) s = s.substr(0, width);
  // Longer text is cut to the width, and right justification puts the padding spaces first, as
  // numbers are stored.
  std::memcpy(dst + (rightJustify ? width - s.size() : 0), s.data(), s.size());
}

void PutNumericText(char* dst, const Field& f, double v) {
  char buf[64];
  int n = std::isfinite(v) ? std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(f.dec), v) : -1;
  // Example: a field of length 5 with 2 decimals given 123.456 formats as "123.46", 6 characters,
  // so the field becomes "*****"; infinities and NaN take the same path.
  if (n < 0 || static_cast<size_t>(n) > f.len) {
    std::memset(dst, '*', f.len);  // the xBase mark of a number too wide for its field
    return;
  }
  PutPadded(dst, f.len, std::string_view(buf, static_cast<size_t>(n)), true);
}

}  // namespace

bool FieldIsNull(const RecordLayout& l, const char* rec, const Field& f) {
  if (f.nullBit < 0 || l.nullOffset < 0) return false;
  // Example: nullBit 10 reads bit 2 of the second byte of the null area.
  auto byte = static_cast<uint8_t>(rec[l.nullOffset + f.nullBit / 8]);
  return (byte >> (f.nullBit % 8)) & 1;
}

void SetFieldNull(const RecordLayout& l, char* rec, const Field& f, bool null) {
  if (f.nullBit < 0 || l.nullOffset < 0) return;
  char& byte = rec[l.nullOffset + f.nullBit / 8];
  auto mask = static_cast<char>(1 << (f.nullBit % 8));
  byte = null ? static_cast<char>(byte | mask) : static_cast<char>(byte & ~mask);
}

void BlankField(char* rec, const Field& f) {
  switch (f.type) {
    // Binary types blank to zero bytes and text types to spaces.
    case 'B': case 'I': case 'Y': case 'T': case 'M': case 'X': case 'G':
      std::memset(rec + f.offset, 0, f.len);
      break;
    default:
      std::memset(rec + f.offset, ' ', f.len);
  }
}

void BlankRecord(const RecordLayout& l, char* rec) {
  // The first byte is the deletion mark, and a space means not deleted.
  rec[0] = ' ';
  for (const Field& f : l.fields) BlankField(rec, f);
  if (l.nullOffset >= 0) {
    std::memset(rec + l.nullOffset, 0, l.nullLen);
    // Every field that has a null bit starts out null.
    for (const Field& f : l.fields) SetFieldNull(l, rec, f, true);
  }
}

double FieldDouble(const char* rec, const Field& f) {
  const char* p = rec + f.offset;
  switch (f.type) {
    case 'B': return LoadLE<double>(p);
    case 'I': return LoadLE<int32_t>(p);
    // Currency is stored as an integer in ten-thousandths: 123456 reads as 12.3456.
    case 'Y': return static_cast<double>(LoadLE<int64_t>(p)) / 10000.0;
    case 'L': return FieldTrue(rec, f) ? 1 : 0;
    case 'N': case 'F': case 'C': case 'Z': case 'D':
      return ParseDouble(std::string_view(p, f.len));
    default: return 0;
  }
}

int64_t FieldLong(const char* rec, const Field& f) {
  if (f.type == 'I') return LoadLE<int32_t>(rec + f.offset);
  // Integer division truncates toward zero, so -15000 gives -1.
  if (f.type == 'Y') return LoadLE<int64_t>(rec + f.offset) / 10000;
  double v = FieldDouble(rec, f);
  // The negated form also catches NaN, since every comparison with it is false; NaN and values
  // outside the int64 range give 0.
  if (!(v > -9.2e18 && v < 9.2e18)) return 0;
  return static_cast<int64_t>(v);
}

bool FieldTrue(const char* rec, const Field& f) {
  if (f.type == 'L') {
    char c = rec[f.offset];
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
  }
  return FieldDouble(rec, f) != 0;
}

std::string NumberText(double v) {
  // This also catches -0, which would otherwise print as "-0".
  if (v == 0) return "0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  std::string s(buf, r.ptr);
  // to_chars keeps an exponent's leading zeros out already; the runtime shows
  // the plain form up to 15 digits, which %g with precision 15 matches.
  return s;
}

void AppendSortableNumber(double v, std::string& out) {
  uint64_t bits;
  if (v == 0) v = 0;  // -0 sorts with 0
  std::memcpy(&bits, &v, sizeof bits);
  // Positive values get the sign bit set and negative ones are fully inverted, so unsigned order
  // matches numeric order: 1.0 gives "BFF0000000000000", and -1.0 gives "400FFFFFFFFFFFFF", which
  // sorts below it.
  bits = (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
  static const char kHex[] = "0123456789ABCDEF";
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kHex[(bits >> shift) & 0xF]);
}

std::string FieldText(const char* rec, const Field& f) {
  const char* p = rec + f.offset;
  switch (f.type) {
    case 'I': return std::to_string(LoadLE<int32_t>(p));
    case 'B': case 'Y': return NumberText(FieldDouble(rec, f));
    case 'T': {
      // A datetime is two int32 values: the Julian day number, then milliseconds since midnight.
      int32_t jd = LoadLE<int32_t>(p);
      int32_t ms = LoadLE<int32_t>(p + 4);
      if (jd <= 0) return std::string(14, ' ');
      int y, m, d;
      FromJulian(jd, y, m, d);
      if (ms < 0 || ms >= 86400000) ms = 0;
      // Milliseconds round to the nearest second; 86399600 rounds to 86400, which is held at 86399
      // so the time stays within the day.
      int secs = (ms + 500) / 1000;
      if (secs >= 86400) secs = 86399;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", y % 10000, m, d, secs / 3600,
                    secs / 60 % 60, secs % 60);
      return buf;
    }
    case 'M': case 'X': case 'G': return std::string();
    default: return std::string(p, f.len);
  }
}

uint32_t MemoBlock(const char* rec, const Field& f) {
  // The binary form is chosen by length alone; any other width is read as digits, and a negative
  // or unparsable value gives 0.
  if (f.len == 4) return LoadLE<uint32_t>(rec + f.offset);
  // Older tables keep the block number as text.
  return static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(
      ParseDouble(std::string_view(rec + f.offset, f.len)))));
}

void SetMemoBlock(char* rec, const Field& f, uint32_t block) {
  if (f.len == 4) {
    StoreLE<uint32_t>(rec + f.offset, block);
  } else {
    // Block 0 is written as all spaces in the text form.
    PutPadded(rec + f.offset, f.len, block ? std::to_string(block) : std::string(), true);
  }
}

void AssignText(char* rec, const Field& f, std::string_view text) {
  char* p = rec + f.offset;
  switch (f.type) {
    case 'C': case 'Z': case 'D':
      PutPadded(p, f.len, text, false);
      break;
    case 'L': {
      std::string_view t = Trimmed(text);
      char c = t.empty() ? ' ' : t.front();
      // Lowercase and digit forms are folded first, then Y and N become T and F, so only 'T', 'F'
      // or a space is ever stored.
      if (c == 't' || c == 'y' || c == '1') c = 'T';
      else if (c == 'f' || c == 'n' || c == '0') c = 'F';
      else if (c != 'T' && c != 'Y' && c != 'F' && c != 'N') c = ' ';
      if (c == 'Y') c = 'T';
      if (c == 'N') c = 'F';
      *p = c;
      break;
    }
    case 'N': case 'F':
      // Blank text keeps the numeric field blank instead of storing zero.
      if (Trimmed(text).empty()) std::memset(p, ' ', f.len);
      else PutNumericText(p, f, ParseDouble(text));
      break;
    case 'B': case 'Y':
      AssignDouble(rec, f, ParseDouble(text));
      break;
    case 'I':
      AssignLong(rec, f, static_cast<int64_t>(ParseDouble(text)));
      break;
    case 'T': {
      std::string digits;
      for (char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c);
      // Fewer than eight digits cannot hold a date, so the field is zeroed, which FieldText shows
      // as blanks.
      if (digits.size() < 8) {
        std::memset(p, 0, 8);
        break;
      }
      // Missing time digits are zero-filled, so a date alone becomes midnight, and digits past the
      // fourteenth are dropped.
      digits.resize(14, '0');
      auto num = [&](size_t at, size_t n) { return std::stoi(digits.substr(at, n)); };
      int y = num(0, 4), m = num(4, 2), d = num(6, 2);
      if (m < 1 || m > 12 || d < 1 || d > 31) {
        std::memset(p, 0, 8);
        break;
      }
      int ms = ((num(8, 2) * 60 + num(10, 2)) * 60 + num(12, 2)) * 1000;
      // An hour above 23 makes ms reach a full day or more, and the time then falls back to
      // midnight.
      if (ms >= 86400000) ms = 0;
      StoreLE<int32_t>(p, static_cast<int32_t>(JulianDay(y, m, d)));
      StoreLE<int32_t>(p + 4, ms);
      break;
    }
    default:
      break;  // memo fields are written through the memo calls
  }
}

void AssignDouble(char* rec, const Field& f, double v) {
  char* p = rec + f.offset;
  switch (f.type) {
    case 'B': StoreLE<double>(p, v); break;
    case 'I':
      // Values out of range store 0 instead of wrapping.
      StoreLE<int32_t>(p, (v >= -2147483648.0 && v <= 2147483647.0) ? static_cast<int32_t>(v) : 0);
      break;
    case 'Y': {
      // Rounded to the nearest ten-thousandth: 1.23456 stores 12346.
      double scaled = std::round(v * 10000.0);
      StoreLE<int64_t>(p, (scaled > -9.2e18 && scaled < 9.2e18) ? static_cast<int64_t>(scaled) : 0);
      break;
    }
    case 'N': case 'F': PutNumericText(p, f, v); break;
    case 'C': case 'Z': PutPadded(p, f.len, NumberText(v), true); break;
    case 'L': *p = v != 0 ? 'T' : 'F'; break;
    default: break;
  }
}

void AssignLong(char* rec, const Field& f, int64_t v) {
  if (f.type == 'I') {
    // The range is checked on the int64 itself, before any conversion to double.
    StoreLE<int32_t>(rec + f.offset,
                     (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
                         ? static_cast<int32_t>(v) : 0);
    return;
  }
  if (f.type == 'C' || f.type == 'Z') {
    PutPadded(rec + f.offset, f.len, std::to_string(v), true);
    return;
  }
  AssignDouble(rec, f, static_cast<double>(v));
}

}  // namespace folium::db
