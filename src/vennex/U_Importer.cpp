#include "vennex/U_Importer.h"

#include <filesystem>
#include <vector>

#include "platform/fs/path.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"
#include "vennex/U_ExpPub.h"

namespace vennex {

using platform::XmlAttribute;
using platform::XmlDocument;
using platform::XmlNode;

namespace {

// One value found by the walk, handed to the host once the walk is through.
struct TFoundValue {
  std::string key;
  std::string value;
  int32_t row;
  bool fromText;  // a template text (not an attribute) named the cell
};

bool FileExists(const std::string& gbk) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::ResolveStoredPath(gbk), ec);
}

void LoadXml(XmlDocument& doc, const std::string& gbkFileName) { doc.LoadFromFile(gbkFileName); }

// The kinds NodeName tells apart.
platform::XmlNodeType NameKind(platform::XmlNodeType t) {
  using enum platform::XmlNodeType;
  return t == Element || t == Text || t == Comment ? t : Other;
}

// The cell a template text or attribute names; empty when it names none.
// Checked in place; only a value beyond ASCII is converted first.
template <class T>
std::string CellNamedBy(const T& holder) {
  if (const std::string_view v = holder.AsciiValue(); !v.empty()) return IsCellId(v) ? std::string(v) : std::string();
  std::string v = holder.Value();
  return IsCellId(v) ? v : std::string();
}

// What a template element says about the value of its text: a date length,
// which counts before a rate.
struct THolder {
  XmlAttribute dateLength, rate;
};

// One pass over a template element's attributes (the first of each name
// counts): its date length and rate; its REPEAT when asked for; and, given
// the corresponding data node, the cells its attributes name with the data
// node's values of the same attributes. None of those is kept once a REPEAT
// is found: the repetition reads them itself.
THolder ReadTemplateAttributes(const XmlNode& t, XmlAttribute* repeat, const XmlNode* d = nullptr, int32_t row = 0,
                               std::vector<TFoundValue>* found = nullptr) {
  const size_t before = found ? found->size() : 0;
  THolder h;
  for (XmlAttribute a = t.FirstAttribute(); a; a = a.Next()) {
    const std::string_view name = a.AsciiName();  // the three names are ASCII
    if (!h.dateLength && name == C_RQWS)
      h.dateLength = a;
    else if (!h.rate && name == C_RATE)
      h.rate = a;
    else if (repeat && !*repeat && name == gC_Repeat)
      *repeat = a;
    if (!found || (repeat && *repeat)) continue;
    std::string tv = CellNamedBy(a);
    if (tv.empty()) continue;
    if (XmlAttribute da = d->FindAttributeNamedAs(a)) found->emplace_back(std::move(tv), da.Value(), row, false);
  }
  if (found && repeat && *repeat) found->erase(found->begin() + static_cast<ptrdiff_t>(before), found->end());
  return h;
}

THolder HolderOf(const XmlNode& element) { return ReadTemplateAttributes(element, nullptr); }

XmlNode SkipComments(XmlNode n) {
  while (n && !n.IsElement() && !n.IsText()) n = n.NextSibling();
  return n;
}

class TImporter {
 public:
  explicit TImporter(bool codeMode) : FCodeMode(codeMode) {}

  std::vector<TFoundValue> Found;

  bool IsCorrespondNode(const XmlNode& t, const XmlNode& d) const;
  // `holder`: what the parent of a template text says about it (looked up when null).
  void ReadNodeValue(const XmlNode& t, bool templateIsText, const XmlNode& d, int32_t row,
                     const THolder* holder = nullptr);
  // `parent`: what the parent of `t` and its siblings says about their texts.
  bool ReadRepeatData(XmlNode t, XmlNode d, const THolder& parent);
  void ReadData(XmlNode t, XmlNode d, int32_t row, bool readNext, const THolder& parent);

 private:
  // IsCorrespondNode for two nodes whose kinds are known.
  bool Corresponds(const XmlNode& t, platform::XmlNodeType tt, const XmlNode& d, platform::XmlNodeType dt) const;
  XmlNode GetSameLayerNode(const XmlNode& t, const XmlNode& d) const;
  void Enter() {
    if (++FDepth > C_MaxXmlDepth) throw rtl::Exception("XML文档层次过深");
  }
  struct TDepthGuard {
    int& depth;
    ~TDepthGuard() { --depth; }
  };

  bool FCodeMode;
  int FDepth = 0;
};

bool TImporter::IsCorrespondNode(const XmlNode& t, const XmlNode& d) const {
  return t && d && Corresponds(t, t.Type(), d, d.Type());
}

