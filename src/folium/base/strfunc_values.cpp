// Quoted values, name/value texts and escaping.

#include <algorithm>

#include "folium/base/strfunc.h"
#include "folium/base/strfunc_internal.h"
#include "rtl/AnsiText.h"

namespace folium {

using rtl::StrictCharLenAt;
using detail::FindMbcs;
namespace {
constexpr auto npos = std::string_view::npos;
constexpr std::string_view kBoolPair = "true|false";
}  // namespace

// Doubles each quote inside the text, byte by byte, so a"b becomes "a""b"; ExtractQuoted undoes
// this.
std::string QuoteStr(std::string_view text, char quote) {
  std::string r;
  r.reserve(text.size() + 2);
  r += quote;
  for (char c : text) {
    if (c == quote) r += quote;
    r += c;
  }
  r += quote;
  return r;
}

namespace {
// Offset of the quote that closes the one at pos, npos when it is never closed.
std::size_t ClosingQuoteAt(std::string_view text, std::size_t pos, char quote) {
  // A doubled quote is content, not the close, and the scan steps by whole characters so that a
  // trail byte equal to quote cannot end the value.
  std::size_t i = pos + 1;
  while (i < text.size()) {
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i;
    }
    i += StrictCharLenAt(text, i);
  }
  return npos;
}
}  // namespace

// Returns pos unchanged when no quote starts there, otherwise the offset just past the closing
// quote, or text.size() for a quote that is never closed.
std::size_t SkipQuoted(std::string_view text, std::size_t pos, char quote) {
  if (pos >= text.size() || text[pos] != quote) return pos;
  const std::size_t close = ClosingQuoteAt(text, pos, quote);
  return close == npos ? text.size() : close + 1;
}

// Doubled quotes come back single and pos moves just past the closing quote; when pos is not on a
// quote the result is empty and pos stays where it is.
std::string ExtractQuoted(std::string_view text, std::size_t& pos, char quote) {
  std::string r;
  if (pos >= text.size() || text[pos] != quote) return r;
  std::size_t i = pos + 1;
  while (i < text.size()) {
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        r += quote;
        i += 2;
        continue;
      }
      pos = i + 1;
      return r;
    }
    const std::size_t n = StrictCharLenAt(text, i);
    r += text.substr(i, n);
    i += n;
  }
  pos = text.size();  // no closing quote: the value runs to the bound
  return r;
}

// cursor becomes npos after the last field, and any later call gives an empty field. An unquoted
// field runs to the next separator, so "a,,b" gives "a", "" and "b", and "a," ends with an empty
// field.
void NextQuotedField(std::string_view text, std::size_t& cursor, char sep, char quote, std::string& field) {
  field.clear();
  if (cursor == npos) return;
  if (cursor < text.size() && text[cursor] == quote) {
    field = ExtractQuoted(text, cursor, quote);
    // Steps one character past the closing quote, the separator expected to follow it.
    cursor = cursor >= text.size() ? npos : cursor + 1;
    return;
  }
  const std::size_t p = cursor >= text.size() ? npos : FindMbcs(text, std::string_view(&sep, 1), cursor);
  if (p == npos) {
    if (cursor < text.size()) field.assign(text.substr(cursor));
    cursor = npos;
    return;
  }
  field.assign(text.substr(cursor, p - cursor));
  cursor = p + 1;
}

void NextCsvField(std::string_view text, std::size_t& cursor, char sep, std::string& field) {
  NextQuotedField(text, cursor, sep, '"', field);
}

// ---------------------------------------------------------------------------

std::size_t FindValuePtr(std::string_view text, std::string_view name, std::string_view entrySep,
                         std::string_view equalSep) {
  // Walks the entries, skipping runs of entry separators; each name runs up to the next equal
  // separator. Returns the value offset of the first name that matches, or npos. In "a=1;B=2" with
  // ";" and "=", the name "b" gives 6.
  std::size_t c = 0;
  for (;;) {
    if (!entrySep.empty())
      while (c < text.size() && text.compare(c, entrySep.size(), entrySep) == 0) c += entrySep.size();
    if (c >= text.size()) return npos;
    const std::size_t eq = FindMbcs(text, equalSep, c);
    if (eq == npos) return npos;
    // Names compare without case; trail bytes are not letters.
    if (eq - c == name.size() && rtl::SameText(text.substr(c, eq - c), name)) return eq + equalSep.size();
    c = eq + equalSep.size();
    // A quoted value is skipped whole, so separators inside it do not end the entry.
    if (c < text.size() && text[c] == '"') {
      c = SkipQuoted(text, c);
    } else {
      c = FindMbcs(text, entrySep, c);
      if (c == npos) return npos;
    }
  }
}

