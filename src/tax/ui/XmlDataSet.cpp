/*
 * Reads a transformation file and a data file into a TDataPacket, then serves that packet through
 * TXmlDataSet in an optional sort order. TransformXmlFile first checks the transformation root. It
 * then takes fields and nested sets from the skeleton, and for each SelectEach collects the
 * matching data elements as rows and fills the field each Select names. Fields the skeleton lacks
 * are added as text. PadRows runs last so every row has one value per field. TXmlDataSet keeps
 * FOrder, a map from record position to packet row, which Reorder rebuilds on Open and on each
 * SetIndexName.
 */
#include "tax/ui/XmlDataSet.h"

#include "platform/xml/XmlDocument.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

#include <algorithm>
#include <string_view>

namespace tax {

namespace {

using platform::XmlDocument;
using platform::XmlNode;

// A path's steps never nest deeper than this; a longer path is damage.
constexpr size_t kMaxSteps = 64;

// Splits on either slash and drops empty steps, so "\DATA\ZZSXGM\row" gives DATA, ZZSXGM and row.
// A "." is dropped only as the last step, and no returned step is empty.
std::vector<std::string> Steps(std::string_view path) {
  std::vector<std::string> steps;
  std::string step;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!step.empty()) steps.push_back(step);
      step.clear();
    } else {
      step += c;
    }
  }
  if (!step.empty() && step != ".") steps.push_back(step);
  if (steps.size() > kMaxSteps) throw rtl::Exception("转换路径过长：" + std::string(path));
  return steps;
}

// Walks depth-first through element children whose name matches the step at `at`. Each node
// reached after the last step is appended, so rows come in document order; an empty path yields
// the start node itself.
void CollectMatches(const XmlNode& node, const std::vector<std::string>& steps, size_t at,
                    std::vector<XmlNode>& out) {
  if (at == steps.size()) {
    out.push_back(node);
    return;
  }
  for (XmlNode c = node.FirstChild(); c; c = c.NextSibling())
    if (c.IsElement() && c.NameIs(steps[at])) CollectMatches(c, steps, at + 1, out);
}

// The value a Select reads from a row: a child element's text or an attribute.
std::string SelectValue(const XmlNode& row, const std::vector<std::string>& steps) {
  XmlNode node = row;
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string& s = steps[i];
    // An @ step ends the walk. As the last step it reads that attribute ("\amt\@bq" reads bq of
    // the first amt child); anywhere else the value is empty.
    if (!s.empty() && s[0] == '@') return i + 1 == steps.size() ? node.Attribute(s.substr(1)) : std::string();
    node = node.FirstChildElement(s);
    if (!node) return {};
  }
  return node.Text();
}

std::string FieldOfDest(std::string_view dest) {
  const std::vector<std::string> steps = Steps(dest);
  if (steps.empty()) return {};
  const std::string& last = steps.back();
  // Steps never returns an empty step, so last[0] exists. "@hc" and "hc" both name field hc.
  return last[0] == '@' ? last.substr(1) : last;
}

// Compares without regard to case. The listed integer types, r8 and any type starting with "fixed"
// are numeric; everything else, such as string, is text.
TFieldKind KindOfType(const std::string& type) {
  const std::string t = rtl::LowerCase(type);
  if (t == "i1" || t == "i2" || t == "i4" || t == "i8" || t == "ui1" || t == "ui2" || t == "ui4")
    return TFieldKind::Integer;
  if (t == "r8" || t.starts_with("fixed")) return TFieldKind::Float;
  return TFieldKind::Text;
}

// A nested field's own FIELDS element lists the fields of its set.
void ReadFields(const XmlNode& fields, TDataPacket& packet, int depth) {
  // Depth counts FIELDS levels below the top one, so a set nested nine levels down raises.
  if (depth > 8) throw rtl::Exception("数据包的嵌套层次过深");
  for (XmlNode f = fields.FirstChild(); f; f = f.NextSibling()) {
    // Skips text, comments, other elements and FIELD entries without an attrname.
    if (!f.IsElement() || !f.NameIs("FIELD") || f.Attribute("attrname").empty()) continue;
    if (rtl::SameText(f.Attribute("fieldtype"), "nested")) {
      TNestedPacket nested{f.Attribute("attrname"), {}};
      ReadFields(f.FirstChildElement("FIELDS"), nested.Packet, depth + 1);
      packet.Nested.push_back(std::move(nested));
    } else {
      packet.Fields.push_back({f.Attribute("attrname"), KindOfType(f.Attribute("fieldtype"))});
    }
  }
}

