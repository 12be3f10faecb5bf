/*
 * Tests the import side of the vennex backends: ImportData and ImportData2, which differ in how
 * the data arrives. ImportData reads a data file by path. ImportData2 takes an already loaded
 * document, with the template read from a file. Both walk a template XML whose texts and
 * attributes name cells, and pass each matching data value to a TSetCellData callback as an id, a
 * value and a row. Most tests run for both backends made by MakeBackend, "lib" and "tax".
 * Attributes such as RQWS, RATE and REPEAT on template elements change how a value is converted or
 * repeated. A round-trip test exports FakeHost cells with BuildXml and imports them back.
 * SortDataForSXP, which reorders transport records by kind, and the library backend's
 * ImportCodeXml are tested on their own.
 */
#include <gtest/gtest.h>

#include "rtl/exceptions.h"
#include "support/TempDir.h"
#include "vennex/U_ExpPub.h"
#include "vennex/VennexBackend.h"

namespace vennex_test {
namespace {

std::string ImportDir() { return DataDir() + "import/"; }

// A template saved for ImportData2, which reads its template from a file.
std::string SaveTemplate(const levyra_test::TempDir& tmp, const std::string& name, std::string_view text) {
  // The text goes through XmlDocument and out to a file, because ImportData2 takes its template as
  // a path.
  const std::string file = (tmp.path() / name).string();
  platform::XmlDocument t;
  t.LoadFromText(text);
  t.SaveToFile(file);
  return file;
}

class Import : public ::testing::TestWithParam<std::string> {
 protected:
  // A fresh backend is made for each test from the suite parameter, so no state passes between
  // tests.
  std::unique_ptr<Backend> B = MakeBackend(GetParam());
};

TEST_P(Import, AFilledDocumentImportsBackToTheSameCells) {
  FakeHost host;
  host.cells = {{"C1", "甲公司"}, {"D3", "2013-01-31"}, {"R1", "0.17"}, {"R2", "17"}, {"R3", "5"},
                {"D1", "属性"},   {"C5", "123"}};
  const char* rows[3][3] = {{"第一行", "0.13", "01"}, {"第二行", "0.06", "02"}, {"第三行", "1", "03"}};
  for (int r = 0; r < 3; ++r) {
    // Row cells are keyed "id#row", and each of the three rows fills cells B1, B3 and B4.
    host.cells["B1#" + std::to_string(r)] = rows[r][0];
    host.cells["B3#" + std::to_string(r)] = rows[r][1];
    host.cells["B4#" + std::to_string(r)] = rows[r][2];
  }
  host.areas = {{1, 3}};

  platform::XmlDocument doc;
  doc.LoadFromFile(ImportDir() + "roundtrip.xml");
  B->InitExporter(std::nullopt, host.Callbacks());
  // BuildXml fills the template document from host's cells through the exporter callbacks; the
  // file is then saved so ImportData can read it back.
  B->BuildXml(doc, "");
  const levyra_test::TempDir tmp;
  const std::string file = (tmp.path() / ("vennex_roundtrip_" + std::string(GetParam()) + ".xml")).string();
  doc.SaveToFile(file);

  // The filled document really carries the converted forms.
  platform::XmlNode head = doc.DocumentElement().FirstChild();
  // The written values differ from the cells: the date loses its dashes and rates are scaled. So
  // the import must undo each conversion to give back the original cell text.
  EXPECT_EQ(head.Child(1).Text(), "20130131");
  EXPECT_EQ(head.Child(2).Text(), "17");
  EXPECT_EQ(head.Child(4).Text(), "0.05");

  CellSink sink;
  ASSERT_TRUE(B->ImportData(ImportDir(), file, "roundtrip.xml", sink.Fn(), "taxML"));
  for (const auto& [key, value] : host.cells) {
    SCOPED_TRACE(key);
    // Fixed cells come back with row 0, hence the added "#0". The size check below shows nothing
    // beyond host's cells is imported.
    std::string imported = key.find('#') == std::string::npos ? key + "#0" : key;  // fixed cells come back as row 0
    EXPECT_EQ(sink.values[imported], value);
  }
  EXPECT_EQ(sink.values.size(), host.cells.size());
}

TEST_P(Import, RecordsAreMatchedByTheirKeyAttributes) {
  CellSink sink;
  // A stored folder ends with "\" and names files without regard to case.
  const std::string storedDir = DataDir() + "import\\";
  // Each recorded call reads id|value|row; the same cell may be reported several times as the walk
  // passes it.
  ASSERT_TRUE(B->ImportData(storedDir, storedDir + "Records.Data.xml", "RECORDS.xml", sink.Fn(), ""));
  // Row 0 only: the repetition stops at the 02 record; the walk then finds
  // "other" by name. The 09 template record has no data and is passed over.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"A1|甲|0", "A1|甲|0", "A1|甲|0", "C1|其他|0", "C2|后|0"}));
}

TEST_P(Import, TransportRecordsAreReadInKindOrder) {
  platform::XmlDocument data;
  data.LoadFromText(
      "<?xml version=\"1.0\" encoding=\"GBK\"?><root><list>"
      "<Record FPZL=\"公路运输\" v=\"1\"/><Record FPZL=\"铁路运输\" v=\"2\"/><Record FPZL=\"公路运输\" v=\"3\"/>"
      "</list></root>");
  CellSink sink;
  ASSERT_TRUE(B->ImportData2(ImportDir(), "transport.xml", data, sink.Fn(), "root"));
  EXPECT_EQ(sink.values["A1#0"], "2");
  EXPECT_EQ(sink.values["A1#1"], "1");
  // The railway record (v=2) comes first, and the two road records keep their relative order, 1
  // then 3.
  EXPECT_EQ(sink.values["A1#2"], "3");
  // The host's document stays reordered.
  EXPECT_EQ(data.DocumentElement().FirstChild().FirstChild().Attribute("FPZL"), "铁路运输");
}

TEST_P(Import, NothingIsWrittenWhenTheDocumentIsBad) {
  platform::XmlDocument data;
  data.LoadFromText("<root><a>甲</a><r>abc</r></root>");
  CellSink sink;
  EXPECT_THROW(B->ImportData2(ImportDir(), "rate.xml", data, sink.Fn(), ""), rtl::Exception);
  // "abc" in the rate cell fails, yet the earlier C1 value was not written either. So values are
  // all converted before any is passed on.
  EXPECT_TRUE(sink.calls.empty());

  // An empty rate value is no number to scale; it is passed on empty.
  data.LoadFromText("<root><a>甲</a><r><![CDATA[]]></r></root>");
  EXPECT_TRUE(B->ImportData2(ImportDir(), "rate.xml", data, sink.Fn(), ""));
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"C1|甲|0", "R1||0"}));

  // A node missing from the data is an error too.
  EXPECT_THROW(B->ImportData2(ImportDir(), "rate.xml", data, sink.Fn(), "nosuch"), rtl::Exception);
  EXPECT_THROW(B->ImportData(ImportDir(), ImportDir() + "missing.xml", "rate.xml", sink.Fn(), ""), rtl::Exception);
}

