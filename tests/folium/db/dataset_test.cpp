// The DBF dataset and the dataset interfaces: structure checks with their
// messages, the fixed error texts, value conversions, navigation with key
// range and filter, tag rebuilding, the bulk import and the engine's end.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "dataset_test_util.h"
#include "folium/db/journal.h"
#include "folium/db/xbase.h"
#include "platform/process/process.h"

namespace folium::test {
namespace {

// One field definition as handed to AddFieldDef: name, type letter, length and decimal count.
struct FieldSpec {
  const char* name;
  char type;
  int32_t len;
  uint8_t dec;
};

// The report-like layout the tests share: a 3-part key, a few values, memos.
const std::vector<FieldSpec> kReportFields = {
    {"BBQ", 'C', 8, 0},  {"USERID", 'C', 18, 0}, {"BTYPE", 'C', 1, 0}, {"NAME", 'C', 10, 0},
    {"AMT", 'B', 8, 2},  {"CNT", 'I', 4, 0},     {"DT", 'D', 8, 0},    {"NOTE", 'M', 4, 0},
    {"BIN", 'X', 4, 0},
};

// Builds a dataset from the factory in define mode, adding every field as nullable and each tag.
// No table is created, so the result serves only as a reference layout whose metadata the
// structure checks compare against.
IntfPtr<IDataset> Define(const std::vector<FieldSpec>& fields, const std::vector<TTagInfo>& tags) {
  IntfPtr<IDataset> ds = GetDatasetFactory()->CreateDataset();
  ds->BeginDefine();
  for (const FieldSpec& f : fields) ds->AddFieldDef(f.name, f.type, f.len, f.dec, true);
  for (const TTagInfo& t : tags) ds->AddTagDef(t.Name, t.Expression, t.Unique, t.Descending);
  return ds;
}

// Same definitions as Define, then CreateTable on the file; the dataset is returned open on the
// new table so records can be appended at once.
IntfPtr<IDataset> Create(const std::string& file, const std::vector<FieldSpec>& fields,
                         const std::vector<TTagInfo>& tags) {
  IntfPtr<IDataset> ds = Define(fields, tags);
  ds->CreateTable(file);
  return ds;
}

// Append, set each named field from text, then Post. If Post raises, the append stays pending and
// the caller must Cancel it.
void AddRecord(IDataset* ds, const std::vector<std::pair<const char*, std::string>>& values) {
  ds->Append();
  for (const auto& [name, value] : values) ds->SetString(name, value);
  ds->Post();
}

// Record numbers met from First to Eof.
std::vector<int32_t> Walk(IDataset* ds) {
  std::vector<int32_t> recs;
  // The cap of 100 stops a navigation that never reaches Eof from hanging the test; the tables
  // here hold at most six records.
  for (ds->First(); !ds->Eof() && recs.size() < 100; ds->Next()) recs.push_back(ds->GetRecNo());
  return recs;
}

// ---------------------------------------------------------------------------
// Structure checks

TEST_F(DatasetTest, FieldChecksCompareByPositionAndSkipFixedWidthsAndDecimals) {
  // One comparison: the report layout, the database layout, the expected result and the expected
  // message (nullptr when the text is not checked).
  struct Case {
    const char* what;
    std::vector<FieldSpec> report, database;
    bool match;
    const char* message;
  };
  // Fields compare by position, so swapping A and B fails, and the message shows the database
  // field before the report field. B lengths may differ, C lengths may not, and decimal counts are
  // never compared. Names are compared exactly, so "a" does not match "A".
  const Case cases[] = {
      {"count", {{"A", 'C', 8, 0}}, {{"A", 'C', 8, 0}, {"B", 'C', 8, 0}}, false, "字段数目不等！"},
      {"order",
       {{"A", 'C', 8, 0}, {"B", 'B', 8, 2}},
       {{"B", 'B', 8, 2}, {"A", 'C', 8, 0}},
       false,
       "数据库字段(名称：B，类型：B，可以为空，编号：0，长度：8，小数点位数：2)\r\n"
       "与报表表元(名称：A，类型：C，可以为空，编号：0，长度：8，小数点位数：0)结构不符！"},
      {"B length", {{"A", 'B', 16, 2}}, {{"A", 'B', 8, 2}}, true, ""},
      {"C length",
       {{"A", 'C', 18, 0}},
       {{"A", 'C', 8, 0}},
       false,
       "数据库字段(名称：A，类型：C，可以为空，编号：0，长度：8，小数点位数：0)\r\n"
       "与报表表元(名称：A，类型：C，可以为空，编号：0，长度：18，小数点位数：0)结构不符！"},
      {"decimals", {{"A", 'B', 8, 2}, {"C", 'C', 4, 1}}, {{"A", 'B', 8, 4}, {"C", 'C', 4, 0}}, true, ""},
      {"name case", {{"A", 'C', 8, 0}}, {{"a", 'C', 8, 0}}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntfPtr<IDataset> rpt = Define(c.report, {});
    IntfPtr<IDataset> db = Define(c.database, {});
    // Preset to "stale" so that the matching cases, which expect "", prove a successful check
    // clears the message rather than leaving it untouched.
    std::string message = "stale";
    EXPECT_EQ(CheckFieldsMatch(rpt->GetMetaData().get(), db->GetMetaData().get(), message), c.match);
    if (c.message) {
      // Runs only when a text is given; the name-case entry checks the result alone.
      EXPECT_EQ(message, c.message);
    }
  }
}

TEST_F(DatasetTest, TagChecksCompareNamesExactly) {
  const std::vector<FieldSpec> fields = {{"BBQ", 'C', 8, 0}};
  // The report declares one unique, ascending tag; it is compared with an empty tag set, then with
  // a tag whose name differs only in case and whose flags differ.
  IntfPtr<IDataset> rpt = Define(fields, {{"MAININDEX", "BBQ", true, false}});
  std::string message;
  EXPECT_FALSE(CheckTagsMatch(rpt->GetMetaData().get(), Define(fields, {})->GetMetaData().get(), message));
  EXPECT_EQ(message, "索引数目不等！");
  EXPECT_FALSE(CheckTagsMatch(rpt->GetMetaData().get(),
                              Define(fields, {{"mainindex", "BBQ", false, true}})->GetMetaData().get(), message));
  // The tag message lists the database tag before the report tag and spells out uniqueness and
  // direction.
  EXPECT_EQ(message,
            "数据库索引(名称：mainindex，表达式：BBQ，不唯一，降序)\r\n"
            "与报表索引(名称：MAININDEX，表达式：BBQ，唯一，升序)不等");
  EXPECT_TRUE(CheckTagsMatch(rpt->GetMetaData().get(),
                             Define(fields, {{"MAININDEX", "BBQ", true, false}})->GetMetaData().get(), message));
}

TEST_F(DatasetTest, AnOpenTableMatchesTheDefinitionItWasCreatedFrom) {
  const std::vector<TTagInfo> tags = {{"MAININDEX", "BBQ+USERID+BTYPE", true, false}};
  IntfPtr<IDataset> expected = Define(kReportFields, tags);
  IntfPtr<IDataset> table = Create(Path("rpt.dbf"), kReportFields, tags);
  IntfPtr<IMetaData> meta = table->GetMetaData();
  std::string message;
  EXPECT_TRUE(CheckFieldsMatch(expected->GetMetaData().get(), meta.get(), message)) << message;
  EXPECT_TRUE(CheckTagsMatch(expected->GetMetaData().get(), meta.get(), message)) << message;
  TFieldInfo amt;
  // Field lookup ignores case, so "amt" finds AMT. Number is the zero-based position in
  // kReportFields (BBQ 0, USERID 1, BTYPE 2, NAME 3, AMT 4).
  ASSERT_TRUE(meta->GetFieldInfoByName("amt", &amt));
  EXPECT_EQ(amt.Number, 4);
  EXPECT_EQ(amt.FieldType, 'B');
  EXPECT_TRUE(amt.Nullable);
  EXPECT_FALSE(meta->GetFieldInfoByName("NOPE", nullptr));
  // Tag lookup by name is exact, unlike field lookup, so the lowercase name is not found.
  EXPECT_FALSE(meta->getTagInfoByName("mainindex", nullptr));
  // Index 9 is one past the last of the nine fields.
  EXPECT_EQ(Raised([&] { meta->getFieldInfo(9, amt); }), "index out of bounds!");
  // Metadata handed out earlier cannot reach a closed table.
  table->Close();
  EXPECT_EQ(Raised([&] { meta->GetFieldCount(); }), "db is not active!");
}

// ---------------------------------------------------------------------------
// Errors

TEST_F(DatasetTest, FailuresRaiseTheFixedTexts) {
  // closed is never opened; three creates a table with three fields; noTags opens that same file
  // and starts a tag definition with no tags added.
  IntfPtr<IDataset> closed = NewDataset();
  IntfPtr<IDataset> three = Create(Path("three.dbf"), {{"A", 'C', 4, 0}, {"B", 'C', 4, 0}, {"C", 'C', 4, 0}}, {});
  IntfPtr<IDataset> noTags = NewDataset();
  noTags->Open(Path("three.dbf"));
  noTags->BeginDefineTags();
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* message;
  };
  const Case cases[] = {
      {"closed First", [&] { closed->First(); }, "db is not active!"},
      {"closed Append", [&] { closed->Append(); }, "db is not active!"},
      {"field position", [&] { three->GetString(5); }, "field not exists :6"},
      {"field name", [&] { three->SetString("NOPE", "x"); }, "field not exists :NOPE"},
      {"no fields", [&] { closed->CreateTable(Path("x.dbf")); }, "no field defined!"},
      {"tags without table", [&] { closed->CreateTags(); }, "当前没有数据库打开"},
      {"no tag defined", [&] { noTags->CreateTags(); }, "没有定义索引"},
      {"import without table", [&] { closed->ImportDbfFile(Path("three.dbf")); }, "db is not active!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Raised(c.run), c.message);
  }
  IntfPtr<IDataset> missing = NewDataset();
  // A missing file raises a message whose text is not fixed. The dataset then stays inactive, as
  // the next check shows.
  EXPECT_NE(Raised([&] { missing->Open(Path("missing.dbf")); }), "");
  EXPECT_EQ(Raised([&] { missing->First(); }), "db is not active!");
}

TEST_F(DatasetTest, ADuplicateKeyIsRefusedAtItsPostAndLeavesNothingPending) {
  IntfPtr<IDataset> ds = Create(Path("rpt.dbf"), kReportFields, {{"MAININDEX", "BBQ+USERID+BTYPE", true, false}});
  AddRecord(ds.get(), {{"BBQ", "20240101"}, {"USERID", "U1"}, {"BTYPE", "0"}});
  ds->Append();
  ds->SetString("BBQ", "20240101");
  ds->SetString("USERID", "U1");
  ds->SetString("BTYPE", "0");
  // The unique tag rejects the second BBQ+USERID+BTYPE combination at Post, not while the fields
  // are being set.
  EXPECT_EQ(Raised([&] { ds->Post(); }), "关键字冲突");
  // Cancel discards the refused append. The next record, with a different USERID, then posts, and
  // Close raises nothing because nothing is left pending.
  ds->Cancel();
  EXPECT_EQ(Raised([&] { AddRecord(ds.get(), {{"BBQ", "20240101"}, {"USERID", "U2"}, {"BTYPE", "0"}}); }), "");
  EXPECT_EQ(Raised([&] { ds->Close(); }), "");
  ds->Open(Path("rpt.dbf"));
  // Reopening shows exactly the two accepted records reached the file.
  EXPECT_EQ(ds->RecordCount(), 2);
}

// ---------------------------------------------------------------------------
// Values

TEST_F(DatasetTest, TextConversionsFollowTheFieldType) {
  // Built with an explicit length so the embedded NUL and the high bytes are kept; a literal alone
  // would stop at the NUL.
  const std::string binary("a\0b\xff\x01", 5);
  struct Case {
    const char* field;
    std::string in;
    std::string out;
    double number;
  };
  // Each line gives a field, the text written, the text read back and, for numbers, the GetFloat
  // value. Numbers are trimmed, and unparsable text reads back as "0". Character fields drop
  // trailing blanks but keep leading ones. Both date spellings become YYYYMMDD. A blank integer
  // reads back empty. The memo keeps its CRLF, and the binary memo comes back byte for byte.
  const Case cases[] = {
      {"AMT", "", "", 0},
      {"AMT", " 12.50 ", "12.5", 12.5},
      {"AMT", "abc", "0", 0},
      {"NAME", "", "", 0},
      {"NAME", "  x ", "  x", 0},
      {"DT", "2024年01月05日", "20240105", 0},
      {"DT", "2024-01-05", "20240105", 0},
      {"CNT", "42", "42", 42},
      {"CNT", "4x", "0", 0},
      {"CNT", " ", "", 0},
      {"NOTE", "多行\r\n备注", "多行\r\n备注", 0},
      {"BIN", binary, binary, 0},
  };
  IntfPtr<IDataset> ds = Create(Path("rpt.dbf"), kReportFields, {});
  // Each case gets its own record, so record n holds case n. Closing and reopening makes the reads
  // come from the file and not from a buffer.
  for (const Case& c : cases) AddRecord(ds.get(), {{c.field, c.in}});
  ds->Close();
  ds->Open(Path("rpt.dbf"));
  ds->First();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.in);
    ASSERT_FALSE(ds->Eof());
    EXPECT_EQ(ds->GetString(c.field), c.out);
    const std::string field = c.field;
    if (field == "AMT" || field == "CNT") {
      EXPECT_EQ(ds->GetFloat(c.field), c.number);
    }
    ds->Next();
  }
  // An empty text on a number field is null; on a character field blanks.
  db::DATA4* raw = db::d4open(CodeBaseEngine(), Path("rpt.dbf").c_str());
  ASSERT_NE(raw, nullptr);
  ASSERT_EQ(db::d4go(raw, 1), 0);
  EXPECT_EQ(db::f4null(db::d4field(raw, "AMT")), 1);
  ASSERT_EQ(db::d4go(raw, 4), 0);
  EXPECT_EQ(db::f4null(db::d4field(raw, "NAME")), 0);
  db::d4close(raw);
}

TEST_F(DatasetTest, PostFillsBlankKeyFields) {
  // The tag expression uses BBQ, USERID and AMT, but only BBQ is given a value.
  IntfPtr<IDataset> ds = Create(Path("rpt.dbf"), kReportFields, {{"K", "BBQ+USERID+ASCEND(AMT)", false, false}});
  AddRecord(ds.get(), {{"BBQ", "20240101"}});
  db::DATA4* raw = db::d4open(CodeBaseEngine(), Path("rpt.dbf").c_str());
  ASSERT_NE(raw, nullptr);
  ASSERT_EQ(db::d4go(raw, 1), 0);
  // After Post the unset key field USERID holds blanks, while AMT, though part of the key, stays
  // null.
  EXPECT_EQ(db::f4null(db::d4field(raw, "USERID")), 0);  // blanks
  EXPECT_EQ(db::f4null(db::d4field(raw, "AMT")), 1);     // null
  db::d4close(raw);
  // USERID is 18 wide, so the joined expression is the 8-character date followed by 18 blanks.
  EXPECT_EQ(ds->expValue("BBQ+USERID"), "20240101" + std::string(18, ' '));
  EXPECT_EQ(ds->expValue("BBQ"), "20240101");
}

// ---------------------------------------------------------------------------
// Navigation

class NavigationTest : public DatasetTest {
 protected:
  void SetUp() override {
    DatasetTest::SetUp();
    ds_ = Create(Path("nav.dbf"), {{"KEY", 'C', 2, 0}, {"VAL", 'I', 4, 0}}, {{"K", "KEY", false, false}});
    // Records 1..6; record 3 is deleted.
    for (const char* k : {"A1", "B1", "B1", "B2", "C1", "B1"}) AddRecord(ds_.get(), {{"KEY", k}});
    // Goes to record 3, then Delete and Post mark it deleted.
    ASSERT_TRUE(ds_->GotoRecNo(3));
    ds_->Delete();
    ds_->Post();
  }
  IntfPtr<IDataset> ds_;
};

TEST_F(NavigationTest, KeyRangesLimitTheMoves) {
  struct Case {
    const char* low;
    const char* high;
    std::vector<int32_t> forward;
    bool eof, bof;  // after First
  };
  // Each case gives low and high keys, the forward walk, and Eof/Bof right after First. Empty
  // bounds mean no limit. Bounds match as prefixes, so "B".."C" also takes C1. "AZ" seeks onto B1,
  // which lies beyond the range, so both flags are set. "X" runs past every key and sets only Eof.
  const Case cases[] = {
      {"", "", {1, 2, 6, 4, 5}, false, false},
      {"B", "B", {2, 6, 4}, false, false},
      {"B1", "B1", {2, 6}, false, false},
      {"AZ", "AZ", {}, true, true},  // the seek stops on a greater key
      {"X", "X", {}, true, false},   // the seek runs past the end
      {"B", "C", {2, 6, 4, 5}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.low) + ".." + c.high);
    ds_->SetScope(c.low, c.high);
    ds_->First();
    EXPECT_EQ(ds_->Eof(), c.eof);
    EXPECT_EQ(ds_->Bof(), c.bof);
    EXPECT_EQ(Walk(ds_.get()), c.forward);
    std::vector<int32_t> backward;
    // Walks back from Last with Prior, inserting at the front, so a range that is consistent in
    // both directions yields the forward list. The cap of 10 bounds a runaway loop.
    for (ds_->Last(); !ds_->Bof() && !ds_->Eof() && backward.size() < 10; ds_->Prior())
      backward.insert(backward.begin(), ds_->GetRecNo());
    EXPECT_EQ(backward, c.forward);
  }
}

