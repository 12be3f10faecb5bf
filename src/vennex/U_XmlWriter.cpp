#include "vennex/U_XmlWriter.h"

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/AnsiText.h"
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"
#include "vennex/U_ExpPub.h"

namespace vennex {

using platform::XmlAttribute;
using platform::XmlNode;

namespace {

// "yyyy-mm-dd" -> "yyyymmdd". The fixed short date form, whatever the
// machine's locale says, so that a declaration never depends on the desktop.
bool ShortenDate(const std::string& text, std::string& out) {
  if (text.size() != 10 || text[4] != C_DateSeptor || text[7] != C_DateSeptor) return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  rtl::TDateTime date;
  if (!rtl::TryEncodeDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2)), date))
    return false;
  out = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  return true;
}

// Names of a few letters: compared by hand, cheaper than a call into the C library.
bool SameShortText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Only a name longer than "RQWS" and ending in it can be another
// attribute's date length.
bool CanBeDateCompanion(std::string_view name) {
  const std::string_view rqws = C_RQWS;
  return name.size() > rqws.size() && name.ends_with(rqws);
}

// Attributes of an element by name, found in one pass over them (the first
// of each name counts, as a lookup by name would find it); `companion` is
// set when any of them can be another's date length.
void FindAttributes(const XmlNode& element, std::initializer_list<std::pair<std::string_view, XmlAttribute*>> wanted,
                    bool& companion) {
  std::string converted;
  for (XmlAttribute a = element.FirstAttribute(); a; a = a.Next()) {
    // Names are compared in place; only a name beyond ASCII is converted.
    std::string_view name = a.AsciiName();
    if (name.empty()) name = converted = a.Name();
    companion = companion || CanBeDateCompanion(name);
    for (const auto& [n, found] : wanted)
      if (SameShortText(name, n)) {
        if (!*found) *found = a;
        break;
      }
  }
}

// The attributes that steer an element and its text, found in one pass.
// Each is removed, if at all, by its own handle, and nothing else removes
// them while the element is handled, so the handles hold until it is done.
struct TElementInstructions {
  XmlAttribute defaultValue, repeat, splitNode, deleteNull;
  XmlAttribute rqws, xhInit, xhLength, rate, codeKey, codeName;
  bool anyDateCompanion = false;

  TElementInstructions() = default;  // none
  explicit TElementInstructions(const XmlNode& node) {
    FindAttributes(node, {{C_Default, &defaultValue}, {gC_Repeat, &repeat}, {C_SplitNode, &splitNode},
                          {C_DeleteNull, &deleteNull}, {C_RQWS, &rqws}, {C_XH_Init, &xhInit},
                          {C_XH_Length, &xhLength}, {C_RateMode, &rate}, {C_CodeNameKey, &codeKey},
                          {C_CodeNameName, &codeName}},
                   anyDateCompanion);
  }
};

class TXmlWriter {
 public:
  explicit TXmlWriter(TVennexModule& m) : M(m) {}

  bool WriteDataToXML(XmlNode node, const std::string& inheritedDefault, bool onlyCurNode, int32_t lineIndex,
                      bool delNull);

 private:
  // A text element or an attribute: where GetValue reads and writes its text.
  struct TValueSlot {
    XmlNode element;         // the text element; null for an attribute
    XmlNode text;            // the element's one child, its text
    XmlAttribute attribute;  // the attribute; null for a text element
    std::string Get() const { return element ? text.Text() : attribute.Value(); }
    void Set(const std::string& v) const {
      if (element) text.SetText(v); else attribute.SetValue(v);
    }
  };

  // `ins`: the instructions of a text element (null for an attribute).
  bool GetValue(const TValueSlot& slot, const std::string& sDefault, int32_t nIndexInVarrow, const std::string& sDateLen,
                const TElementInstructions* ins = nullptr);
  // `anyCompanion`: whether any attribute can be another's date length.
  bool GetAttributeValue(XmlNode node, const std::string& sCurDefault, int32_t nLineIndex, bool anyCompanion);
  bool DealRepeatNode(XmlNode node, int32_t nVarRowIndex, const std::string& sDefaultValue);
  bool DealSplitNode(XmlNode node, const std::string& sDefaultValue, int32_t nLineIndex);
  std::string ReplaceFixedValue(const std::string& text);
  void Enter() {
    if (++FDepth > C_MaxXmlDepth) throw rtl::Exception("XML文档层次过深");
  }

  TVennexModule& M;
  int FDepth = 0;
  friend struct TDepthGuard;
};

struct TDepthGuard {
  explicit TDepthGuard(int& d) : depth(d) {}
  ~TDepthGuard() { --depth; }
  int& depth;
};

