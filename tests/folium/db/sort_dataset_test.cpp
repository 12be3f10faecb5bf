// The sorted view: key encodings, the order the grid walks (First, Eof,
// Next), visibility, row numbers, grouping by code, appends and edits.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "dataset_test_util.h"
#include "folium/db/urpSortDataset.h"
#include "rtl/AnsiText.h"

namespace folium::test {
namespace {

// Sorted the way the view sorts its keys.
std::vector<std::string> SortedKeys(std::vector<std::string> keys) {
  // std::stable_sort keeps equal keys in their input order, and rtl::CompareText is the comparison
  // the view uses. So SortedKeys(keys) == keys holds only when the encoded keys already stand in
  // sort order.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
  return keys;
}

TEST(SortKeyEncoding, NumbersOrderAsTheirValues) {
  // The values cover negatives, fractions, zero and large magnitudes. The pair 3 and 3.00001
  // checks that close values still encode to distinct, ordered keys.
  const std::vector<double> floats = {-1e10, -2.5, -2, -1.5, -1, -0.25, 0, 0.75, 3, 3.00001, 3.5, 1e12};
  const std::vector<int32_t> ints = {INT_MIN, -5, -1, 0, 1, 7, INT_MAX};
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    std::vector<std::string> keys;
    for (double v : floats) keys.push_back(EncodeFloat(v, descending));
    // The values are listed in ascending order. Descending encodings must therefore sort in
    // reverse: 1e12's key comes first and -1e10's last.
    if (descending) std::reverse(keys.begin(), keys.end());
    EXPECT_EQ(SortedKeys(keys), keys);
    keys.clear();
    for (int32_t v : ints) keys.push_back(EncodeInt(v, descending));
    if (descending) std::reverse(keys.begin(), keys.end());
    EXPECT_EQ(SortedKeys(keys), keys);
  }
  // These literals pin the exact encoded text, so a change of format is caught even where the
  // relative order would still hold.
  EXPECT_EQ(EncodeInt(5, false), "c00000005");
  EXPECT_EQ(EncodeInt(-1, false), "aFFFFFFFF");
  EXPECT_EQ(EncodeInt(5, true), "aFFFFFFFB");
  EXPECT_EQ(EncodeInt(0, true), "b00000000");
  EXPECT_EQ(EncodeFloat(1.5, false), "d0000000000000001" "0000C350");
  EXPECT_EQ(EncodeFloat(-0.25, false), "b0000000000000000" "FFFF9E57");
  EXPECT_EQ(EncodeFloat(0, true), "c0000000000000000" "00000000");
}

TEST(SortKeyEncoding, DescendingTextInvertsEveryByte) {
  EXPECT_EQ(EncodeText("AB", false), "AB");
  EXPECT_EQ(EncodeText(std::string("\xff\x00", 2), true), "aapp");
  // With descending encoding, "AB" must compare below "AA", the opposite of the ascending result
  // checked next.
  EXPECT_LT(rtl::CompareText(EncodeText("AB", true), EncodeText("AA", true)), 0);
  EXPECT_GT(rtl::CompareText(EncodeText("AB", false), EncodeText("AA", false)), 0);
}

// A code table as a list of (code, parent index).
class FakeCodes : public ISortCodeTable {
 public:
  // Entries are (code, index of parent entry). A parent must stand directly before its first
  // child, because getFirstChild only looks one slot ahead.
  explicit FakeCodes(std::vector<std::pair<std::string, int32_t>> codes) : codes_(std::move(codes)) {}
  // This is a linear search that returns the first matching entry, or -1 when the code is absent.
  int32_t indexOf(const std::string& code) override {
    for (size_t i = 0; i < codes_.size(); ++i)
      if (codes_[i].first == code) return static_cast<int32_t>(i);
    return -1;
  }
  int32_t getFirstChild(int32_t index) override {
    // Only the entry right after index can be its first child, and only if that entry's parent is
    // index. In GroupsByCode this gives 1 for "01", 5 for "03" and -1 for every other entry.
    const size_t next = static_cast<size_t>(index) + 1;
    return next < codes_.size() && codes_[next].second == index ? index + 1 : -1;
  }
  // This returns the stored parent index; -1 marks a top-level code in the tables used here.
  int32_t getParent(int32_t index) override { return codes_[static_cast<size_t>(index)].second; }

