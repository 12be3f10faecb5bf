// Opening the sample task: definitions, reports, periods and units, the
// data tables, switching unit, saving and reading back a unit's values,
// deleting a unit's data; the task text round trip and the protection record.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "folium/db/uCodeBaseDataset.h"
#include "folium/db/uDataSet.h"
#include "folium/base/cipher.h"
#include "folium/model/SampleTask.h"
#include "folium/model/uRpBbq.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_io.h"
#include "folium/model/urpClass_io.h"
#include "platform/fs/path.h"
#include "platform/process/process.h"
#include "rtl/exceptions.h"
#include "support/Env.h"
#include "support/ErrorOf.h"
#include "support/Files.h"
#include "support/SharedTemp.h"
#include "support/TempDir.h"

namespace folium {
namespace {

using levyra_test::ErrorOf;

namespace fs = std::filesystem;

const fs::path SampleDir = fs::path(LEVYRA_TEST_DATA) / ".." / ".." / "data" / "sample";

std::string Stored(const fs::path& p) { return platform::FromNativePath(p); }

// The facade's opening order: definitions, reports, calculation order, every
// table, periods, the last period, the registered unit.
std::unique_ptr<TTask> OpenTask(const fs::path& dir) {
  // Opens at the last period first, so that SetCurrentBbh below selects the registered unit within
  // that period rather than in an earlier one.
  auto task = std::make_unique<TTask>();
  const std::string bbq = test::OpenAtLastPeriod(*task, dir);
  // Asks for the registered unit as current. On a fresh copy of the sample no such unit has been
  // added yet, which is why the first test expects HasNoCurrentUnit to be true right after
  // opening.
  task->SetCurrentBbh(bbq, task->GetRegInfo().userId, task->GetRegInfo().GetRegType());
  return task;
}

// Each test gets its own copy of the sample folder, opened through OpenTask, so saving data or
// rewriting Task.TSK never touches the shared sample or another test.
class SampleTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(SampleDir, dir_.path() / "task", fs::copy_options::recursive);
    task_ = OpenTask(Dir());
  }
  fs::path Dir() const { return dir_.path() / "task"; }
  // The old task is destroyed before the new one opens. Values read afterwards can only come from
  // what was written to the files, not from memory held by the previous object.
  void Reopen() {
    task_.reset();
    task_ = OpenTask(Dir());
  }

  levyra_test::TempDir dir_;
  std::unique_ptr<TTask> task_;
};

// Walks the four reports in task order. Each has a table under data/main and a MAININDEX tag keyed
// on period, unit and type. Only the info table also carries TREEINDEX.
TEST_F(SampleTaskTest, OpensDefinitionsReportsPeriodsAndTables) {
  TTask& t = *task_;
  EXPECT_EQ(t.getName(), "SLRW");
  EXPECT_EQ(t.getCaption(), "示例申报任务");
  EXPECT_EQ(t.getBbqType(), 1);
  EXPECT_EQ(t.CalcItems().Count(), 2);
  ASSERT_EQ(t.getReportCount(), 4);
  const char* names[] = {"XXB", "SWDJB", "ZZSXGM", "QJFYMXB"};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    TReportProxy* p = t.GetDataReportProxy(i);
    EXPECT_EQ(p->getName(), names[i]);
    ASSERT_TRUE(p->IsLoaded());
    ASSERT_NE(p->GetDataset(), nullptr);
    EXPECT_TRUE(fs::exists(Dir() / "data" / "main" / (std::string(names[i]) + ".dbf")));
    IntfPtr<IMetaData> meta = p->GetDataset()->GetMetaData();
    TTagInfo tag;
    ASSERT_TRUE(meta->getTagInfoByName("MAININDEX", &tag));
    // rfind with position 0 is a starts-with test: the key fields must come first, and further
    // fields after them are allowed.
    EXPECT_EQ(tag.Expression.rfind("BBQ+USERID+BTYPE", 0), 0u) << tag.Expression;
    EXPECT_EQ(meta->getTagInfoByName("TREEINDEX"), p->IsXxb());
    TFieldInfo f;
    // The first field after the system fields must be the first data cell's field, so data fields
    // follow the system ones in cell order.
    meta->getFieldInfo(p->GetSystemFieldCount(), f);
    EXPECT_EQ(f.Name, p->GetLoadedReport()->getDataICell(0)->FieldName());
  }
  // Report 0 loads as a TXXb (the info table), and report 3 has a TReport2 behind it.
  EXPECT_NE(dynamic_cast<TXXb*>(t.GetDataReportProxy(0)->GetLoadedReport()), nullptr);
  EXPECT_NE(t.GetDataReportProxy(3)->GetReport2(), nullptr);
  // A new task has no units yet: one period (today's), and the registered
  // unit cannot be made current.
  EXPECT_EQ(t.GetXxb()->GetBbqCount(), 1);
  EXPECT_TRUE(t.HasNoCurrentUnit());
  // The task folder's code tables; a missing one is no error for a report's lookup.
  EXPECT_NE(t.FindCodeTable(nullptr, "HY"), nullptr);
  EXPECT_EQ(t.FindCodeTable(nullptr, "NOSUCH"), nullptr);
  // Lookups by name ignore case; a missing report raises when it must exist.
  EXPECT_EQ(t.FindReportProxy("zzsxgm"), t.GetDataReportProxy(2));
  // ErrorOf yields the message of what the lambda throws. Passing true turns a missing name into
  // this error instead of a null result.
  EXPECT_EQ(ErrorOf([&] { t.FindReportProxy("nope", true); }), "报表不存在:nope");
}

