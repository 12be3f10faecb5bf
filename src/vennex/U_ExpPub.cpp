/*
 * Text and XML helpers shared by the export and the import. They split name=value text and
 * separator-joined text into lines, pad on the left, format dates, test cell ids and code keys,
 * and find a node by name or comma path. The number conversions pass straight to the runtime.
 */
#include "vennex/U_ExpPub.h"

#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"
#include "vennex/U_XMLImpExpPub.h"

namespace vennex {

// Lines end at CR, LF or CR LF. A line without "=" gets an empty value, only the first "=" splits
// ("a=b=c" gives a and b=c), and an empty line gives an empty name and value.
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
  // Built in one string of its final size: sequence numbers are filled for every row.
  std::string result;
  // Text "7", fill "0", length 3: missing is 2, giving "007". A longer fill repeats whole, so fill
  // "ab" gives "abab7"; zero or negative missing returns the text as it is.
  const int32_t missing = length - static_cast<int32_t>(text.size());
  if (missing > 0) {
    result.reserve(static_cast<size_t>(missing) * fill.size() + text.size());
    for (int32_t i = 0; i < missing; ++i) result += fill;
  }
  result += text;
  return result;
}

std::vector<std::string> StrToList(const std::string& text, const std::string& separator) {
  std::string joined = text;
  if (!separator.empty()) {
    std::string out;
    size_t i = 0;
    // Scanning resumes after each match, so matches never overlap; "a;;b" with ";" becomes the
    // lines a, an empty line, b.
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
  // Any other length comes back untouched; the eight characters are not checked for digits.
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
  // At least one letter and at least one digit are needed: "C5" passes, "C" and "5" fail.
  if (i == 0 || i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (!IsDigit(text[k])) return false;
  return true;
}

// Only the first colon counts: "S:C5" passes, ":C5" fails, and "A:B:C5" fails because "B:C5" is
// not a single id.
bool IsCellId(std::string_view text) {
  // Looked for by hand: most texts are a few bytes, shorter than a call to
  // the C library's search costs.
  for (size_t colon = 0; colon < text.size(); ++colon)
    if (text[colon] == ':') return colon > 0 && IsSingleCellId(text.substr(colon + 1));
  return IsSingleCellId(text);
}

bool isCodeKey(std::string_view text) {
  // A text holding commas would otherwise match a run of several keys.
  if (text.empty() || text.find(',') != std::string_view::npos) return false;
  // Wrapped in commas so "TEXT1" matches only the whole key, not the start of "TEXT10".
  std::string key = "," + std::string(text) + ",";
  return std::string_view(CODEKEYS).find(key) != std::string_view::npos;
}

platform::XmlNode GetNodeFromName(const platform::XmlNode& root, const std::string& nodeName) {
  if (!root) return {};
  // An empty name or root's own name gives root; a direct child named by the whole text comes
  // before the path form.
  if (nodeName.empty() || root.NameIs(nodeName)) return root;
  if (platform::XmlNode child = root.FirstChildElement(nodeName)) return child;

  std::vector<std::string> parts;
  size_t i = 0;
  for (size_t p; (p = nodeName.find(',', i)) != std::string::npos; i = p + 1) parts.push_back(nodeName.substr(i, p - i));
  parts.push_back(nodeName.substr(i));
  // The path may begin with root's own name, which is skipped: with root "a", both "a,b,c" and
  // "b,c" walk to b, then c.
  size_t first = (!parts.empty() && root.NameIs(parts[0])) ? 1 : 0;
  platform::XmlNode node = root;
  for (size_t k = first; k < parts.size(); ++k) {
    node = node.FirstChildElement(parts[k]);
    // Any step without a matching child element ends the walk with a null node.
    if (!node) return {};
  }
  return node;
}

std::string NodeName(const platform::XmlNode& node) {
  switch (node.Type()) {
    case platform::XmlNodeType::Element: return node.Name();
    case platform::XmlNodeType::Text: return "#text";
    case platform::XmlNodeType::Comment: return "#comment";
    // Node types other than element, text and comment all share the name "#other".
    default: return "#other";
  }
}

int32_t StrToIntValue(const std::string& text) { return rtl::StrToInt(text); }

bool TryStrToFloatValue(const std::string& text, long double& value) { return rtl::TryStrToFloat(text, value); }

std::string FloatToText(long double value) { return rtl::FloatToStr(value); }

}  // namespace vennex
