// The task, report, drawing, cell and data wrappers over the sample task,
// reached through the model the way scripts and the engine reach them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "folium/model/SampleTask.h"
#include "folium/model/uRpScriptIntf.h"
#include "folium/model/uRpTask.h"
#include "folium/script/uRpCellWraper.h"
#include "folium/script/uRpDataWraper.h"
#include "folium/script/uRpTaskWraper.h"
#include "folium/script/uScriptMgr.h"
#include "folium/script/uSupportEvent.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "platform/fs/path.h"
#include "rtl/exceptions.h"
#include "support/TempDir.h"

namespace folium {
namespace {

namespace fs = std::filesystem;

class WrapersTest : public ::testing::Test {
 protected:
  // Installs the scripting factories, the shipped event list and the formula hooks. It then opens
  // a temporary copy of the sample task at its last period, with unit U1 selected.
  void SetUp() override {
    InstallScripting();
    ScriptSupportEvent().LoadFromFile(LEVYRA_SUPPORTEVENT);
    test::InstallFormulaHooks();
    // The sample is copied so that tests which write the task, through registration changes or
    // script files, leave the source tree untouched.
    fs::copy(LEVYRA_SAMPLE_TASK, Dir(), fs::copy_options::recursive);
    Open();
  }
  void TearDown() override {
    // The task is released while the hooks and factories are still installed. The globals are then
    // reset so the next test starts without them.
    task_.reset();
    SetTaskCalcHooks({});
    SetScriptFactories({});
    // Empty text empties the process-wide event list loaded in SetUp.
    ScriptSupportEvent().LoadFromText("");
  }
  fs::path Dir() const { return dir_.path() / "task"; }
  void Open() {
    task_ = std::make_unique<TTask>();
    // The period returned here is kept in bbq_, and every unit lookup below uses it.
    bbq_ = test::OpenAtLastPeriod(*task_, Dir());
    test::SelectUnit(*task_, bbq_, "U1", "单位一");
  }
  ITask& Task() { return *task_->GetITask(); }
  IntfPtr<IReport> Report(const std::string& name) { return Task().getReportByName(name); }