// Follows one value through save, unit switch, reopen and delete. A second addBbh with the same
// period, id and type is refused as a duplicate.
TEST_F(SampleTaskTest, UnitsSwitchSaveReadBackAfterReopenAndDelete) {
  TTask& t = *task_;
  const std::string bbq = t.getCurrentBbq();
  const std::string id = t.GetRegInfo().userId;
  t.addBbh(bbq, id, "0", t.GetRegInfo().userName, "");
  t.addBbh(bbq, "91110000OTHER00001", "0", "另一户", "");
  EXPECT_EQ(ErrorOf([&] { t.addBbh(bbq, id, "0", "x", ""); }), "报表户已存在!");

  t.SetCurrentBbh(bbq, id, "0");
  ASSERT_EQ(t.GetCurrentBbh().id, id);
  EXPECT_EQ(t.GetCurrentBbh().name, t.GetRegInfo().userName);

  TReportProxy* zz = t.FindReportProxy("ZZSXGM", true);
  TDataReport* report = zz->GetDataReport();
  const std::string cell = report->getDataICell(0)->GetName();
  // SetString marks the proxy modified, and SaveCurrentData writes the unit's row and clears the
  // flag.
  report->SetString(cell, "12345.67");
  EXPECT_TRUE(zz->IsDataModified());
  zz->SaveCurrentData();
  EXPECT_FALSE(zz->IsDataModified());

  // Switching to the other unit shows its (empty) values; back again shows ours.
  t.SetCurrentBbh(bbq, "91110000OTHER00001", "0");
  EXPECT_EQ(report->GetString(cell), "");
  t.SetCurrentBbh(bbq, id, "0");
  // The text "12345.67" must read back as exactly the double the literal gives, since EXPECT_EQ
  // compares without tolerance.
  EXPECT_EQ(report->GetFloat(cell), 12345.67);

  // This time OpenTask finds the registered unit, because it was added above, so it becomes
  // current.
  Reopen();
  TTask& t2 = *task_;
  ASSERT_EQ(t2.getCurrentBbq(), bbq);
  ASSERT_EQ(t2.GetCurrentBbh().id, id) << "the registered unit is current after reopening";
  TReportProxy* zz2 = t2.FindReportProxy("ZZSXGM", true);
  EXPECT_EQ(zz2->GetDataReport()->GetFloat(cell), 12345.67);

  // DeleteData removes the unit's stored record. SetCurrentBbh then reloads the empty unit, and
  // Seek on the main key confirms that no record is left.
  zz2->DeleteData(bbq, id, "0");
  t2.SetCurrentBbh(bbq, id, "0");
  EXPECT_EQ(zz2->GetDataReport()->GetString(cell), "");
  EXPECT_FALSE(zz2->GetDataset()->Seek(MakeMainKey(bbq, id, "0")));
}

