// Report data in its table: layout and tags (read back by dbfread too), a
// unit's record, a planar report's rows, and the unit load/save/delete helpers.

#include "folium/model/uRpTask_data.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "folium/db/uCodeBaseDataset.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/model/urpClass.h"
#include "folium/model/urpCodeMgr.h"
#include "platform/codec/codec.h"
#include "platform/fs/path.h"
#include "platform/process/process.h"
#include "rtl/Classes.h"
#include "rtl/exceptions.h"
#include "support/TempDir.h"

namespace folium {
namespace {

// The factory picks the cell class from the type letter. The cell is named from its row and column
// (row 0, col 0 gives A1), and its field name defaults to that cell name. PlaceCell takes
// ownership and returns the placed cell.
TDataCell* AddData(TReport& r, int32_t row, int32_t col, char type, int32_t len, int32_t dec = 0,
                   std::string field = {}) {
  auto cell = CellFactory().CreateCell(std::string(1, type), "");
  auto* d = static_cast<TDataCell*>(cell.get());
  d->SetDataType(type);
  d->SetDataLen(len);
  d->SetDecLen(dec);
  d->SetName(GetCellNameByRowCol(row, col));
  d->SetFieldName(field.empty() ? d->GetName() : field);
  return static_cast<TDataCell*>(r.PlaceCell(std::move(cell), row, col));
}

// A fixed text cell, made by the factory from an empty type and a "text=" option.
void AddFix(TReport& r, int32_t row, int32_t col, const std::string& text) {
  r.PlaceCell(CellFactory().CreateCell("", "text=" + text), row, col);
}

// A fixed report: A1 N 16.2, B1 C 40, C1 T 8, D1 D 8.
std::unique_ptr<TReport> MakeBasic(const std::string& name = "ZB") {
  auto r = CreateReportOfType("basic");
  r->SetName(name);
  r->SetType("basic");
  r->SetRowCount(1);
  r->SetColCount(4);
  AddData(*r, 0, 0, 'N', 16, 2);
  AddData(*r, 0, 1, 'C', 40);
  AddData(*r, 0, 2, 'T', 8);
  AddData(*r, 0, 3, 'D', 8);
  return r;
}

// The info table: the name cell's field is USERNAME.
std::unique_ptr<TReport> MakeInfoTable() {
  auto r = CreateReportOfType("xxb");
  r->SetName("XXB");
  r->SetType("xxb");
  r->SetRowCount(1);
  r->SetColCount(2);
  AddData(*r, 0, 0, 'C', 60, 0, "USERNAME");
  AddData(*r, 0, 1, 'C', 20);
  return r;
}

// A variable-length report: header row, data row (A2 code C6, B2 C60,
// C2 N16.2), total row.
std::unique_ptr<TReport2> MakePlanar(const std::string& options, const std::string& name = "MX") {
  // CreateReportOfType returns a base pointer. For "planar" the object is a TReport2, so ownership
  // moves into a TReport2 pointer.
  auto base = CreateReportOfType("planar");
  std::unique_ptr<TReport2> r(static_cast<TReport2*>(base.release()));
  r->SetName(name);
  r->SetType("planar");
  r->SetRowCount(3);
  r->SetColCount(3);
  AddFix(*r, 0, 0, "项目代码");
  AddFix(*r, 0, 1, "项目名称");
  AddFix(*r, 0, 2, "本期金额");
  AddData(*r, 1, 0, 'C', 6);
  AddData(*r, 1, 1, 'C', 60);
  AddData(*r, 1, 2, 'N', 16, 2);
  AddFix(*r, 2, 0, "合计");
  // Options are set last. They name cells (code cell, key cells) that the table layout reads
  // later.
  r->SetOptionText(options);
  return r;
}

// One field descriptor as stored in the table file, compared whole by the defaulted ==.
struct TField {
  std::string Name;
  char Type;
  int32_t Length;
  int32_t Decimals;
  friend bool operator==(const TField&, const TField&) = default;
};

// The seven system fields that start every table. The optional eighth is UPID (18 wide) for the
// info table or ISHJ (1 wide) for a planar report.
std::vector<TField> SystemFields(const std::string& eighth) {
  std::vector<TField> f = {{"BBQ", 'C', 8, 0},   {"USERID", 'C', 18, 0}, {"BTYPE", 'C', 1, 0},
                           {"OPTION", 'C', 12, 0}, {"SHTAG", 'C', 1, 0},   {"BATCH", 'C', 8, 0},
                           {"INDEX", 'C', 8, 0}};
  if (!eighth.empty()) f.push_back({eighth, 'C', eighth == "ISHJ" ? 1 : 18, 0});
  return f;
}

// Reads the descriptors of an open table in stored order, so a mismatch in order also fails the
// comparison.
std::vector<TField> FieldsOf(IDataset* table) {
  IntfPtr<IMetaData> meta = table->GetMetaData();
  std::vector<TField> out;
  for (int32_t i = 0; i < meta->GetFieldCount(); ++i) {
    TFieldInfo info;
    meta->getFieldInfo(i, info);
    out.push_back({info.Name, info.FieldType, info.Length, info.Decimals});
  }
  return out;
}

std::vector<TTagInfo> TagsOf(IDataset* table) {
  IntfPtr<IMetaData> meta = table->GetMetaData();
  // The vector is sized first and then filled by index through getTagInfo.
  std::vector<TTagInfo> out(static_cast<size_t>(meta->getTagCount()));
  for (int32_t i = 0; i < meta->getTagCount(); ++i) meta->getTagInfo(i, out[static_cast<size_t>(i)]);
  return out;
}

// Returns the interpreter path only when dbfread imports. An empty result means the cross-checks
// are skipped.
std::string Python() {
  auto r = platform::RunProgram("/usr/bin/python3", {"-c", "import dbfread"});
  return r.Succeeded() ? "/usr/bin/python3" : std::string();
}

// The script goes in through -c and the file path arrives as sys.argv[1]. A failed run records a
// test failure but still returns its output.
std::string RunPython(const std::string& script, const std::string& arg) {
  platform::RunOptions o;
  o.timeout = std::chrono::seconds(60);
  auto r = platform::RunProgram("/usr/bin/python3", {"-c", script, arg}, o);
  EXPECT_TRUE(r.Succeeded()) << r.output;
  return r.output;
}

// Field descriptors as dbfread sees them: "NAME:T:len:dec" per line.
constexpr const char* kFieldsScript = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='gbk', ignore_missing_memofile=True)
for f in t.fields:
    if f.type != '0': print('%s:%s:%d:%d' % (f.name, f.type, f.length, f.decimal_count))
)PY";

