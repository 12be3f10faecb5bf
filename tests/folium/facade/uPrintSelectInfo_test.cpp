// Which pages a print selection prints, and the print names shared through
// the engine's global data.

#include <gtest/gtest.h>

#include <string>

#include "folium/base/uFoliumGlobalData.h"
#include "folium/facade/uPrintSelectInfo.h"
#include "folium/kit/printfunc.h"

namespace folium {
namespace {

TEST(PrintSelectInfoTest, DefaultsPrintEveryPageOnceCollated) {
  TPrintSelectInfo info;
  info.Copies = 3;
  info.PageMode = "pageRange";
  info.CurrentPage = 4;
  InitPrintSelectInfo(info);
  EXPECT_TRUE(info.Collate);
  EXPECT_EQ(info.Copies, 1);
  EXPECT_EQ(info.PrinterName, "");
  EXPECT_EQ(info.PageMode, "pageAll");
  EXPECT_EQ(info.PageRange, "");
  EXPECT_EQ(info.CurrentPage, 0);
}

TEST(PrintSelectInfoTest, PageRangesSelectExactlyTheirPages) {
  struct {
    const char* List;
    int32_t Page;
    bool Selected;
  } cases[] = {
      {"1,3,5-12", 1, true},   {"1,3,5-12", 2, false},  {"1,3,5-12", 3, true},
      {"1,3,5-12", 4, false},  {"1,3,5-12", 5, true},   {"1,3,5-12", 12, true},
      {"1,3,5-12", 13, false},  // the item 3 is no prefix of 13
      {"1,3-5", 4, true},      {"1,3-5", 6, false},
      {"5-", 7, false},         // an open end selects nothing
      {"-5", 2, false},        {"-", 1, false},
      {"3- 5", 4, true},        // the text after the dash is trimmed
      {" 3", 3, false},         // a single number must be written exactly
      {"03", 3, false},        {"a-b", 1, false},        {"x,2", 2, true},
      {"", 1, false},           // an empty list selects nothing
      {"7-3", 5, false},        // a reversed range holds no page
      {"1,,2", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.List) + " page " + std::to_string(c.Page));
    EXPECT_EQ(PageInList(c.List, c.Page), c.Selected);
    TPrintSelectInfo info;
    info.PageMode = "pageRange";
    info.PageRange = c.List;
    EXPECT_EQ(IsPageSelected(info, c.Page), c.Selected);
  }
}

TEST(PrintSelectInfoTest, PageModesAreComparedWithoutCase) {
  struct {
    const char* Mode;
    const char* Range;
    int32_t Current;
    int32_t Page;
    bool Selected;
  } cases[] = {
      {"pageAll", "1", 0, 9, true},     {"PAGEALL", "1", 0, 9, true},
      {"", "1", 0, 9, true},            {"anything", "1", 0, 9, true},
      {"PageRange", "2-3", 0, 9, false}, {"pagerange", "2-3", 0, 2, true},
      // the current page is the one the preview shows, page 1 elsewhere
      {"pageCurrent", "", 0, 1, true},  {"pageCurrent", "", 0, 2, false},
      {"PAGECURRENT", "", 3, 3, true},  {"pageCurrent", "", 3, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + " page " + std::to_string(c.Page));
    TPrintSelectInfo info;
    info.PageMode = c.Mode;
    info.PageRange = c.Range;
    info.CurrentPage = c.Current;
    EXPECT_EQ(IsPageSelected(info, c.Page), c.Selected);
  }
}

TEST(PrintSelectInfoTest, PrinterListStartsWithTheCurrentPrinter) {
  const std::string text = GetPrinterListText();
  const std::string current = kit::GetCurrentPrinterName();
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(text.substr(0, current.size() + 2), current + "\r\n");
  EXPECT_NE(text.find(std::string(kit::kPdfPrinterName) + "\r\n"), std::string::npos) << text;
}

TEST(PrintNamesTest, NamesOfFailedAuditsAreKeptOnceInTheirOrder) {
  struct {
    std::vector<const char*> Added;
    const char* Text;
  } cases[] = {
      {{}, ""},
      {{"甲规则"}, "甲规则"},
      {{"甲规则", "乙规则"}, "甲规则； 乙规则"},
      {{"Rule", "RULE", "规则"}, "Rule； 规则"},  // letter case does not make a new name
  };
  TFoliumGlobalData& data = GetGlobalData();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    data.ClearNames();
    for (const char* name : c.Added) data.AddName(name);
    EXPECT_EQ(data.NamesText(), c.Text);
  }
  data.ClearNames();
}

}  // namespace
}  // namespace folium