void ReadSkeleton(const XmlNode& transformation, TDataPacket& packet) {
  const XmlNode skeleton = transformation.FirstChildElement("Skeleton");
  if (!skeleton) return;
  std::string text;
  // The skeleton is itself a packet document stored as text or CDATA. Its pieces are joined and
  // parsed as a separate document.
  for (XmlNode c = skeleton.FirstChild(); c; c = c.NextSibling())
    if (c.IsText() || c.IsCData()) text += c.Value();
  // A blank skeleton leaves the packet without fields, so every field then comes from a Select as
  // text.
  if (rtl::Trim(text).empty()) return;
  XmlDocument doc;
  doc.LoadFromText(text);
  ReadFields(doc.DocumentElement().FirstChildElement("METADATA").FirstChildElement("FIELDS"), packet, 0);
}

// The packet a SelectEach fills: the set named after ROW in its dest, else
// the packet itself.
TDataPacket& TargetOf(TDataPacket& packet, std::string_view dest) {
  const std::vector<std::string> steps = Steps(dest);
  // Step 3 is the one after DATAPACKET, ROWDATA and ROW, and a shorter dest fills the top packet.
  // A set the skeleton lacks is appended under that step's name.
  if (steps.size() < 4) return packet;
  for (TNestedPacket& n : packet.Nested)
    if (rtl::SameText(n.Name, steps[3])) return n.Packet;
  packet.Nested.push_back({steps[3], {}});
  return packet.Nested.back().Packet;
}

void PadRows(TDataPacket& packet) {
  // Fields added by a later SelectEach leave earlier rows short.
  for (auto& row : packet.Rows) row.resize(packet.Fields.size());
  for (TNestedPacket& n : packet.Nested) PadRows(n.Packet);
}

XmlNode TransformationRoot(const XmlDocument& xtr, const std::string& transformFile) {
  const XmlNode root = xtr.DocumentElement();
  if (!root || !root.NameIs("XmlTransformation") || !root.FirstChildElement("Transform"))
    throw rtl::Exception("转换文件格式错误：" + transformFile);
  return root;
}

