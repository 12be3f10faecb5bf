/*
 * Tests the transformation that turns an XML data file into a TDataPacket, and the TXmlDataSet
 * that serves such packets. TransformXmlFile reads two files. The first is the data file. The
 * second is a transformation whose SelectEach path picks the rows, whose Select paths pick each
 * value relative to a row, and whose Skeleton CDATA declares the fields, including nested ones.
 * The result is a packet of typed fields, rows of strings and nested packets. TXmlDataSet takes a
 * packet through SetData and opens only when the packet has fields. Named indexes then reorder the
 * records that Value reads. The Files fixture writes both inputs to a temporary folder, so each
 * test goes through the real file readers.
 */
#include "tax/ui/XmlDataSet.h"

#include "rtl/exceptions.h"

#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tax::TDataPacket;
using tax::TFieldKind;
using tax::TransformXmlFile;
using tax::TXmlDataSet;

// The skeleton declares code, amount, note and n, while the SelectEach fills code, amount, note
// and extra. So n is a field with no source, and extra is a source with no skeleton field. That
// gives the five fields the first test expects. The amount path ends in an attribute step,
// \amt\@v.
const char* kTransform = R"(<?xml version="1.0" encoding="GBK"?>
<XmlTransformation Version="1.0"><Transform Direction="ToCds">
  <SelectEach dest="DATAPACKET\ROWDATA\ROW" from="\DATA\R1\row">
    <Select dest="@code" from="\code"/>
    <Select dest="@amount" from="\amt\@v"/>
    <Select dest="@note" from="\note"/>
    <Select dest="@extra" from="\deep\er"/>
  </SelectEach></Transform>
<Skeleton><![CDATA[<DATAPACKET><METADATA><FIELDS>
  <FIELD attrname="code" fieldtype="string" WIDTH="10"/><FIELD attrname="amount" fieldtype="r8"/>
  <FIELD attrname="note" fieldtype="string.uni"/><FIELD attrname="n" fieldtype="i4"/>
</FIELDS></METADATA><ROWDATA/></DATAPACKET>]]></Skeleton></XmlTransformation>)";

// R1 holds two rows: one with every selected element, and one without note and deep. The param
// block, the other element and R2's row lie off \DATA\R1\row and must not become rows. The note
// text checks that non-ASCII content survives the GBK-declared file.
const char* kData = R"(<?xml version="1.0" encoding="GBK"?>
<DATA><R1><param><a>1</a></param>
  <row><code>A</code><amt v="12.5"/><note>甲乙</note><deep><er>x</er></deep></row>
  <row><code>B</code><amt v="3"/></row>
  <other><code>no</code></other>
</R1><R2><row><code>elsewhere</code></row></R2></DATA>)";

// Members are initialised in declaration order, so dir exists before data and xtr build their
// paths from it. Both files live only as long as the Files object, so the transformation must run
// while it is in scope.
struct Files {
  levyra_test::TempDir dir;
  std::string data = (dir.path() / "d.xml").string();
  std::string xtr = (dir.path() / "t.xtr").string();
  Files(const std::string& d, const std::string& t) {
    levyra_test::WriteBytes(data, d);
    levyra_test::WriteBytes(xtr, t);
  }
};

TEST(XmlTransform, RowsOfThePathWithTheSkeletonsFields) {
  Files f(kData, kTransform);
  const TDataPacket p = TransformXmlFile(f.data, f.xtr);
  // Skeleton fields first, in order, with their kinds; a selected field the
  // skeleton lacks is appended as text.
  ASSERT_EQ(p.Fields.size(), 5u);
  // The skeleton fields come first, with kinds taken from fieldtype: string and string.uni give
  // Text, r8 gives Float and i4 gives Integer. Then comes extra, appended as Text.
  const std::vector<std::pair<std::string, TFieldKind>> fields = {
      {"code", TFieldKind::Text}, {"amount", TFieldKind::Float}, {"note", TFieldKind::Text},
      {"n", TFieldKind::Integer}, {"extra", TFieldKind::Text}};
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(p.Fields[i].Name, fields[i].first);
    EXPECT_EQ(p.Fields[i].Kind, fields[i].second);
  }
  // Only the rows under DATA\R1\row; missing elements give ''.
  ASSERT_EQ(p.Rows.size(), 2u);
  // Each row holds one value per field, in field order. The amount comes from the v attribute. n
  // has no Select, so it is ''. extra is the text of deep\er.
  EXPECT_EQ(p.Rows[0], (std::vector<std::string>{"A", "12.5", "甲乙", "", "x"}));
  EXPECT_EQ(p.Rows[1], (std::vector<std::string>{"B", "3", "", "", ""}));
}

