#include "platform/xml/XmlDocument.h"

#include <pugixml.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <fstream>
#include <iterator>

#include "platform/codec/codec.h"
#include "platform/fs/path.h"
#include "platform/fs/tree.h"
#include "rtl/exceptions.h"

namespace platform {
namespace {

using pugi::xml_attribute;
using pugi::xml_node;

// The parser's handles are one pointer each and trivially copyable: made and
// taken apart here without a call into the parser for each.
static_assert(sizeof(xml_node) == sizeof(pugi::xml_node_struct*) && std::is_trivially_copyable_v<xml_node>);
static_assert(sizeof(xml_attribute) == sizeof(pugi::xml_attribute_struct*) &&
              std::is_trivially_copyable_v<xml_attribute>);
xml_node Wrap(pugi::xml_node_struct* n) noexcept { return std::bit_cast<xml_node>(n); }
xml_attribute Wrap(pugi::xml_attribute_struct* a) noexcept { return std::bit_cast<xml_attribute>(a); }
pugi::xml_node_struct* Raw(xml_node n) noexcept { return std::bit_cast<pugi::xml_node_struct*>(n); }
pugi::xml_attribute_struct* Raw(xml_attribute a) noexcept { return std::bit_cast<pugi::xml_attribute_struct*>(a); }

bool IsAscii(std::string_view s) noexcept {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A stored text measured and checked in one pass: its bytes, and whether
// they are all ASCII. Stored names and values are mostly a few bytes.
std::string_view Measure(const char* stored, bool& ascii) noexcept {
  unsigned char high = 0;
  size_t n = 0;
  for (; stored[n] != 0; ++n) high |= static_cast<unsigned char>(stored[n]);
  ascii = high < 0x80;
  return {stored, n};
}

// Names and values are mostly ASCII; skip the converter for them.
std::string ToGbk(const char* utf8) {
  bool ascii;
  const std::string_view s = Measure(utf8, ascii);
  return ascii ? std::string(s) : Utf8ToGbk(s);
}

std::string_view AsciiOrEmpty(const char* stored) noexcept {
  bool ascii;
  const std::string_view s = Measure(stored, ascii);
  return ascii ? s : std::string_view();
}

// A stored name against an ASCII or UTF-8 one, without measuring the stored name.
bool NameEquals(const char* stored, std::string_view name) noexcept {
  for (char c : name)
    if (c == 0 || *stored++ != c) return false;
  return *stored == 0;
}

// Two stored names, compared in place: names are short, shorter than a call
// into the C library costs.
bool SameName(const char* a, const char* b) noexcept {
  for (; *a == *b; ++a, ++b)
    if (*a == 0) return true;
  return false;
}

std::string ToUtf8(std::string_view gbk) { return IsAscii(gbk) ? std::string(gbk) : GbkToUtf8(gbk); }

// Sets a node's or attribute's value from GBK text, up to its first NUL as a
// C string would end it; ASCII text is stored as it is, without a copy first.
template <class T>
void SetValueFromGbk(T target, std::string_view gbk) {
  size_t ascii = 0;
  while (ascii < gbk.size() && gbk[ascii] != 0 && static_cast<unsigned char>(gbk[ascii]) < 0x80) ++ascii;
  if (ascii == gbk.size() || gbk[ascii] == 0) {
    target.set_value(gbk.data(), ascii);
    return;
  }
  // Converted through a string kept for the thread's next value: short
  // values then need no allocation of their own.
  static thread_local std::string utf8;
  GbkToUtf8(gbk, utf8);
  target.set_value(utf8.c_str());
  if (utf8.capacity() > 64 * 1024) std::string().swap(utf8);  // no huge buffer kept for good
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
               : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool IsGbkFamily(const std::string& encoding) {
  std::string e = Lower(encoding);
  return e == "gbk" || e == "gb2312" || e == "gb18030" || e == "cp936";
}

// The encoding named by the declaration at the start of raw bytes.
std::string DeclaredEncoding(std::string_view bytes) {
  if (bytes.substr(0, 5) != "<?xml") return {};
  size_t end = bytes.find("?>");
  std::string_view decl = bytes.substr(0, end);
  size_t p = decl.find("encoding");
  if (p == std::string_view::npos) return {};
  p = decl.find_first_of("\"'", p);
  if (p == std::string_view::npos) return {};
  size_t q = decl.find(decl[p], p + 1);
  if (q == std::string_view::npos) return {};
  return std::string(decl.substr(p + 1, q - p - 1));
}

std::string ReadFileBytes(const std::string& gbkFileName) {
  std::ifstream in(ResolveStoredPath(gbkFileName), std::ios::binary);
  if (!in) throw rtl::Exception("XML文件不存在：" + gbkFileName);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// ---- XmlAttribute ----

std::string XmlAttribute::Name() const { return FAttr ? ToGbk(Wrap(FAttr).name()) : std::string(); }
bool XmlAttribute::NameIs(std::string_view gbk) const {
  if (!FAttr) return false;
  const char* name = Wrap(FAttr).name();
  if (IsAscii(gbk)) return NameEquals(name, gbk);
  return Name() == gbk;
}
std::string_view XmlAttribute::AsciiName() const { return FAttr ? AsciiOrEmpty(Wrap(FAttr).name()) : std::string_view(); }
std::string_view XmlAttribute::AsciiValue() const {
  return FAttr ? AsciiOrEmpty(Wrap(FAttr).value()) : std::string_view();
}
std::string XmlAttribute::Value() const { return FAttr ? ToGbk(Wrap(FAttr).value()) : std::string(); }
void XmlAttribute::SetValue(std::string_view gbk) const {
  if (FAttr) SetValueFromGbk(Wrap(FAttr), gbk);
}
XmlAttribute XmlAttribute::Next() const {
  return FAttr ? XmlAttribute(Raw(Wrap(FAttr).next_attribute())) : XmlAttribute();
}

// ---- XmlNode ----

namespace {
XmlNodeType TypeOf(xml_node n) {
  switch (n.type()) {
    case pugi::node_null: return XmlNodeType::Null;
    case pugi::node_element: return XmlNodeType::Element;
    case pugi::node_pcdata:
    case pugi::node_cdata: return XmlNodeType::Text;
    case pugi::node_comment: return XmlNodeType::Comment;
    case pugi::node_declaration: return XmlNodeType::Declaration;
    default: return XmlNodeType::Other;
  }
}
bool IsTextNode(xml_node n) {
  const pugi::xml_node_type t = n.type();
  return t == pugi::node_pcdata || t == pugi::node_cdata;
}
}  // namespace

XmlNodeType XmlNode::Type() const { return TypeOf(Wrap(FNode)); }
bool XmlNode::IsCData() const { return Wrap(FNode).type() == pugi::node_cdata; }

std::string XmlNode::Name() const {
  xml_node n = Wrap(FNode);
  return n.type() == pugi::node_element ? ToGbk(n.name()) : std::string();
}

bool XmlNode::NameIs(std::string_view gbk) const {
  xml_node n = Wrap(FNode);
  if (n.type() != pugi::node_element) return false;
  if (IsAscii(gbk)) return NameEquals(n.name(), gbk);
  return Name() == gbk;
}

bool XmlNode::SameNameAs(const XmlNode& other) const {
  xml_node a = Wrap(FNode), b = Wrap(other.FNode);
  // The conversion is one to one, so equal UTF-8 names are equal GBK names.
  return a.type() == pugi::node_element && b.type() == pugi::node_element && SameName(a.name(), b.name());
}

std::string XmlNode::Value() const { return FNode ? ToGbk(Wrap(FNode).value()) : std::string(); }
std::string_view XmlNode::AsciiValue() const { return FNode ? AsciiOrEmpty(Wrap(FNode).value()) : std::string_view(); }
void XmlNode::SetValue(std::string_view gbk) const {
  if (FNode) SetValueFromGbk(Wrap(FNode), gbk);
}

bool XmlNode::IsTextElement() const {
  xml_node n = Wrap(FNode);
  if (n.type() != pugi::node_element) return false;
  xml_node c = n.first_child();
  return Raw(c) && IsTextNode(c) && !Raw(c.next_sibling());
}

std::string XmlNode::Text() const {
  xml_node n = Wrap(FNode);
  if (IsTextNode(n)) return ToGbk(n.value());
  for (xml_node c = n.first_child(); Raw(c); c = c.next_sibling())
    if (IsTextNode(c)) return ToGbk(c.value());
  return {};
}

void XmlNode::SetText(std::string_view gbk) const {
  if (!FNode) return;
  xml_node n = Wrap(FNode);
  if (IsTextNode(n)) {
    SetValueFromGbk(n, gbk);
    return;
  }
  for (xml_node c = n.first_child(); Raw(c); c = c.next_sibling())
    if (IsTextNode(c)) {
      SetValueFromGbk(c, gbk);
      return;
    }
  if (!gbk.empty()) SetValueFromGbk(n.append_child(pugi::node_pcdata), gbk);
}

XmlAttribute XmlNode::FirstAttribute() const {
  return XmlAttribute(Raw(Wrap(FNode).first_attribute()));
}

XmlAttribute XmlNode::FindAttribute(std::string_view gbkName) const {
  xml_node n = Wrap(FNode);
  // Attribute names are nearly always ASCII: compared as they are.
  std::string converted;
  std::string_view name = gbkName;
  if (!IsAscii(gbkName)) name = converted = GbkToUtf8(gbkName);
  for (xml_attribute a = n.first_attribute(); Raw(a); a = a.next_attribute()) {
    if (NameEquals(a.name(), name)) return XmlAttribute(Raw(a));
  }
  return {};
}

XmlAttribute XmlNode::FindAttributeNamedAs(const XmlAttribute& other) const {
  if (!other) return {};
  // The conversion is one to one: equal UTF-8 names are equal GBK names.
  const char* name = Wrap(other.FAttr).name();
  for (xml_attribute a = Wrap(FNode).first_attribute(); Raw(a); a = a.next_attribute())
    if (SameName(a.name(), name)) return XmlAttribute(Raw(a));
  return {};
}

std::string XmlNode::Attribute(std::string_view gbkName) const { return FindAttribute(gbkName).Value(); }

void XmlNode::SetAttribute(std::string_view gbkName, std::string_view gbkValue) const {
  xml_node n = Wrap(FNode);
  if (n.type() != pugi::node_element) return;
  XmlAttribute a = FindAttribute(gbkName);
  if (!a) a = XmlAttribute(Raw(n.append_attribute(ToUtf8(gbkName).c_str())));
  a.SetValue(gbkValue);
}

bool XmlNode::RemoveAttribute(std::string_view gbkName) const {
  XmlAttribute a = FindAttribute(gbkName);
  return a && Wrap(FNode).remove_attribute(Wrap(a.FAttr));
}

bool XmlNode::RemoveAttribute(const XmlAttribute& attribute) const {
  return attribute && Wrap(FNode).remove_attribute(Wrap(attribute.FAttr));
}

XmlNode XmlNode::Parent() const { return XmlNode(Raw(Wrap(FNode).parent())); }
XmlNode XmlNode::FirstChild() const { return XmlNode(Raw(Wrap(FNode).first_child())); }
XmlNode XmlNode::LastChild() const { return XmlNode(Raw(Wrap(FNode).last_child())); }
XmlNode XmlNode::NextSibling() const { return XmlNode(Raw(Wrap(FNode).next_sibling())); }
XmlNode XmlNode::PreviousSibling() const {
  return XmlNode(Raw(Wrap(FNode).previous_sibling()));
}

size_t XmlNode::ChildCount() const {
  size_t n = 0;
  for (xml_node c = Wrap(FNode).first_child(); Raw(c); c = c.next_sibling()) ++n;
  return n;
}

XmlNode XmlNode::Child(size_t index) const {
  xml_node c = Wrap(FNode).first_child();
  for (; Raw(c) && index > 0; --index) c = c.next_sibling();
  return XmlNode(Raw(c));
}

XmlNode XmlNode::FirstChildElement(std::string_view gbkName) const {
  for (XmlNode c = FirstChild(); c; c = c.NextSibling())
    if (c.NameIs(gbkName)) return c;
  return {};
}

bool XmlNode::ForEachDescendant(const std::function<bool(const XmlNode&, int depth)>& visit) const {
  // The parser's own walk steps from node to node without a call for each step.
  struct TWalker : pugi::xml_tree_walker {
    const std::function<bool(const XmlNode&, int)>& Visit;
    explicit TWalker(const std::function<bool(const XmlNode&, int)>& v) : Visit(v) {}
    bool for_each(xml_node& n) override { return Visit(XmlNode(Raw(n)), depth() + 1); }
  } walker(visit);
  return !FNode || Wrap(FNode).traverse(walker);
}

XmlNode XmlNode::AppendElement(std::string_view gbkName) const {
  return XmlNode(Raw(Wrap(FNode).append_child(ToUtf8(gbkName).c_str())));
}

XmlNode XmlNode::InsertCopyBefore(const XmlNode& source, const XmlNode& sibling) const {
  return XmlNode(Raw(Wrap(FNode).insert_copy_before(Wrap(source.FNode), Wrap(sibling.FNode))));
}

XmlNode XmlNode::InsertCopyAfter(const XmlNode& source, const XmlNode& sibling) const {
  return XmlNode(Raw(Wrap(FNode).insert_copy_after(Wrap(source.FNode), Wrap(sibling.FNode))));
}

XmlNode XmlNode::InsertMoveBefore(const XmlNode& moved, const XmlNode& sibling) const {
  return XmlNode(Raw(Wrap(FNode).insert_move_before(Wrap(moved.FNode), Wrap(sibling.FNode))));
}

XmlNode XmlNode::AppendMove(const XmlNode& moved) const {
  return XmlNode(Raw(Wrap(FNode).append_move(Wrap(moved.FNode))));
}

bool XmlNode::RemoveChild(const XmlNode& child) const {
  return Wrap(FNode).remove_child(Wrap(child.FNode));
}

// ---- XmlDocument ----

XmlDocument::XmlDocument() : FDoc(std::make_unique<pugi::xml_document>()) {}
XmlDocument::~XmlDocument() = default;

void XmlDocument::LoadFromFile(const std::string& gbkFileName) { Load(ReadFileBytes(gbkFileName), false); }

void XmlDocument::LoadFromText(std::string_view bytes) { Load(bytes, true); }

void XmlDocument::Load(std::string_view bytes, bool gbkByDefault) {
  bool bom = bytes.substr(0, 3) == "\xEF\xBB\xBF";
  if (bom) bytes.remove_prefix(3);
  std::string encoding = DeclaredEncoding(bytes);
  if (encoding.empty() && bom) encoding = "UTF-8";
  std::string utf8;
  if (IsGbkFamily(encoding)) {
    utf8 = GbkToUtf8(bytes);
  } else if (encoding.empty()) {
    utf8 = !gbkByDefault && IsValidUtf8(bytes) ? std::string(bytes) : GbkToUtf8(bytes);
  } else if (Lower(encoding) == "utf-8" || Lower(encoding) == "utf8") {
    utf8 = std::string(bytes);
  } else {
    throw rtl::Exception("不支持的XML编码：" + encoding);
  }

  auto doc = std::make_unique<pugi::xml_document>();
  unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments;
  pugi::xml_parse_result r = doc->load_buffer(utf8.data(), utf8.size(), flags, pugi::encoding_utf8);
  if (!r) {
    long line = 1 + std::count(utf8.begin(), utf8.begin() + std::min<ptrdiff_t>(r.offset, utf8.size()), '\n');
    throw rtl::Exception("XML格式错误（第" + std::to_string(line) + "行）：" + r.description());
  }
  if (!doc->document_element()) throw rtl::Exception("XML格式错误：没有根元素");
  FDoc = std::move(doc);
}

std::string XmlDocument::SaveToText() const {
  // Written into one buffer kept for the next save (growing a fresh string
  // faults its pages in and copies it at each doubling), then converted or
  // copied once into a string of the final size.
  struct TStringWriter : pugi::xml_writer {
    std::string& Text;
    explicit TStringWriter(std::string& text) : Text(text) {}
    void write(const void* data, size_t size) override { Text.append(static_cast<const char*>(data), size); }
  };
  static thread_local std::string buffer;
  buffer.clear();
  TStringWriter out(buffer);
  FDoc->save(out, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  std::string text = IsGbkFamily(Encoding()) ? Utf8ToGbk(buffer) : buffer;
  if (buffer.capacity() > 4 * 1024 * 1024) std::string().swap(buffer);  // no huge buffer kept for good
  return text;
}

void XmlDocument::SaveToFile(const std::string& gbkFileName) const {
  // Written aside and renamed over, so that a failed save keeps the old file.
  if (WriteFileAtomic(ResolveStoredPath(gbkFileName), SaveToText()))
    throw rtl::Exception("无法保存XML文件：" + gbkFileName);
}

std::string XmlDocument::Encoding() const {
  xml_node decl = FDoc->first_child();
  if (decl.type() != pugi::node_declaration) return {};
  return decl.attribute("encoding").value();
}

void XmlDocument::SetEncoding(std::string_view name) {
  xml_node decl = FDoc->first_child();
  if (decl.type() != pugi::node_declaration) {
    decl = FDoc->prepend_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
  }
  xml_attribute a = decl.attribute("encoding");
  if (!a) a = decl.append_attribute("encoding");
  a.set_value(std::string(name).c_str());
}

XmlNode XmlDocument::Root() const { return XmlNode(FDoc->internal_object()); }
XmlNode XmlDocument::DocumentElement() const { return XmlNode(Raw(FDoc->document_element())); }

}  // namespace platform