// The rendered main key of every live record, in physical order, then a
// field named on the command line (GBK hex, so the output is plain ASCII).
constexpr const char* kKeysScript = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='gbk', ignore_missing_memofile=True)
w = {f.name: f.length for f in t.fields}
for r in t:
    key = ''.join((r[n] or '').ljust(w[n]) for n in ('BBQ', 'USERID', 'BTYPE'))
    if 'ISHJ' in w: key += (r['ISHJ'] or ' ')
    print(key.encode('gbk').hex())
)PY";

// Lowercase hex, two digits per byte, the same form Python's bytes.hex() prints, so keys compare
// as plain ASCII.
std::string Hex(const std::string& s) {
  static const char k[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h.push_back(k[c >> 4]);
    h.push_back(k[c & 15]);
  }
  return h;
}

// Splits on '\n', strips a trailing '\r' and drops empty lines, so a final line break adds no
// entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t p = text.find('\n', start);
    if (p == std::string::npos) p = text.size();
    std::string line = text.substr(start, p - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
    start = p + 1;
  }
  return out;
}

class RpDataTest : public ::testing::Test {
 protected:
  // Closes the database engine after each test so the next one starts with no open tables.
  void TearDown() override { CloseCodeBaseEngine(); }

  // Stored form of the task's data file of a report.
  std::string DataFile(const std::string& name) const {
    // The stored form uses backslashes under data\main. NativeFile resolves it to the host path
    // that Python can open.
    return platform::FromNativePath(dir_.path()) + "\\data\\main\\" + name + ".dbf";
  }
  std::string NativeFile(const std::string& name) const {
    return platform::ResolveStoredPath(DataFile(name)).string();
  }