// A program that ends with the task open, held by a static that goes after
// the engine, exits cleanly, and its end keeps what it saved and posted.
TEST(TaskAtExitTest, AProgramEndingWithTheTaskInAStaticKeepsItsData) {
  levyra_test::TempDir dir;
  fs::copy(SampleDir, dir.path() / "task", fs::copy_options::recursive);
  platform::RunOptions o;
  o.timeout = std::chrono::seconds(120);
  // Runs the program named by LEVYRA_TASK_AT_EXIT with the task folder as its only argument and a
  // 120-second limit. On failure, the exit code, signal and output are printed.
  const platform::RunResult run = platform::RunProgram(LEVYRA_TASK_AT_EXIT, {(dir.path() / "task").string()}, o);
  ASSERT_TRUE(run.Succeeded()) << "exit " << run.exitCode << ", signal " << run.signal << "\n" << run.output;
  // Reopening here, in a different process, shows the other program's values reached the files:
  // 12345.67 in ZZSXGM's first cell and a QJFYMXB row whose A4 is "0101".
  std::unique_ptr<TTask> task = OpenTask(dir.path() / "task");
  TDataReport* vat = task->FindReportProxy("ZZSXGM", true)->GetDataReport();
  EXPECT_EQ(vat->GetFloat(vat->getDataICell(0)->GetName()), 12345.67);
  auto* rows = dynamic_cast<IRpData2*>(task->FindReportProxy("QJFYMXB", true)->GetReportData());
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetString("A4"), "0101");
}

// Fills every data cell of every fixed report of the current unit and saves.
void FillAndSaveFixedReports(TTask& t) {
  for (int32_t i = 0; i < t.getReportCount(); ++i) {
    TReportProxy* p = t.GetDataReportProxy(i);
    // Variable-length reports are skipped, so they stay unfilled for FindFirstUnfilledReport.
    if (p->IsPlanar()) continue;
    TDataReport* r = p->GetDataReport();
    for (int32_t c = 0; c < r->getDataCellCount(); ++c) {
      TDataCell* cell = r->getDataICell(c);
      const char type = cell->getDataType();
      r->SetString(cell->GetName(), type == 'N' || type == 'I' ? "1" : type == 'D' ? "20260101" : type == 'L' ? "T" : "x");
    }
    p->SaveCurrentData();
  }
}

// Debian's dbfread, which no one here wrote, reads the info table we created
// and the unit we added.
TEST_F(SampleTaskTest, InfoTableReadByDbfread) {
  platform::RunOptions o;
  o.timeout = std::chrono::seconds(60);
  std::string python;
  // Tries /usr/bin/python3, then python3 from the search path, keeping the first in which "import
  // dbfread" succeeds. Without one, the test is skipped rather than failed.
  for (const char* p : {"/usr/bin/python3", "python3"})
    if (python.empty() && platform::RunProgram(p, {"-c", "import dbfread"}, o).Succeeded()) python = p;
  if (python.empty()) GTEST_SKIP() << "python3 with dbfread is not installed";
  TTask& t = *task_;
  t.addBbh(t.getCurrentBbq(), "U1", "0", "单位一", "");
  task_.reset();  // closes the tables
  // The script prints the names of fields whose type is not '0'. Then, for each record, it prints
  // the trimmed USERID, the BTYPE, and USERNAME re-encoded to GBK as hex, so the name's bytes are
  // compared without depending on the console's encoding.
  const char* script = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='gbk')