// Returns a copy in which each quoted value that a line break cut off gets a closing quote just
// before the next entry separator, or at the end: with CRLF and "=", a="x, CRLF, b=1 becomes
// a="x", CRLF, b=1.
std::string CloseOpenQuotes(std::string_view text, std::string_view entrySep, std::string_view equalSep) {
  std::string r(text);
  // The walk of FindValuePtr: names up to the equal separator, quoted values skipped whole.
  std::size_t c = 0;
  for (;;) {
    if (!entrySep.empty())
      while (c < r.size() && r.compare(c, entrySep.size(), entrySep) == 0) c += entrySep.size();
    if (c >= r.size()) return r;
    const std::size_t eq = FindMbcs(r, equalSep, c);
    if (eq == npos) return r;
    c = eq + equalSep.size();
    if (c < r.size() && r[c] == '"') {
      // Open: no closing quote, or one on a later line that a writer could
      // not have put there (not followed by an entry separator or the end).
      const std::size_t close = ClosingQuoteAt(r, c, '"');
      const std::size_t sep = entrySep.empty() ? npos : FindMbcs(r, entrySep, c);
      const bool open = close == npos || (sep < close && close + 1 < r.size() &&
                                          r.compare(close + 1, entrySep.size(), entrySep) != 0);
      // Inserting before SkipQuoted lets the walk end this value at the new quote and go on with
      // the next entry.
      if (open) r.insert(sep == npos ? r.size() : sep, 1, '"');
      c = SkipQuoted(r, c);
    } else {
      c = FindMbcs(r, entrySep, c);
      if (c == npos) return r;
    }
  }
}

namespace {

// End of the value that starts at p: after its closing quote, or at the next
// entry separator (or the end).
std::size_t ValueEnd(std::string_view text, std::size_t p, std::string_view entrySep) {
  if (p < text.size() && text[p] == '"') return SkipQuoted(text, p);
  const std::size_t q = FindMbcs(text, entrySep, p);
  return q == npos ? text.size() : q;
}

// A quoted value loses its quotes, and doubled quotes come back single; an unquoted one is
// returned raw, up to the entry separator.
std::string ReadValueAt(std::string_view text, std::size_t p, std::string_view entrySep) {
  if (p < text.size() && text[p] == '"') return ExtractQuoted(text, p);
  return std::string(text.substr(p, ValueEnd(text, p, entrySep) - p));
}

// "entry|equal" is split at the first bar, and empty seps give CRLF and "=". Without a bar the
// whole text is the entry separator, the equal separator is empty and the result is false.
bool SplitSeps(std::string_view seps, std::string& entrySep, std::string& equalSep) {
  if (seps.empty()) {
    entrySep.assign(CRLF);
    equalSep = "=";
    return true;
  }
  const std::size_t bar = seps.find('|');
  entrySep.assign(seps.substr(0, bar));
  equalSep.assign(bar == npos ? std::string_view() : seps.substr(bar + 1));
  return bar != npos;
}

}  // namespace

bool loadValue(std::string_view text, std::string_view name, std::string& value, std::string_view entrySep,
               std::string_view equalSep) {
  const std::size_t p = FindValuePtr(text, name, entrySep, equalSep);
  if (p == npos) return false;
  value = ReadValueAt(text, p, entrySep);
  return true;
}

void setValue(std::string& text, std::string_view name, std::string_view value, std::string_view entrySep,
              std::string_view equalSep) {
  // A value that holds either separator or starts with a quote is quoted, so FindValuePtr skips it
  // whole and loadValue reads back exactly value.
  const bool quote = FindMbcs(value, entrySep) != npos || FindMbcs(value, equalSep) != npos ||
                     (!value.empty() && value.front() == '"');
  const std::string v = quote ? QuoteStr(value) : std::string(value);
  const std::size_t p = FindValuePtr(text, name, entrySep, equalSep);
  if (p != npos) {
    // Only the old value is replaced, its quotes included; the name and separators stay.
    text.replace(p, ValueEnd(text, p, entrySep) - p, v);
    return;
  }
  // A new entry is appended, after an entry separator unless the text is empty or already ends
  // with one: "a=1" with b set to x;y becomes a=1;b="x;y".
  if (!text.empty() && !endWith(text, entrySep)) text += entrySep;
  text += name;
  text += equalSep;
  text += v;
}

void setValueInt(std::string& text, std::string_view name, int32_t value, std::string_view entrySep,
                 std::string_view equalSep) {
  setValue(text, name, detail::IntText(value), entrySep, equalSep);
}

bool loadValueInt(std::string_view text, std::string_view name, int32_t& value, std::string_view entrySep,
                  std::string_view equalSep) {
  std::string s;
  int32_t v;
  // value is written only when the entry exists and reads as an integer; otherwise it keeps what
  // it held.
  if (!loadValue(text, name, s, entrySep, equalSep) || !detail::TryIntText(s, v)) return false;
  value = v;
  return true;
}

void setValueFlt(std::string& text, std::string_view name, long double value, std::string_view entrySep,
                 std::string_view equalSep) {
  setValue(text, name, detail::FloatText(value), entrySep, equalSep);
}

