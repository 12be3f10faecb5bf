/*
 * Tests helpers of the tax editor. AskSmallProfit is driven through cell reader/writer callbacks
 * and a counting box callback. The file also covers the template export file name, the sub-reports
 * an import clears, and TRefinedOilCodes. That last type swaps refined-oil tables in a
 * TCodeDictionary loaded from .COD files in a temp folder and restores them when it is destroyed.
 */
#include "tax/ui/U_TaxEdit.h"

#include "folium/facade/uReportComponents.h"
#include "folium/model/urpCodeMgr.h"
#include "platform/codec/codec.h"
#include "platform/fs/path.h"
#include "tax/core/U_PubFunc.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

// On A forms (SDYA14, SDJA14) with D20 "1", the question comes only when G11 is a number up to
// 300000 and G9 is not positive. "300000" asks, but "300000.01" does not. A Yes then copies C46
// into G15. D20 "2" copies E46 into G26 instead. On B forms, E24 of 21 or 22.00 asks, and Yes
// copies D27 into G14 unless G14 already equals it.
TEST(SmallProfit, QuestionByFormAndAnswer) {
  using Cells = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    const char* report;
    bool flag;
    const char* d20;
    const char* b85;
    Cells cells;
    int answer;
    bool goOn;
    int boxes;
    Cells written;
  } cases[] = {
      {"A, D20 1, at the limit", "SDYA14", true, "1", "1", {{"G11", "300000"}, {"G15", "0"}, {"C46", "5"}},
       tax::IDYES, true, 1, {{"G15", "5"}}},
      {"A, over the limit", "SDYA14", true, "1", "1", {{"G11", "300000.01"}, {"G15", "0"}, {"C46", "5"}},
       tax::IDYES, true, 0, {}},
      {"A, G9 positive", "SDYA14", true, "1", "1", {{"G11", "10"}, {"G9", "1"}, {"G15", "0"}, {"C46", "5"}},
       tax::IDYES, true, 0, {}},
      {"A, G11 empty", "SDJA14", true, "1", "1", {{"G15", "0"}, {"C46", "5"}}, tax::IDYES, true, 0, {}},
      {"A, G11 not a number", "SDJA14", true, "1", "1", {{"G11", "x"}, {"G15", "0"}, {"C46", "5"}}, tax::IDYES,
       true, 0, {}},
      {"A, D20 2", "SDJA14", true, "2", "1", {{"G23", "1"}, {"G26", ""}, {"E46", "7"}}, tax::IDYES, true, 1,
       {{"G26", "7"}}},
      {"A, other D20", "SDJA14", true, "3", "1", {{"G11", "1"}, {"G23", "1"}}, tax::IDYES, true, 0, {}},
      {"no flag", "SDYA14", false, "1", "1", {{"G11", "10"}, {"C46", "5"}}, tax::IDYES, true, 0, {}},
      {"B85 not 1", "SDYA14", true, "1", "2", {{"G11", "10"}, {"C46", "5"}}, tax::IDYES, true, 0, {}},
      {"No on A with G14", "SDJA14", true, "1", "1", {{"G11", "10"}, {"C46", "5"}, {"G14", "1"}}, tax::IDNO, true,
       1, {}},
      {"No on A without G14", "SDJA14", true, "1", "1", {{"G11", "10"}, {"C46", "5"}}, tax::IDNO, false, 2, {}},
      {"B, E24 21", "SDYB14", true, "", "1", {{"E24", "21"}, {"G8", "5"}, {"G14", "0"}, {"D27", "2"}}, tax::IDYES,
       true, 1, {{"G14", "2"}}},
      {"B, E24 22.00", "SDJB14", true, "", "1", {{"E24", "22.00"}, {"G11", "5"}, {"D27", "2"}}, tax::IDNO, false,
       2, {}},
      {"B, G14 equals D27", "SDYB14", true, "", "1", {{"E24", "21"}, {"G8", "5"}, {"G14", "2"}, {"D27", "2"}},
       tax::IDYES, true, 0, {}},
      {"B, other E24", "SDYB14", true, "", "1", {{"E24", "23"}, {"G8", "5"}, {"D27", "2"}}, tax::IDYES, true, 0, {}},
      {"other report", "ZZSXGM", true, "1", "1", {{"G11", "10"}, {"C46", "5"}}, tax::IDYES, true, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cells cells = c.cells;
    Cells written;
    int boxes = 0;
    // The reader uses operator[], so a cell missing from the case reads as an empty string.
    const tax::TSmallProfitCells access{[&](const std::string& cell) { return cells[cell]; },
                                        [&](const std::string& cell, const std::string& value) {
                                          written[cell] = value;
                                        }};
    EXPECT_EQ(tax::AskSmallProfit(c.report, c.flag, c.d20, c.b85, access,
                                  [&](std::string_view, int kind) {
                                    ++boxes;
                                    return kind == 2 ? c.answer : tax::IDOK;
                                  }),
              c.goOn);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(written, c.written);
  }
}