 private:
  std::vector<std::pair<std::string, int32_t>> codes_;
};

// The report data's view in small: fields from the metadata, a code cell and
// a visibility test supplied by the test.
class TestSort : public TrpSortDataset {
 public:
  using TrpSortDataset::TrpSortDataset;
  // When this is left empty, IsVisible treats every row as visible.
  std::function<bool(TestSort&)> visible;
  ISortCodeTable* codes = nullptr;
  std::string codeField;

 protected:
  // The name is looked up in the wrapped dataset's metadata. Returning false makes SetSortInfo
  // raise "can not find field :<name>", as the refusal test checks.
  bool FindField(const std::string& name, int32_t& index, int32_t& decimals, int32_t& length,
                 char& type) override {
    TFieldInfo info;
    if (!Dataset()->GetMetaData()->GetFieldInfoByName(name, &info)) return false;
    index = info.Number;
    decimals = info.Decimals;
    length = info.Length;
    type = info.FieldType;
    return true;
  }
  bool IsVisible() override { return visible ? visible(*this) : true; }
  // An empty codeField or a null table is passed through as is. The refusal test shows that a set
  // name missing from the dataset makes SetSortInfo raise.
  void GetCodeField(std::string& field, ISortCodeTable*& table) override {
    field = codeField;
    table = codes;
  }
};

struct Row {
  const char* name;
  const char* amt;
  const char* code;
};

class SortDatasetTest : public DatasetTest {
 protected:
  // Each call rebuilds both the table and the view. ISHJ is "0" on every row, so no row counts as
  // a total row. ROWNO is never written here, so any number read back comes from the view.
  void Fill(const std::vector<Row>& rows) {
    ds_ = NewDataset();
    ds_->BeginDefine();
    ds_->AddFieldDef("NAME", 'C', 4, 0, true);
    ds_->AddFieldDef("AMT", 'B', 8, 2, true);
    ds_->AddFieldDef("CODE", 'C', 4, 0, true);
    ds_->AddFieldDef("ISHJ", 'C', 1, 0, true);
    ds_->AddFieldDef("ROWNO", 'C', 4, 0, true);
    ds_->CreateTable(Path("rows.dbf"));
    for (const Row& r : rows) {
      ds_->Append();
      ds_->SetString("NAME", r.name);
      ds_->SetString("AMT", r.amt);
      ds_->SetString("CODE", r.code);
      ds_->SetString("ISHJ", "0");
      ds_->Post();
    }
    // The view is built only after all rows are posted, so it starts with four records.
    view_ = std::make_unique<TestSort>(ds_);
  }

  TReport2SortInfo Info(std::vector<TSortFieldInfo> fields) {
    TReport2SortInfo info;
    info.Fields = std::move(fields);
    // IndexCell names the field through which the view answers row numbers.
    info.IndexCell = "ROWNO";
    return info;
  }

  // Names met walking the view as the grid does, with their row numbers.
  std::vector<std::string> Walk() {
    std::vector<std::string> out;
    // The 50-entry cap ends the walk if Eof never turns true. Each entry is name#rownumber.
    for (view_->First(); !view_->Eof() && out.size() < 50; view_->Next())
      out.push_back(view_->GetString("NAME") + "#" + view_->GetString("ROWNO"));
    return out;
  }