  levyra_test::TempDir dir_;
};

// A unit with only id and kind. The name and the last MakeBbh argument are empty.
TBbh Unit(const std::string& id, const std::string& kind = "0") { return MakeBbh(id, "", kind, ""); }

// ---------------------------------------------------------------------------
// Layout

TEST_F(RpDataTest, TablesAreCreatedWithTheLayoutFieldsAndTags) {
  // Five reports: basic, info table, planar with a lower-case code cell name, planar with key
  // cells and the unique flag, and planar with the unique flag alone.
  auto basic = MakeBasic();
  auto xxb = MakeInfoTable();
  auto planarCode = MakePlanar("D2HZCodeCellName=a2\r\n", "MX");
  auto planarKeys = MakePlanar("D2HZCodeCellName=A2\r\nD2KeyCells=C2;B2\r\nD2KeyUnique=true\r\n", "MK");
  auto planarPlain = MakePlanar("D2KeyUnique=true\r\n", "MP");

  std::vector<TField> basicFields = SystemFields("");
  // Type mapping traced: N 16.2 is stored as B 8 with 2 decimals, T 8 becomes C 8, D stays D 8, C
  // keeps its length.
  basicFields.insert(basicFields.end(), {{"A1", 'B', 8, 2}, {"B1", 'C', 40, 0}, {"C1", 'C', 8, 0}, {"D1", 'D', 8, 0}});
  std::vector<TField> xxbFields = SystemFields("UPID");
  xxbFields.insert(xxbFields.end(), {{"USERNAME", 'C', 60, 0}, {"B1", 'C', 20, 0}});
  std::vector<TField> planarFields = SystemFields("ISHJ");
  planarFields.insert(planarFields.end(), {{"A2", 'C', 6, 0}, {"B2", 'C', 60, 0}, {"C2", 'B', 8, 2}});

  // MAININDEX starts with the main key. Planar reports add ISHJ, then the code cell (a2 matched as
  // A2), then the key cells in listed order, with the numeric C2 wrapped in ASCEND(). The info
  // table adds TREEINDEX over UPID.
  struct TCase {
    TReport* Report;
    std::vector<TField> Fields;
    std::vector<TTagInfo> Tags;
  } cases[] = {
      {basic.get(), basicFields, {{"MAININDEX", "BBQ+USERID+BTYPE", true, false}}},
      {xxb.get(),
       xxbFields,
       {{"MAININDEX", "BBQ+USERID+BTYPE", true, false}, {"TREEINDEX", "BBQ+UPID+USERID", false, false}}},
      // A code cell without D2KeyUnique: not unique.
      {planarCode.get(), planarFields, {{"MAININDEX", "BBQ+USERID+BTYPE+ISHJ+A2", false, false}}},
      {planarKeys.get(), planarFields, {{"MAININDEX", "BBQ+USERID+BTYPE+ISHJ+A2+ASCEND(C2)+B2", true, false}}},
      // D2KeyUnique alone does not make the key unique.
      {planarPlain.get(), planarFields, {{"MAININDEX", "BBQ+USERID+BTYPE+ISHJ", false, false}}},
  };
  const std::string python = Python();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Report->GetName());
    // Seven system fields for the basic report, eight for the info table (UPID) and planar reports
    // (ISHJ).
    EXPECT_EQ(GetSystemFieldCount(c.Report), c.Report == basic.get() ? 7 : 8);
    // OpenReportTable creates the missing file. Closing it at once makes the checks below read
    // what was written to disk.
    IntfPtr<IDataset> created = OpenReportTable(c.Report, DataFile(c.Report->GetName()));
    created->Close();
    // Read back from the files, not from the definitions.
    IntfPtr<IDataset> table = TDefineRpDataset().NewDataset();
    table->Open(DataFile(c.Report->GetName()));
    EXPECT_EQ(FieldsOf(table.get()), c.Fields);
    const std::vector<TTagInfo> tags = TagsOf(table.get());
    ASSERT_EQ(tags.size(), c.Tags.size());
    for (size_t i = 0; i < tags.size(); ++i) {
      EXPECT_EQ(tags[i].Name, c.Tags[i].Name);
      EXPECT_EQ(tags[i].Expression, c.Tags[i].Expression);
      EXPECT_EQ(tags[i].Unique, c.Tags[i].Unique);
      EXPECT_FALSE(tags[i].Descending);
    }
    // The Python check runs per case. The skip is reported once after the loop, so the C++ checks
    // above still run without Python.
    if (python.empty()) continue;
    std::vector<std::string> expected;
    for (const TField& f : c.Fields)
      expected.push_back(f.Name + ":" + f.Type + ":" + std::to_string(f.Length) + ":" + std::to_string(f.Decimals));
    EXPECT_EQ(Lines(RunPython(kFieldsScript, NativeFile(c.Report->GetName()))), expected);
  }
  if (python.empty()) GTEST_SKIP() << "python3 with dbfread is not installed";
}