std::string ReadDefaultValue(XmlNode node, const XmlAttribute& defaultValue, const std::string& inherited) {
  if (!defaultValue) return inherited;
  std::string v = defaultValue.Value();
  node.RemoveAttribute(defaultValue);
  return v;
}

void ApplyDefaultValue(std::string& value, const std::string& sDefault) {
  long double v;
  if (value.empty() && !sDefault.empty())
    value = sDefault;
  else if (sDefault == "0" && TryStrToFloatValue(value, v) && v == 0)
    value = "0";
}

void ModifyCountValue(XmlNode parent) {
  if (!parent) return;
  std::string count = std::to_string(parent.ChildCount());
  if (parent.HasAttribute(gC_Count)) {
    parent.SetAttribute(gC_Count, count);
  } else if (XmlNode grand = parent.Parent(); grand && grand.IsElement() && grand.HasAttribute(gC_RecordCount)) {
    grand.SetAttribute(gC_RecordCount, count);
  }
}

// Copies go after the template and after the copies made before.
XmlNode InsertSingleMultiNode(XmlNode templ) {
  XmlNode last = templ;
  const std::string name = templ.Name();
  while (XmlNode next = last.NextSibling()) {
    if (!next.NameIs(name)) break;
    last = next;
  }
  return templ.Parent().InsertCopyAfter(templ, last);
}

bool IsDocumentElement(const XmlNode& node) {
  XmlNode parent = node.Parent();
  return !parent || parent.Type() == platform::XmlNodeType::Other;
}

std::string TXmlWriter::ReplaceFixedValue(const std::string& text) {
  if (!M.slstParam) return text;
  const TParamList& list = *M.slstParam;
  if (text.size() >= 2 && text.front() == '$' && text.back() == '$') {
    std::string name = text.substr(1, text.size() - 2);
    for (const auto& [n, v] : list)
      if (rtl::SameText(n, name)) return v;
    if (IsCellId(name)) return M.Exporter.GetDJCellData(name, 0);
    return text;
  }
  std::string result = text;
  for (const auto& [n, v] : list) {
    const std::string key = "$" + n + "$";
    std::string out;
    size_t i = 0;
    for (size_t p; (p = result.find(key, i)) != std::string::npos; i = p + key.size())
      out.append(result, i, p - i).append(v);
    out.append(result, i, std::string::npos);
    result = std::move(out);
  }
  return result;
}

bool TXmlWriter::GetValue(const TValueSlot& slot, const std::string& sDefault, int32_t nIndexInVarrow,
                          const std::string& sDateLen, const TElementInstructions* ins) {
  const XmlNode& el = slot.element;  // attributes carry no attributes of their own
  std::string text = slot.Get();
  bool data = false;

  // 1. cell or placeholder
  if (!text.empty()) {
    if (IsCellId(text)) {
      text = M.Exporter.GetCellData(text, nIndexInVarrow);
      data = !text.empty();
      ApplyDefaultValue(text, sDefault);
      slot.Set(text);
    } else if (text.find('$') != std::string::npos) {
      text = ReplaceFixedValue(text);
      slot.Set(text);
    }
  }

  // The element's own instructions.
  static const TElementInstructions none;  // made once: clearing it on every call costs more than the call
  const TElementInstructions& own = el && ins ? *ins : none;
  const XmlAttribute &rqws = own.rqws, &xhInit = own.xhInit, &xhLength = own.xhLength, &rate = own.rate,
                     &codeKey = own.codeKey, &codeName = own.codeName;

  // 2. date length
  std::string dateLen = sDateLen;
  bool hasDateLen = !sDateLen.empty();
  if (rqws) {
    dateLen = rqws.Value();
    el.RemoveAttribute(rqws);
    hasDateLen = true;
  }
  if (hasDateLen) {
    try {
      int32_t len = StrToIntValue(dateLen);
      if (text.size() == 8 && len == C_LongDateLen) {
        text = InsertSplitterToDate(text);
        slot.Set(text);
      } else if (text.size() == 10 && len == C_ShortDateLen) {
        std::string shortDate;
        if (ShortenDate(text, shortDate)) {
          text = shortDate;
          slot.Set(text);
        }
      }
    } catch (const rtl::Exception&) {
      // a bad length leaves the text as it was
    }
  }
  if (!el) return data;

  // 3. sequence number
  if (xhInit) {
    int32_t init = StrToIntValue(xhInit.Value());
    text = std::to_string(static_cast<int64_t>(init) + nIndexInVarrow);
    el.RemoveAttribute(xhInit);
    if (xhLength) {
      text = FillWith(text, C_XH_FillChar, StrToIntValue(xhLength.Value()));
      el.RemoveAttribute(xhLength);
    }
    slot.Set(text);
  }

  // 4. rate
  if (rate) {
    const bool scaleUp = StrToIntValue(rate.Value()) == C_RM_ScaleUp;
    long double v;
    if (!text.empty() && rtl::TryScaleDecimalText(text, scaleUp ? 2 : -2, text)) {
      slot.Set(text);
    } else if (!text.empty() && TryStrToFloatValue(text, v)) {
      text = FloatToText(v * (scaleUp ? 100.0L : 0.01L));
      slot.Set(text);
    }
    el.RemoveAttribute(rate);
  }

  // 5. code conversion
  if (XmlAttribute code = codeKey ? codeKey : codeName) {
    int32_t type = codeKey ? C_nCodeConvertType_GetName : C_nCodeConvertType_GetKey;
    if (!text.empty()) {
      text = M.Exporter.CodeKeyNameConvert(type, code.Value(), text);
      slot.Set(text);
    }
    el.RemoveAttribute(code);
  }
  return data;
}