print(' '.join(f.name for f in t.fields if f.type != '0'))
for r in t: print(r['USERID'].strip(), r['BTYPE'], r['USERNAME'].encode('gbk').hex())
)PY";
  auto r = platform::RunProgram(python, {"-c", script, (Dir() / "data" / "main" / "XXB.dbf").string()}, o);
  ASSERT_TRUE(r.Succeeded()) << r.output;
  // The field list must open with the eight system fields in exactly this order.
  EXPECT_EQ(r.output.rfind("BBQ USERID BTYPE OPTION SHTAG BATCH INDEX UPID ", 0), 0u) << r.output;
  EXPECT_NE(r.output.find(" USERNAME "), std::string::npos) << "the name cell's field";
  std::string hex;
  // Turns each byte into two lowercase hex digits, high nibble first: a byte 0xB5 gives "b5", the
  // same form Python's bytes.hex() prints.
  for (unsigned char c : std::string("单位一")) {
    static const char k[] = "0123456789abcdef";
    hex += k[c >> 4];
    hex += k[c & 15];
  }
  // The record line holds USERID U1, BTYPE 0, then the name's bytes in hex.
  EXPECT_NE(r.output.find("U1 0 " + hex), std::string::npos) << r.output;
}

TEST_F(SampleTaskTest, FirstUnfilledReportOfTheCurrentUnit) {
  TTask& t = *task_;
  const std::string bbq = t.getCurrentBbq();
  t.addBbh(bbq, "U1", "0", "单位一", "");
  t.SetCurrentBbh(bbq, "U1", "0");
  EXPECT_EQ(t.FindFirstUnfilledReport(), 0) << "nothing saved: the info table is the first";
  // After this, every fixed report holds saved data, so the first unfilled one is the
  // variable-length report at index 3.
  FillAndSaveFixedReports(t);
  EXPECT_EQ(t.FindFirstUnfilledReport(), 3) << "a variable-length report never counts as filled";
}

TEST(TaskWithoutPlanarTest, NoneUnfilledIsNotReportZero) {
  levyra_test::TempDir dir;
  fs::copy(SampleDir, dir.path() / "task", fs::copy_options::recursive);
  std::string text = levyra_test::ReadBytes(dir.path() / "task" / "Task.TSK");
  // from is the "<report>" tag that opens the entry holding "name=QJFYMXB". to lies just past its
  // "</report>" and the CRLF after it, so the whole entry and its line ending are erased.
  const size_t from = text.rfind("<report>", text.find("name=QJFYMXB"));
  const size_t to = text.find("</report>", from) + std::string("</report>\r\n").size();
  text.erase(from, to - from);
  levyra_test::WriteBytes(dir.path() / "task" / "Task.TSK", text);

  std::unique_ptr<TTask> task = OpenTask(dir.path() / "task");
  TTask& t = *task;
  ASSERT_EQ(t.getReportCount(), 3);
  const std::string bbq = t.getCurrentBbq();
  t.addBbh(bbq, "U1", "0", "单位一", "");
  t.SetCurrentBbh(bbq, "U1", "0");
  EXPECT_EQ(t.FindFirstUnfilledReport(), 0);
  FillAndSaveFixedReports(t);
  // With the only variable-length report removed, filling the three fixed reports leaves nothing
  // unfilled.
  EXPECT_EQ(t.FindFirstUnfilledReport(), -1) << "none unfilled is told apart from report 0";
}

TEST_F(SampleTaskTest, PlanarRowsLiveInTheTableAcrossReopening) {
  TTask& t = *task_;
  const std::string bbq = t.getCurrentBbq();
  const std::string id = t.GetRegInfo().userId;
  t.addBbh(bbq, id, "0", t.GetRegInfo().userName, "");
  t.SetCurrentBbh(bbq, id, "0");
  TReportProxy* proxy = t.FindReportProxy("QJFYMXB", true);
  auto* rows = dynamic_cast<IRpData2*>(proxy->GetReportData());
  ASSERT_NE(rows, nullptr);
  // A unit just added has no rows, so First() returns false.
  EXPECT_FALSE(rows->First());
  TReport2* report = proxy->GetReport2();
  ASSERT_GT(report->getDataCellCount(), 0);
  std::string textCell;
  for (int32_t i = 0; i < report->getDataCellCount() && textCell.empty(); ++i)
    if (report->getDataICell(i)->getDataType() == 'C') textCell = report->getDataICell(i)->GetName();
  ASSERT_FALSE(textCell.empty());
  rows->AppendRow();
  rows->SetString(textCell, "差旅费");
  // The row reaches the table only through Post, after AppendRow and SetString.
  rows->Post();

  Reopen();
  auto* again = dynamic_cast<IRpData2*>(task_->FindReportProxy("QJFYMXB", true)->GetReportData());
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->First());
  EXPECT_EQ(again->GetString(textCell), "差旅费");
  // Deleting the unit's data removes its rows.
  task_->FindReportProxy("QJFYMXB", true)->DeleteData(bbq, id, "0");
  task_->SetCurrentBbh(bbq, id, "0");
  // again is the same IRpData2 pointer obtained before the delete. After the unit is reloaded, it
  // sees no rows.
  EXPECT_FALSE(again->First());
}

