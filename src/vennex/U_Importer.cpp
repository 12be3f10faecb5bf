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

// What comparing the NodeName texts answers, without building them.
bool SameNodeName(const XmlNode& a, const XmlNode& b) {
  auto kind = [](platform::XmlNodeType t) {
    using enum platform::XmlNodeType;
    return t == Element || t == Text || t == Comment ? t : Other;
  };
  const platform::XmlNodeType k = kind(a.Type());
  if (k != kind(b.Type())) return false;
  return k != platform::XmlNodeType::Element || a.SameNameAs(b);
}

XmlNode SkipComments(XmlNode n) {
  while (n && !n.IsElement() && !n.IsText()) n = n.NextSibling();
  return n;
}

class TImporter {
 public:
  explicit TImporter(bool codeMode) : FCodeMode(codeMode) {}

  std::vector<TFoundValue> Found;

  bool IsCorrespondNode(const XmlNode& t, const XmlNode& d) const;
  void ReadNodeValue(const XmlNode& t, const XmlNode& d, int32_t row);
  bool ReadRepeatData(XmlNode t, XmlNode d);
  void ReadData(XmlNode t, XmlNode d, int32_t row, bool readNext);

 private:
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
  if (!t || !d) return false;
  if (!SameNodeName(t, d)) return false;
  if (!d.HasAttributes()) return true;
  if (!t.NameIs(gC_Record)) return true;
  for (XmlAttribute a = d.FirstAttribute(); a; a = a.Next()) {
    XmlAttribute ta = t.FindAttribute(a.Name());
    if (!ta) continue;
    std::string tv = ta.Value();
    if (tv != a.Value() && !tv.empty() && !IsCellId(tv)) return false;
  }
  return true;
}

void TImporter::ReadNodeValue(const XmlNode& t, const XmlNode& d, int32_t row) {
  if (FCodeMode) {
    if (t.IsText() && isCodeKey(t.Value())) Found.push_back({t.Value(), d.Text(), row, true});
    return;
  }
  if (t.IsText()) {
    std::string cell = t.Value();
    if (!IsCellId(cell)) return;
    std::string value = d.Text();
    XmlNode holder = t.Parent();
    if (holder.HasAttribute(C_RQWS)) {
      if (value.size() == 8) value = InsertSplitterToDate(value);
    } else if (holder.HasAttribute(C_RATE)) {
      // Undoes the export's factor: 100 for 1, 0.01 for any other mode. An
      // empty value stays empty, as the export leaves it.
      if (!value.empty()) {
        long double v = rtl::StrToFloat(value);
        long double factor = StrToIntValue(holder.Attribute(C_RATE)) == C_RM_ScaleUp ? 0.01L : 100.0L;
        value = FloatToText(v * factor);
      }
    }
    Found.push_back({cell, value, row, true});
    return;
  }
  for (XmlAttribute a = t.FirstAttribute(); a; a = a.Next()) {
    std::string tv = a.Value();
    if (!IsCellId(tv)) continue;
    if (XmlAttribute da = d.FindAttribute(a.Name())) Found.push_back({tv, da.Value(), row, false});
  }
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

bool TImporter::ReadRepeatData(XmlNode t, XmlNode d) {
  int32_t n = 0;
  while (IsCorrespondNode(t, d)) {
    ReadNodeValue(t, d, n);
    ReadData(t, d, n, false);
    ++n;
    d = SkipComments(d.NextSibling());
  }
  if (!FCodeMode) ReadData(t, d, 0, true);
  return true;
}

void TImporter::ReadData(XmlNode t, XmlNode d, int32_t row, bool readNext) {
  Enter();
  TDepthGuard guard{FDepth};
  using enum platform::XmlNodeType;
  while (t && d) {
    const platform::XmlNodeType tt = t.Type();
    if (tt != Element && tt != Text) {
      t = t.NextSibling();
      continue;
    }
    if (const platform::XmlNodeType dt = d.Type(); dt != Element && dt != Text) {
      d = d.NextSibling();
      continue;
    }
    if (IsCorrespondNode(t, d)) {
      if (tt == Element && t.HasAttribute(gC_Repeat)) {
        t.RemoveAttribute(gC_Repeat);
        ReadRepeatData(t, d);
        return;
      }
      ReadNodeValue(t, d, row);
      if (t.HasChildNodes() && d.HasChildNodes()) ReadData(t.FirstChild(), d.FirstChild(), row, true);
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

bool FindFirstFPZLRecord(XmlNode n, XmlNode& found, int depth) {
  if (depth > C_MaxXmlDepth) throw rtl::Exception("XML文档层次过深");
  for (; n; n = n.NextSibling()) {
    if (n.NameIs(gC_Record) && n.HasAttribute(gC_FPZL)) {
      found = n;
      return true;
    }
    if (XmlNode c = n.FirstChild(); c && FindFirstFPZLRecord(c, found, depth + 1)) return true;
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
  importer.ReadNodeValue(t, d, 0);
  if (t.HasChildNodes() && d.HasChildNodes()) importer.ReadData(t.FirstChild(), d.FirstChild(), 0, true);
  if (!module.SetCell) throw rtl::Exception("(ImportData)没有设置单元格回调函数");
  Deliver(module, importer.Found, module.SetCell);
  return true;
}

}  // namespace

void SortDataForSXP(const XmlNode& dataNode) {
  XmlNode first;
  if (!FindFirstFPZLRecord(dataNode, first, 0)) return;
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
  bool result = importer.ReadRepeatData(t, d);
  if (!module.setCodeValue) throw rtl::Exception("(ImportCodeXml)没有设置代码回调函数");
  Deliver(module, importer.Found, module.setCodeValue);
  return result;
}

}  // namespace vennex