bool loadValueFlt(std::string_view text, std::string_view name, long double& value, std::string_view entrySep,
                  std::string_view equalSep) {
  std::string s;
  long double v;
  if (!loadValue(text, name, s, entrySep, equalSep) || !detail::TryFloatText(s, v)) return false;
  value = v;
  return true;
}

bool loadValueFlt(std::string_view text, std::string_view name, double& value, std::string_view entrySep,
                  std::string_view equalSep) {
  long double v;
  if (!loadValueFlt(text, name, v, entrySep, equalSep)) return false;
  value = static_cast<double>(v);
  return true;
}

void setValueBool(std::string& text, std::string_view name, bool value, std::string_view entrySep,
                  std::string_view equalSep) {
  setValue(text, name, PickFromPair(value, kBoolPair), entrySep, equalSep);
}

bool loadValueBool(std::string_view text, std::string_view name, bool& value, std::string_view entrySep,
                   std::string_view equalSep) {
  std::string s;
  if (!loadValue(text, name, s, entrySep, equalSep)) return false;
  // Case-sensitive: only exactly "true" is true, and any other value that is present gives false
  // while the call still returns true.
  value = s == "true";
  return true;
}

// Attribute texts use ";" between entries and "=" between name and value.
void setAttrValue(std::string& text, std::string_view name, std::string_view value) {
  setValue(text, name, value, ";", "=");
}
void putAttrValue(std::string& text, std::string_view name, std::string_view value) {
  setAttrValue(text, name, value);
}
bool loadAttrValue(std::string_view text, std::string_view name, std::string& value) {
  return loadValue(text, name, value, ";", "=");
}
// A missing name and an empty value both give "".
std::string getAttrValue(std::string_view text, std::string_view name) {
  std::string v;
  loadAttrValue(text, name, v);
  return v;
}
void setAttrInt(std::string& text, std::string_view name, int32_t value) { setValueInt(text, name, value, ";", "="); }
bool loadAttrInt(std::string_view text, std::string_view name, int32_t& value) {
  return loadValueInt(text, name, value, ";", "=");
}
bool loadAttrBool(std::string_view text, std::string_view name, bool& value) {
  return loadValueBool(text, name, value, ";", "=");
}

void setValueSeps(std::string& text, std::string_view name, std::string_view value, std::string_view seps) {
  std::string es, eq;
  SplitSeps(seps, es, eq);
  setValue(text, name, value, es, eq);
}

std::string getValueSeps(std::string_view text, std::string_view name, std::string_view seps) {
  std::string es, eq, v;
  SplitSeps(seps, es, eq);
  loadValue(text, name, v, es, eq);
  return v;
}

bool takeValue(std::string& text, std::string_view name, std::string_view entrySep, std::string_view equalSep,
               std::string& value) {
  const std::size_t p = FindValuePtr(text, name, entrySep, equalSep);
  if (p == npos) {
    value.clear();
    return false;
  }
  // FindValuePtr matched a name of exactly name.size() bytes right before the equal separator, so
  // the entry starts here.
  const std::size_t nameStart = p - equalSep.size() - name.size();
  std::size_t end = ValueEnd(text, p, entrySep);
  value = ReadValueAt(text, p, entrySep);
  // One following entry separator is removed with the entry: taking b from a=1;b=2;c=3 leaves
  // a=1;c=3, while taking c leaves a=1;b=2; with its separator.
  if (!entrySep.empty() && text.compare(end, entrySep.size(), entrySep) == 0) end += entrySep.size();
  text.erase(nameStart, end - nameStart);
  return true;
}

// ---------------------------------------------------------------------------

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}

std::string EscapeStr(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case '\t': r += "\\t"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\\': r += "\\\\"; break;
      default:
        if (b < 33) {
          r += "\\u";
          r += kHexDigits[b >> 4];
          r += kHexDigits[b & 15];
        } else {
          r += ch;
        }
    }
  }
  return r;
}

namespace {
bool IsHexChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
}  // namespace

std::string UnescapeStr(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      r += c;
      continue;
    }
    if (i + 1 >= text.size()) break;  // a lone backslash at the end is dropped
    const char n = text[i + 1];
    switch (n) {
      case '\\': r += '\\'; ++i; break;
      case 'n': r += '\n'; ++i; break;
      case 'r': r += '\r'; ++i; break;
      case 't': r += '\t'; ++i; break;
      case 'u':
        if (i + 3 < text.size() && IsHexChar(text[i + 2]) && IsHexChar(text[i + 3])) {
          r += static_cast<char>(HexCharValue(text[i + 2]) * 16 + HexCharValue(text[i + 3]));
          i += 3;
          break;
        }
        r += '\\';
        break;
      default: r += '\\'; break;
    }
  }
  return r;
}

}  // namespace folium
