// The tag layer of definition texts.

#include "folium/base/uTextLoader.h"

#include "folium/base/strfunc.h"

namespace folium {

TTextLoader::~TTextLoader() = default;

bool TTextLoader::IsStartTag(std::string_view line) {
  // "<>" fails on length and "</x>" fails on its second character.
  return line.size() > 2 && line.front() == '<' && line.back() == '>' && line[1] != '/';
}

bool TTextLoader::IsTag(std::string_view line, std::string_view tag) {
  if (line.size() < tag.size()) return false;
  // "<cl>" gives head "<cl". "<cl r=1>" is followed by a blank, so it matches; "<clx>" is followed
  // by 'x', so it does not.
  const std::string_view head = tag.ends_with('>') ? tag.substr(0, tag.size() - 1) : tag;
  if (!line.starts_with(head)) return false;
  // A bare "<cl" has nothing after the head.
  if (line.size() == head.size()) return false;
  const char next = line[head.size()];
  return next == ' ' || next == '>';
}

std::string TTextLoader::GetAttrText(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {};
  std::string_view attrs = line.substr(blank + 1);
  // "<item a=1/>" gives "a=1/>", then "a=1/", then "a=1".
  if (!attrs.empty()) attrs.remove_suffix(1);  // the ">"
  if (attrs.ends_with('/')) attrs.remove_suffix(1);
  return std::string(attrs);
}

std::string TTextLoader::GetAttr(std::string_view attrText, std::string_view name, std::string_view def) {
  std::string value;
  // An empty value falls back to def, just like a missing one.
  if (!loadValue(attrText, name, value, " ", "=") || value.empty()) return std::string(def);
  return value;
}

std::string TTextLoader::GetCloseTag(std::string_view line) {
  const std::size_t blank = line.find(' ');
  std::string r = "</";
  if (blank == std::string_view::npos) {
    // "<body>" gives "</body>", because the ">" is kept.
    if (!line.empty()) r += line.substr(1);
    return r;
  }
  // "<body rowCount=12>" gives "</body", and the ">" is added below.
  if (blank > 0) r += line.substr(1, blank - 1);
  r += '>';
  return r;
}

bool TTextLoader::IsEmptyElement(std::string_view line) {
  // "</>" is too short; "<a/>" is the shortest empty element.
  return line.size() > 3 && line.front() == '<' && line.ends_with("/>");
}

}  // namespace folium