TEST_F(NavigationTest, MovesCountOnlyAcceptedRecords) {
  ds_->First();
  // Moves count only live records in tag order: from record 1, two steps pass record 2 and land on
  // 6, skipping deleted record 3.
  ds_->MoveBy(2);
  EXPECT_EQ(ds_->GetRecNo(), 6);
  // Only B2 and C1 lie ahead of record 6, so just 2 steps are made and the move ends at Eof. The
  // record number there is 7, one past the six records.
  EXPECT_EQ(ds_->MoveBy(3), 2);  // B2 and C1 ahead
  EXPECT_TRUE(ds_->Eof());
  EXPECT_EQ(ds_->GetRecNo(), 7);
  ds_->Last();
  EXPECT_EQ(ds_->MoveBy(0), 0);
  EXPECT_EQ(ds_->GetRecNo(), 5);
  // From record 5 backwards: 4, 6, 2, 1, which is 4 steps, then Bof.
  EXPECT_EQ(ds_->MoveBy(-10), -4);
  EXPECT_TRUE(ds_->Bof());

  // The filter sets accept for the current record. Only the live B1 records, 2 and 6, pass.
  ds_->setFilter([](IDataset* d, bool& accept) { accept = d->GetString("KEY") == "B1"; });
  EXPECT_EQ(Walk(ds_.get()), (std::vector<int32_t>{2, 6}));
  ds_->setFilter([](IDataset*, bool& accept) { accept = false; });
  ds_->First();
  EXPECT_TRUE(ds_->Eof());
  // An empty function clears the filter, bringing back all five live records. RecordCount still
  // counts the deleted one as well.
  ds_->setFilter({});
  EXPECT_EQ(Walk(ds_.get()).size(), 5u);
  EXPECT_EQ(ds_->RecordCount(), 6);  // the deleted record still counts
}