TEST_F(RpDataTest, OpeningChecksFieldsAndRebuildsDifferingTags) {
  auto planar = MakePlanar("D2HZCodeCellName=A2\r\n");
  // Creates the file with the code cell as the only key cell.
  OpenReportTable(planar.get(), DataFile("MX"))->Close();

  // Same fields, other key cells: the tags are rebuilt without a word.
  planar->SetOptionText("D2HZCodeCellName=A2\r\nD2KeyCells=B2\r\nD2KeyUnique=true\r\n");
  // The same fields with other key cells: opening rebuilds MAININDEX. The character cell B2 is not
  // wrapped in ASCEND.
  IntfPtr<IDataset> table = OpenReportTable(planar.get(), DataFile("MX"));
  TTagInfo tag;
  ASSERT_TRUE(table->GetMetaData()->getTagInfoByName("MAININDEX", &tag));
  EXPECT_EQ(tag.Expression, "BBQ+USERID+BTYPE+ISHJ+A2+B2");
  EXPECT_TRUE(tag.Unique);
  table->Close();

  // A new data cell: the table no longer fits the report.
  auto wider = MakePlanar("D2HZCodeCellName=A2\r\n");
  wider->SetColCount(4);
  AddData(*wider, 1, 3, 'C', 10);
  try {
    OpenReportTable(wider.get(), DataFile("MX"));
    FAIL() << "a table of other fields was accepted";
  } catch (const rtl::Exception& e) {
    // Only the head of the message is compared. It names the report and the stored file path and
    // ends in CRLF, and further text may follow.
    const std::string head = "数据结构不符(报表：MX  数据库文件：" + DataFile("MX") + ")\r\n";
    EXPECT_EQ(std::string(e.Message()).substr(0, head.size()), head);
  }
}

TEST(RpDataLayout, FieldTypesAndSystemFieldCount) {
  // N maps to B and T to C. Every other letter tested maps to itself.
  EXPECT_EQ(MapFieldType('N'), 'B');
  EXPECT_EQ(MapFieldType('T'), 'C');
  for (char c : std::string("CDILMX")) EXPECT_EQ(MapFieldType(c), c);
  // A null report raises, for the count and for the record data constructor alike.
  EXPECT_THROW(GetSystemFieldCount(nullptr), rtl::Exception);
  EXPECT_THROW(TReportDataImpl(nullptr, nullptr, nullptr), rtl::Exception);
}

// ---------------------------------------------------------------------------
// One unit's record (the table-backed factory)

