// Option-key parsers, index lists and name=value getters of the shared definitions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folium/base/intlist.h"
#include "folium/model/uRpDef.h"

using namespace folium;

namespace {
// Copies the list into a vector, in order, so that EXPECT_EQ can compare and print the whole
// contents at once.
std::vector<int32_t> Items(const TIntList& l) {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < l.Count(); ++i) r.push_back(l.Get(i));
  return r;
}
}  // namespace

TEST(RpDef, ParseIndexList) {
  struct Case {
    const char* text;
    bool rows;
    std::vector<int32_t> expect;
  } cases[] = {
      {"1,3,5-7", true, {0, 2, 4, 5, 6}},
      {">8", true, {8, 9}},       // items after number 8 of 10
      {"<3", true, {0, 1}},       // items before number 3
      {"B,D", false, {1, 3}},     // column letters
      {"AA", false, {26}},
      {"1，2", true, {0, 1}},     // full-width comma when no ASCII one
      {"1，2,3", true, {2}},      // ASCII comma wins; "1，2" names nothing
      {"2,2,1-3", true, {1, 0, 2}},  // no duplicates, order met
      {"5-3,0,x,12", true, {11}},  // reversed range, zero and no number name nothing; a single number is not bounded
      {"", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TIntList l;
    // The seeded 99 appears in no expected result, so each case also checks that the parser clears
    // the list before filling it.
    l.Add(99);
    // With both bounds at 10, ">8" gives the zero-based indices 8 and 9, and "12" still gives 11
    // because a single number is not bounded.
    ParseIndexList(c.text, 10, 10, c.rows, l);
    EXPECT_EQ(Items(l), c.expect);
  }
}

TEST(RpDef, SortKeys) {
  // The empty entry is skipped, so five entries give four fields; "-" gives direction 1, and the
  // leading space of " D" is kept.
  const auto f = ParseSortFields("+A,-B,,C, D");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], (TSortFieldInfo{"A", 0}));
  EXPECT_EQ(f[1], (TSortFieldInfo{"B", 1}));
  EXPECT_EQ(f[2], (TSortFieldInfo{"C", 0}));
  EXPECT_EQ(f[3].FieldName, " D");

  // The options are separated by CRLF, and "\\t" in the text is expected to come back as a real
  // tab.
  std::string opts = "sort.sortByCodeCell=TRUE\r\nsort.fields=-X\r\nsort.visibleConditionHz=a\\tb\r\nother=1";
  TReport2SortInfo info;
  // Reserved1 is set beforehand to show that parsing leaves fields without a key untouched.
  info.Reserved1 = "kept";
  ParseSortInfo(opts, info, false);
  EXPECT_FALSE(info.SortByCodeCell);  // only "true"
  EXPECT_TRUE(info.SortInCodeCell);   // absent
  EXPECT_EQ(info.VisibleConditionHz, "a\tb");
  EXPECT_EQ(info.Fields.size(), 1u);
  EXPECT_EQ(info.Reserved1, "kept");
  // With the last argument true, every sort.* line is removed from the text.
  ParseSortInfo(opts, info, true);
  EXPECT_EQ(opts, "other=1");
}

TEST(RpDef, CellEditInfo) {
  struct Case {
    const char* mode;
    int32_t expect;
  } cases[] = {{"1", 1}, {"单选框输入", 2}, {"下拉框输入", 0}, {"x", 0}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(ParseInputMode(c.mode), c.expect);
  }
  std::string props = "input.mode=多选框输入\r\ninput.box.button.arrange=1,2.6,x\r\ninput.onlyshowChecked=true\r\nk=v";
  std::unique_ptr<TCellEditInfo> info;
  ParseCellEditInfo(props, info, true);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->InputMode, 1);
  // "2.6" rounds to 3, and "x" is not a number, so it becomes 0.
  EXPECT_EQ(info->ButtonArrange, (std::vector<uint8_t>{1, 3, 0}));
  EXPECT_TRUE(info->OnlyShowChecked);
  EXPECT_EQ(props, "k=v");
}

TEST(RpDef, SmallHelpers) {
  std::string rpt, cell;
  SplitRptCellRef("ZCFZB->A1", rpt, cell);
  EXPECT_EQ(rpt, "ZCFZB");
  EXPECT_EQ(cell, "A1");
  SplitRptCellRef("A1", rpt, cell);
  EXPECT_EQ(rpt, "");
  EXPECT_EQ(cell, "A1");

  // "TRUE" reads as false rather than the default, so only lowercase "true" counts.
  EXPECT_FALSE(GetSemicolonBool("x=TRUE", "x", true));
  EXPECT_TRUE(GetSemicolonBool("y=1", "x", true));
  // 2.5 rounds half to even, which gives 2, not 3.
  EXPECT_EQ(GetSemicolonIntDef("a=2.5;b=x", "a", 7), 2);  // halves to even
  EXPECT_EQ(GetSemicolonIntDef("a=2.5;b=x", "b", 7), 7);
  EXPECT_EQ(GetSemicolonValue("a=1;b=\"x;y\"", "b"), "x;y");

  std::string t = "a=1\r\nhz=N\\u01x\r\nb=2";
  EXPECT_EQ(TakeEscapedValue(t, "hz"), "N\x01x");
  EXPECT_EQ(t, "a=1\r\nb=2");
  EXPECT_EQ(TakeEscapedValue(t, "none", "def"), "def");

  // The third argument sets Bottom and the fourth sets Right.
  const TRect r = MakeRect(1, 2, 30, 40);
  EXPECT_EQ(r.Right, 40);
  EXPECT_EQ(r.Bottom, 30);
}