TEST_F(NavigationTest, SeeksAndRecordNumbers) {
  // A partial key finds the first B1, which is record 2. SeekNext then moves to the next record
  // with that key, skipping deleted record 3.
  EXPECT_TRUE(ds_->Seek("B"));
  EXPECT_EQ(ds_->GetRecNo(), 2);
  EXPECT_TRUE(ds_->SeekNext("B"));
  EXPECT_EQ(ds_->GetRecNo(), 6);  // the deleted B1 is left out
  // No key starts with "BA", so the seek fails and the cursor sits at Eof.
  EXPECT_FALSE(ds_->Seek("BA"));
  EXPECT_TRUE(ds_->Eof());

  ds_->First();
  ds_->Prior();
  ASSERT_TRUE(ds_->Bof());
  EXPECT_TRUE(ds_->Seek("B"));
  EXPECT_FALSE(ds_->Bof());  // a found record is no longer before the start

  ds_->Last();
  ds_->Next();
  ASSERT_TRUE(ds_->Eof());
  // A deleted record is refused, and the Eof flag from before is kept. -1 and 99 lie outside
  // records 1..6.
  EXPECT_FALSE(ds_->GotoRecNo(3));  // deleted: refused, flags kept
  EXPECT_TRUE(ds_->Eof());
  EXPECT_FALSE(ds_->GotoRecNo(-1));
  EXPECT_FALSE(ds_->GotoRecNo(99));
  EXPECT_TRUE(ds_->GotoRecNo(4));
  EXPECT_FALSE(ds_->Eof());
  // After a direct jump, Next follows the tag from there: B2 (record 4) is followed by C1 (record
  // 5).
  ds_->Next();  // tag order from record 4
  EXPECT_EQ(ds_->GetRecNo(), 5);

  EXPECT_FALSE(ds_->setTag("NOPE"));
  EXPECT_TRUE(ds_->setTag("K"));
  // DeleteAll marks every record deleted, so First finds nothing, yet all six records remain in
  // the count.
  ds_->DeleteAll();
  ds_->First();
  EXPECT_TRUE(ds_->Eof());
  EXPECT_EQ(ds_->RecordCount(), 6);
}

