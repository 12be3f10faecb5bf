// Print-option text, unit-code format, main keys, taskuseinf.ini.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "folium/base/filefunc.h"
#include "folium/model/uRpTaskPub.h"
#include "support/TempDir.h"

using namespace folium;

// Three cases: empty text shows the defaults, a keyed text on a planar report shows fallbacks for
// bad values, and the MultiPage loop shows how its value is read.
TEST(TaskPub, PrintOptionDefaultsAndKeys) {
  struct Case {
    const char* text;
    bool planar;
    TrpfPrintOption (*expect)();
  };
  TrpfPrintOption o;
  // Empty text with planar false leaves every default in place, and RowsPerPage stays 0.
  LoadPrintOption("", false, o);
  EXPECT_EQ(o.MarginLeft, 10);
  EXPECT_EQ(o.MarginBottom, 10);
  EXPECT_TRUE(o.PrintZero);
  EXPECT_EQ(o.PrintMode, 1);
  EXPECT_EQ(o.AlwaysHead, 1);
  EXPECT_EQ(o.PrintRate, 1.0L);
  EXPECT_EQ(o.PreViewRate, 1.0L);
  EXPECT_TRUE(o.NeedPageNum);
  EXPECT_EQ(o.RowsPerPage, 0);  // not a planar report

  TrpfPrintOption p;
  p.PageType = 9;
  // Bad values fall back to defaults: top=x leaves 10, a negative header rate gives 1.0, and
  // "autofit" maps to PrintMode 2. Planar true sets RowsPerPage to 20, and PageType, set
  // beforehand to 9, is absent from the text.
  LoadPrintOption("Margin=\"left=5;top=x\"\r\nheaderFontSizeRate=-2\r\ncellFontSizeRate=0.5\r\nPrintMode=autofit", true,
                  p);
  EXPECT_EQ(p.MarginLeft, 5);
  EXPECT_EQ(p.MarginTop, 10);
  EXPECT_EQ(p.HeaderFontSizeRate, 1.0L);
  EXPECT_EQ(p.CellFontSizeRate, 0.5L);
  EXPECT_EQ(p.PrintMode, 2);
  EXPECT_EQ(p.PageType, 9);  // absent: kept
  EXPECT_EQ(p.RowsPerPage, 20);

  struct Multi {
    const char* value;
    int32_t expect;
  } multis[] = {{"TRUE", 1}, {"3", 3}, {"x", 0}, {"False", 0}, {"", 0}};
  for (const auto& m : multis) {
    SCOPED_TRACE(m.value);
    TrpfPrintOption q;
    LoadPrintOption(std::string("MultiPage=") + m.value, false, q);
    EXPECT_EQ(q.MultiPage, m.expect);
  }
}

TEST(TaskPub, PrintOptionTextRoundTrip) {
  TrpfPrintOption o;
  // Loading as planar first gives the planar defaults, so the round trip below compares a full
  // planar option set.
  LoadPrintOption("", true, o);
  o.Orient = 1;
  o.PrinterName = "HP 打印机";
  o.NoPrintRow = "1,3";
  o.PageHeader = "a=b";
  o.PrintRate = 0.75L;
  const std::string planar = PrintOptionToText(true, o);
  // rfind(prefix, 0) == 0 checks that the text starts with this prefix: PreViewRate, then all four
  // margins in one quoted value, then VCenter, each ended by CRLF.
  EXPECT_EQ(planar.rfind("PreViewRate=1\r\nMargin=\"left=10;top=10;right=10;bottom=10\"\r\nVCenter=false\r\n", 0), 0u)
      << planar;
  TrpfPrintOption back;
  LoadPrintOption(planar, true, back);
  // Every field changed above, including the non-ASCII printer name, must survive text and back.
  EXPECT_EQ(back, o);

  o.Orient = 0;
  // The basic form leaves out Orient when it is 0, and it leaves out the planar-only RowsPerPage.
  const std::string basic = PrintOptionToText(false, o);
  EXPECT_EQ(basic.find("Orient"), std::string::npos);
  EXPECT_EQ(basic.find("RowsPerPage"), std::string::npos);
}

TEST(TaskPub, IdFormat) {
  // Sections are written as "n.prop=value" pairs joined by ';'. The C++ literal puts two
  // backslashes before u01 in the text, and the "a\\tb" literal puts one backslash before t.
  const std::string opts =
      "useridFormat.count=2\r\n"
      "useridFormat.sections=1.code=A;1.len=3;1.isidc=true;2.len=x;2.defaulthz=N\\\\u01\r\n"
      "upidAudit.allowEdit=TRUE\r\n"
      "useridAudit.note=a\\tb";
  TIDFormat f;
  EXPECT_TRUE(LoadIDFormat(opts, f));
  ASSERT_EQ(f.sections.size(), 2u);
  // Section 1 has isidc true, code A and len 3, and its two string members are empty.
  EXPECT_EQ(f.sections[0], (TIDSectionFormat{true, "A", 3, "", ""}));
  // The non-numeric len "x" gives 0.
  EXPECT_EQ(f.sections[1].len, 0);
  EXPECT_EQ(f.sections[1].defaulthz, "N\x01");  // unescaped twice
  EXPECT_FALSE(f.allowEditUpid);
  EXPECT_EQ(f.useridAuditNote, "a\tb");

  struct Case {
    const char* text;
    bool expect;
  } cases[] = {{"", true}, {"useridFormat.basicformatAsuserid=FALSE", false},
               {"useridFormat.basicformatAsuserid=no", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TIDFormat g;
    LoadIDFormat(c.text, g);
    EXPECT_EQ(g.basicformatAsuserid, c.expect);
  }
}

TEST(TaskPub, MainKeyAndTypeNames) {
  // Layout, traced through the three cases: period padded with '-' to 8, unit id padded with
  // spaces to 18, kind one character with '0' for empty, so 8+18+1 = 27. Longer inputs are cut:
  // "20130101X" to 8, the 19-digit id to 18, "12" to "1".
  EXPECT_EQ(MakeMainKey("2013", "A1", ""), "2013----A1                0");
  EXPECT_EQ(MakeMainKey("20130101X", "1234567890123456789", "12"), "201301011234567890123456781");
  EXPECT_EQ(MakeMainKey("", "", "").size(), 27u);
  EXPECT_EQ(GetReportTypeName("PLANAR"), "变长表");
  EXPECT_EQ(GetReportTypeName("rptype_view"), "视图表");
  EXPECT_EQ(GetReportTypeName("other"), "");
  EXPECT_EQ(MakeBbh("1", "n", "0", "up").bm, 0);
}

TEST(TaskPub, TaskUseInfoFile) {
  const levyra_test::TempDir dir;
  const std::string folder = dir.path().string();
  // A folder with no file still gives a non-null, empty map.
  EXPECT_EQ(LoadTaskUseInfo(folder)->count(), 0);  // no file yet

  // The folder with a trailing backslash names the same file as the folder without one.
  auto map = LoadTaskUseInfo(folder + "\\");
  map->setValue("年度", "2024");
  map->setValue("b", "x=y");
  SaveAndFreeTaskUseInfo(folder + "\\", map);
  // SaveAndFreeTaskUseInfo writes the file and then resets the caller's pointer.
  EXPECT_FALSE(map);
  auto again = LoadTaskUseInfo(folder);
  // Values containing '=' and non-ASCII keys read back unchanged.
  EXPECT_EQ(again->getValueDef("年度"), "2024");
  EXPECT_EQ(again->getValueDef("b"), "x=y");
  // A null map writes nothing and raises nothing.
  SaveTaskUseInfo(folder, nullptr);  // nothing happens
}
