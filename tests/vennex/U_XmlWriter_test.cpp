/*
 * Tests the XML export filling through both backends. Each parameterized case loads a template
 * from the fill data folder, initialises the exporter with a fake host's callbacks, builds the
 * document and compares it with an expected file after a save-and-reload round trip. Further tests
 * check row order, rate scaling, how callback and attribute errors surface, re-initialisation and
 * deep nesting. The ExpPub tests call the shared helpers directly, without a backend. Every check
 * builds its own FakeHost, so the requests recorded in `asked` come only from that check.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/codec/codec.h"
#include "rtl/exceptions.h"
#include "vennex/U_ExpPub.h"
#include "vennex/VennexBackend.h"
#include "support/TempDir.h"

namespace vennex_test {
namespace {

// CRLF-separated key=value list handed to InitExporter; with it the $SSQ$ style placeholders are
// filled, and a test that passes std::nullopt instead leaves them as written.
const char* kParams = "version=1.0\r\nPYRSBH=110101000000001\r\nSSQ=201301\r\nSSQ_Z=20130131";

// Cells are keyed by plain id or "id#row"; B1 has entries only for rows 0 and 2, so row 1 comes
// back as an empty string.
FakeHost MakeHost() {
  FakeHost h;
  h.cells = {
      {"C1", "甲公司"}, {"C3", "0.00"}, {"C4", "0.50"}, {"C5", "123"}, {"LINK1:C6", "链接值"},
      {"D1", "属性值"}, {"D2", "20130131"}, {"D3", "2013-01-31"}, {"D4", "2013-02-30"},
      {"R1", "0.17"}, {"R2", "17"}, {"R3", "5"}, {"K1", "01"}, {"N1", "农业"},
      {"S1", "a,,b,"}, {"S2", "x|y"},
      {"B1#0", "第一行"}, {"B1#2", "第三行"}, {"B3#0", "1.00"},
      {"E1#0", "e0"}, {"E1#1", "e1"}, {"SP1#0", "m,n"},
  };
  // Area number to row count, returned as nVarCount; area 1 reports 3 rows.
  h.areas = {{1, 3}, {2, 0}, {4, 1}};
  // Key is the link id, "#", then the area number, the same form GetLinkVarrowInfo builds.
  h.linkAreas = {{"LINK2:A1#3", 2}};
  h.djCells = {{"C9", "登记值"}};
  return h;
}

// Saved, read back and saved again: empty text nodes and layout no longer matter.
std::string Canonical(const platform::XmlDocument& doc) {
  platform::XmlDocument again;
  again.LoadFromText(doc.SaveToText());
  return again.SaveToText();
}

// GBK-declared output is converted so both sides compare and print as UTF-8; other text passes
// unchanged.
std::string Readable(const std::string& bytes) {
  return bytes.find("encoding=\"GBK\"") != std::string::npos ? platform::GbkToUtf8(bytes) : bytes;
}

// Parameterized by backend kind; B is created per test from GetParam(), so no exporter state
// carries over between tests.
class Fill : public ::testing::TestWithParam<std::string> {
 protected:
  std::unique_ptr<Backend> B = MakeBackend(GetParam());
};

// name selects the template <name>.xml and the expected <name>.out.xml in the fill folder.
struct FillCase {
  const char* name;
  std::vector<const char*> calls;  // BuildXml node names, one call each, a new instance each
  const char* gbkMarker;           // a text that must be there in GBK bytes, or null
};

const FillCase kCases[] = {
    // cell ids with and without prefix, $name$ placeholders, default
    {"cells", {""}, "甲公司"},
    // REPEAT / LINKCELL rows from last to first, empty middle row removed, COUNT / RECORDCOUNT, XHZ / XHCD
    {"repeat", {""}, "第三行"},
    // SPLITNODE / SPLITCHAR; DELNULL ancestors and rows holding only split values stay (UTF-8 template)
    {"split", {""}, nullptr},
    // DELNULL: only cell values count as data
    {"delnull", {""}, "甲公司"},
    // RQWS both ways, RATE, CODENAME_KEY / CODENAME_NAME, XHZ outside rows
    {"convert", {""}, "农业"},
    // SINGLEMULTI: a filled copy per call, in call order; ";"-separated names
    {"singlemulti", {"Item", "Item", "Item;head"}, "实例3"},
};

TEST_P(Fill, TemplatesGiveTheExpectedDocuments) {
  const std::string dir = DataDir() + "fill/";
  for (const FillCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeHost host = MakeHost();
    platform::XmlDocument doc;
    doc.LoadFromFile(dir + c.name + ".xml");
    // Each entry re-initialises the exporter and builds once, then bumps instance, so M1 answers
    // 实例1, 实例2, 实例3 over the three singlemulti calls.
    for (const char* names : c.calls) {
      B->InitExporter(std::string(kParams), host.Callbacks());
      B->BuildXml(doc, names);
      ++host.instance;
    }
    // A no-op on the tax backend.
    B->DeleteXmlNullNode(doc);

    std::string expectedFile = dir + c.name + ".out.xml";
    // The tax backend is compared with a .tax.xml file where one exists, because its copy keeps
    // null nodes.
    if (!B->IsLibrary() && std::filesystem::exists(dir + c.name + ".tax.xml")) expectedFile = dir + c.name + ".tax.xml";
    platform::XmlDocument expected;
    expected.LoadFromFile(expectedFile);
    EXPECT_EQ(Readable(Canonical(doc)), Readable(Canonical(expected)));

    // Well-formed for a reader of its own, and in the template's encoding.
    const std::string bytes = doc.SaveToText();
    // Only the template's first line is read, to see which encoding it declares.
    const std::string template0 = [&] {
      std::ifstream in(dir + c.name + ".xml", std::ios::binary);
      std::string line;
      std::getline(in, line);
      return line;
    }();
    if (template0.find("GBK") != std::string::npos) {
      // rfind at position 0 is a starts-with test on the saved bytes.
      EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"GBK\"?>", 0), 0u);
      if (c.gbkMarker) {
        EXPECT_NE(bytes.find(c.gbkMarker), std::string::npos);
      }
    }
    const levyra_test::TempDir tmp;  // the library and the compiled-in copy run side by side
    const std::string out = (tmp.path() / (std::string("fill_") + c.name + ".xml")).string();
    doc.SaveToFile(out);
    // xmllint exits with 0 only for a well-formed file; the path is single-quoted for the shell.
    EXPECT_EQ(std::system(("xmllint --noout '" + out + "'").c_str()), 0);
  }
}

// Only requests starting with "B1#" are kept; area 1 gives three rows, and they must be asked 2,
// 1, 0.
TEST_P(Fill, RowsAreFilledFromTheLastToTheFirst) {
  FakeHost host = MakeHost();
  platform::XmlDocument doc;
  doc.LoadFromFile(DataDir() + "fill/repeat.xml");
  B->InitExporter(std::string(kParams), host.Callbacks());
  B->BuildXml(doc, "");
  std::vector<std::string> rows;
  for (const std::string& a : host.asked)
    if (a.rfind("B1#", 0) == 0) rows.push_back(a);
  EXPECT_EQ(rows, (std::vector<std::string>{"B1#2", "B1#1", "B1#0"}));
}

// Numbers that are no plain decimal of at most 15 digits are scaled as
// numbers too; a text that is no number stays as it is.
TEST_P(Fill, RatesScaleEveryKindOfNumber) {
  // A bare host: no areas, no code table entries, only the six rate cells.
  FakeHost host;
  host.cells = {{"R1", "1e2"}, {"R2", "-0.5"}, {"R3", "12345678901234567"}, {"R4", "abc"}, {"R5", " 5"},
                {"R6", "0.000"}};
  platform::XmlDocument doc;
  doc.LoadFromText("<a><b RATE=\"1\">R1</b><b RATE=\"0\">R2</b><b RATE=\"1\">R3</b><b RATE=\"1\">R4</b>"
                   "<b RATE=\"0\">R5</b><b RATE=\"1\">R6</b></a>");
  B->InitExporter(std::nullopt, host.Callbacks());
  B->BuildXml(doc, "");
  std::vector<std::string> texts;
  for (platform::XmlNode b = doc.DocumentElement().FirstChild(); b; b = b.NextSibling()) {
    EXPECT_FALSE(b.HasAttributes());
    texts.push_back(b.Text());
  }
  // RATE="1" multiplies by 100 and RATE="0" divides by 100: 1e2 gives 10000, -0.5 gives -0.005,
  // 12345678901234567 times 100 rounds to 15 digits as 1.23456789012346E18, " 5" gives 0.05, 0.000
  // gives 0; abc stays, and the RATE attribute is gone from every node.
  EXPECT_EQ(texts, (std::vector<std::string>{"10000", "-0.005", "1.23456789012346E18", "abc", "0.05", "0"}));
}

TEST_P(Fill, CallbackFailureEndsTheCallWithItsText) {
  FakeHost host = MakeHost();
  TExportCallbacks cb = host.Callbacks();
  // Every cell request throws; BuildXml must pass the exception on with its message unchanged.
  cb.GetCellData = [](const std::string&, int32_t) -> std::string { throw rtl::Exception("取数失败：C1"); };
  platform::XmlDocument doc;
  doc.LoadFromText("<?xml version=\"1.0\" encoding=\"GBK\"?><a><b>C1</b></a>");
  B->InitExporter(std::nullopt, cb);
  try {
    B->BuildXml(doc, "");
    FAIL() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "取数失败：C1");
  }
}

TEST_P(Fill, BadNumbersInControlAttributesAreErrors) {
  // Non-numeric values in REPEAT, XHZ and RATE must each make BuildXml throw.
  for (const char* text : {"<a><r REPEAT=\"x\"><v>C1</v></r></a>", "<a><v XHZ=\"y\">C1</v></a>",
                           "<a><v RATE=\"z\">C1</v></a>"}) {
    SCOPED_TRACE(text);
    FakeHost host = MakeHost();
    platform::XmlDocument doc;
    doc.LoadFromText(text);
    B->InitExporter(std::nullopt, host.Callbacks());
    EXPECT_THROW(B->BuildXml(doc, ""), rtl::Exception);
  }
}

// The second call replaces both the callbacks and the parameter list: C1 comes from the second
// host, $SSQ$ stays, and the first host is never asked.
TEST_P(Fill, LaterInitExporterReplacesTheEarlierOne) {
  FakeHost first = MakeHost(), second = MakeHost();
  second.cells["C1"] = "乙公司";
  platform::XmlDocument doc;
  doc.LoadFromText("<a><b>C1</b><c>$SSQ$</c></a>");
  B->InitExporter(std::string(kParams), first.Callbacks());
  B->InitExporter(std::nullopt, second.Callbacks());
  B->BuildXml(doc, "");
  EXPECT_EQ(doc.DocumentElement().FirstChild().Text(), "乙公司");
  EXPECT_EQ(doc.DocumentElement().LastChild().Text(), "$SSQ$");  // no list stored: placeholders stay
  EXPECT_TRUE(first.asked.empty());
}

// 300 nested elements around one cell id; BuildXml must throw instead of filling through them.
TEST_P(Fill, NestingBeyondTheLimitIsAnError) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "<a>";
  text += "C1";
  for (int i = 0; i < 300; ++i) text += "</a>";
  FakeHost host = MakeHost();
  platform::XmlDocument doc;
  doc.LoadFromText(text);
  B->InitExporter(std::nullopt, host.Callbacks());
  EXPECT_THROW(B->BuildXml(doc, ""), rtl::Exception);
}

// Runs every Fill test twice, once for "lib" and once for "tax".
INSTANTIATE_TEST_SUITE_P(Vennex, Fill, ::testing::Values("lib", "tax"));

// A single id is ASCII letters then digits ("ab12" passes, "C5D" and "甲1" fail); a cell id also
// allows one non-empty prefix and a colon, so "RQ:C5" passes but ":C5" and "a:b:C5" do not.
TEST(ExpPub, CellIdsAndNodeLookup) {
  struct {
    const char* text;
    bool single, cell;
  } ids[] = {{"C5", true, true},       {"ab12", true, true},   {"C", false, false},  {"5", false, false},
             {"C5D", false, false},    {"RQ:C5", false, true}, {":C5", false, false}, {"RQ:", false, false},
             {"a:b:C5", false, false}, {"", false, false},     {"甲1", false, false}};
  for (const auto& c : ids) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vennex::IsSingleCellId(c.text), c.single);
    EXPECT_EQ(vennex::IsCellId(c.text), c.cell);
  }

  platform::XmlDocument doc;
  doc.LoadFromText("<r><a><b><c/></b></a><b id='top'/></r>");
  platform::XmlNode root = doc.DocumentElement();
  // An empty name and the root's own name both give the root; a direct child wins over deeper
  // matches, a comma path may start at the root, and "c" is not found from the root.
  EXPECT_EQ(vennex::GetNodeFromName(root, ""), root);
  EXPECT_EQ(vennex::GetNodeFromName(root, "r"), root);
  EXPECT_EQ(vennex::GetNodeFromName(root, "b").Attribute("id"), "top");  // a direct child before a path
  EXPECT_EQ(vennex::GetNodeFromName(root, "r,a,b,c").Name(), "c");
  EXPECT_EQ(vennex::GetNodeFromName(root, "a,b").FirstChild().Name(), "c");
  EXPECT_FALSE(vennex::GetNodeFromName(root, "a,x"));
  EXPECT_FALSE(vennex::GetNodeFromName(root, "c"));
}

TEST(ExpPub, NumberTexts) {
  struct {
    long double v;
    const char* text;
  } cases[] = {{17.0L, "17"}, {0.17L * 100, "17"}, {0.05L, "0.05"}, {-12.5L, "-12.5"},
               {0.00001L, "0.00001"}, {0.000001L, "1E-6"}, {1e15L, "1E15"}, {123456789012345.0L, "123456789012345"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vennex::FloatToText(c.v), c.text);
  }
  // FillWith pads on the left to the width and never cuts a longer text; StrToList keeps inner
  // empty items but drops the trailing one.
  EXPECT_EQ(vennex::FillWith("7", "0", 3), "007");
  EXPECT_EQ(vennex::FillWith("1234", "0", 3), "1234");
  EXPECT_EQ(vennex::StrToList("a,,b,", ","), (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
}  // namespace vennex_test