bool TImporter::Corresponds(const XmlNode& t, platform::XmlNodeType tt, const XmlNode& d,
                            platform::XmlNodeType dt) const {
  // Equal NodeName texts, compared without building them.
  const platform::XmlNodeType kind = NameKind(tt);
  if (kind != NameKind(dt)) return false;
  // Only a "Record" element's attributes count further.
  if (kind != platform::XmlNodeType::Element) return true;
  if (!t.SameNameAs(d)) return false;
  if (!d.HasAttributes()) return true;
  if (!t.NameIs(gC_Record)) return true;
  for (XmlAttribute a = d.FirstAttribute(); a; a = a.Next()) {
    XmlAttribute ta = t.FindAttributeNamedAs(a);
    if (!ta) continue;
    std::string tv = ta.Value();
    if (tv != a.Value() && !tv.empty() && !IsCellId(tv)) return false;
  }
  return true;
}

void TImporter::ReadNodeValue(const XmlNode& t, bool templateIsText, const XmlNode& d, int32_t row,
                              const THolder* holder) {
  if (FCodeMode) {
    if (templateIsText && isCodeKey(t.Value())) Found.emplace_back(t.Value(), d.Text(), row, true);
    return;
  }
  if (templateIsText) {
    std::string cell = CellNamedBy(t);
    if (cell.empty()) return;
    std::string value = d.Value();  // a text corresponds only to a text
    const THolder h = holder ? *holder : HolderOf(t.Parent());
    const XmlAttribute& rate = h.rate;
    if (h.dateLength) {
      if (value.size() == 8) value = InsertSplitterToDate(value);
    } else if (rate && !value.empty()) {
      // Undoes the export's factor: 100 for 1, 0.01 for any other mode. An
      // empty value stays empty, as the export leaves it.
      int32_t mode;
      try {
        mode = StrToIntValue(rate.Value());
      } catch (const rtl::Exception&) {
        rtl::StrToFloat(value);  // a bad value is reported before a bad mode
        throw;
      }
      const bool scaleUp = mode == C_RM_ScaleUp;
      if (!rtl::TryScaleDecimalText(value, scaleUp ? -2 : 2, value))
        value = FloatToText(rtl::StrToFloat(value) * (scaleUp ? 0.01L : 100.0L));
    }
    Found.emplace_back(std::move(cell), std::move(value), row, true);
    return;
  }
  ReadTemplateAttributes(t, nullptr, &d, row, &Found);
}

// The first node beside `d` that has the template's name and corresponds to
// it. Looking only at the name could find the same unmatched "Record" again
// and again; a template element without a corresponding node is passed over.
XmlNode TImporter::GetSameLayerNode(const XmlNode& t, const XmlNode& d) const {
  XmlNode parent = d.Parent();
  if (!parent) return {};
  for (XmlNode c = parent.FirstChild(); c; c = c.NextSibling())
    if (IsCorrespondNode(t, c)) return c;
  return {};
}

bool TImporter::ReadRepeatData(XmlNode t, XmlNode d, const THolder& parent) {
  int32_t n = 0;
  const bool templateIsText = t.IsText();
  while (IsCorrespondNode(t, d)) {
    ReadNodeValue(t, templateIsText, d, n, &parent);
    ReadData(t, d, n, false, parent);
    ++n;
    d = SkipComments(d.NextSibling());
  }
  if (!FCodeMode) ReadData(t, d, 0, true, parent);
  return true;
}

void TImporter::ReadData(XmlNode t, XmlNode d, int32_t row, bool readNext, const THolder& parent) {
  Enter();
  TDepthGuard guard{FDepth};
  using enum platform::XmlNodeType;
  while (t && d) {
    const platform::XmlNodeType tt = t.Type();
    if (tt != Element && tt != Text) {
      t = t.NextSibling();
      continue;
    }
    const platform::XmlNodeType dt = d.Type();
    if (dt != Element && dt != Text) {
      d = d.NextSibling();
      continue;
    }
    if (Corresponds(t, tt, d, dt)) {
      if (tt == Text) {
        ReadNodeValue(t, true, d, row, &parent);  // a text node has no children
      } else {
        XmlAttribute repeat;
        const THolder own = ReadTemplateAttributes(t, &repeat, &d, row, FCodeMode ? nullptr : &Found);
        if (repeat) {
          t.RemoveAttribute(repeat);
          ReadRepeatData(t, d, parent);
          return;
        }
        if (XmlNode tc = t.FirstChild())
          if (XmlNode dc = d.FirstChild()) ReadData(tc, dc, row, true, own);
      }
      if (!readNext) return;
      t = t.NextSibling();
      d = d.NextSibling();
      if (!t || !d) return;
      readNext = true;
      continue;
    }
    if (XmlNode found = GetSameLayerNode(t, d)) {
      d = found;
    } else {
      t = t.NextSibling();
    }
  }
}

bool IsFPZLRecord(const XmlNode& n) {
  // Most nodes have no attributes: that is asked first, and is one question.
  return n.HasAttributes() && n.NameIs(gC_Record) && n.HasAttribute(gC_FPZL);
}