  IntfPtr<IDataset> ds_;
  std::unique_ptr<TestSort> view_;
};

// In physical order the rows are b, a, c, d. Rows b and c tie on amount 3.
const std::vector<Row> kRows = {{"b", "3", ""}, {"a", "-1", ""}, {"c", "3", ""}, {"d", "0.75", ""}};

TEST_F(SortDatasetTest, TheGridWalksInSortOrderWithRowNumbers) {
  struct Case {
    const char* what;
    std::vector<TSortFieldInfo> fields;
    std::vector<std::string> order;
  };
  // Amount up gives a (-1), d (0.75), b (3), c (3), with b ahead of c by physical order. Amount
  // down and name down puts c before b within the tie.
  const Case cases[] = {
      {"amount up", {{"AMT", 0}}, {"a#1", "d#2", "b#3", "c#4"}},
      {"amount down: ties keep their physical order", {{"AMT", 1}}, {"b#1", "c#2", "d#3", "a#4"}},
      {"amount down, name down", {{"AMT", 1}, {"NAME", 1}}, {"c#1", "b#2", "d#3", "a#4"}},
      {"name up", {{"NAME", 0}}, {"a#1", "b#2", "c#3", "d#4"}},
  };
  Fill(kRows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case resets the sort information on the same view and turns sorting on again before
    // walking.
    view_->SetSortInfo(Info(c.fields));
    view_->SetSorted(true);
    EXPECT_EQ(Walk(), c.order);
    // Prior walks back through the same list.
    std::vector<std::string> back;
    view_->Last();
    // The comma operator runs Prior after each insertion. The fourth Prior therefore steps before
    // the first row, which is why Bof is expected afterwards.
    for (int i = 0; i < 4; ++i, view_->Prior()) back.insert(back.begin(), view_->GetString("NAME") + "#" + view_->GetString("ROWNO"));
    EXPECT_EQ(back, c.order);
    EXPECT_TRUE(view_->Bof());
  }
  // The row-number field by position answers the same.
  view_->First();
  // ROWNO is the fifth field defined (NAME, AMT, CODE, ISHJ, ROWNO), so its zero-based index is 4.
  EXPECT_EQ(view_->RowNoFieldIndex(), 4);
  EXPECT_EQ(view_->GetString(4), "1");
}

TEST_F(SortDatasetTest, HiddenRowsAreLeftOutOfWalkAndNumbering) {
  Fill(kRows);
  // The test reads the wrapped dataset's current record, not the view's, and hides row d.
  view_->visible = [](TestSort& v) { return v.Dataset()->GetString("NAME") != "d"; };
  view_->SetSortInfo(Info({{"AMT", 0}}));
  view_->SetSorted(true);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"a#1", "b#2", "c#3"}));
  // This moves the wrapped dataset straight to d. The view has no number for a hidden row, so
  // ROWNO reads empty.
  ASSERT_TRUE(view_->Dataset()->GotoRecNo(4));  // d, not in the view
  EXPECT_EQ(view_->GetString("ROWNO"), "");
  // The view refuses the hidden record 4. Record 3 is c, the third visible row in amount order,
  // and Position answers 2 for it.
  EXPECT_FALSE(view_->GotoRecNo(4));
  EXPECT_TRUE(view_->GotoRecNo(3));
  EXPECT_EQ(view_->Position(), 2);
}

TEST_F(SortDatasetTest, AnEditedSortValueMovesItsRow) {
  Fill(kRows);
  view_->SetSortInfo(Info({{"AMT", 0}}));
  view_->SetSorted(true);
  view_->First();  // a
  // Amount 10 exceeds every other amount, so once the edit is posted a moves to the end of the
  // order.
  view_->SetString("AMT", "10");
  view_->Next();  // the edit is posted before moving
  EXPECT_EQ(Walk(), (std::vector<std::string>{"d#1", "b#2", "c#3", "a#4"}));
}