TEST_F(SampleTaskTest, NewUnitTakesTheInfoOfThePreviousPeriod) {
  TTask& t = *task_;
  const std::string bbq = t.getCurrentBbq();
  // OffsetBbq with -1 gives the period one step before bbq for the task's period type. The assert
  // makes sure such a period is actually different.
  const std::string prev = OffsetBbq(bbq, t.getBbqType(), -1);
  ASSERT_NE(prev, bbq);
  TDataReport* xxb = t.GetXxb();
  // Data cell 3 of the info table serves as the phone field here.
  const std::string phone = xxb->getDataICell(3)->GetName();
  t.addBbh(prev, "U1", "0", "单位一", "");
  t.SetCurrentBbh(prev, "U1", "0");
  xxb->SetString(phone, "010-12345678");
  t.GetXxbProxy()->SaveCurrentData();

  t.addBbh(bbq, "U1", "0", "单位一", "");
  EXPECT_EQ(t.getCurrentBbq(), prev) << "adding a unit leaves the current one as it was";
  // The unit's first entry in the current period starts from the info values saved for it in the
  // previous period, so the phone number appears without being written again.
  t.SetCurrentBbh(bbq, "U1", "0");
  EXPECT_EQ(xxb->GetString(phone), "010-12345678");
  EXPECT_TRUE(t.GetXxb()->HasBbq(bbq) && t.GetXxb()->HasBbq(prev));
}

TEST_F(SampleTaskTest, PlanarRowsSpreadOverAFixedCopy) {
  TTask& t = *task_;
  const std::string bbq = t.getCurrentBbq();
  t.addBbh(bbq, "U1", "0", "单位一", "");
  t.SetCurrentBbh(bbq, "U1", "0");
  TReportProxy* proxy = t.FindReportProxy("QJFYMXB", true);
  TReport2* planar = proxy->GetReport2();
  auto* rows = dynamic_cast<IRpData2*>(proxy->GetReportData());
  ASSERT_NE(rows, nullptr);
  // GetDataRow is the grid row repeated for each data row. textCol is the first column in that row
  // holding a 'C' data cell.
  const int32_t r = planar->GetDataRow();
  int32_t textCol = -1;
  for (int32_t c = 0; c < planar->GetColCount() && textCol < 0; ++c)
    if (auto* d = dynamic_cast<TDataCell*>(planar->GetGridCell(r, c)); d && d->getDataType() == 'C') textCol = c;
  ASSERT_GE(textCol, 0);
  const std::string name = planar->GetGridCell(r, textCol)->GetName();

  struct Case {
    std::vector<std::string> values;
    int32_t extraRows;
  } cases[] = {{{"办公费"}, 0}, {{"办公费", "差旅费", "会议费"}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.size());
    // Clear empties the rows before each case, so the second case starts from none rather than
    // one.
    rows->Clear();
    for (const std::string& v : c.values) {
      rows->AppendRow();
      rows->SetString(name, v);
      rows->Post();
    }
    // The copy is registered under "copy" plus the report name, and its proxy is returned.
    TReportProxy* copy = proxy->ConvertPlanar();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(t.FindReportProxy("copyQJFYMXB"), copy);
    TReport* fixed = copy->GetLoadedReport();
    EXPECT_EQ(fixed->Type(), "basic");
    EXPECT_EQ(fixed->GetRowCount(), planar->GetRowCount() + c.extraRows);
    std::vector<std::string> got;
    for (size_t j = 0; j < c.values.size(); ++j)
      got.push_back(copy->GetDataReport()->GetString(fixed->GetGridCell(r + static_cast<int32_t>(j), textCol)->GetName()));
    EXPECT_EQ(got, c.values);
  }
  EXPECT_EQ(t.GetDataReportProxy(2)->ConvertPlanar(), nullptr) << "only a variable-length report converts";
}