TEST_F(DatasetTest, CreateTagsRebuildsTheIndexOfTheOpenTable) {
  IntfPtr<IDataset> ds = Create(Path("t.dbf"), {{"A", 'C', 2, 0}, {"B", 'C', 2, 0}}, {{"BYA", "A", false, false}});
  AddRecord(ds.get(), {{"A", "1"}, {"B", "z"}});
  AddRecord(ds.get(), {{"A", "2"}, {"B", "y"}});
  ds->BeginDefineTags();
  ds->AddTagDef("BYB", "B", false, false);
  // CreateTags replaces the open table's tags with the new definition. Only BYB is left, BYA can
  // no longer be selected, and the walk follows B: "y" (record 2) comes before "z" (record 1).
  ds->CreateTags();
  IntfPtr<IMetaData> meta = ds->GetMetaData();
  ASSERT_EQ(meta->getTagCount(), 1);
  TTagInfo tag;
  meta->getTagInfo(0, tag);
  EXPECT_EQ(tag.Name, "BYB");
  EXPECT_FALSE(ds->setTag("BYA"));
  EXPECT_EQ(Walk(ds.get()), (std::vector<int32_t>{2, 1}));
}

// ---------------------------------------------------------------------------
// Bulk import

class ImportTest : public DatasetTest {
 protected:
  const std::vector<FieldSpec> fields_ = {{"NAME", 'C', 10, 0}, {"AMT", 'B', 8, 2}, {"CNT", 'I', 4, 0},
                                          {"DT", 'D', 8, 0},    {"NOTE", 'M', 4, 0}, {"BIN", 'X', 4, 0}};
  // 304 bytes starting with a NUL, 0x01, 0xfe and 0xff, so the import has to carry a binary memo
  // that cannot be handled as text.
  std::string binary_ = std::string("\0\x01\xfe\xff", 4) + std::string(300, 'b');
};