bool TXmlWriter::GetAttributeValue(XmlNode node, const std::string& sCurDefault, int32_t nLineIndex,
                                   bool anyCompanion) {
  bool data = false;
  // Most elements have no attribute that can be a date length, and then no
  // attribute needs its companion looked up.
  std::vector<std::string> companions;
  for (XmlAttribute a = node.FirstAttribute(); a; a = a.Next()) {
    std::string dateLen;
    if (!anyCompanion) {
      data |= GetValue(TValueSlot{XmlNode(), XmlNode(), a}, sCurDefault, nLineIndex, dateLen);
      continue;
    }
    const std::string companion = a.Name() + C_RQWS;
    if (XmlAttribute c = node.FindAttribute(companion)) {
      dateLen = c.Value();
      companions.push_back(companion);
    }
    data |= GetValue(TValueSlot{XmlNode(), XmlNode(), a}, sCurDefault, nLineIndex, dateLen);
  }
  for (const std::string& c : companions) node.RemoveAttribute(c);
  return data;
}

bool TXmlWriter::DealRepeatNode(XmlNode node, int32_t nVarRowIndex, const std::string& sDefaultValue) {
  TVarRowInfo info;
  if (node.HasAttribute(C_LinkCell)) {
    std::string link = node.Attribute(C_LinkCell);
    node.RemoveAttribute(C_LinkCell);
    info = M.Exporter.GetLinkVarrowInfo(link, nVarRowIndex);
  } else {
    info = M.Exporter.GetVarrowInfo(nVarRowIndex);
  }
  XmlNode parent = node.Parent();
  bool data = false;
  if (info.nVarCount <= 0) {
    parent.RemoveChild(node);
  } else {
    // From the last row to the first, each copy of the untouched template
    // filled as soon as it is made (while it is still in the cache) and put
    // right after the template, before the rows filled already. A row looks
    // only at itself and the rows after it, so it sees what it would see with
    // every copy made first; removing an empty row moves none of the rows
    // still to be filled.
    for (int32_t i = info.nVarCount - 1; i >= 1; --i)
      data |= WriteDataToXML(parent.InsertCopyAfter(node, node), sDefaultValue, true, i, true);
    data |= WriteDataToXML(node, sDefaultValue, true, 0, true);
  }
  ModifyCountValue(parent);
  return data;
}

bool TXmlWriter::DealSplitNode(XmlNode node, const std::string& sDefaultValue, int32_t nLineIndex) {
  const std::string childName = node.Attribute(C_SplitNode);
  std::string separator = C_DefaultSplitChar;
  if (node.HasAttribute(C_SplitChar)) separator = node.Attribute(C_SplitChar);
  node.RemoveAttribute(C_SplitNode);
  node.RemoveAttribute(C_SplitChar);

  XmlNode valueChild = node.FirstChildElement(childName);
  if (!valueChild) return false;
  std::string value = M.Exporter.GetCellData(valueChild.Text(), nLineIndex);
  valueChild.SetText("");

  bool data = false;
  auto fillOthers = [&](XmlNode element, const std::string* part) {
    for (XmlNode c = element.FirstChild(); c;) {
      XmlNode next = c.NextSibling();
      if (c.NameIs(childName)) {
        if (part) c.SetText(*part);
      } else {
        data |= WriteDataToXML(c, sDefaultValue, true, -1, false);
      }
      c = next;
    }
  };

  if (!value.empty()) {
    // The element holds values: it is data, and its own "DELNULL" must not
    // remove it later.
    data = true;
    node.RemoveAttribute(C_DeleteNull);
    std::vector<std::string> parts = StrToList(value, separator);
    valueChild.SetText(parts.empty() ? std::string() : parts[0]);
    XmlNode last = node;
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i].empty()) continue;
      XmlNode copy = node.Parent().InsertCopyAfter(node, last);
      last = copy;
      fillOthers(copy, &parts[i]);
    }
  }
  fillOthers(node, nullptr);
  return data;
}

