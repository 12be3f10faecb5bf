#include "vennex/U_ExpPub.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "rtl/AnsiText.h"
#include "rtl/exceptions.h"
#include "vennex/U_XMLImpExpPub.h"

namespace vennex {

TParamList ParseParamList(const std::string& text) {
  TParamList list;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(i, end - i);
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      list.emplace_back(line, std::string());
    else
      list.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    i = end;
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return list;
}

std::string FillWith(const std::string& text, const std::string& fill, int32_t length) {
  std::string result;
  for (int32_t i = static_cast<int32_t>(text.size()); i < length; ++i) result += fill;
  return result + text;
}

std::vector<std::string> StrToList(const std::string& text, const std::string& separator) {
  std::string joined = text;
  if (!separator.empty()) {
    std::string out;
    size_t i = 0;
    for (size_t p; (p = joined.find(separator, i)) != std::string::npos; i = p + separator.size())
      out.append(joined, i, p - i).append("\r\n");
    out.append(joined, i, std::string::npos);
    joined = std::move(out);
  }
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < joined.size()) {
    size_t end = joined.find_first_of("\r\n", i);
    if (end == std::string::npos) end = joined.size();
    lines.push_back(joined.substr(i, end - i));
    i = end;
    if (i < joined.size() && joined[i] == '\r') ++i;
    if (i < joined.size() && joined[i] == '\n') ++i;
  }
  return lines;
}

std::string InsertSplitterToDate(const std::string& text) {
  if (text.size() != 8) return text;
  return text.substr(0, 4) + C_DateSeptor + text.substr(4, 2) + C_DateSeptor + text.substr(6, 2);
}

namespace {
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool IsSingleCellId(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsLetter(text[i])) ++i;
  if (i == 0 || i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (!IsDigit(text[k])) return false;
  return true;
}

bool IsCellId(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return IsSingleCellId(text);
  return colon > 0 && IsSingleCellId(text.substr(colon + 1));
}

bool isCodeKey(std::string_view text) {
  // A text holding commas would otherwise match a run of several keys.
  if (text.empty() || text.find(',') != std::string_view::npos) return false;
  std::string key = "," + std::string(text) + ",";
  return std::string_view(CODEKEYS).find(key) != std::string_view::npos;
}

platform::XmlNode GetNodeFromName(const platform::XmlNode& root, const std::string& nodeName) {
  if (!root) return {};
  if (nodeName.empty() || root.NameIs(nodeName)) return root;
  if (platform::XmlNode child = root.FirstChildElement(nodeName)) return child;

  std::vector<std::string> parts;
  size_t i = 0;
  for (size_t p; (p = nodeName.find(',', i)) != std::string::npos; i = p + 1) parts.push_back(nodeName.substr(i, p - i));
  parts.push_back(nodeName.substr(i));
  size_t first = (!parts.empty() && root.NameIs(parts[0])) ? 1 : 0;
  platform::XmlNode node = root;
  for (size_t k = first; k < parts.size(); ++k) {
    node = node.FirstChildElement(parts[k]);
    if (!node) return {};
  }
  return node;
}

std::string NodeName(const platform::XmlNode& node) {
  switch (node.Type()) {
    case platform::XmlNodeType::Element: return node.Name();
    case platform::XmlNodeType::Text: return "#text";
    case platform::XmlNodeType::Comment: return "#comment";
    default: return "#other";
  }
}

int32_t StrToIntValue(const std::string& text) {
  std::string s = text;
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  std::string_view v(s.c_str() + b, s.size() - b);
  bool neg = false;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (!v.empty() && v[0] == '$') {
    base = 16;
    v.remove_prefix(1);
  } else if (v.size() > 1 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  int64_t n = 0;
  bool ok = !v.empty();
  for (char c : v) {
    int d = IsDigit(c) ? c - '0' : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
          : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) { ok = false; break; }
    n = n * base + d;
    if (n > 0xFFFFFFFFLL) { ok = false; break; }
  }
  if (ok && base == 10 && n > (neg ? 2147483648LL : 2147483647LL)) ok = false;
  if (!ok) throw rtl::Exception("'" + text + "' is not a valid integer value");
  if (base == 16) return static_cast<int32_t>(static_cast<uint32_t>(neg ? -n : n));
  return static_cast<int32_t>(neg ? -n : n);
}

bool TryStrToFloatValue(const std::string& text, long double& value) {
  // Leading and trailing blanks are allowed; a decimal point, sign and exponent.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  std::string s = text.substr(b, e - b);
  if (s.empty()) return false;
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  bool digits = false;
  while (i < s.size() && IsDigit(s[i])) { ++i; digits = true; }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) { ++i; digits = true; }
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !IsDigit(s[i])) return false;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  if (i != s.size()) return false;
  errno = 0;
  long double v = std::strtold(s.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(v)) return false;
  value = v;
  return true;
}

std::string FloatToText(long double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14Le", value);  // d.dddddddddddddde[+-]x
  std::string s(buf);
  bool neg = s[0] == '-';
  if (neg) s.erase(0, 1);
  size_t ePos = s.find('e');
  int exp = std::atoi(s.c_str() + ePos + 1);
  std::string digits = s.substr(0, 1) + s.substr(2, ePos - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (exp < -5 || exp >= 15) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp);
  } else if (exp < 0) {
    out = "0." + std::string(-exp - 1, '0') + digits;
  } else if (static_cast<int>(digits.size()) <= exp + 1) {
    out = digits + std::string(exp + 1 - digits.size(), '0');
  } else {
    out = digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
  }
  return neg ? "-" + out : out;
}

}  // namespace vennex