TEST_F(RpDataTest, ReadingAUnitWithoutRecordCreatesNothing) {
  auto basic = MakeBasic();
  IntfPtr<IDataset> table = OpenReportTable(basic.get(), DataFile("ZB"));
  auto data = MakeIntf<TReportDataImpl>(nullptr, table, basic.get());
  // Binds a period and unit that have no record yet.
  data->BindUnit("2024-06-", Unit("91110000ABC"));

  // Reads on a unit with no record give an empty string or 0, both by name and by index.
  EXPECT_EQ(data->GetString("B1"), "");
  EXPECT_EQ(data->GetString(0), "");
  EXPECT_EQ(data->GetFloat("A1"), 0.0);
  EXPECT_EQ(data->GetOption(), "");
  EXPECT_FALSE(data->IsShTagSet());
  data->Clear();
  EXPECT_FALSE(data->HasRecord());
  // A record count of 0 shows that neither the reads nor Clear appended a record.
  EXPECT_EQ(table->RecordCount(), 0) << "a mere read made the unit look filled";

  // Writes without a unit id have no record to go to.
  data->BindUnit("2024-06-", Unit(""));
  // An empty unit id has no key, so the write is dropped.
  data->SetString("B1", "x");
  EXPECT_EQ(table->RecordCount(), 0);
}

TEST_F(RpDataTest, UnitValuesAreWrittenAndReadBackAfterReopening) {
  auto basic = MakeBasic();
  const std::string name = "北京税友科技";
  {
    IntfPtr<IDataset> table = OpenReportTable(basic.get(), DataFile("ZB"));
    auto data = MakeIntf<TReportDataImpl>(nullptr, table, basic.get());
    data->BindUnit("2024-06-", Unit("U1"));
    // The first write for a unit appends its record.
    data->SetString("B1", name);
    EXPECT_FALSE(data->IsShTagSet()) << "a new record read as audited";
    // Index 0 is A1 and index 2 is C1, in the order the cells were placed.
    data->SetFloat(0, 1234.5);
    data->SetString(2, "12:30:00");
    // Kind 9 gives a separate key, so these writes go to a second record.
    data->BindUnit("2024-06-", Unit("U2", "9"));
    data->SetString(1, "汇总");
    data->SetShTag(true);
    data->SetOption("1");
    // Another user of the table moves its cursor: the unit's record is found again.
    table->First();
    data->BindUnit("2024-06-", Unit("U1"));
    // Moves the shared cursor onto U2. The read below must seek U1's record again, not use the
    // current row.
    table->Seek(MakeMainKey("2024-06-", "U2", "9"));
    EXPECT_EQ(data->GetString("B1"), name);
    table->Close();
  }
  // Reopened from disk, the table holds both records.
  IntfPtr<IDataset> table = OpenReportTable(basic.get(), DataFile("ZB"));
  EXPECT_EQ(table->RecordCount(), 2);
  auto data = MakeIntf<TReportDataImpl>(nullptr, table, basic.get());
  data->BindUnit("2024-06-", Unit("U1"));
  EXPECT_EQ(data->GetString("B1"), name);
  EXPECT_EQ(data->GetFloat("A1"), 1234.5);
  EXPECT_EQ(data->GetString(2), "12:30:00");
  EXPECT_FALSE(data->IsShTagSet());
  data->BindUnit("2024-06-", Unit("U2", "9"));
  EXPECT_EQ(data->GetString(1), "汇总");
  EXPECT_TRUE(data->IsShTagSet());
  EXPECT_EQ(data->GetOption(), "1");
  // Another period has no record, so the read is empty.
  data->BindUnit("2024-07-", Unit("U1"));
  EXPECT_EQ(data->GetString("B1"), "");
  table->Close();

  if (Python().empty()) GTEST_SKIP() << "python3 with dbfread is not installed";
  // Records lie in physical order, U1 first. Each key equals MakeMainKey for its unit.
  EXPECT_EQ(Lines(RunPython(kKeysScript, NativeFile("ZB"))),
            (std::vector<std::string>{Hex(MakeMainKey("2024-06-", "U1", "0")), Hex(MakeMainKey("2024-06-", "U2", "9"))}));
}

