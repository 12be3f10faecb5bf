/*
 * Reads and writes the text form of a hive. ParseHive splits UTF-8 text into lines. Bracketed key
 * lines are normalized and created through Hive::Ensure, and value lines are parsed into a name
 * and typed data. Any other line is kept as raw text in its place, and FormatHive writes
 * everything back under a title comment. Names and paths are held as GBK and converted only at the
 * text boundary. Names are compared with ASCII letters folded and GBK trail bytes left untouched.
 */
#include "platform/registry/hive.h"

#include "platform/codec/codec.h"
#include "rtl/AnsiText.h"

#include <algorithm>
#include <cstdio>

namespace platform::detail {

namespace {

// The platform's limits for a key name and the depth of a key path.
constexpr size_t kMaxKeyName = 255;
// NormalizeKeyPath enforces both limits on every level of a path.
constexpr size_t kMaxKeyDepth = 512;

// Positions of the "\" separators of a GBK path; a "\" byte that ends a
// double-byte character is not one.
std::vector<size_t> Separators(std::string_view s) {
  std::vector<size_t> out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The trail byte is skipped together with its lead. A lead byte that is the last byte is
    // checked on its own.
    if (rtl::IsGBKLeadByte(s[i]) && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (s[i] == '\\') out.push_back(i);
  }
  return out;
}

// Returns -1 for any non-hex character, and every caller checks for it.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes backslash, quote and control bytes; for example, byte 0x01 becomes \x01. Bytes of 0x80
// and above, such as UTF-8 sequences, pass through unchanged. Unquote reverses the escaping.
std::string Quote(std::string_view utf8) {
  std::string out = "\"";
  for (char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[5];
          // Five bytes hold "\x", two hex digits and the terminating NUL.
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

// Reads a quoted text at the start of `s`; on success `s` is left after the
// closing quote.
bool Unquote(std::string_view& s, std::string& out) {
  if (s.empty() || s[0] != '"') return false;
  out.clear();
  size_t i = 1;
  for (; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    // A backslash as the last character makes the text unreadable.
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '\\': out.push_back('\\'); break;
      case '"': out.push_back('"'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'x': {
        // \x needs exactly two hex digits; for example, \x7f gives byte 0x7F.
        if (i + 2 >= s.size() || HexDigit(s[i + 1]) < 0 || HexDigit(s[i + 2]) < 0) return false;
        out.push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
        i += 2;
        break;
      }
      default: return false;
    }
  }
  // Running out of text before the closing quote fails.
  if (i >= s.size()) return false;
  s.remove_prefix(i + 1);
  return true;
}

// Accepts @=... for the unnamed value or "name"=..., followed by a quoted string, dword: with 1 to
// 8 hex digits, or hex: with comma-separated byte pairs. Anything else fails, including text after
// a closing quote, so ParseHive keeps the line unread.
bool ParseValueLine(std::string_view line, HiveValue& v) {
  if (!line.empty() && line[0] == '@') {
    v.name.clear();
    line.remove_prefix(1);
  } else {
    std::string name;
    if (!Unquote(line, name)) return false;
    v.name = Utf8ToGbk(name);
  }
  if (line.empty() || line[0] != '=') return false;
  line.remove_prefix(1);
  if (!line.empty() && line[0] == '"') {
    std::string text;
    if (!Unquote(line, text) || !line.empty()) return false;
    v.value = {RegValueType::String, Utf8ToGbk(text)};
    return true;
  }
  if (line.substr(0, 6) == "dword:") {
    line.remove_prefix(6);
    // Up to eight digits always fit 32 bits. The value is stored as 4 little-endian bytes; for
    // example, dword:1234 gives 34 12 00 00.
    if (line.empty() || line.size() > 8) return false;
    std::uint32_t n = 0;
    for (char c : line) {
      if (HexDigit(c) < 0) return false;
      n = n * 16 + static_cast<std::uint32_t>(HexDigit(c));
    }
    std::string data(4, '\0');
    for (int b = 0; b < 4; ++b) data[b] = static_cast<char>((n >> (8 * b)) & 0xFF);
    v.value = {RegValueType::Integer, std::move(data)};
    return true;
  }
  if (line.substr(0, 4) == "hex:") {
    line.remove_prefix(4);
    std::string data;
    while (!line.empty()) {
      // An empty hex: gives empty binary data. hex:0a,ff gives 0A FF, while a trailing comma or an
      // odd digit fails.
      if (line.size() < 2 || HexDigit(line[0]) < 0 || HexDigit(line[1]) < 0) return false;
      data.push_back(static_cast<char>(HexDigit(line[0]) * 16 + HexDigit(line[1])));
      line.remove_prefix(2);
      if (!line.empty()) {
        if (line[0] != ',' || line.size() == 1) return false;
        line.remove_prefix(1);
      }
    }
    v.value = {RegValueType::Binary, std::move(data)};
    return true;
  }
  return false;
}

}  // namespace

// Letters are upper-cased in place, so the length never changes.
std::string FoldName(std::string_view gbk) {
  std::string out(gbk);
  for (size_t i = 0; i < out.size(); ++i) {
    if (rtl::IsGBKLeadByte(out[i]) && i + 1 < out.size()) {
      ++i;
      continue;
    }
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  }
  return out;
}

// Comparing sizes first avoids folding when the lengths differ; folding preserves length anyway.
bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && FoldName(a) == FoldName(b); }

// For example, "\A\B\" has separators at 0, 2 and 4. The outer loops move begin to 1 and end to 4,
// giving path "A\B", and the levels between front and back are then checked. "A\\B" holds an empty
// level and gives nullopt.
std::optional<std::string> NormalizeKeyPath(std::string_view gbk) {
  std::vector<size_t> seps = Separators(gbk);
  // Outer separators are dropped: "\SOFTWARE\x\" names "SOFTWARE\x".
  size_t begin = 0, end = gbk.size();
  size_t front = 0;
  while (front < seps.size() && seps[front] == begin) ++begin, ++front;
  size_t back = seps.size();
  while (back > front && seps[back - 1] + 1 == end) --end, --back;
  // Empty text, or text of separators only, gives "", which names the hive itself.
  if (begin >= end) return std::string();
  std::string_view path = gbk.substr(begin, end - begin);
  size_t start = 0, depth = 0;
  for (size_t k = front; k <= back; ++k) {
    // Separator positions are offsets into gbk, so begin is subtracted to make them offsets into
    // path.
    const size_t stop = k < back ? seps[k] - begin : path.size();
    const std::string_view level = path.substr(start, stop - start);
    if (level.empty() || level.size() > kMaxKeyName || ++depth > kMaxKeyDepth) return std::nullopt;
    for (char c : level)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    start = stop + 1;
  }
  return std::string(path);
}

// For example, "A\B\C" gives "A\B", and a top-level key gives "". The result is a view into the
// argument, so the caller's text must outlive it.
std::string_view ParentPath(std::string_view path) {
  std::vector<size_t> seps = Separators(path);
  return seps.empty() ? std::string_view() : path.substr(0, seps.back());
}

std::string_view LastName(std::string_view path) {
  std::vector<size_t> seps = Separators(path);
  return seps.empty() ? path : path.substr(seps.back() + 1);
}

// This is a linear scan. Sections with an unreadHeader are skipped, so no lookup ever lands in
// unreadable text.
HiveKey* Hive::Find(std::string_view path) {
  const std::string folded = FoldName(path);
  for (HiveKey& k : keys)
    if (k.unreadHeader.empty() && k.path.size() == path.size() && FoldName(k.path) == folded) return &k;
  return nullptr;
}

// Parents are created first through recursion, so keys stays ordered with parents before children.
// Inserting or appending may reallocate keys, which invalidates earlier pointers into it.
HiveKey& Hive::Ensure(std::string_view path) {
  if (HiveKey* k = Find(path)) return *k;
  if (path.empty()) {
    // The hive's own values come first in the file.
    keys.insert(keys.begin(), HiveKey{});
    return keys.front();
  }
  const std::string_view parent = ParentPath(path);
  // A top-level key has an empty parent, the hive itself, which is not created here.
  if (!parent.empty()) Ensure(parent);
  keys.push_back(HiveKey{std::string(path), {}, {}, {}});
  return keys.back();
}

// Blank lines and lines starting with ; or # are dropped and not written back. A trailing CR is
// removed only for parsing; kept lines keep it.
Hive ParseHive(std::string_view utf8) {
  Hive hive;
  HiveKey* current = nullptr;
  std::vector<std::string>* kept = &hive.outside;
  while (!utf8.empty()) {
    const size_t nl = utf8.find('\n');
    const std::string_view raw = utf8.substr(0, nl);
    utf8 = nl == std::string_view::npos ? std::string_view() : utf8.substr(nl + 1);
    std::string_view line = raw;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      if (auto path = NormalizeKeyPath(Utf8ToGbk(line.substr(1, line.size() - 2)))) {
        // Ensure may reallocate keys, so current and kept are reset from its result on every key
        // line.
        current = &hive.Ensure(*path);
        kept = &current->unread;
        continue;
      }
      // An unreadable key's values must not slip into the key before it.
      hive.keys.push_back(HiveKey{{}, {}, {}, std::string(raw)});
      current = nullptr;
      kept = &hive.keys.back().unread;
      continue;
    }
    HiveValue v;
    // Value lines before any key, after an unreadable key, or that fail to parse go to the active
    // unread list.
    if (current && ParseValueLine(line, v)) {
      auto same = std::find_if(current->values.begin(), current->values.end(),
                               [&](const HiveValue& o) { return SameName(o.name, v.name); });
      // When a name appears twice in a key, the later value wins, in the position of the first.
      if (same != current->values.end()) same->value = std::move(v.value);
      else current->values.push_back(std::move(v));
    } else {
      kept->emplace_back(raw);
    }
  }
  return hive;
}

// Writes the title comment, then the lines outside any key. Each section follows after a blank
// line, with its values and then its unread lines.
std::string FormatHive(const Hive& hive, std::string_view title) {
  std::string out = "; ";
  out += title;
  out += "\n";
  for (const std::string& line : hive.outside) out += line + "\n";
  for (const HiveKey& k : hive.keys) {
    if (!k.unreadHeader.empty()) {
      out += "\n" + k.unreadHeader + "\n";
      for (const std::string& line : k.unread) out += line + "\n";
      continue;
    }
    // The hive's own key is left out when it is empty, and written as [] when it has values or
    // lines.
    if (k.path.empty() && k.values.empty() && k.unread.empty()) continue;
    out += "\n[" + GbkToUtf8(k.path) + "]\n";
    for (const HiveValue& v : k.values) {
      out += v.name.empty() ? std::string("@") : Quote(GbkToUtf8(v.name));
      out += '=';
      switch (v.value.type) {
        case RegValueType::String: out += Quote(GbkToUtf8(v.value.data)); break;
        case RegValueType::Integer: {
          std::uint32_t n = 0;
          // Missing high bytes count as zero; for example, 34 12 gives dword:00001234.
          for (size_t b = 0; b < 4 && b < v.value.data.size(); ++b)
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(v.value.data[b])) << (8 * b);
          char buf[16];
          std::snprintf(buf, sizeof buf, "dword:%08x", n);
          out += buf;
          break;
        }
        case RegValueType::Binary: {
          out += "hex:";
          for (size_t b = 0; b < v.value.data.size(); ++b) {
            char buf[4];
            std::snprintf(buf, sizeof buf, b ? ",%02x" : "%02x", static_cast<unsigned char>(v.value.data[b]));
            out += buf;
          }
          break;
        }
      }
      out += '\n';
    }
    for (const std::string& line : k.unread) out += line + "\n";
  }
  return out;
}

}  // namespace platform::detail