// The fixed copy goes through a file of its own in the temporary folder; a
// write that stops short fails the conversion instead of loading half a report.
TEST_F(SampleTaskTest, PlanarCopyIsWrittenWholeOrRefused) {
  TTask& t = *task_;
  t.addBbh(t.getCurrentBbq(), "U1", "0", "单位一", "");
  t.SetCurrentBbh(t.getCurrentBbq(), "U1", "0");
  TReportProxy* proxy = t.FindReportProxy("QJFYMXB", true);
  // The expectations below compare OwnTempLeft and Changes with empty strings, that is, nothing
  // left behind and nothing changed.
  levyra_test::SharedTempFolder shared({});
  {
    // While limit is in scope, the copy's file cannot be written in full, so the conversion throws
    // with the report's name.
    levyra_test::FileSizeLimit limit(512);
    EXPECT_EQ(ErrorOf([&] { proxy->ConvertPlanar(); }), "转换变长表:QJFYMXB失败!");
  }
  // The failed conversion registers no copy, and a later unlimited conversion still succeeds.
  EXPECT_EQ(t.FindReportProxy("copyQJFYMXB"), nullptr);
  EXPECT_EQ(shared.OwnTempLeft(), "");
  ASSERT_NE(proxy->ConvertPlanar(), nullptr);
  EXPECT_EQ(shared.OwnTempLeft(), "") << "the copy's file is deleted once loaded";
  EXPECT_EQ(shared.Changes(), "") << "nothing in the shared temporary folder";
}

TEST_F(SampleTaskTest, CellWrapperWithoutScriptingIsRefusedByName) {
  TReport* report = task_->FindReportProxy("ZZSXGM", true)->GetLoadedReport();
  TContextCell* cell = report->getDraw()->getContextCellByName("B3");
  ASSERT_NE(cell, nullptr);
  // Without a script manager, the cell has no IContextCell: GetContextCellIntf returns null, while
  // GetCellWrapper throws a message naming the report and the cell.
  EXPECT_EQ(task_->GetContextCellIntf(cell).get(), nullptr);
  EXPECT_EQ(ErrorOf([&] { task_->GetCellWrapper(cell); }),
            "无法获得表元ZZSXGM->" + cell->GetName() + "的IContextCell接口");
}

TEST_F(SampleTaskTest, PlanarDefinitionSavedAsBasic) {
  TReportProxy* proxy = task_->FindReportProxy("QJFYMXB", true);
  // The same path goes to SaveAsBasic in the stored form and to LoadReportFromFile as a native
  // string.
  const std::string file = Stored(dir_.path() / "copy.rpt");
  proxy->SaveAsBasic(file);
  std::unique_ptr<TReport> copy = LoadReportFromFile((dir_.path() / "copy.rpt").string());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Type(), "basic");
  // The saved definition loads as a plain report, not a TReport2, and keeps the variable-length
  // report's number of data cells.
  EXPECT_EQ(dynamic_cast<TReport2*>(copy.get()), nullptr);
  EXPECT_EQ(copy->getDataCellCount(), proxy->GetLoadedReport()->getDataCellCount());

}

// ---------------------------------------------------------------------------
// The task text and the protection record, without data.

class TaskTextTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy(SampleDir, dir_.path() / "task", fs::copy_options::recursive); }
  fs::path Dir() const { return dir_.path() / "task"; }
  levyra_test::TempDir dir_;
};

