// The text dataset and the memo grid that fill plans read rows from.

#include <gtest/gtest.h>

#include <functional>

#include "folium/db/memoGrid.h"
#include "folium/db/uTxtDataset.h"

namespace folium::test {
namespace {

// This returns what() of any std::exception that f throws, or an empty string when nothing is
// thrown. Other exception types are not caught.
std::string Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// "\r\n" separates records and "\t" separates columns.
IntfPtr<TTxtDataset> Txt(const std::string& text) { return MakeIntf<TTxtDataset>(text, "\r\n", "\t"); }

TEST(TxtDataset, ReadsLinesAsRecordsOfTabbedColumns) {
  // The first line's trailing tab gives it an empty third column. The final "c" has no line end
  // but still counts as a record.
  IntfPtr<TTxtDataset> ds = Txt("a\t1.5\t\r\nb\t 2 \r\nc");
  IDataBrowse* browse = ds.get();
  EXPECT_EQ(browse->RecordCount(), 3);
  IntfPtr<IMetaData> meta = browse->GetMetaData();
  EXPECT_EQ(meta->GetFieldCount(), 3);  // the empty third column counts
  TFieldInfo info;
  // Lookup ignores case; the stored name is lowercase. Every column is type 'C' with length 100.
  ASSERT_TRUE(meta->GetFieldInfoByName("COLUMN2", &info));
  EXPECT_EQ(info.Name, "column2");
  EXPECT_EQ(info.FieldType, 'C');
  EXPECT_EQ(info.Length, 100);
  EXPECT_FALSE(meta->GetFieldInfoByName("column4", nullptr));

  EXPECT_EQ(browse->GetString(0), "a");
  EXPECT_EQ(browse->GetFloat(1), 1.5);
  EXPECT_EQ(browse->GetString(2), "");
  browse->Next();
  EXPECT_EQ(browse->GetString("Column2"), " 2 ");  // untrimmed
  EXPECT_EQ(browse->GetInteger(1), 2);
  browse->Next();
  // The field count follows the current line, and "c" has only one column.
  EXPECT_EQ(meta->GetFieldCount(), 1);  // a shorter line
  EXPECT_EQ(browse->GetString("column2"), "");
  // By name, a column past the line's end reads as empty; by index, it raises.
  EXPECT_NE(Raised([&] { browse->GetString(1); }), "");
  browse->Next();  // past the end: the last line stays readable
  EXPECT_TRUE(browse->Eof());
  EXPECT_EQ(browse->GetString(0), "c");
  browse->First();
  EXPECT_FALSE(browse->Bof());
  // Prior from the first record sets Bof and leaves a as the current record.
  browse->Prior();
  EXPECT_TRUE(browse->Bof());
  EXPECT_EQ(browse->GetString(0), "a");
  // The column text "abc" is not a number, so GetFloat raises.
  EXPECT_NE(Raised([&] { Txt("x\tabc")->GetFloat(1); }), "");
}

TEST(TxtDataset, AnEmptyTextIsAtItsEndWithoutFields) {
  IntfPtr<TTxtDataset> ds = Txt("");
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->RecordCount(), 0);
  EXPECT_EQ(ds->GetFieldCount(), 0);
}

TEST(TxtDataset, WhatATextCannotAnswerIsRefusedByName) {
  IntfPtr<TTxtDataset> ds = Txt("a\tb");
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  TFieldInfo f;
  TTagInfo t;
  const Case cases[] = {
      {"Seek", [&] { ds->Seek("a"); }},
      {"SeekNext", [&] { ds->SeekNext("a"); }},
      {"setTag", [&] { ds->setTag("a"); }},
      {"SetScope", [&] { ds->SetScope("a", "b"); }},
      {"setFilter", [&] { ds->setFilter({}); }},
      {"expValue", [&] { ds->expValue("a"); }},
      {"getFieldInfo", [&] { ds->getFieldInfo(0, f); }},
      {"getTagCount", [&] { ds->getTagCount(); }},
      {"getTagInfo", [&] { ds->getTagInfo(0, t); }},
      {"getTagInfoByName", [&] { ds->getTagInfoByName("a", nullptr); }},
      {"GetFloat", [&] { ds->GetFloat(std::string("column1")); }},
      {"GetInteger", [&] { ds->GetInteger(std::string("column1")); }},
      {"GetBoolean", [&] { ds->GetBoolean(std::string("column1")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Raised(c.run), std::string("not surported method :") + c.name);
  }
}

TEST(MemoGrid, TextRoundTripOfNamedRows) {
  TMemoGrid grid;
  grid.LoadFromText("A=1,2\r\nB=", false);
  ASSERT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.GetRowName(0), "A");
  EXPECT_EQ(grid.GetRow(0)->Fields.Count(), 2);
  EXPECT_EQ(grid.GetRow(0)->Fields.Strings(1), "2");
  EXPECT_EQ(grid.GetRow(1)->Fields.Count(), 0);
  std::string text;
  grid.SaveToText(text);
  EXPECT_EQ(text, "A=1,2\r\nB=");

  // The load is sorted by name, so "b" comes before "z". ",x," splits into three pieces, two of
  // them empty.
  grid.LoadFromText("z=1\r\nb=,x,\r\nz=2", true);  // sorted; a repeated name keeps one row
  ASSERT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.GetRowName(0), "b");
  EXPECT_EQ(grid.GetRow(0)->Fields.Count(), 3);  // empty pieces kept
  // Row lookup ignores case, and an absent name gives -1.
  EXPECT_EQ(grid.IndexOfRow("Z"), 1);
  EXPECT_EQ(grid.IndexOfRow("q"), -1);

  TMemoGrid copy;
  // Assign copies the rows: renaming the copy's row or adding a field to it leaves the original
  // grid's row unchanged.
  copy.Assign(grid);
  copy.GetRow(1)->SetName("renamed");
  copy.GetRow(1)->Fields.Add("more");
  EXPECT_EQ(copy.IndexOfRow("renamed"), 1);
  EXPECT_EQ(grid.GetRowName(1), "z");
  EXPECT_EQ(grid.GetRow(1)->Fields.Count(), copy.GetRow(1)->Fields.Count() - 1);
  EXPECT_NE(Raised([&] { grid.GetRow(5); }), "");
}

}  // namespace
}  // namespace folium::test