// A name with an extension has its last four characters replaced by ".xml", unless it already ends
// in .xml in any case. A name without one gets ".XML" appended. The dot in the folder "out.d" does
// not count as an extension.
TEST(TemplateExport, OutputNames) {
  struct Case {
    const char* given;
    const char* written;
  } cases[] = {
      {"data.txt", "data.xml"},
      {"data.XmL", "data.XmL"},
      {"data", "data.XML"},
      {"a.js", ".xml"},  // the last four characters go, whatever the extension's length
      {"C:\\out.d\\data", "C:\\out.d\\data.XML"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(tax::TemplateOutputName(c.given), c.written);
  }
}

TEST(ImportClearedReports, SubReportsByReport) {
  using V = std::vector<std::string>;
  // Listed reports map to the sub-reports an import clears, and any other report maps to itself.
  EXPECT_EQ(tax::ImportClearedReports("JYPFQYXSXX"), V{"Rth_2"});
  EXPECT_EQ(tax::ImportClearedReports("FB5YGZ"), (V{"ZZSZYFP", "ZZSPTFP"}));
  EXPECT_EQ(tax::ImportClearedReports("FB6YGZ").size(), 5u);
  EXPECT_EQ(tax::ImportClearedReports("ZZSXGM"), V{"ZZSXGM"});
}

// A dictionary folder with the refined-oil tables.
class RefinedOilTest : public ::testing::Test {
 protected:
  // Names are given in GBK and converted to UTF-8 for the .COD file name on disk.
  void Write(const std::string& gbkName, const std::string& text) {
    levyra_test::WriteBytes(tmp_.path() / platform::GbkToUtf8(gbkName + ".COD"), text);
  }
  // The table is dumped as tree strings so that whole tables can be compared.
  std::string Table(const char* name) {
    rtl::TStringList lines;
    dict_.findCode(name)->SaveToTreeStrings(lines);
    return lines.Text();
  }
  void Open() { dict_.Open(platform::FromNativePath(tmp_.path())); }
  // Replace asks this callback for names and rates. In the expectations below, the main item table
  // gets 02 and the agent item table gets 09, while both receive 01.
  static void Opening(bool firstBlock, rtl::TStrings& values, rtl::TStrings& names) {
    names.Add(firstBlock ? "09=代收油" : "02=汽油");
    names.Add("01=柴油");
    values.Add("02=1.52");
    values.Add("01=1.2");
  }

  levyra_test::TempDir tmp_;
  folium::TCodeDictionary dict_;
};

TEST_F(RefinedOilTest, TablesSwappedWhileOpenAndRestoredAfter) {
  Write("成品油征收品目主表", "2\r\n11\t旧品目\r\n");
  Write("成品油2014税率主表", "2\r\n11\t0.1\r\n");
  Write("成品油征收品目代收代缴", "2\r\n21\t代缴品目\r\n");
  Write("成品油2014税率代收代缴", "2\r\n21\t0.2\r\n");
  Open();
  const std::string item = Table("成品油征收品目主表"), rate = Table("成品油2014税率主表");
  const std::string agentItem = Table("成品油征收品目代收代缴");
  {
    tax::TRefinedOilCodes codes;
    // CPYXFSY2014 swaps the main item and rate tables, sorted by code, and leaves the agent table
    // as it was.
    codes.Replace(dict_, "CPYXFSY2014", Opening);
    EXPECT_EQ(Table("成品油征收品目主表"), "01\t柴油\r\n02\t汽油\r\n");  // sorted
    EXPECT_EQ(Table("成品油2014税率主表"), "01\t1.2\r\n02\t1.52\r\n");
    EXPECT_EQ(Table("成品油征收品目代收代缴"), agentItem);
    codes.Replace(dict_, "CPY2014_BQJMSEJSB", Opening);  // a second swap keeps the first backup
  }
  // Leaving the scope restores the original tables, not the result of the first swap.
  EXPECT_EQ(Table("成品油征收品目主表"), item);
  EXPECT_EQ(Table("成品油2014税率主表"), rate);
  {
    tax::TRefinedOilCodes codes;
    codes.Replace(dict_, "CPY2014_DSDJSKBGB", Opening);
    // The agent item table gets the swap and the main item table stays as originally loaded.
    EXPECT_EQ(Table("成品油征收品目代收代缴"), "01\t柴油\r\n09\t代收油\r\n");
    EXPECT_EQ(Table("成品油征收品目主表"), item);
    codes.Replace(dict_, "ZZSXGM", Opening);  // other reports: nothing
  }
  EXPECT_EQ(Table("成品油征收品目代收代缴"), agentItem);
}

TEST_F(RefinedOilTest, MissingRateTableLeavesBothAlone) {
  Write("成品油征收品目代收代缴", "2\r\n21\t代缴品目\r\n");
  Write("成品油征收品目主表", "2\r\n11\t旧品目\r\n");
  Open();
  const std::string agentItem = Table("成品油征收品目代收代缴");
  tax::TRefinedOilCodes codes;
  // The agent rate table is absent, so the agent item table is left unchanged as well.
  codes.Replace(dict_, "CPY2014_DSDJSKBGB", Opening);
  EXPECT_EQ(Table("成品油征收品目代收代缴"), agentItem);
}

}  // namespace