  levyra_test::TempDir dir_;
  std::unique_ptr<TTask> task_;
  std::string bbq_;
};

// Task ------------------------------------------------------------------------

TEST_F(WrapersTest, EveryCallerOfATaskOrReportGetsTheSameWrapper) {
  // Repeated requests give the same wrapper objects: the task's GetSelf matches GetTaskWrapper, a
  // report fetched by name equals the one at index 3, and getTask leads back to the same task.
  IntfPtr<ITask> task = task_->GetITask();
  EXPECT_EQ(task->GetSelf(), task_->GetTaskWrapper());
  EXPECT_EQ(task->GetTaskObject(), task_.get());
  EXPECT_EQ(task->getName(), "SLRW");
  EXPECT_EQ(task->getReportCount(), 4);
  EXPECT_EQ(task->getAnalysisReportCount(), 0);
  IntfPtr<IReport> planar = task->getReportByName("qjfymxb");
  ASSERT_TRUE(planar);
  EXPECT_TRUE(planar == task->getReportbyIndex(3));
  EXPECT_TRUE(planar->getTask() == task);
  EXPECT_EQ(task->getXxb()->getName(), "XXB");
  // Unknown names and absent parts give empty pointers or nullptr rather than throwing.
  EXPECT_FALSE(task->getReportByName("NOSUCH"));
  EXPECT_EQ(task->GetReportObject("NOSUCH"), nullptr);
  EXPECT_EQ(task->getTaskDatasetMgr(), nullptr);
  EXPECT_EQ(task->getUserList(), nullptr);
  EXPECT_FALSE(planar->getICellByIndex(0));
  EXPECT_FALSE(planar->getDataByDataset("x"));
  EXPECT_FALSE(planar->getData2ByDataset("x"));
}

TEST_F(WrapersTest, TheAdministratorIsNotTheReportingUnit) {
  const std::string unitName = Task().getRegName();
  // Only the administrator changes; getRegName keeps the unit's name.
  Task().setTaskAdmin("管理员");
  EXPECT_EQ(Task().getTaskAdmin(), "管理员");
  EXPECT_EQ(Task().getRegName(), unitName) << "renaming the administrator renamed the unit";
  EXPECT_TRUE(Task().isTaskAdmin("管理员", ""));
  Task().setTaskAdmin("Admin");
  // isTaskAdmin counts letter case, and a wrong password refuses even the right name.
  EXPECT_FALSE(Task().isTaskAdmin("ADMIN", "")) << "the name counts letter case";
  EXPECT_FALSE(Task().isTaskAdmin("Admin", "wrong"));
}

TEST_F(WrapersTest, RegistrationChangesAreWrittenWhenTheTaskCloses) {
  Task().setRegName("新单位");
  Task().setRegType(rtBase);
  EXPECT_EQ(Task().getRegType(), rtBase);
  Task().setTaskAdmin("管理员");
  // Resetting task_ closes the task, which writes the registration changes. A fresh TTask loading
  // the same directory then sees them.
  task_.reset();
  TTask reread;
  reread.LoadFromDir(platform::FromNativePath(Dir()), nullptr, false, false);
  EXPECT_EQ(reread.GetRegInfo().userName, "新单位");
  EXPECT_EQ(reread.GetRegInfo().registerType, rtBase);
  EXPECT_EQ(reread.GetRegInfo().taskAdmin, "管理员");
}

TEST_F(WrapersTest, RelatedTaskPeriodTypes) {
  task_->AddRelationTask({"{G1}", "1", "甲", "R12", "12"});
  task_->AddRelationTask({"{G2}", "1", "乙", "R13", "13"});
  task_->AddRelationTask({"{G3}", "1", "丙", "RM", "month"});
  EXPECT_TRUE(Task().HasRelationTasks());
  struct Case {
    const char* alias;
    bool found;
    int32_t type;
  } cases[] = {{"r12", true, 12}, {"R13", false, 5}, {"RM", false, 5}, {"NONE", false, 5}};
  for (const Case& c : cases) {
    TBBQType type = Pro_Type_10Days;
    EXPECT_EQ(Task().GetRelationTaskBbqType(c.alias, type), c.found) << c.alias;
    EXPECT_EQ(type, c.type) << c.alias;
  }
}

TEST_F(WrapersTest, UnitBrowserStaysOnThePeriodOfItsFirstUse) {
  // nextBbh fails until firstBbh has started a walk.
  EXPECT_FALSE(Task().nextBbh()) << "before firstBbh";
  task_->addBbh(bbq_, "U2", "0", "单位二", "UP1", false);
  auto walk = [&] {
    int n = 0;
    for (bool more = Task().firstBbh(); more; more = Task().nextBbh()) ++n;
    return n;
  };
  // The walk counts U1 and the added U2. After the current period changes, it still counts 2, so
  // the walk keeps the period of its first use.
  EXPECT_EQ(walk(), 2);
  Task().setCurrentBbq("20000101");
  EXPECT_EQ(walk(), 2);
  EXPECT_TRUE(Task().seekBbh(bbq_, "U2", "0"));
  EXPECT_FALSE(Task().seekBbh(bbq_, "U9", "0"));
  // seekBbh only reports whether a unit exists and leaves getBbh on U1.
  EXPECT_EQ(Task().getBbh().id, "U1") << "seeking does not change the current unit";
}

TEST_F(WrapersTest, OptionNamesWithFixedSpellings) {
  task_->Options().setValue("UserIdTitle", "纳税人识别号");
  task_->Options().setValue("Tabfmt", "3");
  task_->Options().setValue("flag", "TRUE");
  // Option names ignore case. A missing integer option reads as 0, and "TRUE" reads as true.
  EXPECT_EQ(Task().getProperty("USERIDTITLE"), "纳税人识别号");
  EXPECT_EQ(Task().getPropertyint("Tabfmt"), 3);
  EXPECT_EQ(Task().getPropertyint("nosuch"), 0);
  EXPECT_TRUE(Task().getPropertyBool("flag"));
  IntfPtr<IReport> planar = Report("QJFYMXB");
  // Called before FindReportProxy on the next line, whose result is dereferenced without a check.
  planar->GetReportProxy();
  task_->FindReportProxy("QJFYMXB")->GetReport()->Options().setValue("CodeCell", "E4");
  // The report's own "E4" is set, but getProperty still answers "A4", per the message.
  EXPECT_EQ(planar->getProperty("codecell"), "A4") << "a planar report's code cell wins";
  EXPECT_TRUE(planar->getPropertyBool("AUTOMULTISUM")) << "D2SubHJ=1";
  EXPECT_EQ(planar->getPropertyInt("tabFMT"), 3) << "read from the task";
}

// Lifetimes -----------------------------------------------------------------------

TEST_F(WrapersTest, WrappersKeptPastTheirTaskRefuseInsteadOfReachingIt) {
  // Each wrapper is taken while the task is alive. Every later call through it must throw
  // rtl::Exception instead of touching the destroyed task.
  IntfPtr<ITask> task = task_->GetITask();
  IntfPtr<IReport> report = task->getReportByName("QJFYMXB");
  IntfPtr<IReportData2> data = report->getData2();
  IntfPtr<ICell> cell = report->getICellByName("C4");
  IntfPtr<IReportDraw> draw = report->getDraw();
  IntfPtr<IUseridFormat> format = task->getUseridFormat();
  ASSERT_TRUE(cell);
  task_.reset();
  EXPECT_THROW(task->getName(), rtl::Exception);
  EXPECT_THROW(report->getName(), rtl::Exception);
  EXPECT_THROW(data->RecordCount(), rtl::Exception);
  EXPECT_THROW(cell->getname(), rtl::Exception);
  EXPECT_THROW(draw->getColCount(), rtl::Exception);
  EXPECT_THROW(format->count(), rtl::Exception);
}

TEST_F(WrapersTest, ACellWrapperRefusesOnceItsCellIsFreed) {
  TReport* report = task_->FindReportProxy("ZZSXGM")->GetReport();
  IntfPtr<ICell> cell = Report("ZZSXGM")->getICellByRowCol(0, 0);
  ASSERT_TRUE(cell);
  // SetRowCount(0) frees the grid cells, so the wrapper held for cell (0, 0) must now throw.
  report->SetRowCount(0);
  EXPECT_THROW(cell->getname(), rtl::Exception);
}

// Reports, drawing, cells -------------------------------------------------------------

TEST_F(WrapersTest, OneCellWrapperPerGridCell) {
  // C4 and place (3, 2) are the same cell, so rows and columns count from 0. Lookup by name,
  // lookup by place, and GetContextCellIntf on the model cell all give one wrapper object.
  IntfPtr<IReport> report = Report("QJFYMXB");
  IntfPtr<ICell> byName = report->getICellByName("C4");
  IntfPtr<IContextCell> byPlace = report->getDraw()->getContextCell(3, 2);
  ASSERT_TRUE(byName);
  EXPECT_TRUE(byName == byPlace);
  EXPECT_TRUE(byPlace->getReportDraw() == report->getDraw());
  EXPECT_EQ(task_->GetContextCellIntf(task_->FindReportProxy("QJFYMXB")->GetReport()->GetReportDraw()->getContextCell(3, 2)).get(),
            byPlace.get());
  EXPECT_EQ(byPlace->getRow(), 3);
  EXPECT_EQ(byPlace->getCol(), 2);
  EXPECT_TRUE(byPlace->isDataCell());
  EXPECT_FALSE(report->getICellByName("Z99"));
}

TEST_F(WrapersTest, FixedTextCellsHaveNoDataType) {
  IntfPtr<ICell> title = Report("QJFYMXB")->getICellByRowCol(2, 0);
  ASSERT_TRUE(title);
  EXPECT_TRUE(title->IsFixTextCell());
  // A fixed-text cell reports its data type as a single NUL character and a length of 0.
  EXPECT_EQ(title->getDataType(), std::string(1, '\0'));
  EXPECT_EQ(title->getDataLen(), 0);
  EXPECT_EQ(title->getCaption(), "项目代码");
  EXPECT_EQ(title->getProperty("nosuch"), "");
}

TEST_F(WrapersTest, DetailNameOfTheCopyLeavesTheCellAlone) {
  IntfPtr<IContextCell> cell = Report("QJFYMXB")->getDraw()->getContextCell(3, 2);
  cell->GetCellObject()->SetProperty("DetailName", "本期");
  // setDetailName changes only what getDetailName returns. The caption and the DetailName property
  // keep the cell's own value.
  cell->setDetailName("别名");
  EXPECT_EQ(cell->getDetailName(), "别名");
  EXPECT_EQ(cell->getCaption(), "本期");
  EXPECT_EQ(cell->getProperty("detailNAME"), "本期");
}

TEST_F(WrapersTest, DrawingSizesLeaveHeadersWhereTheyAre) {
  IntfPtr<IReport> report = Report("ZZSXGM");
  IntfPtr<IReportDraw> draw = report->getDraw();
  TReport* model = task_->FindReportProxy("ZZSXGM")->GetReport();
  model->AddHeader(TRect{10, 10, 2000, 40});
  const int32_t h = draw->getHeaderCount() - 1;
  const TRect before = draw->getHeadRect(h);
  // Widening column 0 and heightening row 0 by 50 leaves the header rectangle exactly as it was.
  draw->SetColWidth(0, draw->GetColWidth(0) + 50);
  draw->SetRowHeight(0, draw->GetRowHeight(0) + 50);
  EXPECT_EQ(draw->getHeadRect(h), before);

  // The alignment stored as a byte reads back as the same int for each of 0 to 3.
  for (int32_t align : {0, 1, 2, 3}) {
    model->GetReportDraw()->SetHeadAlign(h, static_cast<uint8_t>(align));
    EXPECT_EQ(draw->getHeadAlignWithInt(h), align);
  }

  IntfPtr<IContextCell> header = draw->getContextHeader(h);
  ASSERT_TRUE(header);
  draw->setZoomh(2);
  draw->setZoomv(2);
  // With both zooms at 2, the zoomed rectangle {20, 40, 200, 80} is stored halved as {10, 20, 100,
  // 40}, while GetRect keeps returning the zoomed values.
  header->SetHeaderRect(TRect{20, 40, 200, 80});
  EXPECT_EQ(draw->getHeadRect(h), (TRect{10, 20, 100, 40}));
  EXPECT_EQ(header->GetRect(), (TRect{20, 40, 200, 80}));
  IntfPtr<IContextCell> grid = draw->getContextCell(0, 0);
  const TRect r = draw->getHeadRect(h);
  // A grid cell has no header, so this call leaves every header rectangle alone.
  grid->SetHeaderRect(TRect{0, 0, 1, 1});
  EXPECT_EQ(draw->getHeadRect(h), r) << "a grid cell has no header rectangle";
}

TEST_F(WrapersTest, HidingNoPrintRowsAndColumnsIsUndone) {
  IntfPtr<IReport> report = Report("ZZSXGM");
  IntfPtr<IReportDraw> draw = report->getDraw();
  TReport* model = task_->FindReportProxy("ZZSXGM")->GetReport();
  int32_t total = 0;
  for (int32_t c = 0; c < draw->getColCount(); ++c) total += draw->GetColWidth(c);
  // The headers are placed against the summed column widths, so the test can tell a header that
  // ends at the grid's edge from one that reaches past it.
  model->AddHeader(TRect{0, 0, total, 10});       // ends at the total: not moved by hiding
  model->AddHeader(TRect{100, 0, total + 30, 10});  // beyond it
  const int32_t h1 = draw->getHeaderCount() - 2, h2 = h1 + 1;
  TrpfPrintOption option = report->getPrintOption();
  // Row "1" and column "B" refer to row index 0 and column index 1, as the zero sizes after hiding
  // show.
  option.NoPrintRow = "1";
  option.NoPrintCol = "B";
  report->setPrintOption(option);
  const int32_t row1 = draw->GetRowHeight(0), col1 = draw->GetColWidth(1);
  const TRect r1 = draw->getHeadRect(h1), r2 = draw->getHeadRect(h2);

  report->HideNoPrintRowCols();
  // Hiding twice must not lose the saved sizes, as the restore below checks.
  report->HideNoPrintRowCols();
  EXPECT_EQ(draw->GetRowHeight(0), 0);
  EXPECT_EQ(draw->GetColWidth(1), 0);
  // h2 is pulled back by its overshoot and keeps its width. For example, with total 500, col1 80
  // and r2 {100, 0, 530, 10}, the right edge becomes 420 and the left edge becomes 100 - 110 =
  // -10.
  EXPECT_EQ(draw->getHeadRect(h2).Right, total - col1) << "pulled back to the shrunk grid";
  EXPECT_EQ(draw->getHeadRect(h2).Left, r2.Left - (r2.Right - (total - col1)));

  // Restoring returns every row height, column width and header rectangle exactly, even after two
  // hides.
  report->RestoreNoPrintRowCols();
  EXPECT_EQ(draw->GetRowHeight(0), row1);
  EXPECT_EQ(draw->GetColWidth(1), col1);
  EXPECT_EQ(draw->getHeadRect(h1), r1);
  EXPECT_EQ(draw->getHeadRect(h2), r2);
}

TEST_F(WrapersTest, PlanarDrawingAndItsOwnDataRowHeight) {
  // A report that is not planar refuses getDraw2 by throwing.
  EXPECT_THROW(Report("ZZSXGM")->getDraw2(), rtl::Exception);
  IntfPtr<IReportDraw2> draw = Report("QJFYMXB")->getDraw2();
  ASSERT_TRUE(draw);
  EXPECT_EQ(draw->getOneDataRowHeight(), 25);
  draw->setOneDataRowHeight(40);
  EXPECT_EQ(draw->getOneDataRowHeight(), 40);
  EXPECT_EQ(draw->getDataRow(), 3);
  EXPECT_TRUE(draw->HasHjRow());
  EXPECT_EQ(draw->GetHjRow(), 4);
  // The data row's rectangle starts at the top-left x, spans the summed column widths, and is
  // getDataRowHeight tall.
  const TRect r = draw->getDataRowRect();
  int32_t width = 0;
  for (int32_t c = 0; c < draw->getColCount(); ++c) width += draw->GetColWidth(c);
  EXPECT_EQ(r.Left, draw->GetTopLeftPt().X);
  EXPECT_EQ(r.Right - r.Left, width);
  EXPECT_EQ(r.Bottom - r.Top, draw->getDataRowHeight());
}

TEST_F(WrapersTest, ExpressionsOfAReport) {
  IntfPtr<IReport> report = Report("ZZSXGM");
  // Tokens are separated by \x01 and evaluated in postfix order, so "1 2 +" gives "3". Division by
  // zero gives "ERR", and NULL gives "".
  EXPECT_EQ(report->calcHzExp("N\x01NULL"), "");
  EXPECT_EQ(report->calcHzExp("N\x01" "1\x01" "2\x01+"), "3");
  EXPECT_EQ(report->calcHzExp("N\x01" "1\x01" "0\x01/"), "ERR");
  EXPECT_THROW(report->ZzToHz("1+("), rtl::Exception);
  // The call is repeated only to check the message text. EXPECT_THROW above has already required
  // the throw.
  try {
    report->ZzToHz("1+(");
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "表达式错误:1+(");
  }
}

TEST_F(WrapersTest, ReplacingTheDatasetDropsTheTableWrappers) {
  IntfPtr<IReport> report = Report("ZZSXGM");
  IntfPtr<IReportData> data = report->getData();
  IntfPtr<IDataset> own = task_->FindReportProxy("ZZSXGM")->GetDatasetIntf();
  // Setting the same dataset returns an empty pointer and keeps the data wrapper.
  EXPECT_FALSE(report->SetDataset(own)) << "the same table: nothing happens";
  EXPECT_TRUE(report->getData() == data);
  IntfPtr<IDataset> other = task_->FindReportProxy("SWDJB")->GetDatasetIntf();
  // A different dataset returns the previous one and discards the old table wrapper. The last line
  // puts the report's own table back.
  EXPECT_TRUE(report->SetDataset(other).get() == own.get());
  EXPECT_FALSE(report->getData() == data);
  report->SetDataset(own);
}

// Report data ---------------------------------------------------------------------------

class PlanarDataTest : public WrapersTest {
 protected:
  // Fetched anew on each call, yet the loop in the first test below calls First and next through
  // separate fetches. The seek and cursor state therefore carry across fetches.
  IntfPtr<IReportData2> Data() { return Report("QJFYMXB")->getData2(); }
  // Two detail rows and the total row of unit U5.
  void MakeRows() {
    IntfPtr<IReportData2> d = Data();
    // With true, SeekHjBbh adds U5's total row if it is missing. The two addBbh calls then add the
    // detail rows. An ASSERT failure here returns only from MakeRows.
    ASSERT_TRUE(d->SeekHjBbh(bbq_, "U5", "0", true));
    d->addBbh(bbq_, "U5", "0", "");
    d->addBbh(bbq_, "U5", "0", "");
  }
  int Walk(bool includeHj, std::string* lastTag = nullptr) {
    IntfPtr<IReportData2> d = Data();
    // includeHj decides whether the total row is part of the walk. lastTag ends holding the last
    // row's getHjTag.
    d->seekBbh(bbq_, "U5", "0", includeHj);
    int n = 0;
    for (bool more = d->First(); more; more = d->next()) {
      ++n;
      if (lastTag) *lastTag = d->getHjTag();
    }
    return n;
  }
};

TEST_F(PlanarDataTest, TheUnitsRowsWithOrWithoutItsTotal) {
  MakeRows();
  std::string last;
  // Detail rows carry tag "0", and with the total included the last row carries "1".
  EXPECT_EQ(Walk(false, &last), 2);
  EXPECT_EQ(last, "0");
  EXPECT_EQ(Walk(true, &last), 3);
  EXPECT_EQ(last, "1") << "the total row comes last";
  IntfPtr<IReportData> asData = Report("QJFYMXB")->getData();
  // The three-argument seekBbh of IReportData includes the total row.
  EXPECT_TRUE(asData->seekBbh(bbq_, "U5", "0"));
  int n = 0;
  for (bool more = Data()->First(); more; more = Data()->next()) ++n;
  EXPECT_EQ(n, 3) << "three-argument seekBbh includes the total";
}

TEST_F(PlanarDataTest, AUnitWithOnlyItsTotalHasNoDetailRows) {
  ASSERT_TRUE(Data()->SeekHjBbh(bbq_, "U6", "0", true));
  const int32_t count = Data()->RecordCount();
  // A second seek finds the existing total row and leaves RecordCount unchanged.
  EXPECT_TRUE(Data()->SeekHjBbh(bbq_, "U6", "0", true));
  EXPECT_EQ(Data()->RecordCount(), count) << "found, not appended again";
  Data()->seekBbh(bbq_, "U6", "0", false);
  EXPECT_FALSE(Data()->First());
  // With false, a missing total row is not created, so the seek fails.
  EXPECT_FALSE(Data()->SeekHjBbh(bbq_, "U7", "0", false));
}

TEST_F(PlanarDataTest, ClearNeedsAUnitAndTakesOnlyItsRows) {
  MakeRows();
  ASSERT_TRUE(Data()->SeekHjBbh(bbq_, "U6", "0", true));
  // Right after SeekHjBbh no unit is selected, so clear throws. It needs a seekBbh first, and then
  // it removes only that unit's three rows.
  EXPECT_THROW(Data()->clear(), rtl::Exception) << "no unit: every row would match";
  EXPECT_EQ(Walk(true), 3);
  Data()->seekBbh(bbq_, "U5", "0", true);
  Data()->clear();
  EXPECT_EQ(Walk(true), 0);
  EXPECT_TRUE(Data()->SeekHjBbh(bbq_, "U6", "0", false)) << "another unit's rows stay";
}

TEST_F(PlanarDataTest, FieldsByDataCellIndex) {
  MakeRows();
  IntfPtr<IReportData2> d = Data();
  d->seekBbh(bbq_, "U5", "0", false);
  ASSERT_TRUE(d->First());
  EXPECT_EQ(d->getFieldCount(), Report("QJFYMXB")->getDataCellCount());
  // Index 0 is the first data cell, so writing it leaves the BBQ value alone. The value is
  // compared after Trim, so any padding is ignored.
  d->setStringByIndex(0, "0101");
  d->post();
  EXPECT_EQ(rtl::Trim(d->getStringByIndex(0)), "0101");
  EXPECT_EQ(d->getBbq(), bbq_) << "index 0 is the first data cell, not BBQ";
}

TEST_F(PlanarDataTest, TheViewAddsRowsForTheCurrentUnitOnly) {
  // GetITask(true) gives the view wrappers, which act only on the current period and unit U1.
  IntfPtr<ITask> task = task_->GetITask(true);
  IntfPtr<IReportData2> view = task->getReportByName("QJFYMXB")->getData2();
  ASSERT_NE(dynamic_cast<TRpReportData2ViewImpl*>(view.get()), nullptr);
  // A row for another period is refused with an exception. A seek for a unit other than U1 fails.
  EXPECT_THROW(view->addBbh("20000101", "U1", "0", ""), rtl::Exception);
  EXPECT_TRUE(view->seekBbh(bbq_, "U1", "0"));
  EXPECT_FALSE(view->seekBbh(bbq_, "U2", "0"));
  EXPECT_TRUE(view->addBbh(bbq_, "U1", "0", ""));
  // The added row's OPTION reads as "1", and SeekHjBbh answers false in the view.
  EXPECT_EQ(rtl::Trim(view->getStringByName("OPTION")), "1");
  EXPECT_FALSE(view->SeekHjBbh(bbq_, "U1", "0", true));
}

TEST_F(WrapersTest, InfoTableRecordData) {
  IntfPtr<IReportData> xxb = Task().getXxb()->getData();
  // The info table's U1 row has option "1" and all-report tag "1", while ZZSXGM answers "".
  // seekChild on parent UP1 then lands on U1.
  ASSERT_TRUE(xxb->seekBbh(bbq_, "U1", "0"));
  EXPECT_EQ(xxb->getOption(), "1");
  EXPECT_EQ(xxb->getAllReportShTag(), "1");
  EXPECT_EQ(rtl::Trim(xxb->getUsername()), "单位一");
  EXPECT_EQ(Report("ZZSXGM")->getData()->getAllReportShTag(), "");
  EXPECT_TRUE(xxb->useTreeTag());
  ASSERT_TRUE(xxb->seekChild(bbq_, "UP1"));
  EXPECT_EQ(rtl::Trim(xxb->getUserid()), "U1");
  EXPECT_TRUE(xxb->useMainTag());
}

// Unit-code format -----------------------------------------------------------------------

TEST(UnitCodeExpression, ValuesGoInAsStringLiterals) {
  std::string filled;
  // @ID, @btype and @UpId are matched without regard to case and replaced by quoted values, even
  // inside an existing literal: "x@btypey" becomes "x9y".
  ASSERT_TRUE(FillUnitCodeExp("L\x01@ID\x01\"x@btypey\"\x01=\x01@UpId", "1100", "9", "11", filled));
  EXPECT_EQ(filled, "L\x01\"1100\"\x01\"x9y\"\x01=\x01\"11\"");
  // A value holding a quote or the \x01 separator is refused with false.
  EXPECT_FALSE(FillUnitCodeExp("L\x01@Id", "1\"\x01T", "", "", filled)) << "a quote would end the literal";
  EXPECT_FALSE(FillUnitCodeExp("L\x01@Id", "1\x01T", "", "", filled));
}

TEST_F(WrapersTest, UnitCodeChecks) {
  IntfPtr<IUseridFormat> format = Task().getUseridFormat();
  TIDFormat& f = task_->IDFormat();
  std::string msg = "x";
  // With no check expression the code is accepted and msg is cleared.
  EXPECT_TRUE(format->checkUseridValid("1100", "0", "", "", msg));
  EXPECT_EQ(msg, "") << "no check expression";

  f.useridAuditHz = "L\x01@Id\x01\"1100\"\x01=";
  f.useridAuditZz = "@Id=\"1100\"";
  EXPECT_TRUE(format->checkUseridValid("1100", "0", "", "", msg));
  EXPECT_EQ(msg, "OK");
  EXPECT_FALSE(format->checkUseridValid("1200", "0", "", "", msg));
  // On failure msg carries the readable useridAuditZz text, not the token form.
  EXPECT_EQ(msg, "单位代码不符合公式:@Id=\"1100\"");
  // The code holds a quote and separators, so it is refused instead of being spliced into the
  // check.
  EXPECT_FALSE(format->checkUseridValid("1\"\x01\"1100", "0", "", "", msg)) << "a code cannot rewrite the check";

  f.upidAuditHz = "L\x01@UPID\x01\"11\"\x01=";
  f.upidAuditNote = "上级不对";
  msg = "X";
  EXPECT_TRUE(format->checkUpidValid("1100", "0", "", "11", msg));
  // A passing upid check leaves msg as it was. A failing one appends CRLF and upidAuditNote to it.
  EXPECT_EQ(msg, "X");
  EXPECT_FALSE(format->checkUpidValid("1100", "0", "", "12", msg));
  EXPECT_EQ(msg, "X\r\n上级不对");

  bool isBase = true;
  format->isBaseUser("1100", isBase);
  // Without a base-unit condition, isBase keeps its prior value.
  EXPECT_TRUE(isBase) << "no base-unit condition: left as it was";
  f.conditionOfBaseHz = "L\x01@Id\x01\"1100\"\x01=";
  format->isBaseUser("1200", isBase);
  EXPECT_FALSE(isBase);

  f.sections = {TIDSectionFormat{true, "A", 2, "", ""}, TIDSectionFormat{true, "B", 4, "C\x01@btype", "@Btype"}};
  // count is set apart from sections, and count() reports that field.
  f.count = 2;
  EXPECT_EQ(format->count(), 2);
  EXPECT_EQ(format->getLength(1), 4);
  // Section 0 has no expression and gives "". Section 1's expression takes the btype, so its
  // result contains the "9" passed in.
  EXPECT_EQ(format->GetIdcCode("9", "", 0), "");
  EXPECT_NE(format->GetIdcCode("9", "", 1).find('9'), std::string::npos);
}

// Scripts ----------------------------------------------------------------------------------

const char* const kProbe =
    "function probe: string;\r\n"
    "var t: TTask; r: TReport; d: TReportData2; c: TContextCell; n: integer; b: TBbh;\r\n"
    "begin\r\n"
    "  t := getCurrentTask;\r\n"
    "  r := t.getReportByName('QJFYMXB');\r\n"
    "  d := r.getData2;\r\n"
    "  d.SeekHjBbh(t.getCurrentBbq, 'U1', '0', true);\r\n"
    "  d.addBbh(t.getCurrentBbq, 'U1', '0', '');\r\n"
    "  d.seekBbh(t.getCurrentBbq, 'U1', '0', false);\r\n"
    "  n := 0;\r\n"
    "  if d.First then\r\n"
    "    repeat n := n + 1; until not d.next;\r\n"
    "  c := r.getDraw.getContextCell(3, 2);\r\n"
    "  b := t.getBbh;\r\n"
    "  Result := t.getName + '|' + IntToStr(t.getReportCount) + '|' + r.getType + '|' + IntToStr(n) + '|' +\r\n"
    "    c.getname + '|' + c.getReport.getName + '|' + b.id + '|' + IntToStr(r.getDraw2.getOneDataRowHeight);\r\n"
    "end;\r\n";

TEST_F(WrapersTest, ScriptsWorkOnTheSampleTaskThroughTheWrappers) {
  // The task is closed so the script file can be written into its _script/event folder before
  // reopening. The file's name matches the event that is then looked up.
  task_.reset();
  fs::create_directories(Dir() / "_script" / "event");
  std::ofstream(Dir() / "_script" / "event" / "onInitPCellsPool.spt", std::ios::binary) << kProbe;
  Open();
  auto* mgr = dynamic_cast<TScriptTaskMgr*>(task_->GetScriptMgr());
  ASSERT_NE(mgr, nullptr);
  TScriptEvent* event = mgr->GetScriptEvent("onInitPCellsPool");
  ASSERT_NE(event, nullptr);
  IntfPtr<IScriptMethod> probe = event->GetMethod("probe");
  ASSERT_TRUE(probe);
  // The probe adds one U1 detail row, so the count is 1. It reads C4 at place (3, 2) and the
  // default one-data-row height of 25.
  EXPECT_EQ(probe->Call().AsString(), "SLRW|4|planar|1|C4|QJFYMXB|U1|25");
}

}  // namespace
}  // namespace folium