// In document order from `n` on, through its following siblings and
// everything inside them; nesting beyond the limit is an error once reached.
bool FindFirstFPZLRecord(XmlNode n, XmlNode& found) {
  for (; n; n = n.NextSibling()) {
    if (IsFPZLRecord(n)) {
      found = n;
      return true;
    }
    bool tooDeep = false;
    n.ForEachDescendant([&](const XmlNode& c, int depth) {
      if (depth > C_MaxXmlDepth) {
        tooDeep = true;
        return false;
      }
      if (!IsFPZLRecord(c)) return true;
      found = c;
      return false;
    });
    if (tooDeep) throw rtl::Exception("XML文档层次过深");
    if (found) return true;
  }
  return false;
}

// Hands the collected values to the host. Tax's compiled-in copy skips a
// text value that the host refuses.
void Deliver(const TVennexModule& module, const std::vector<TFoundValue>& found,
             const std::function<void(const std::string&, const std::string&, int32_t)>& sink) {
  for (const TFoundValue& f : found) {
    if (module.InTax && f.fromText) {
      try {
        sink(f.key, f.value, f.row);
      } catch (const std::exception&) {
      }
    } else {
      sink(f.key, f.value, f.row);
    }
  }
}

XmlNode RequireNode(const XmlDocument& doc, const std::string& name) {
  XmlNode n = GetNodeFromName(doc.DocumentElement(), name);
  if (!n) throw rtl::Exception("XML文件中没有节点" + name);
  return n;
}

bool ImportDataXML(TVennexModule& module, XmlDocument& ModalXML, XmlDocument& DataXML, TSetCellData PSetCell,
                   const std::string& sFileNode) {
  module.SetCell = std::move(PSetCell);
  XmlNode t = RequireNode(ModalXML, sFileNode);
  XmlNode d = RequireNode(DataXML, sFileNode);
  SortDataForSXP(d);
  TImporter importer(false);
  importer.ReadNodeValue(t, t.IsText(), d, 0);
  if (t.HasChildNodes() && d.HasChildNodes()) importer.ReadData(t.FirstChild(), d.FirstChild(), 0, true, HolderOf(t));
  if (!module.SetCell) throw rtl::Exception("(ImportData)没有设置单元格回调函数");
  Deliver(module, importer.Found, module.SetCell);
  return true;
}

}  // namespace

void SortDataForSXP(const XmlNode& dataNode) {
  XmlNode first;
  if (!FindFirstFPZLRecord(dataNode, first)) return;
  XmlNode parent = first.Parent();
  size_t position = 0;
  for (const char* kind : aryFPZL) {
    XmlNode at = parent.Child(position);
    for (XmlNode c = at; c;) {
      XmlNode next = c.NextSibling();
      if (!c.HasAttribute(gC_FPZL)) return;
      if (c.Attribute(gC_FPZL) == kind) {
        if (c == at)
          at = at.NextSibling();
        else
          parent.InsertMoveBefore(c, at);
        ++position;
      }
      c = next;
    }
  }
}

bool ImportData(TVennexModule& module, const std::string& sXmlReportDir, const std::string& sImportFile,
                const std::string& sTamplateFile, TSetCellData PSetCell, const std::string& sFileNode) {
  XmlDocument modal, data;
  LoadXml(modal, sXmlReportDir + sTamplateFile);
  LoadXml(data, sImportFile);
  return ImportDataXML(module, modal, data, std::move(PSetCell), sFileNode);
}

bool ImportData2(TVennexModule& module, const std::string& sXmlReportDir, const std::string& sTamplateFile,
                 XmlDocument& DataXML, TSetCellData PSetCell, const std::string& sFileNode) {
  XmlDocument modal;
  LoadXml(modal, sXmlReportDir + sTamplateFile);
  return ImportDataXML(module, modal, DataXML, std::move(PSetCell), sFileNode);
}

bool ImportCodeXml(TVennexModule& module, const std::string& sXmlReportDir, const std::string& sTamplateFile,
                   const std::string& DataXMLfn, const std::string& codexmlNodePath, TAddCodeData pAddCodeData) {
  module.setCodeValue = std::move(pAddCodeData);
  const std::string templateFile = sXmlReportDir + sTamplateFile;
  if (!FileExists(templateFile) || !FileExists(DataXMLfn)) return false;
  XmlDocument modal, data;
  LoadXml(modal, templateFile);
  LoadXml(data, DataXMLfn);
  XmlNode t = RequireNode(modal, codexmlNodePath);
  XmlNode d = GetNodeFromName(data.DocumentElement(), codexmlNodePath);
  if (!t.HasAttribute(gC_Repeat)) return false;
  t.RemoveAttribute(gC_Repeat);
  TImporter importer(true);
  bool result = importer.ReadRepeatData(t, d, HolderOf(t.Parent()));
  if (!module.setCodeValue) throw rtl::Exception("(ImportCodeXml)没有设置代码回调函数");
  Deliver(module, importer.Found, module.setCodeValue);
  return result;
}

}  // namespace vennex
