#pragma once
// XML documents in place of the platform's DOM component.
//
// The tree lives in UTF-8 inside pugixml; everything handed out or taken in
// here is GBK, like every other std::string of the system. Files and texts
// are read by the encoding their declaration names (GBK, GB2312 and GB18030
// are converted; UTF-8 is taken as is). Without a declaration a text is
// GBK, like every string of the program, and a file is UTF-8 unless its bytes
// are not valid UTF-8; a byte-order mark means UTF-8. Documents are saved back in the declared encoding. The
// declaration and comments are kept; attributes keep document order.
//
// XmlNode and XmlAttribute are handles that own nothing: they stay valid while
// their document lives and the node (or attribute) has not been removed.
// Failures raise rtl::Exception with a GBK message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
struct xml_node_struct;
struct xml_attribute_struct;
}  // namespace pugi

namespace platform {

enum class XmlNodeType { Null, Element, Text, Comment, Declaration, Other };

namespace xml_detail {
// The parser's node and attribute records, laid out as in every 1.x release
// of its default build (XmlDocument.cpp refuses any other). The walks of a
// declaration read them in place: a call into the parser for each step
// would cost more than the step.
struct TAttributeRecord {
  uintptr_t header;
  const char* name;   // null for an empty name
  const char* value;  // null for an empty value
  TAttributeRecord* previousCyclic;
  TAttributeRecord* next;
};
struct TNodeRecord {
  uintptr_t header;  // the parser's node type in the low four bits
  const char* name;
  const char* value;
  TNodeRecord* parent;
  TNodeRecord* firstChild;
  TNodeRecord* previousCyclic;  // the first child's is the last child
  TNodeRecord* next;
  TAttributeRecord* firstAttribute;
};
// The parser's node types that XmlNodeType tells apart.
inline constexpr unsigned kElement = 2, kPcdata = 3, kCdata = 4, kComment = 5, kDeclaration = 7;
}  // namespace xml_detail

class XmlAttribute {
 public:
  XmlAttribute() = default;
  explicit operator bool() const noexcept { return FAttr != nullptr; }
  bool operator==(const XmlAttribute&) const = default;

  std::string Name() const;
  bool NameIs(std::string_view gbk) const;
  // The name in place when it is all ASCII (then the same bytes as Name());
  // empty for any other name.
  std::string_view AsciiName() const;
  std::string Value() const;
  // The value in place when it is all ASCII (then the same bytes as Value());
  // empty for any other value.
  std::string_view AsciiValue() const;
  void SetValue(std::string_view gbk) const;
  XmlAttribute Next() const {
    return FAttr ? XmlAttribute(reinterpret_cast<pugi::xml_attribute_struct*>(Record()->next)) : XmlAttribute();
  }

 private:
  friend class XmlNode;
  explicit XmlAttribute(pugi::xml_attribute_struct* a) : FAttr(a) {}
  const xml_detail::TAttributeRecord* Record() const {
    return reinterpret_cast<const xml_detail::TAttributeRecord*>(FAttr);
  }
  pugi::xml_attribute_struct* FAttr = nullptr;
};

class XmlNode {
 public:
  XmlNode() = default;
  explicit operator bool() const noexcept { return FNode != nullptr; }
  bool operator==(const XmlNode&) const = default;

  XmlNodeType Type() const {
    if (!FNode) return XmlNodeType::Null;
    switch (Record()->header & 15) {
      case xml_detail::kElement: return XmlNodeType::Element;
      case xml_detail::kPcdata:
      case xml_detail::kCdata: return XmlNodeType::Text;
      case xml_detail::kComment: return XmlNodeType::Comment;
      case xml_detail::kDeclaration: return XmlNodeType::Declaration;
      default: return XmlNodeType::Other;
    }
  }
  bool IsElement() const { return Type() == XmlNodeType::Element; }
  bool IsText() const { return Type() == XmlNodeType::Text; }
  bool IsComment() const { return Type() == XmlNodeType::Comment; }
  // A CDATA section (a text node to Type, told apart here).
  bool IsCData() const;

  // Element name; empty for other kinds.
  std::string Name() const;
  bool NameIs(std::string_view gbk) const;
  // Both elements, with the same name.
  bool SameNameAs(const XmlNode& other) const;

  // Value of a text, comment or CDATA node.
  std::string Value() const;
  // The value in place when it is all ASCII (then the same bytes as Value());
  // empty for any other value.
  std::string_view AsciiValue() const;
  void SetValue(std::string_view gbk) const;