TEST_F(RpDataTest, InfoTableAnswersItsNameCellAsUserName) {
  auto xxb = MakeInfoTable();
  IntfPtr<IDataset> table = OpenReportTable(xxb.get(), DataFile("XXB"));
  auto data = MakeIntf<TReportDataImpl>(nullptr, table, xxb.get());
  // A1's field is USERNAME, so writing the name cell lands in that column. Index 0 names the same
  // cell.
  data->SetNameCell("A1");
  data->BindUnit("2024-06-", Unit("U1"));
  data->SetString("A1", "某某公司");
  EXPECT_EQ(table->GetString("USERNAME"), "某某公司");
  EXPECT_EQ(data->GetString(0), "某某公司");
}

// ---------------------------------------------------------------------------
// The default factory's copies between a report's cells and the table

TEST_F(RpDataTest, UnitSaveLoadAndDelete) {
  auto basic = MakeBasic();
  // The report itself holds the cell values that the save and load helpers copy.
  auto* report = static_cast<TDataReport*>(basic.get());
  IntfPtr<IDataset> table = OpenReportTable(basic.get(), DataFile("ZB"));
  report->SetString("A1", "88.25");
  report->SetString("B1", "增值税");
  report->SetShTag(true);

  // An empty period or empty unit id is refused with false, and no record is written.
  EXPECT_FALSE(SaveUnitRecord(table.get(), basic.get(), report, "", "U1", "0"));
  EXPECT_FALSE(SaveUnitRecord(table.get(), basic.get(), report, "2024-06-", "", "0"));
  EXPECT_EQ(table->RecordCount(), 0);
  ASSERT_TRUE(SaveUnitRecord(table.get(), basic.get(), report, "2024-06-", "U1", "0"));
  ASSERT_TRUE(SaveUnitRecord(table.get(), basic.get(), report, "2024-06-", "U2", "0"));
  report->SetString("B1", "消费税");
  // Saving U1 again updates its record in place, so there are still two records.
  ASSERT_TRUE(SaveUnitRecord(table.get(), basic.get(), report, "2024-06-", "U1", "0"));
  EXPECT_EQ(table->RecordCount(), 2) << "saving again must update, not append";
  table->Close();

  table = OpenReportTable(basic.get(), DataFile("ZB"));
  auto other = MakeBasic();
  auto* copy = static_cast<TDataReport*>(other.get());
  // Loads into a second report object, so the values come from the table, not from the saved
  // report. A period with no record returns false.
  ASSERT_TRUE(LoadUnitRecord(table.get(), other.get(), copy, "2024-06-", "U1", "0"));
  EXPECT_EQ(copy->GetString("B1"), "消费税");
  EXPECT_EQ(copy->GetFloat("A1"), 88.25);
  EXPECT_TRUE(copy->IsShTagSet());
  EXPECT_FALSE(LoadUnitRecord(table.get(), other.get(), copy, "2024-07-", "U1", "0"));

  // Returns the count of records removed: 1 the first time, 0 once the record is gone.
  EXPECT_EQ(DeleteUnitData(table.get(), basic.get(), "2024-06-", "U1", "0"), 1);
  EXPECT_EQ(DeleteUnitData(table.get(), basic.get(), "2024-06-", "U1", "0"), 0);
  EXPECT_FALSE(SeekUnitRecord(table.get(), "2024-06-", "U1", "0"));
  // The record data does not take the deleted record for the unit's.
  auto data = MakeIntf<TReportDataImpl>(nullptr, table, basic.get());
  data->BindUnit("2024-06-", Unit("U1"));
  EXPECT_EQ(data->GetString("B1"), "");
  table->Close();
  // After reopening, the deletion persists and U2's record is untouched.
  table = OpenReportTable(basic.get(), DataFile("ZB"));
  EXPECT_FALSE(SeekUnitRecord(table.get(), "2024-06-", "U1", "0"));
  EXPECT_TRUE(SeekUnitRecord(table.get(), "2024-06-", "U2", "0"));
}

// ---------------------------------------------------------------------------
// A planar report's rows