TEST_F(ImportTest, AppendsTheLiveRecordsWithNullsAndMemos) {
  {
    // The source sits in an inner scope so its dataset is released before the import reads the
    // file. Record 2 is deleted, leaving records 1 and 3 live.
    IntfPtr<IDataset> src = Create(Path("src.dbf"), fields_, {});
    AddRecord(src.get(), {{"NAME", "甲乙"}, {"AMT", "1.5"}, {"CNT", "7"}, {"DT", "20240305"}, {"NOTE", "备注"},
                          {"BIN", binary_}});
    AddRecord(src.get(), {{"NAME", "gone"}});
    AddRecord(src.get(), {{"NAME", "丙"}});  // everything else null, memos empty
    ASSERT_TRUE(src->GotoRecNo(2));
    src->Delete();
    src->Post();
    src->Close();
  }
  IntfPtr<IDataset> dst = Create(Path("dst.dbf"), fields_, {});
  dst->ImportDbfFile(Path("src.dbf"));
  // Only the live records are appended.
  ASSERT_EQ(dst->RecordCount(), 2);
  dst->First();
  EXPECT_EQ(dst->GetString("NAME"), "甲乙");
  EXPECT_EQ(dst->GetFloat("AMT"), 1.5);
  EXPECT_EQ(dst->GetInteger("CNT"), 7);
  EXPECT_EQ(dst->GetString("DT"), "20240305");
  EXPECT_EQ(dst->GetString("NOTE"), "备注");
  EXPECT_EQ(dst->GetString("BIN"), binary_);
  dst->Next();
  EXPECT_EQ(dst->GetString("NAME"), "丙");
  // The record written with NAME only reads back empty for every other field, memos included.
  for (const char* f : {"AMT", "CNT", "DT", "NOTE", "BIN"}) EXPECT_EQ(dst->GetString(f), "") << f;
  dst->Close();
  db::DATA4* raw = db::d4open(CodeBaseEngine(), Path("dst.dbf").c_str());
  ASSERT_NE(raw, nullptr);
  // The engine shows CNT and DT on the second record as null, so the nulls were carried over and
  // not turned into zero or blanks.
  ASSERT_EQ(db::d4go(raw, 2), 0);
  EXPECT_EQ(db::f4null(db::d4field(raw, "CNT")), 1);
  EXPECT_EQ(db::f4null(db::d4field(raw, "DT")), 1);
  db::d4close(raw);
}