// For the library backend, an exception from the callback propagates with its own message, and no
// earlier value is recorded. For the tax backend, the refused C1 is skipped and R1 still arrives,
// with 17 scaled to 0.17.
TEST_P(Import, RefusedTextValuesStopOnlyTheLibrary) {
  platform::XmlDocument data;
  data.LoadFromText("<root><a>甲</a><r>17</r></root>");
  CellSink sink;
  TSetCellData inner = sink.Fn();
  TSetCellData refuseC1 = [&](const std::string& id, const std::string& v, int32_t row) {
    if (id == "C1") throw rtl::Exception("单元格C1只读");
    inner(id, v, row);
  };
  if (B->IsLibrary()) {
    try {
      B->ImportData2(ImportDir(), "rate.xml", data, refuseC1, "");
      FAIL() << "no error";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), "单元格C1只读");
    }
    EXPECT_TRUE(sink.calls.empty());
  } else {
    EXPECT_TRUE(B->ImportData2(ImportDir(), "rate.xml", data, refuseC1, ""));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"R1|0.17|0"}));
  }
}

// A template text's holder decides how its value comes back: a date length
// before a rate in any order, the rate's mode, numbers of every form; cells
// may be named with a prefix beyond ASCII, in texts and in attributes.
TEST_P(Import, ValuesComeBackAsTheirHolderSays) {
  const levyra_test::TempDir tmp;
  std::string templ = SaveTemplate(
      tmp, "vennex_holder_" + GetParam() + ".xml",
      "<?xml version=\"1.0\" encoding=\"GBK\"?><root><a RATE=\"1\" RQWS=\"8\">A1</a><b x=\"1\" RATE=\"0\">A2</b>"
      "<c RATE=\"1\">A3</c><d RATE=\"1\">A4</d><e RATE=\"0\">A5</e><f>表:B1</f><g k=\"表:B2\" n=\"无\"/></root>");
  platform::XmlDocument data;
  data.LoadFromText(
      "<?xml version=\"1.0\" encoding=\"GBK\"?><root><a>20130131</a><b>17</b><c>-25.5</c><d>1e2</d>"
      "<e>0.0012345678901234567</e><f>值</f><g k=\"属性\" n=\"x\"/></root>");
  CellSink sink;
  ASSERT_TRUE(B->ImportData2("", templ, data, sink.Fn(), ""));
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"A1|2013-01-31|0", "A2|1700|0", "A3|-0.255|0", "A4|1|0",
                                                  "A5|0.123456789012346|0", "表:B1|值|0", "表:B2|属性|0"}));

  // A bad value is reported before a bad mode.
  templ = SaveTemplate(tmp, "vennex_badrate_" + GetParam() + ".xml", "<root><r RATE=\"x\">R1</r></root>");
  // "abc" fails the value conversion before the bad mode "x" is looked at. A valid value 5 reaches
  // the mode and fails there.
  for (const auto& [value, message] : {std::pair{"abc", "'abc' is not a valid floating point value"},
                                       std::pair{"5", "'x' is not a valid integer value"}}) {
    SCOPED_TRACE(value);
    data.LoadFromText(std::string("<root><r>") + value + "</r></root>");
    try {
      B->ImportData2("", templ, data, sink.Fn(), "");
      ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

// A repeated element's attribute cells, before and after its REPEAT, come
// as the repetition reads them, whatever the walk looked at before finding it.
TEST_P(Import, ARepeatedElementsCellsComeAsTheRepetitionReadsThem) {
  const levyra_test::TempDir tmp;
  const std::string templ = SaveTemplate(
      tmp, "vennex_repeat_" + GetParam() + ".xml",
      "<?xml version=\"1.0\" encoding=\"GBK\"?><root><list><row lx=\"B4\" REPEAT=\"1\" k=\"B5\"><v>B1</v></row>"
      "<tail t=\"C1\">C2</tail></list></root>");
  platform::XmlDocument data;
  data.LoadFromText(
      "<?xml version=\"1.0\" encoding=\"GBK\"?><root><list><row lx=\"01\" k=\"a\"><v>x</v></row>"
      "<row lx=\"02\" k=\"b\"><v>y</v></row><tail t=\"tt\">z</tail></list></root>");
  CellSink sink;
  ASSERT_TRUE(B->ImportData2("", templ, data, sink.Fn(), ""));
  // The lx and k values always carry the row number of the data row they came from, whatever order
  // the walk reaches them in. tail follows as row 0.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"B4|01|0", "B5|a|0", "B4|01|0", "B5|a|0", "B1|x|0", "B4|02|1",
                                                  "B5|b|1", "B4|02|1", "B5|b|1", "B1|y|1", "B4|01|0", "B5|a|0",
                                                  "B1|x|0", "C1|tt|0", "C2|z|0"}));
}