class PlanarDataTest : public RpDataTest {
 protected:
  // The report finds its code table through OnFindCode, which returns codes_ for any name. codes_
  // is declared before report_, so it outlives the report that points at it.
  void Open(const std::string& options = "D2HZCodeCellName=A2\r\n") {
    rtl::TStringList lines;
    for (const char* line : {"2\t2", "01\t管理类", "0101\t管理费用", "02\t销售类", "0201\t销售费用", "03\t财务类",
                             "0301\t利息支出"})
      lines.Add(line);
    codes_.LoadFromStrings(lines, "FYXM", false);
    report_ = MakePlanar(options);
    report_->OnFindCode = [this](TReport*, const std::string&) { return &codes_; };
    table_ = OpenReportTable(report_.get(), DataFile("MX"));
    data_ = MakeIntf<TReportData2Impl>(nullptr, table_, report_.get());
  }
  // Appends a row, sets it by name and by index (1 is B2), and Post commits it to the table.
  void AddRow(const std::string& code, const std::string& name, double amount) {
    data_->AppendRow();
    data_->SetString("A2", code);
    data_->SetString(1, name);
    data_->SetFloat("C2", amount);
    data_->Post();
  }
  // Walks the view from First through Next and collects column 0, the A2 code.
  std::vector<std::string> Codes() {
    std::vector<std::string> out;
    for (bool on = data_->First(); on; on = data_->Next()) out.push_back(data_->GetString(0));
    return out;
  }

  TCode codes_;
  std::unique_ptr<TReport2> report_;
  IntfPtr<IDataset> table_;
  IntfPtr<TReportData2Impl> data_;
};

TEST_F(PlanarDataTest, RowsOfEachUnitLiveInTheTable) {
  Open();
  data_->BindUnit("2024-06-", Unit("U1"));
  // The unit has no rows yet, so First is false.
  EXPECT_FALSE(data_->First());
  AddRow("0101", "管理费用", 100);
  AddRow("0201", "销售费用", 50.5);
  // With true, SeekHjRow creates the total row when it is missing. C2 is then set and posted.
  ASSERT_TRUE(data_->SeekHjRow(true));
  data_->SetString("C2", "150.5");
  data_->Post();
  // With true, SeekCodeRow creates a row for a code from the code table, and that row reads with
  // the option flag set.
  ASSERT_TRUE(data_->SeekCodeRow("0301", true));
  EXPECT_TRUE(data_->IsOptionFlagSet());
  // An absent code with false does not create anything.
  EXPECT_FALSE(data_->SeekCodeRow("0999", false));
  data_->BindUnit("2024-06-", Unit("U2"));
  AddRow("0101", "其他单位", 7);
  table_->Close();

  // Reopened: the rows come back per unit, the total row is no row of the view.
  table_ = OpenReportTable(report_.get(), DataFile("MX"));
  // The record data is rebound to the reopened table.
  data_->SetDataset(table_);
  data_->BindUnit("2024-06-", Unit("U1"));
  // The view lists U1's detail rows in code order, including the created 0301, and leaves out the
  // total row.
  EXPECT_EQ(Codes(), (std::vector<std::string>{"0101", "0201", "0301"}));
  ASSERT_TRUE(data_->SeekCodeRow("0201", false));
  EXPECT_EQ(data_->GetString("B2"), "销售费用");
  EXPECT_EQ(data_->GetFloat(2), 50.5);
  EXPECT_FALSE(data_->IsShTagSet()) << "a new row read as audited";
  ASSERT_TRUE(data_->SeekHjRow(false));
  EXPECT_EQ(data_->GetFloat("C2"), 150.5);
  data_->BindUnit("2024-06-", Unit("U2"));
  EXPECT_EQ(Codes(), (std::vector<std::string>{"0101"}));
  // U2 never got a total row.
  EXPECT_FALSE(data_->SeekHjRow(false));
  // An empty id gives an empty view, positioned at Eof.
  data_->BindUnit("2024-06-", Unit(""));
  EXPECT_FALSE(data_->First());
  EXPECT_TRUE(data_->Eof());

  // Every row carries its unit's key and ISHJ.
  if (Python().empty()) GTEST_SKIP() << "python3 with dbfread is not installed";
  table_->Close();
  const std::string u1 = MakeMainKey("2024-06-", "U1", "0");
  const std::string u2 = MakeMainKey("2024-06-", "U2", "0");
  // Physical order traced: U1's 0101 and 0201 (ISHJ 0), U1's total row (ISHJ 1), the created 0301
  // (ISHJ 0), then U2's 0101.
  EXPECT_EQ(Lines(RunPython(kKeysScript, NativeFile("MX"))),
            (std::vector<std::string>{Hex(u1 + "0"), Hex(u1 + "0"), Hex(u1 + "1"), Hex(u1 + "0"), Hex(u2 + "0")}));
}