TEST_F(TaskTextTest, SaveAndLoadKeepsOptionsSectionsAndReports) {
  // Both option sections, and a section no reader knows.
  std::string text = levyra_test::ReadBytes(Dir() / "Task.TSK");
  // Appends a second TaskOption section that overrides UserNameCell and adds Extra, then an
  // unknown section with an attribute in its start tag.
  text += "\r\n<TaskOption>\r\nUserNameCell=D3\r\nExtra=1\r\n</TaskOption>\r\n<mystery a=1>\r\nline\r\n</mystery>\r\n";
  levyra_test::WriteBytes(Dir() / "Task.TSK", text);

  TTask t;
  t.LoadFromDir(Stored(Dir()), nullptr, false, false);
  EXPECT_EQ(t.Options().getValueDef("UserNameCell"), "D3") << "the later section wins";
  EXPECT_EQ(t.Options().getValueDef("Extra"), "1");
  EXPECT_EQ(t.GetAllReportCount(), 4);
  t.SaveTask();

  const std::string saved = levyra_test::ReadBytes(Dir() / "Task.TSK");
  // No "<TaskOption>" remains, so the two sections were merged into the one the saver writes. The
  // unknown section is kept byte for byte, after the report list.
  EXPECT_EQ(saved.find("<TaskOption>"), std::string::npos) << "one option section";
  EXPECT_NE(saved.find("<mystery a=1>\r\nline\r\n</mystery>\r\n"), std::string::npos);
  EXPECT_LT(saved.find("</reports>"), saved.find("<mystery"));

  TTask again;
  again.LoadFromDir(Stored(Dir()), nullptr, false, false);
  EXPECT_EQ(again.Options().getValueDef("Extra"), "1");
  // GUID, period type, calculation items and preserved sections all survive the save and reload.
  EXPECT_EQ(again.getGuid(), t.getGuid());
  EXPECT_EQ(again.getBbqType(), 1);
  EXPECT_EQ(again.CalcItems().Count(), 2);
  EXPECT_EQ(again.PreservedSections(), t.PreservedSections());
  std::string guid, major, minor, caption;
  // ReadTaskHeader reads only the head. For a folder without a task, it returns false.
  ASSERT_TRUE(TTask::ReadTaskHeader(Stored(Dir()), guid, major, minor, caption));
  EXPECT_EQ(caption, "示例申报任务");
  EXPECT_FALSE(TTask::ReadTaskHeader(Stored(dir_.path() / "missing"), guid, major, minor, caption));
}

TEST_F(TaskTextTest, ProtectionRecordKeepsNoClearPassword) {
  {
    TTask t;
    t.LoadFromDir(Stored(Dir()), nullptr, false, false);
    EXPECT_FALSE(t.GetRegInfo().passwordProtected) << "the sample has no protection record";
    // With no protection set, any id with an empty password counts as administrator.
    EXPECT_TRUE(t.IsTaskAdmin("anyone", ""));
    t.GetRegInfo().passwordProtected = true;
    t.GetRegInfo().taskAdmin = "admin";
    // The block's end destroys this task, so the file is read back only after the save.
    t.SetProtectionPassword("s3cret");
    t.SaveTask();
  }
  const std::string saved = levyra_test::ReadBytes(Dir() / "Task.TSK");
  EXPECT_EQ(saved.find("s3cret"), std::string::npos);

  TTask t;
  t.LoadFromDir(Stored(Dir()), nullptr, false, false);
  // Pinfo is decoded with DesDecryptHex. Even decoded, it must not contain the password text.
  const std::string plain = DesDecryptHex(t.Options().getValueDef("Pinfo"));
  EXPECT_EQ(plain.find("s3cret"), std::string::npos) << "the record holds a one-way form only";
  EXPECT_TRUE(t.GetRegInfo().passwordProtected);
  EXPECT_EQ(t.GetRegInfo().taskAdmin, "admin");
  struct Case {
    const char* id;
    const char* password;
    bool ok;
  } cases[] = {{"admin", "s3cret", true}, {"ADMIN", "s3cret", true}, {"admin", "s3cre", false},
               {"admin", "", false},      {"other", "s3cret", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + "/" + c.password);
    EXPECT_EQ(t.IsTaskAdmin(c.id, c.password), c.ok);
  }
  EXPECT_EQ(t.GetRegInfoForScripts().protectValue, "") << "scripts never see the protection value";
  EXPECT_EQ(t.GetRegInfoForScripts().taskAdmin, "admin");

  // A damaged record is refused with the system's words.
  const std::string msg = ErrorOf([&] { t.DecodeProtectionInfo("pinfo=ZZ"); });
  EXPECT_EQ(msg.rfind("读取任务保护信息出错\r\n", 0), 0u) << msg;
  // A record that decrypts but holds no markers must also make DecodeProtectionInfo throw, not
  // pass silently.
  EXPECT_NE(ErrorOf([&] { t.DecodeProtectionInfo(DesEncryptHex("no markers here")); }), "(no error)");
}