  // An element whose only child is one text node.
  bool IsTextElement() const;
  // Element: the value of its first text child (empty when none); text node: its value.
  std::string Text() const;
  // Element: sets the first text child, adding one when there is none.
  void SetText(std::string_view gbk) const;

  // Attributes, in document order.
  XmlAttribute FirstAttribute() const {
    return FNode ? XmlAttribute(reinterpret_cast<pugi::xml_attribute_struct*>(Record()->firstAttribute))
                 : XmlAttribute();
  }
  XmlAttribute FindAttribute(std::string_view gbkName) const;
  // The attribute with the same name as `other` (of any element or document).
  XmlAttribute FindAttributeNamedAs(const XmlAttribute& other) const;
  bool HasAttribute(std::string_view gbkName) const { return bool(FindAttribute(gbkName)); }
  bool HasAttributes() const { return bool(FirstAttribute()); }
  std::string Attribute(std::string_view gbkName) const;
  // Sets an existing attribute or appends a new one.
  void SetAttribute(std::string_view gbkName, std::string_view gbkValue) const;
  bool RemoveAttribute(std::string_view gbkName) const;
  // Removes an attribute of this element found before; its handle dies.
  bool RemoveAttribute(const XmlAttribute& attribute) const;

  XmlNode Parent() const { return FNode ? XmlNode(Node(Record()->parent)) : XmlNode(); }
  XmlNode FirstChild() const { return FNode ? XmlNode(Node(Record()->firstChild)) : XmlNode(); }
  XmlNode LastChild() const;
  XmlNode NextSibling() const { return FNode ? XmlNode(Node(Record()->next)) : XmlNode(); }
  XmlNode PreviousSibling() const;
  bool HasChildNodes() const { return bool(FirstChild()); }
  size_t ChildCount() const;
  XmlNode Child(size_t index) const;
  XmlNode FirstChildElement(std::string_view gbkName) const;
  // Hands every node inside this one to `visit` in document order, with its
  // depth below this node (1 for a child), until `visit` answers false; the
  // walk runs inside the parser. False when `visit` stopped it.
  bool ForEachDescendant(const std::function<bool(const XmlNode&, int depth)>& visit) const;

  XmlNode AppendElement(std::string_view gbkName) const;
  // Deep copies of `source` (which may belong to another document), inserted
  // before or after the child `sibling` of this node.
  XmlNode InsertCopyBefore(const XmlNode& source, const XmlNode& sibling) const;
  XmlNode InsertCopyAfter(const XmlNode& source, const XmlNode& sibling) const;
  // Moves a node of the same document before the child `sibling` of this node.
  XmlNode InsertMoveBefore(const XmlNode& moved, const XmlNode& sibling) const;
  // Moves a node of the same document to the end of this node's children.
  XmlNode AppendMove(const XmlNode& moved) const;
  // Removes the child with everything inside it; its handles die.
  bool RemoveChild(const XmlNode& child) const;

 private:
  friend class XmlDocument;
  explicit XmlNode(pugi::xml_node_struct* n) : FNode(n) {}
  const xml_detail::TNodeRecord* Record() const { return reinterpret_cast<const xml_detail::TNodeRecord*>(FNode); }
  static pugi::xml_node_struct* Node(xml_detail::TNodeRecord* r) { return reinterpret_cast<pugi::xml_node_struct*>(r); }
  pugi::xml_node_struct* FNode = nullptr;
};

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // A stored file name (GBK, "\" or "/"), found without regard to letter
  // case. Raises "XML文件不存在：" + name for a missing file.
  void LoadFromFile(const std::string& gbkFileName);
  // Bytes of a whole document, read by their declared encoding. A failed
  // load keeps the document as it was.
  void LoadFromText(std::string_view bytes);
  void SaveToFile(const std::string& gbkFileName) const;
  // The document's bytes in its declared encoding.
  std::string SaveToText() const;

  // Encoding named by the declaration; empty when there is none.
  std::string Encoding() const;
  // Sets the declaration's encoding, adding a declaration when missing.
  void SetEncoding(std::string_view name);

  XmlNode Root() const;
  XmlNode DocumentElement() const;

 private:
  void Load(std::string_view bytes, bool gbkByDefault);
  std::unique_ptr<pugi::xml_document> FDoc;
};

}  // namespace platform