TEST_F(PlanarDataTest, RecordNumbersRoundTripAndEditsStay) {
  // sort.fields=-C2 sorts descending by C2 instead of by code. The amounts 1, 3 and 2 give codes
  // 02, 03, 01.
  Open("D2HZCodeCellName=A2\r\nsort.sortInCodecell=false\r\nsort.fields=-C2\r\n");
  data_->BindUnit("2024-06-", Unit("U1"));
  AddRow("01", "a", 1);
  AddRow("02", "b", 3);
  AddRow("03", "c", 2);
  EXPECT_EQ(Codes(), (std::vector<std::string>{"02", "03", "01"}));
  ASSERT_TRUE(data_->First());
  data_->Next();
  // Remembers the second row's record number and code. After Last, GotoRecNo must return to that
  // same row.
  const int32_t recNo = data_->GetRecNo();
  const std::string code = data_->GetString("A2");
  data_->Last();
  ASSERT_TRUE(data_->GotoRecNo(recNo));
  EXPECT_EQ(data_->GetRecNo(), recNo);
  EXPECT_EQ(data_->GetString("A2"), code);
  // An edit re-sorts the row once the view moves on.
  data_->SetFloat("C2", 9);
  EXPECT_EQ(Codes(), (std::vector<std::string>{"03", "02", "01"}));
}

TEST_F(PlanarDataTest, ClearAndDeleteRemoveTheUnitsRows) {
  Open();
  // Each unit gets two detail rows plus a total row.
  for (const char* id : {"U1", "U2"}) {
    data_->BindUnit("2024-06-", Unit(id));
    AddRow("0101", id, 1);
    AddRow("0201", id, 2);
    ASSERT_TRUE(data_->SeekHjRow(true));
  }
  // Clear empties the view: detail rows go, the total row stays.
  data_->BindUnit("2024-06-", Unit("U1"));
  // Clear removes U1's detail rows only, and its total row stays.
  data_->Clear();
  EXPECT_FALSE(data_->First());
  EXPECT_TRUE(data_->SeekHjRow(false));

  // Deleting a unit's data takes the total row as well, and only that unit's rows.
  EXPECT_EQ(DeleteUnitData(table_.get(), report_.get(), "2024-06-", "U2", "0"), 3);
  EXPECT_EQ(DeleteUnitData(table_.get(), report_.get(), "2024-06-", "U1", "0"), 1);
  table_->Close();
  table_ = OpenReportTable(report_.get(), DataFile("MX"));
  data_->SetDataset(table_);
  for (const char* id : {"U1", "U2"}) {
    data_->BindUnit("2024-06-", Unit(id));
    EXPECT_FALSE(data_->First()) << id;
    EXPECT_FALSE(data_->SeekHjRow(false)) << id;
  }
}

TEST_F(PlanarDataTest, AuditedRowsFilterTheView) {
  // onlyShowAudited limits the view to rows whose SHTAG is set.
  Open("D2HZCodeCellName=A2\r\nsort.fields=A2\r\nsort.onlyShowAudited=true\r\n");
  data_->BindUnit("2024-06-", Unit("U1"));
  data_->AppendRow();
  data_->SetString("A2", "01");
  data_->SetShTag(true);
  data_->Post();
  AddRow("02", "blank mark", 1);  // SHTAG blank: not audited
  // Marking the view dirty makes it rebuild, so the filter applies to the rows just posted.
  data_->View()->MarkDirty(true);
  EXPECT_EQ(Codes(), (std::vector<std::string>{"01"}));
}

}  // namespace
}  // namespace folium