TEST_P(Import, NestingBeyondTheLimitIsAnError) {
  std::string text;
  // 300 nested elements exceed the nesting limit. The walk throws and no callback is made.
  for (int i = 0; i < 300; ++i) text += "<a>";
  text += "C1";
  for (int i = 0; i < 300; ++i) text += "</a>";
  const levyra_test::TempDir tmp;
  const std::string templ = (tmp.path() / ("vennex_deep_" + std::string(GetParam()) + ".xml")).string();
  platform::XmlDocument doc;
  doc.LoadFromText(text);
  doc.SaveToFile(templ);
  CellSink sink;
  EXPECT_THROW(B->ImportData2("", templ, doc, sink.Fn(), ""), rtl::Exception);
  EXPECT_TRUE(sink.calls.empty());
}

// Every TEST_P above runs once with the library backend and once with the tax backend.
INSTANTIATE_TEST_SUITE_P(Vennex, Import, ::testing::Values("lib", "tax"));

TEST(SortDataForSXP, StopsAtAChildWithoutKind) {
  platform::XmlDocument doc;
  doc.LoadFromText(
      "<?xml version=\"1.0\" encoding=\"GBK\"?><l><R FPZL=\"公路运输\" v=\"1\"/><R FPZL=\"铁路运输\" v=\"2\"/>"
      "<x/><R FPZL=\"铁路运输\" v=\"3\"/></l>");
  // The children are named R, not Record, so none is treated as a transport record.
  vennex::SortDataForSXP(doc.DocumentElement());  // no "Record": nothing moves
  EXPECT_EQ(doc.DocumentElement().FirstChild().Attribute("v"), "1");

  doc.LoadFromText(
      "<?xml version=\"1.0\" encoding=\"GBK\"?><l><Record FPZL=\"公路运输\" v=\"1\"/><Record FPZL=\"铁路运输\" v=\"2\"/>"
      "<x/><Record FPZL=\"铁路运输\" v=\"3\"/><Record FPZL=\"联运\" v=\"4\"/></l>");
  // Sorting stops at x, which has no kind. 2 and 1 are reordered before it, while 3 and 4 after it
  // stay as they were.
  vennex::SortDataForSXP(doc.DocumentElement().FirstChild());
  std::string order;
  for (platform::XmlNode n = doc.DocumentElement().FirstChild(); n; n = n.NextSibling())
    order += n.HasAttribute("v") ? n.Attribute("v") : n.Name();
  EXPECT_EQ(order, "21x34");
}