int32_t FindField(const std::vector<TPacketField>& fields, const std::string& name) {
  // Returns the first match found without regard to case, or -1.
  for (size_t i = 0; i < fields.size(); ++i)
    if (rtl::SameText(fields[i].Name, name)) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace

TDataPacket TransformXmlFile(const std::string& dataFile, const std::string& transformFile) {
  XmlDocument xtr;
  xtr.LoadFromFile(transformFile);
  const XmlNode root = TransformationRoot(xtr, transformFile);
  const XmlNode transform = root.FirstChildElement("Transform");

  TDataPacket packet;
  ReadSkeleton(root, packet);

  XmlDocument data;
  data.LoadFromFile(dataFile);
  // SelectEach elements are applied in document order, and several may fill the same target.
  for (XmlNode each = transform.FirstChild(); each; each = each.NextSibling()) {
    if (!each.IsElement() || !each.NameIs("SelectEach")) continue;
    TDataPacket& target = TargetOf(packet, each.Attribute("dest"));
    struct TSelect {
      int32_t Field;
      std::vector<std::string> From;
    };
    std::vector<TSelect> selects;
    for (XmlNode s = each.FirstChild(); s; s = s.NextSibling()) {
      if (!s.IsElement() || !s.NameIs("Select")) continue;
      const std::string field = FieldOfDest(s.Attribute("dest"));
      if (field.empty()) continue;
      int32_t index = FindField(target.Fields, field);
      // A Select whose field the target lacks appends a text field. Two Selects to one field both
      // write it, and the later one wins.
      if (index < 0) {
        target.Fields.push_back({field, TFieldKind::Text});
        index = static_cast<int32_t>(target.Fields.size()) - 1;
      }
      selects.push_back({index, Steps(s.Attribute("from"))});
    }
    std::vector<XmlNode> rows;
    // data.Root() is the document node, so the first step of "from" must name the data file's root
    // element.
    CollectMatches(data.Root(), Steps(each.Attribute("from")), 0, rows);
    for (const XmlNode& row : rows) {
      // Sized to the fields known now. Rows filled before a later SelectEach added fields are
      // padded afterwards by PadRows.
      std::vector<std::string> values(target.Fields.size());
      for (const TSelect& s : selects) values[s.Field] = SelectValue(row, s.From);
      target.Rows.push_back(std::move(values));
    }
  }
  PadRows(packet);
  return packet;
}

TDataPacket ReadTransformSkeleton(const std::string& transformFile) {
  XmlDocument xtr;
  xtr.LoadFromFile(transformFile);
  TDataPacket packet;
  ReadSkeleton(TransformationRoot(xtr, transformFile), packet);
  return packet;
}

void TXmlDataSet::SetData(TDataPacket packet) {
  // Closing first drops the indexes, the index name and the order, since they refer to the old
  // packet's fields.
  Close();
  FData = std::move(packet);
}

void TXmlDataSet::Open() {
  // A packet without fields never opens, whatever its rows; Reorder still rebuilds FOrder.
  FActive = !FData.Fields.empty();
  Reorder();
}

void TXmlDataSet::Close() {
  FActive = false;
  FIndexes.clear();
  FIndexName.clear();
  FOrder.clear();
}

int32_t TXmlDataSet::FieldIndex(const std::string& name) const { return FindField(FData.Fields, name); }

std::string TXmlDataSet::Value(int32_t record, int32_t field) const {
  // An out-of-range record or field, including -1 from an unknown name, gives empty text. Records
  // are mapped to packet rows through FOrder.
  if (!FActive || record < 0 || record >= RecordCount() || field < 0 || field >= FieldCount()) return {};
  return FData.Rows[FOrder[record]][field];
}

std::string TXmlDataSet::Value(int32_t record, const std::string& field) const {
  return Value(record, FieldIndex(field));
}

void TXmlDataSet::AddIndex(const std::string& name, const std::string& field, bool descending) {
  const int32_t f = FieldIndex(field);
  if (f < 0) throw rtl::Exception("字段不存在：" + field);
  // Replacing a same-named index that is the current one also clears the current index name, so
  // the caller must set it again. A new index takes effect only through SetIndexName.
  DeleteIndex(name);
  FIndexes.push_back({name, f, descending});
}

void TXmlDataSet::DeleteIndex(const std::string& name) {
  std::erase_if(FIndexes, [&](const TIndex& i) { return rtl::SameText(i.Name, name); });
  // Deleting the current index falls back to the packet's own order.
  if (rtl::SameText(FIndexName, name)) SetIndexName("");
}

void TXmlDataSet::SetIndexName(const std::string& name) {
  FIndexName = name;
  Reorder();
}

void TXmlDataSet::Reorder() {
  FOrder.resize(FData.Rows.size());
  for (size_t i = 0; i < FOrder.size(); ++i) FOrder[i] = static_cast<int32_t>(i);
  if (FIndexName.empty()) return;
  const auto it = std::find_if(FIndexes.begin(), FIndexes.end(),
                               [&](const TIndex& i) { return rtl::SameText(i.Name, FIndexName); });
  // An empty or unknown index name leaves the packet order, though FIndexName keeps the unknown
  // name.
  if (it == FIndexes.end()) return;
  const TIndex index = *it;
  // Integer and Float fields compare as numbers; text fields compare byte by byte.
  const bool numeric = FData.Fields[index.Field].Kind != TFieldKind::Text;
  auto less = [&](int32_t a, int32_t b) {
    const std::string& x = FData.Rows[a][index.Field];
    const std::string& y = FData.Rows[b][index.Field];
    if (numeric) {
      double dx = 0, dy = 0;
      const bool nx = rtl::TryStrToFloat(x, dx), ny = rtl::TryStrToFloat(y, dy);
      // Blanks and texts that are no number sort before every number.
      if (nx != ny) return ny;
      // When both are numbers, "9" sorts before "10"; when neither is, plain string order decides.
      if (nx) return dx < dy;
    }
    return x < y;
  };
  // Descending swaps the arguments, so non-numbers then come after every number. stable_sort keeps
  // packet order among equal keys.
  std::stable_sort(FOrder.begin(), FOrder.end(), [&](int32_t a, int32_t b) {
    return index.Descending ? less(b, a) : less(a, b);
  });
}

}  // namespace tax