TEST_F(ImportTest, RefusesAFileWhoseHeaderDescribesAnotherStructure) {
  struct Case {
    const char* what;
    std::vector<FieldSpec> fields;
  };
  // Each has the record width of the target, so reading at fixed offsets
  // would have taken it.
  const Case cases[] = {
      {"other name", {{"NAMF", 'C', 10, 0}, {"AMT", 'B', 8, 2}, {"CNT", 'I', 4, 0}, {"DT", 'D', 8, 0},
                      {"NOTE", 'M', 4, 0}, {"BIN", 'X', 4, 0}}},
      {"other type", {{"NAME", 'C', 10, 0}, {"AMT", 'B', 8, 2}, {"CNT", 'C', 4, 0}, {"DT", 'D', 8, 0},
                      {"NOTE", 'M', 4, 0}, {"BIN", 'X', 4, 0}}},
      {"other split", {{"NAME", 'C', 6, 0}, {"NAM2", 'C', 4, 0}, {"AMT", 'B', 8, 2}, {"CNT", 'I', 4, 0},
                       {"DT", 'D', 8, 0}, {"NOTE", 'M', 4, 0}, {"BIN", 'X', 4, 0}}},
  };
  // Each source below has a record width equal to the target's: NAMF is still 10 wide, CNT as C is
  // still 4, and 6 + 4 make up NAME's 10. Each must be refused by its header with the file named.
  IntfPtr<IDataset> dst = Create(Path("dst.dbf"), fields_, {});
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Path("src" + std::to_string(++n) + ".dbf");
    {
      IntfPtr<IDataset> src = Create(file, c.fields, {});
      AddRecord(src.get(), {{"AMT", "3"}});
      src->Close();
    }
    EXPECT_EQ(Raised([&] { dst->ImportDbfFile(file); }), "数据结构不符(导入文件：" + file + ")");
  }
  // 200 bytes of 'x' get the same structure message. A 2-byte file raises an error whose text is
  // not fixed. The count stays 0, so no refused file added anything.
  std::ofstream(Path("junk.dbf"), std::ios::binary) << std::string(200, 'x');
  EXPECT_EQ(Raised([&] { dst->ImportDbfFile(Path("junk.dbf")); }), "数据结构不符(导入文件：" + Path("junk.dbf") + ")");
  std::ofstream(Path("tiny.dbf"), std::ios::binary) << "ab";
  EXPECT_NE(Raised([&] { dst->ImportDbfFile(Path("tiny.dbf")); }), "");
  EXPECT_EQ(dst->RecordCount(), 0);

  // A header without records imports nothing.
  Create(Path("empty.dbf"), fields_, {})->Close();
  EXPECT_EQ(Raised([&] { dst->ImportDbfFile(Path("empty.dbf")); }), "");
  EXPECT_EQ(dst->RecordCount(), 0);
}