// The first transport record is found anywhere below and after the node, in
// document order; nesting is searched down to the limit and no further.
TEST(SortDataForSXP, FindsTheFirstRecordInDocumentOrderWithinTheNestingLimit) {
  platform::XmlDocument doc;
  doc.LoadFromText(
      "<?xml version=\"1.0\" encoding=\"GBK\"?><root><a><Record v=\"0\"/><b><l>"
      "<Record FPZL=\"公路运输\" v=\"1\"/><Record FPZL=\"铁路运输\" v=\"2\"/></l></b></a>"
      "<m><Record FPZL=\"公路运输\" v=\"3\"/><Record FPZL=\"铁路运输\" v=\"4\"/></m></root>");
  // The Record directly under a has no FPZL and is passed over. The first record with a kind is in
  // l, so only l's list is reordered.
  vennex::SortDataForSXP(doc.DocumentElement().FirstChild());
  platform::XmlNode l = doc.DocumentElement().FirstChild().LastChild().FirstChild();
  EXPECT_EQ(l.FirstChild().Attribute("v"), "2");
  platform::XmlNode m = doc.DocumentElement().LastChild();
  EXPECT_EQ(m.FirstChild().Attribute("v"), "3");  // only the first record's list is sorted

  // Records at exactly C_MaxXmlDepth levels are still found and sorted; one level deeper throws.
  for (int depth : {vennex::C_MaxXmlDepth, vennex::C_MaxXmlDepth + 1}) {
    SCOPED_TRACE(depth);
    std::string text = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
    for (int i = 0; i < depth; ++i) text += "<a>";
    text += "<Record FPZL=\"公路运输\"/><Record FPZL=\"铁路运输\"/>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    doc.LoadFromText(text);
    if (depth > vennex::C_MaxXmlDepth) {
      EXPECT_THROW(vennex::SortDataForSXP(doc.DocumentElement()), rtl::Exception);
    } else {
      vennex::SortDataForSXP(doc.DocumentElement());
      platform::XmlNode n = doc.DocumentElement();
      while (!n.NameIs("Record")) n = n.FirstChild();
      EXPECT_EQ(n.Attribute("FPZL"), "铁路运输");  // railway records first
    }
  }
}

TEST(ImportCodeXml, TheTwelveKeysAndNothingElse) {
  LibBackend lib;
  std::vector<std::string> calls;
  TAddCodeData add = [&](const std::string& key, const std::string& value, int32_t row) {
    calls.push_back(key + "|" + value + "|" + std::to_string(row));
  };
  // Two code rows × 12 keys = 24 calls. Indexes 0 to 11 are row 0 and 12 to 23 are row 1, so
  // calls[13] is the second key, TEXT, of row 1.
  ASSERT_TRUE(lib.Lib().ImportCodeXml(ImportDir(), "code.xml", ImportDir() + "code.data.xml", "codes,code", add));
  ASSERT_EQ(calls.size(), 24u);
  EXPECT_EQ(calls[0], "ID|01|0");
  EXPECT_EQ(calls[1], "TEXT|农业|0");
  EXPECT_EQ(calls[11], "TEXT10|t10|0");
  EXPECT_EQ(calls[13], "TEXT|工业|1");
  EXPECT_EQ(calls[23], "TEXT10|u10|1");

  calls.clear();
  // A missing template, a missing data file or a template without a repetition each return false.
  // Data with no matching code rows returns true with no calls, while an unknown node path throws.
  EXPECT_FALSE(lib.Lib().ImportCodeXml(ImportDir(), "nosuch.xml", ImportDir() + "code.data.xml", "codes,code", add));
  EXPECT_FALSE(lib.Lib().ImportCodeXml(ImportDir(), "code.xml", ImportDir() + "nosuch.xml", "codes,code", add));
  EXPECT_FALSE(lib.Lib().ImportCodeXml(ImportDir(), "norepeat.xml", ImportDir() + "code.data.xml", "codes,code", add));
  EXPECT_TRUE(lib.Lib().ImportCodeXml(ImportDir(), "code.xml", ImportDir() + "records.data.xml", "codes,code", add));
  EXPECT_TRUE(calls.empty());
  EXPECT_THROW(lib.Lib().ImportCodeXml(ImportDir(), "code.xml", ImportDir() + "code.data.xml", "nosuch", add),
               rtl::Exception);
}

}  // namespace
}  // namespace vennex_test