TEST_F(SortDatasetTest, AppendsJoinTheViewExceptTotalRows) {
  Fill(kRows);
  // With no sort fields and only SetActive called, rows follow physical order, with inserted rows
  // kept where they were inserted.
  view_->SetSortInfo(Info({}));
  view_->SetActive(true);  // unsorted: insertion order
  view_->MarkDirty(false);
  view_->First();
  view_->Next();  // on a
  // The row inserted while standing on a takes a's place, and the rows after it are renumbered:
  // b#1, new#2, a#3.
  view_->InsertRow();
  view_->SetString("NAME", "new");
  view_->Post();
  EXPECT_EQ(Walk(), (std::vector<std::string>{"b#1", "new#2", "a#3", "c#4", "d#5"}));

  view_->Append();
  view_->SetString("NAME", "tot");
  // ISHJ "1" marks a total row. The view leaves it out: KeyCount stays 5 and ROWNO reads empty.
  view_->SetString("ISHJ", "1");
  view_->Post();
  EXPECT_EQ(view_->KeyCount(), 5);
  EXPECT_EQ(view_->GetString("ROWNO"), "");
  view_->Append();
  view_->SetString("NAME", "end");
  view_->Post();
  // "end" gets number 6, not 7, because the total row is not counted.
  EXPECT_EQ(Walk().back(), "end#6");

  // Deleting through the view drops the row's entry.
  view_->First();
  // The view stands on b. The deletion is posted through the wrapped dataset, after which "new"
  // leads the walk.
  view_->Delete();
  view_->Dataset()->Post();
  EXPECT_EQ(Walk().front(), "new#1");
}

TEST_F(SortDatasetTest, GroupsByCode) {
  // The entries take indices 0 to 5, so the rows carry table indices r1=5, r2=3, r3=2, r4=0, r5=4.
  FakeCodes codes({{"01", -1}, {"0101", 0}, {"0102", 0}, {"02", -1}, {"03", -1}, {"0301", 4}});
  Fill({{"r1", "0", "0301"}, {"r2", "0", "02"}, {"r3", "0", "0102"}, {"r4", "0", "01"}, {"r5", "0", "03"}});
  view_->codes = &codes;
  view_->codeField = "CODE";
  struct Case {
    bool byCode, inCode;
    std::vector<std::string> order;
  };
  // By code, rows sort on their table index: r4 (0), r3 (2), r2 (3), r5 (4), r1 (5). With neither
  // flag set, rows keep physical order.
  const Case cases[] = {
      {true, false, {"r4#1", "r3#2", "r2#3", "r5#4", "r1#5"}},  // by the code's place in the table
      {false, true, {"r2#1", "r4#2", "r3#3", "r5#4", "r1#5"}},  // leaves with their parent's group
      {false, false, {"r1#1", "r2#2", "r3#3", "r4#4", "r5#5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byCode ? "by code" : c.inCode ? "in code" : "none");
    // No sort fields are given, so only the two code flags decide the order.
    TReport2SortInfo info = Info({});
    info.SortByCodeCell = c.byCode;
    info.SortInCodeCell = c.inCode;
    view_->SetSortInfo(info);
    view_->SetSorted(true);
    EXPECT_EQ(Walk(), c.order);
  }
}

TEST_F(SortDatasetTest, SortSettingsNamingMissingFieldsAreRefused) {
  Fill(kRows);
  // AMT exists but XYZ does not, and the message names the missing field.
  std::string message = Raised([&] { view_->SetSortInfo(Info({{"AMT", 0}, {"XYZ", 1}})); });
  EXPECT_EQ(message, "can not find field :XYZ");
  FakeCodes codes({});
  view_->codes = &codes;
  view_->codeField = "HY";
  message = Raised([&] { view_->SetSortInfo(Info({})); });
  // rfind(..., 0) == 0 checks that the message begins with this text. Here the code field HY is
  // absent from the dataset.
  EXPECT_EQ(message.rfind("字段不存在：HY", 0), 0u) << message;
  // A missing row-number field only switches numbering off.
  view_->codeField.clear();
  TReport2SortInfo info = Info({});
  info.IndexCell = "NOPE";
  view_->SetSortInfo(info);
  // An unknown IndexCell gives -1 here instead of an exception.
  EXPECT_EQ(view_->RowNoFieldIndex(), -1);
}

TEST_F(SortDatasetTest, AnInactiveViewIsTheDataset) {
  Fill(kRows);
  // Without SetSorted or SetActive, the view walks the dataset in physical order even though sort
  // information is set.
  view_->SetSortInfo(Info({{"AMT", 0}}));
  std::vector<std::string> names;
  for (view_->First(); !view_->Eof(); view_->Next()) names.push_back(view_->GetString("NAME"));
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c", "d"}));
}

}  // namespace
}  // namespace folium::test