TEST_F(ImportTest, ADuplicateKeyIsReportedAtItsRecord) {
  const std::vector<TTagInfo> unique = {{"MAININDEX", "NAME", true, false}};
  {
    IntfPtr<IDataset> src = Create(Path("src.dbf"), fields_, {});
    for (const char* name : {"a", "b", "c"}) AddRecord(src.get(), {{"NAME", name}});
    src->Close();
  }
  // The target has a unique tag on NAME and already holds "b". Importing "a", "b", "c" stops at
  // "b": "a" is appended first and "c" is never reached.
  IntfPtr<IDataset> dst = Create(Path("dst.dbf"), fields_, unique);
  AddRecord(dst.get(), {{"NAME", "b"}});
  EXPECT_EQ(Raised([&] { dst->ImportDbfFile(Path("src.dbf")); }), "关键字冲突");
  EXPECT_EQ(dst->RecordCount(), 2);  // "a" went in before the refusal
  // After the refused import a new record still posts, so the failure left no append pending.
  EXPECT_EQ(Raised([&] { AddRecord(dst.get(), {{"NAME", "z"}}); }), "");
}

std::string Python() {
  // Tries the absolute path first, then the name on the search path, keeping the first one that
  // can import the dbf module. An empty result makes the caller skip.
  for (const char* p : {"/usr/bin/python3", "python3"}) {
    auto r = platform::RunProgram(p, {"-c", "import dbf"});
    if (r.Succeeded()) return p;
  }
  return {};
}

TEST_F(ImportTest, ImportsAVisualFoxProTableWrittenByPythonDbf) {
  const std::string python = Python();
  if (python.empty()) GTEST_SKIP() << "python3 with dbf is not installed";
  // The script writes a Visual FoxPro table in code page cp936 with nullable columns and three
  // rows. It deletes the second row and leaves the third all null.
  constexpr const char* kWrite = R"PY(
import sys, datetime, dbf
t = dbf.Table(sys.argv[1], 'name C(10) null; amt B null; cnt I null; dt D null; note M null',
              dbf_type='vfp', codepage='cp936')
t.open(mode=dbf.READ_WRITE)
t.append(('\u7532', 2.25, -3, datetime.date(2023, 1, 2), 'peer memo'))
t.append(('gone', 1.0, 1, datetime.date(2000, 1, 1), ''))
t.append((dbf.Null, dbf.Null, dbf.Null, dbf.Null, dbf.Null))
dbf.delete(t[1])
t.close()
)PY";
  platform::RunOptions o;
  // Bounds the script's run so a hung interpreter fails the test instead of stalling it.
  o.timeout = std::chrono::seconds(60);
  auto r = platform::RunProgram(python, {"-c", kWrite, Path("peer.dbf")}, o);
  ASSERT_TRUE(r.Succeeded()) << r.output;
  std::vector<FieldSpec> fields = fields_;
  // Drops BIN so the target's structure matches the five columns the script writes.
  fields.pop_back();  // the peer writes no binary memo
  IntfPtr<IDataset> dst = Create(Path("dst.dbf"), fields, {});
  dst->ImportDbfFile(Path("peer.dbf"));
  ASSERT_EQ(dst->RecordCount(), 2);
  dst->First();
  EXPECT_EQ(dst->GetString("NAME"), "甲");
  EXPECT_EQ(dst->GetFloat("AMT"), 2.25);
  EXPECT_EQ(dst->GetInteger("CNT"), -3);
  EXPECT_EQ(dst->GetString("DT"), "20230102");
  EXPECT_EQ(dst->GetString("NOTE"), "peer memo");
  dst->Next();
  // The all-null third row reads back empty in every field.
  for (const char* f : {"NAME", "AMT", "CNT", "DT", "NOTE"}) EXPECT_EQ(dst->GetString(f), "") << f;
}