TEST(XmlTransform, RefusesFilesThatAreNoTransformation) {
  // Each case spoils one input, and every one must raise rtl::Exception rather than give a partial
  // packet. The last case builds a SelectEach path of a hundred \a steps, which must be refused,
  // not followed.
  struct Case {
    const char* name;
    std::string xtr;
    std::string data;
  } cases[] = {
      {"not xml", "<<<", kData},
      {"other root", "<Foo><Transform/></Foo>", kData},
      {"no transform", "<XmlTransformation/>", kData},
      {"data not xml", kTransform, "<DATA><R1>"},
      {"path too deep", std::string("<XmlTransformation><Transform><SelectEach from=\"") +
                            [] { std::string s; for (int i = 0; i < 100; ++i) s += "\\a"; return s; }() +
                            "\"/></Transform></XmlTransformation>",
       kData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Files f(c.data, c.xtr);
    EXPECT_THROW(TransformXmlFile(f.data, f.xtr), rtl::Exception);
  }
  // With neither file present the call also throws, so a missing file is never read as an empty
  // packet.
  levyra_test::TempDir dir;
  EXPECT_THROW(TransformXmlFile((dir.path() / "none.xml").string(), (dir.path() / "none.xtr").string()),
               rtl::Exception);
}

TEST(XmlDataSet, OpensOnlyWithFields) {
  TXmlDataSet ds;
  // An empty packet has no fields, so Open leaves the set inactive with zero records.
  ds.SetData({});
  ds.Open();
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.RecordCount(), 0);
  // The three braced members give one Text field a, one row holding x, and an empty third member;
  // now Open succeeds.
  ds.SetData({{{"a", TFieldKind::Text}}, {{"x"}}, {}});
  ds.Open();
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.Value(0, "A"), "x");  // field names without regard to case
  EXPECT_EQ(ds.Value(0, "missing"), "");
  // Value gives '' both for an unknown field and for a record past the end (5 with one row)
  // instead of throwing.
  EXPECT_EQ(ds.Value(5, "a"), "");
}

TEST(XmlDataSet, IndexOrdersNumbersAsNumbersAndTextsAsBytes) {
  TDataPacket p;
  p.Fields = {{"num", TFieldKind::Float}, {"txt", TFieldKind::Text}};
  // Traced in ascending num order: '' (c) sorts before 9.5 (a), then 10 (b), then 100 (a). As
  // bytes, "100" would sort before "9.5", so this order shows Float fields compare as numbers.
  p.Rows = {{"10", "b"}, {"9.5", "a"}, {"", "c"}, {"100", "a"}};
  struct Case {
    const char* field;
    bool descending;
    std::vector<std::string> order;  // the txt values in index order
  } cases[] = {
      {"num", false, {"c", "a", "b", "a"}},  // blank first, then 9.5 < 10 < 100
      {"num", true, {"a", "b", "a", "c"}},
      {"txt", false, {"a", "a", "b", "c"}},  // equal keys keep the packet's order
      {"txt", true, {"c", "b", "a", "a"}},
  };
  TXmlDataSet ds;
  ds.SetData(p);
  ds.Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + (c.descending ? " desc" : " asc"));
    // The same index name px is re-added for each case, and each case sees its own order, so the
    // newest definition under a name is the one used. After SetIndexName, the r passed to Value is
    // a position in index order.
    ds.AddIndex("px", c.field, c.descending);
    ds.SetIndexName("px");
    std::vector<std::string> got;
    for (int32_t r = 0; r < ds.RecordCount(); ++r) got.push_back(ds.Value(r, "txt"));
    EXPECT_EQ(got, c.order);
    if (std::string(c.field) == "num" && !c.descending) {
      // Record 1 in ascending num order is the 9.5 row, so Value reads through the index for every
      // field, not only the key.
      EXPECT_EQ(ds.Value(1, "num"), "9.5");
    }
  }
  // Deleting the current index clears IndexName, and Value falls back to the packet's row order,
  // so record 0 is again the 10 row.
  ds.DeleteIndex("px");
  EXPECT_EQ(ds.IndexName(), "");
  EXPECT_EQ(ds.Value(0, "num"), "10");  // back to the packet's order
  // An index on a field the packet lacks is an error, not an empty index.
  EXPECT_THROW(ds.AddIndex("px", "nofield", false), rtl::Exception);
}

}  // namespace

