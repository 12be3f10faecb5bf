#include "platform/xml/XmlDocument.h"

#include <pugixml.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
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

// The records read in place (see the header) are those of this parser.
#if defined(PUGIXML_COMPACT) || defined(PUGIXML_WCHAR_MODE) || PUGIXML_VERSION < 1100 || PUGIXML_VERSION >= 2000
#error "the node records are laid out as pugixml 1.x lays them out in its default build"
#endif
static_assert(xml_detail::kElement == unsigned{pugi::node_element} && xml_detail::kPcdata == unsigned{pugi::node_pcdata} &&
              xml_detail::kCdata == unsigned{pugi::node_cdata} && xml_detail::kComment == unsigned{pugi::node_comment} &&
              xml_detail::kDeclaration == unsigned{pugi::node_declaration});
using xml_detail::TAttributeRecord;
using xml_detail::TNodeRecord;
const TNodeRecord* Rec(pugi::xml_node_struct* n) noexcept { return reinterpret_cast<const TNodeRecord*>(n); }
const TAttributeRecord* Rec(pugi::xml_attribute_struct* a) noexcept {
  return reinterpret_cast<const TAttributeRecord*>(a);
}
pugi::xml_node_struct* Node(const TNodeRecord* r) noexcept {
  return reinterpret_cast<pugi::xml_node_struct*>(const_cast<TNodeRecord*>(r));
}
pugi::xml_attribute_struct* Attr(const TAttributeRecord* r) noexcept {
  return reinterpret_cast<pugi::xml_attribute_struct*>(const_cast<TAttributeRecord*>(r));
}
// What the parser's type() answers; node_null for no node.
pugi::xml_node_type KindOf(pugi::xml_node_struct* n) noexcept {
  return n ? static_cast<pugi::xml_node_type>(Rec(n)->header & 15) : pugi::node_null;
}
const char* Stored(const char* s) noexcept { return s ? s : ""; }
const char* NameOf(pugi::xml_node_struct* n) noexcept { return n ? Stored(Rec(n)->name) : ""; }
const char* ValueOf(pugi::xml_node_struct* n) noexcept { return n ? Stored(Rec(n)->value) : ""; }
const char* NameOf(pugi::xml_attribute_struct* a) noexcept { return a ? Stored(Rec(a)->name) : ""; }
const char* ValueOf(pugi::xml_attribute_struct* a) noexcept { return a ? Stored(Rec(a)->value) : ""; }
pugi::xml_node_struct* FirstChildOf(pugi::xml_node_struct* n) noexcept { return n ? Node(Rec(n)->firstChild) : nullptr; }
pugi::xml_node_struct* NextOf(pugi::xml_node_struct* n) noexcept { return n ? Node(Rec(n)->next) : nullptr; }
pugi::xml_node_struct* ParentOf(pugi::xml_node_struct* n) noexcept { return n ? Node(Rec(n)->parent) : nullptr; }
pugi::xml_attribute_struct* FirstAttributeOf(pugi::xml_node_struct* n) noexcept {
  return n ? Attr(Rec(n)->firstAttribute) : nullptr;
}
pugi::xml_attribute_struct* NextOf(pugi::xml_attribute_struct* a) noexcept { return a ? Attr(Rec(a)->next) : nullptr; }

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
  GbkToUtf8(gbk.substr(0, gbk.find('\0', ascii)), utf8);
  target.set_value(utf8.data(), utf8.size());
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

std::string XmlAttribute::Name() const { return FAttr ? ToGbk(NameOf(FAttr)) : std::string(); }
bool XmlAttribute::NameIs(std::string_view gbk) const {
  if (!FAttr) return false;
  if (IsAscii(gbk)) return NameEquals(NameOf(FAttr), gbk);
  return Name() == gbk;
}
std::string_view XmlAttribute::AsciiName() const { return FAttr ? AsciiOrEmpty(NameOf(FAttr)) : std::string_view(); }
std::string_view XmlAttribute::AsciiValue() const {
  return FAttr ? AsciiOrEmpty(ValueOf(FAttr)) : std::string_view();
}
std::string XmlAttribute::Value() const { return FAttr ? ToGbk(ValueOf(FAttr)) : std::string(); }
void XmlAttribute::SetValue(std::string_view gbk) const {
  if (FAttr) SetValueFromGbk(Wrap(FAttr), gbk);
}

// ---- XmlNode ----

namespace {
bool IsTextNode(pugi::xml_node_struct* n) {
  const pugi::xml_node_type t = KindOf(n);
  return t == pugi::node_pcdata || t == pugi::node_cdata;
}
bool IsElementNode(pugi::xml_node_struct* n) { return KindOf(n) == pugi::node_element; }
}  // namespace

bool XmlNode::IsCData() const { return KindOf(FNode) == pugi::node_cdata; }

std::string XmlNode::Name() const { return IsElementNode(FNode) ? ToGbk(NameOf(FNode)) : std::string(); }

bool XmlNode::NameIs(std::string_view gbk) const {
  if (!IsElementNode(FNode)) return false;
  if (IsAscii(gbk)) return NameEquals(NameOf(FNode), gbk);
  return Name() == gbk;
}

bool XmlNode::SameNameAs(const XmlNode& other) const {
  // The conversion is one to one, so equal UTF-8 names are equal GBK names.
  return IsElementNode(FNode) && IsElementNode(other.FNode) && SameName(NameOf(FNode), NameOf(other.FNode));
}

std::string XmlNode::Value() const { return FNode ? ToGbk(ValueOf(FNode)) : std::string(); }
std::string_view XmlNode::AsciiValue() const { return FNode ? AsciiOrEmpty(ValueOf(FNode)) : std::string_view(); }
void XmlNode::SetValue(std::string_view gbk) const {
  if (FNode) SetValueFromGbk(Wrap(FNode), gbk);
}