// A report the task lists as variable-length whose file holds a fixed one.
TEST_F(TaskTextTest, PlanarCopyOfAFixedReportIsRefused) {
  std::string text = levyra_test::ReadBytes(Dir() / "Task.TSK");
  const size_t entry = text.find("name=ZZSXGM");
  const size_t type = text.find("type=basic", entry);
  ASSERT_LT(type, text.find("</report>", entry));
  // 10 is the length of "type=basic". The assert above keeps this replacement inside ZZSXGM's own
  // entry.
  text.replace(type, 10, "type=planar");
  levyra_test::WriteBytes(Dir() / "Task.TSK", text);
  TTask t;
  t.LoadFromDir(Stored(Dir()), nullptr, false, false);
  TReportProxy* proxy = t.FindReportProxy("ZZSXGM", true);
  ASSERT_TRUE(proxy->IsPlanar());
  // The task lists ZZSXGM as variable-length, but its file loads a fixed report, so the conversion
  // fails and registers no copy.
  EXPECT_EQ(ErrorOf([&] { proxy->ConvertPlanar(); }), "转换变长表:ZZSXGM失败!");
  EXPECT_EQ(t.FindReportProxy("copyZZSXGM"), nullptr);
}

// A section start of nothing but blanks and control bytes is damage, refused
// in the loader's words.
TEST_F(TaskTextTest, BlankSectionStartIsRefused) {
  const std::string original = levyra_test::ReadBytes(Dir() / "Task.TSK");
  struct Case {
    const char* start;
    const char* close;  // the close tag the reader makes of it
  } cases[] = {{"\x01", "</"}, {" ", "</>"}, {"\t\x1f", "</\x1f"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.start)));
    // Each bad section is appended to an otherwise valid task text, so only the added start can
    // cause the refusal.
    levyra_test::WriteBytes(Dir() / "Task.TSK", original + c.start + "\r\nx\r\n" + c.close + "\r\n");
    TTask t;
    EXPECT_EQ(ErrorOf([&] { t.LoadFromDir(Stored(Dir()), nullptr, false, false); }), "非法任务格式！");
  }
}

TEST_F(TaskTextTest, UnloadedReportIsFoundUntilAllAreLoaded) {
  TTask t;
  t.LoadFromDir(Stored(Dir()), nullptr, false, false);
  // After LoadFromDir with these arguments no report is loaded yet. GetReportByIndex(0) loads the
  // first, and LoadReports loads the rest.
  EXPECT_EQ(FindUnloadedReport(t), 0);
  t.GetReportByIndex(0);
  EXPECT_EQ(FindUnloadedReport(t), 1);
  t.LoadReports(nullptr);
  EXPECT_EQ(FindUnloadedReport(t), -1) << "all loaded is told apart from report 0";
}

TEST_F(TaskTextTest, InvalidHeadIsRefused) {
  std::string text = levyra_test::ReadBytes(Dir() / "Task.TSK");
  // Replaces the 10 characters of "valid=true" with "valid=false" in the task head.
  text.replace(text.find("valid=true"), 10, "valid=false");
  levyra_test::WriteBytes(Dir() / "Task.TSK", text);
  TTask t;
  const std::string msg = ErrorOf([&] { t.LoadFromDir(Stored(Dir()), nullptr, false, false); });
  // Uses find rather than equality, since the message may carry more text around this sentence.
  EXPECT_NE(msg.find("任务不合法,请重新编辑任务!"), std::string::npos) << msg;
}

}  // namespace
}  // namespace folium