bool TXmlWriter::WriteDataToXML(XmlNode node, const std::string& inheritedDefault, bool onlyCurNode,
                                int32_t lineIndex, bool delNull) {
  Enter();
  TDepthGuard guard(FDepth);
  bool total = false;
  for (platform::XmlNodeType type; node && (type = node.Type()) != platform::XmlNodeType::Text;) {
    bool data = false;
    const bool element = type == platform::XmlNodeType::Element;
    XmlAttribute deleteNull;
    if (element) {
      const TElementInstructions ins(node);
      deleteNull = ins.deleteNull;
      const std::string curDefault = ReadDefaultValue(node, ins.defaultValue, inheritedDefault);
      if (ins.repeat) {
        int32_t area = StrToIntValue(ins.repeat.Value());
        node.RemoveAttribute(ins.repeat);
        XmlNode next = node.NextSibling();
        data = DealRepeatNode(node, area, curDefault);
        if (next) data |= WriteDataToXML(next, curDefault, false, -1, false);
        return total | data;
      }
      if (ins.splitNode) {
        XmlNode next = node.NextSibling();
        data = DealSplitNode(node, inheritedDefault, lineIndex);
        if (next) data |= WriteDataToXML(next, curDefault, false, -1, false);
        return total | data;
      }
      const bool textElement = node.IsTextElement();
      if (textElement)
        data |= GetValue(TValueSlot{node, node.FirstChild(), XmlAttribute()}, curDefault, lineIndex, "", &ins);
      data |= GetAttributeValue(node, curDefault, lineIndex, ins.anyDateCompanion);
      if (textElement) {
        // Its one child is its text, where a walk of its children ends at
        // once; only the depth counts.
        if (FDepth >= C_MaxXmlDepth) throw rtl::Exception("XML文档层次过深");
      } else if (XmlNode child = node.FirstChild()) {
        data |= WriteDataToXML(child, curDefault, false, lineIndex, false);
      }
    }

    XmlNode next = node.NextSibling();
    bool marked = element && node.RemoveAttribute(deleteNull);
    if (!data && (marked || delNull) && !IsDocumentElement(node)) node.Parent().RemoveChild(node);
    total |= data;
    if (onlyCurNode) break;
    node = next;
    delNull = false;
  }
  return total;
}

void DeleteNullNode(XmlNode node, int depth) {
  if (depth > C_MaxXmlDepth) throw rtl::Exception("XML文档层次过深");
  while (node) {
    XmlNode next = node.NextSibling();
    if (node.IsElement() && node.HasAttribute(C_DeleteNull))
      node.Parent().RemoveChild(node);
    else if (XmlNode child = node.FirstChild())
      DeleteNullNode(child, depth + 1);
    node = next;
  }
}

}  // namespace

TVennexModule& TaxModule() {
  static TVennexModule module = [] {
    TVennexModule m;
    m.InTax = true;
    return m;
  }();
  return module;
}

void InitExporter(TVennexModule& module, std::optional<std::string> slstParam, TExportCallbacks callbacks) {
  if (slstParam)
    module.slstParam = ParseParamList(*slstParam);
  else
    module.slstParam.reset();
  module.Exporter = std::move(callbacks);
  module.ExporterSet = true;
}

void BuildXml(TVennexModule& module, platform::XmlDocument& xml, const std::string& nodeNames) {
  const TExportCallbacks& cb = module.Exporter;
  if (!module.ExporterSet || !cb.GetCellData || !cb.GetVarrowInfo || !cb.GetDJCellData || !cb.GetLinkVarrowInfo ||
      !cb.CodeKeyNameConvert)
    throw rtl::Exception("(BuildXml)没有设置导出回调函数，请先调用InitExporter");
  TXmlWriter writer(module);
  XmlNode root = xml.DocumentElement();
  if (nodeNames.empty()) {
    writer.WriteDataToXML(root, "", false, -1, false);
    return;
  }
  for (const std::string& name : StrToList(nodeNames, ";")) {
    XmlNode node = GetNodeFromName(root, name);
    if (!node) node = root;
    if (node.HasAttribute(C_SingleMulti) && !IsDocumentElement(node)) {
      XmlNode copy = InsertSingleMultiNode(node);
      copy.RemoveAttribute(C_SingleMulti);
      node = copy;
    }
    node.RemoveAttribute(C_DeleteNull);
    writer.WriteDataToXML(node, "", true, -1, false);
  }
}

void DeleteXmlNullNode(platform::XmlDocument& xml) {
  if (XmlNode root = xml.DocumentElement()) DeleteNullNode(root.FirstChild(), 0);
}

}  // namespace vennex