// ---------------------------------------------------------------------------
// Notifications and the engine's end

class Counter : public rtl::TObject {
 public:
  // Counts the notifications it receives.
  void OnChange(INotifyInfo*) { ++calls; }
  int calls = 0;
};

TEST_F(DatasetTest, ChangesReachQueuedListenersFoldedIntoOne) {
  IntfPtr<IDataset> ds = Create(Path("t.dbf"), {{"A", 'C', 2, 0}}, {});
  Counter queued, direct;
  // The true flag registers a queued listener. It is called only when the Qt posted events are
  // delivered, and the two appends and the delete reach it as a single call.
  ds->addListener(true, TListenerProc(&queued, &Counter::OnChange));
  ds->addListener(false, TListenerProc(&direct, &Counter::OnChange));
  AddRecord(ds.get(), {{"A", "1"}});
  AddRecord(ds.get(), {{"A", "2"}});
  ds->Delete();
  EXPECT_EQ(queued.calls, 0);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(queued.calls, 1);
  EXPECT_EQ(direct.calls, 0);
  // Removal matches by the same object and method pair used to register.
  ds->delListener(TListenerProc(&direct, &Counter::OnChange));
}

TEST_F(DatasetTest, ClosingTheEngineClosesOpenDatasets) {
  IntfPtr<IDataset> ds = Create(Path("t.dbf"), {{"A", 'C', 2, 0}}, {});
  AddRecord(ds.get(), {{"A", "1"}});
  IntfPtr<IMetaData> meta = ds->GetMetaData();
  // Closing the engine makes CodeBaseEngine return null and deactivates every dataset and its
  // metadata handed out earlier.
  CloseCodeBaseEngine();
  EXPECT_EQ(CodeBaseEngine(), nullptr);
  EXPECT_EQ(Raised([&] { ds->First(); }), "db is not active!");
  EXPECT_EQ(Raised([&] { meta->GetFieldCount(); }), "db is not active!");
  // A new dataset opens the table again in a fresh context, and the record posted before the close
  // is there.
  IntfPtr<IDataset> again = NewDataset();
  again->Open(Path("t.dbf"));
  EXPECT_EQ(again->RecordCount(), 1);
  ds->Open(Path("t.dbf"));  // the old dataset works in the new context
  ds->First();
  EXPECT_EQ(ds->GetString("A"), "1");
}

// A program ending with tables open exits cleanly, whichever statics hold
// them; its end commits their changes, or undoes them after a failed save.
TEST_F(DatasetTest, AProgramEndingWithTablesOpenClosesThemCleanly) {
  // Runs a separate program twice, each time in its own folder. It ends with tables still open:
  // "commit" must leave one row in each table, "undo" none. In both runs no journal may remain.
  for (const auto& [mode, rows] : {std::pair{"commit", 1}, std::pair{"undo", 0}}) {
    SCOPED_TRACE(mode);
    levyra_test::TempDir folder;
    platform::RunOptions o;
    o.timeout = std::chrono::seconds(60);
    const platform::RunResult run = platform::RunProgram(LEVYRA_TABLES_AT_EXIT, {folder.path().string(), mode}, o);
    // Both the exit code and the signal are printed so a crash during exit can be told apart from
    // a plain failure.
    EXPECT_TRUE(run.Succeeded()) << "exit " << run.exitCode << ", signal " << run.signal << "\n" << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / db::kJournalName));
    for (const char* table : {"early.dbf", "late.dbf"}) {
      IntfPtr<IDataset> ds = NewDataset();
      ds->Open((folder.path() / table).string());
      ASSERT_EQ(ds->RecordCount(), rows) << table;
      if (rows == 1) {
        ds->First();
        EXPECT_EQ(ds->GetString("NAME"), "kept") << table;
      }
    }
    // Closes the engine before the loop's folder is removed, so the tables checked in this round
    // are no longer held open.
    CloseCodeBaseEngine();
  }
}

}  // namespace
}  // namespace folium::test