namespace {

// The second SelectEach's dest runs through ROW\items\ROWitems, which ties its rows to the nested
// field items. The empty nested field has no SelectEach at all.
TEST(XmlTransform, NestedSetsTakeTheRowsOfTheirOwnSelectEach) {
  const char* xtr = R"(<?xml version="1.0" encoding="GBK"?>
<XmlTransformation Version="1.0"><Transform Direction="ToCds">
  <SelectEach dest="DATAPACKET\ROWDATA\ROW" from="\P\head"><Select dest="@id" from="\id"/></SelectEach>
  <SelectEach dest="DATAPACKET\ROWDATA\ROW\items\ROWitems" from="\P\body\item">
    <Select dest="@no" from="\no"/><Select dest="@late" from="\x"/></SelectEach>
</Transform>
<Skeleton><![CDATA[<DATAPACKET><METADATA><FIELDS><FIELD attrname="id" fieldtype="string"/>
  <FIELD attrname="items" fieldtype="nested"><FIELDS><FIELD attrname="no" fieldtype="i4"/></FIELDS></FIELD>
  <FIELD attrname="empty" fieldtype="nested"><FIELDS><FIELD attrname="a" fieldtype="string"/></FIELDS></FIELD>
</FIELDS></METADATA><ROWDATA/></DATAPACKET>]]></Skeleton></XmlTransformation>)";
  Files f("<P><head><id>9</id></head><body><item><no>1</no></item><item><no>2</no><x>y</x></item></body></P>",
          xtr);
  // The plain fields hold only id, because nested fields go into Nested, in skeleton order: items,
  // then empty. items gets its skeleton field no as Integer, plus late appended from its Select.
  // The item without x gives '' for late.
  const TDataPacket p = TransformXmlFile(f.data, f.xtr);
  // the nested field is no plain field of the record
  ASSERT_EQ(p.Fields.size(), 1u);
  ASSERT_EQ(p.Rows, (std::vector<std::vector<std::string>>{{"9"}}));
  ASSERT_EQ(p.Nested.size(), 2u);
  EXPECT_EQ(p.Nested[0].Name, "items");
  const TDataPacket& items = p.Nested[0].Packet;
  ASSERT_EQ(items.Fields.size(), 2u);
  EXPECT_EQ(items.Fields[0].Kind, TFieldKind::Integer);
  EXPECT_EQ(items.Rows, (std::vector<std::vector<std::string>>{{"1", ""}, {"2", "y"}}));
  EXPECT_TRUE(p.Nested[1].Packet.Rows.empty());

  // ReadTransformSkeleton reads only the transformation's Skeleton. It gives both nested layouts
  // with no rows and needs no data file.
  const TDataPacket skeleton = tax::ReadTransformSkeleton(f.xtr);
  EXPECT_EQ(skeleton.Nested.size(), 2u);
  EXPECT_TRUE(skeleton.Rows.empty());
}

}  // namespace