bool XmlNode::IsTextElement() const {
  if (!IsElementNode(FNode)) return false;
  pugi::xml_node_struct* c = FirstChildOf(FNode);
  return c && IsTextNode(c) && !NextOf(c);
}

std::string XmlNode::Text() const {
  if (IsTextNode(FNode)) return ToGbk(ValueOf(FNode));
  for (pugi::xml_node_struct* c = FirstChildOf(FNode); c; c = NextOf(c))
    if (IsTextNode(c)) return ToGbk(ValueOf(c));
  return {};
}

void XmlNode::SetText(std::string_view gbk) const {
  if (!FNode) return;
  if (IsTextNode(FNode)) {
    SetValueFromGbk(Wrap(FNode), gbk);
    return;
  }
  for (pugi::xml_node_struct* c = FirstChildOf(FNode); c; c = NextOf(c))
    if (IsTextNode(c)) {
      SetValueFromGbk(Wrap(c), gbk);
      return;
    }
  if (!gbk.empty()) SetValueFromGbk(Wrap(FNode).append_child(pugi::node_pcdata), gbk);
}

XmlAttribute XmlNode::FindAttribute(std::string_view gbkName) const {
  // Attribute names are nearly always ASCII: compared as they are.
  std::string converted;
  std::string_view name = gbkName;
  if (!IsAscii(gbkName)) name = converted = GbkToUtf8(gbkName);
  for (pugi::xml_attribute_struct* a = FirstAttributeOf(FNode); a; a = NextOf(a))
    if (NameEquals(NameOf(a), name)) return XmlAttribute(a);
  return {};
}

XmlAttribute XmlNode::FindAttributeNamedAs(const XmlAttribute& other) const {
  if (!other) return {};
  // The conversion is one to one: equal UTF-8 names are equal GBK names.
  const char* name = NameOf(other.FAttr);
  for (pugi::xml_attribute_struct* a = FirstAttributeOf(FNode); a; a = NextOf(a))
    if (SameName(NameOf(a), name)) return XmlAttribute(a);
  return {};
}

std::string XmlNode::Attribute(std::string_view gbkName) const { return FindAttribute(gbkName).Value(); }

void XmlNode::SetAttribute(std::string_view gbkName, std::string_view gbkValue) const {
  if (!IsElementNode(FNode)) return;
  XmlAttribute a = FindAttribute(gbkName);
  if (!a) a = XmlAttribute(Raw(Wrap(FNode).append_attribute(ToUtf8(gbkName).c_str())));
  a.SetValue(gbkValue);
}

bool XmlNode::RemoveAttribute(std::string_view gbkName) const {
  XmlAttribute a = FindAttribute(gbkName);
  return a && Wrap(FNode).remove_attribute(Wrap(a.FAttr));
}

bool XmlNode::RemoveAttribute(const XmlAttribute& attribute) const {
  return attribute && Wrap(FNode).remove_attribute(Wrap(attribute.FAttr));
}

XmlNode XmlNode::LastChild() const { return XmlNode(Raw(Wrap(FNode).last_child())); }
XmlNode XmlNode::PreviousSibling() const {
  return XmlNode(Raw(Wrap(FNode).previous_sibling()));
}

size_t XmlNode::ChildCount() const {
  size_t n = 0;
  for (pugi::xml_node_struct* c = FirstChildOf(FNode); c; c = NextOf(c)) ++n;
  return n;
}

XmlNode XmlNode::Child(size_t index) const {
  pugi::xml_node_struct* c = FirstChildOf(FNode);
  for (; c && index > 0; --index) c = NextOf(c);
  return XmlNode(c);
}

XmlNode XmlNode::FirstChildElement(std::string_view gbkName) const {
  for (XmlNode c = FirstChild(); c; c = c.NextSibling())
    if (c.NameIs(gbkName)) return c;
  return {};
}

bool XmlNode::ForEachDescendant(const std::function<bool(const XmlNode&, int depth)>& visit) const {
  // Down to the first child, else on to the next sibling, else up until a
  // parent has one; the walk ends back at this node.
  if (!FNode) return true;
  int depth = 1;
  for (pugi::xml_node_struct* cur = FirstChildOf(FNode); cur && cur != FNode;) {
    if (!visit(XmlNode(cur), depth)) return false;
    if (pugi::xml_node_struct* c = FirstChildOf(cur)) {
      ++depth;
      cur = c;
      continue;
    }
    while (!NextOf(cur) && cur != FNode && ParentOf(cur)) {
      --depth;
      cur = ParentOf(cur);
    }
    if (cur != FNode) cur = NextOf(cur);
  }
  return true;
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

namespace {
// The parser's UTF-8 text of a document's bytes, by the encoding they declare.
std::string ParserText(std::string_view bytes, bool gbkByDefault) {
  bool bom = bytes.substr(0, 3) == "\xEF\xBB\xBF";
  if (bom) bytes.remove_prefix(3);
  std::string encoding = DeclaredEncoding(bytes);
  if (encoding.empty() && bom) encoding = "UTF-8";
  if (IsGbkFamily(encoding)) return GbkToUtf8(bytes);
  if (encoding.empty()) return !gbkByDefault && IsValidUtf8(bytes) ? std::string(bytes) : GbkToUtf8(bytes);
  if (Lower(encoding) == "utf-8" || Lower(encoding) == "utf8") return std::string(bytes);
  throw rtl::Exception("不支持的XML编码：" + encoding);
}
}  // namespace

void XmlDocument::Load(std::string_view bytes, bool gbkByDefault) {
  const std::string utf8 = ParserText(bytes, gbkByDefault);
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
