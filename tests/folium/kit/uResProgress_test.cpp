/*
 * Exercises TResProgress, the progress dialog built from template 8800. The tests cover its
 * controls, how bars scale large ranges into the control, position limits, status and log text,
 * nested show and hide counting, and cancellation. The fixture looks up controls by dialog item id
 * on its own dialog p, so each test starts from a fresh dialog. Two free functions are checked
 * too: TimeLeftText formats the remaining-time estimate, and the last test grabs the shown dialog
 * into a PNG beside the test binary.
 */
#include "folium/kit/uResProgress.h"

#include "folium/kit/winfunc.h"
#include "platform/codec/qtext.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace folium::kit {
namespace {

class ResProgressTest : public ::testing::Test {
 protected:
  // Each accessor returns null if the id has no control or the control is of another type.
  QProgressBar* Bar() { return qobject_cast<QProgressBar*>(GetDlgItem(p.GetHandle(), TResProgress::idBar0)); }
  QPlainTextEdit* Log() { return qobject_cast<QPlainTextEdit*>(GetDlgItem(p.GetHandle(), TResProgress::idLog)); }
  QPushButton* Cancel() { return qobject_cast<QPushButton*>(GetDlgItem(p.GetHandle(), TResProgress::idCancel)); }
  std::string Status() { return GetDlgItemStr(p.GetHandle(), TResProgress::idStatus, -1); }

  TResProgress p;
};

TEST_F(ResProgressTest, IsDialog8800) {
  EXPECT_EQ(p.DialogTemplate().Id, 8800);
  EXPECT_EQ(p.ExStyle(), uint32_t{WS_EX_TOOLWINDOW});
  EXPECT_FALSE(p.GetVisible());
  for (int32_t id : {100, 101, 102, 103, 104, 8803, 8888}) EXPECT_NE(GetDlgItem(p.GetHandle(), id), nullptr) << id;
  EXPECT_EQ(GetDlgItemStr(p.GetHandle(), 104, -1), "取消");
  // The second bar keeps numbers only; the template has no control for it.
  EXPECT_EQ(GetDlgItem(p.GetHandle(), TResProgress::idBar1), nullptr);
  EXPECT_EQ(p.GetHandle(), p.TWindow::GetHandle());
  // Releasing the interface never frees it.
  IntfPtr<IProgress>(&p).reset();
  EXPECT_TRUE(IsWindow(p.GetHandle()));
}

TEST_F(ResProgressTest, BarsScaleLargeRangesDown) {
  struct Case {
    const char* Name;
    int32_t Min, Max;
    int32_t Divisor, ControlMin, ControlMax;
    int32_t SetTo, Shown;
  } cases[] = {
      {"fits", 0, 65535, 1, 0, 65535, 300, 300},
      {"just over", 0, 65536, 10, 0, 6553, 65536, 6553},
      {"a million", 0, 1000000, 100, 0, 10000, 500000, 5000},
      // The minimum is scaled as well (it once went to the control as is).
      {"high minimum", 200000, 1000000, 100, 2000, 10000, 500000, 5000},
      {"largest", 0, INT32_MAX, 100000, 0, 21474, INT32_MAX, 21474},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    p.StartRange(k.Min, k.Max, 1, 0);
    EXPECT_EQ(p.Divisor(0), k.Divisor);
    // StartRange puts the position back to 0.
    EXPECT_EQ(p.Position(0), 0);
    EXPECT_EQ(Bar()->minimum(), k.ControlMin);
    EXPECT_EQ(Bar()->maximum(), k.ControlMax);
    p.SetPosition(k.SetTo, 0);
    EXPECT_EQ(Bar()->value(), k.Shown);
  }
}

TEST_F(ResProgressTest, MovingStopsAtTheMaximum) {
  p.StartRange(0, 100, 30, 0);
  p.StepIt(0);
  p.StepIt(0);
  EXPECT_EQ(p.Position(0), 60);
  EXPECT_EQ(Bar()->value(), 60);
  p.StepIt(0);
  p.StepIt(0);
  // With a step of 30, four steps would reach 120 but stop at 100. Even a move of INT32_MAX stays
  // at 100.
  EXPECT_EQ(p.Position(0), 100);
  p.MoveBy(INT32_MAX, 0);
  EXPECT_EQ(p.Position(0), 100);
  // Below the minimum is allowed; the control stays at its end.
  p.MoveBy(-150, 0);
  // MoveBy may go below the minimum, while the bar shows its lowest value, 0.
  EXPECT_EQ(p.Position(0), -50);
  EXPECT_EQ(Bar()->value(), 0);
  // SetPosition holds the position between 0 and the maximum.
  p.SetPosition(-5, 0);
  EXPECT_EQ(p.Position(0), 0);
  p.SetPosition(500, 0);
  EXPECT_EQ(p.Position(0), 100);
  // A step of -1 is kept and used.
  p.StartRange(0, 10, -1, 0);
  p.SetPosition(5, 0);
  p.StepIt(0);
  // From 5, a step of -1 gives 4.
  EXPECT_EQ(p.Position(0), 4);
  // Bar 1 keeps its numbers without a control.
  p.StartRange(0, 1000000, 7, 1);
  p.StepIt(1);
  EXPECT_EQ(p.Position(1), 7);
  EXPECT_EQ(p.Divisor(1), 100);
  // Bar 1 has its own divisor and position; bar 0 is untouched.
  EXPECT_EQ(p.Position(0), 4);
}

TEST_F(ResProgressTest, StatusAndLog) {
  p.SetCaption("正在计算");
  EXPECT_EQ(p.GetText(), "正在计算");
  p.SetStatusText("第一步");
  p.SetStatusText("");
  // Empty status text leaves the previous text in place.
  EXPECT_EQ(Status(), "第一步");
  for (int i = 1; i <= 500; ++i) p.AddLogLine("行" + std::to_string(i));
  // Five hundred lines plus the empty block after the last newline make 501 blocks.
  EXPECT_EQ(Log()->document()->blockCount(), 501);
  EXPECT_EQ(Log()->textCursor().position(), Log()->document()->characterCount() - 1);  // caret at the end
  // The 501st line empties the log first.
  p.AddLogLine("行501");
  EXPECT_EQ(platform::fromQ(Log()->toPlainText()), "行501\n");
}

TEST_F(ResProgressTest, NestedShowsDisableTheOtherWindowsOnce) {
  TWindow other;
  other.CreateOverlapped(0);
  other.SetVisible(true);
  p.AddLogLine("旧的");
  p.ShowDlg();
  p.ShowDlg();
  // ShowCount counts nested shows. The other windows are disabled on the first show and re-enabled
  // only on the last hide, which also clears the log.
  EXPECT_EQ(p.ShowCount(), 2);
  EXPECT_TRUE(p.GetVisible());
  EXPECT_TRUE(p.Widget()->isEnabled());
  EXPECT_FALSE(other.Widget()->isEnabled());
  p.HideDlg();
  EXPECT_TRUE(p.GetVisible());
  EXPECT_FALSE(other.Widget()->isEnabled());
  EXPECT_FALSE(Log()->toPlainText().isEmpty());
  p.HideDlg();
  EXPECT_FALSE(p.GetVisible());
  EXPECT_TRUE(other.Widget()->isEnabled());
  EXPECT_TRUE(Log()->toPlainText().isEmpty());
  // One hide too many changes nothing: the next show still shows.
  p.HideDlg();
  p.ShowDlg();
  EXPECT_TRUE(p.GetVisible());
  EXPECT_FALSE(other.Widget()->isEnabled());
  p.HideDlg();
  EXPECT_TRUE(other.Widget()->isEnabled());
}

TEST_F(ResProgressTest, CancelIsNoticedAtTheNextCheck) {
  int calls = 0;
  // The callback runs on every click, and the cancelled flag is set.
  p.SetCancelButton(true, [&] { ++calls; });
  p.ShowDlg();
  p.StartRange(0, 10, 1, 0);
  EXPECT_NO_THROW(StepProgressCheckCancel(&p));
  Cancel()->click();
  Cancel()->click();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(p.GetCancelled());
  try {
    // Once cancelled, the step check throws ECancelException with the message "cancel".
    StepProgressCheckCancel(&p);
    ADD_FAILURE() << "not cancelled";
  } catch (const ECancelException& e) {
    EXPECT_EQ(e.Message(), "cancel");
  }
  EXPECT_TRUE(p.GetCancelled());
  p.HideDlg();

  // A later run starts afresh (the flag once stayed set for good).
  p.ShowDlg();
  // A show that starts a new run clears the cancelled flag.
  EXPECT_FALSE(p.GetCancelled());
  EXPECT_NO_THROW(p.CheckCancel());
  // Nested shows belong to the same run and keep it.
  Cancel()->click();
  // A nested show belongs to the same run, so the cancelled flag stays set.
  p.ShowDlg();
  EXPECT_TRUE(p.GetCancelled());
  p.HideDlg();
  p.HideDlg();

  p.SetCancelButton(false, nullptr);
  // Turning the button off hides it inside the dialog.
  EXPECT_FALSE(Cancel()->isVisibleTo(p.Widget()));
}

TEST_F(ResProgressTest, CancelTellsTheProgramWideHook) {
  int told = 0;
  SetProgressCancelHook([&] { ++told; });
  p.ShowDlg();
  Cancel()->click();
  // A click on Cancel also calls the program-wide hook once.
  EXPECT_EQ(told, 1);
  p.HideDlg();
  SetProgressCancelHook(nullptr);
  ProgressCancelled();  // no hook: nothing happens
  EXPECT_EQ(told, 1);
}

TEST(ProgressTimeLeft, ElapsedPerUnitTimesUnitsLeft) {
  struct Case {
    uint32_t Elapsed;
    int32_t Min, Pos, Max;
    const char* Want;
  } cases[] = {
      {60000, 0, 50, 100, "估计剩余时间：1分"},
      {3000, 0, 1, 40, "估计剩余时间：1分57秒"},
      {400, 0, 50, 100, "估计剩余时间：0"},
      {1000, 10, 10, 100, ""},  // nothing done yet
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Want);
    EXPECT_EQ(TimeLeftText(k.Elapsed, k.Min, k.Pos, k.Max), k.Want);
  }
}

TEST(ProgressPicture, WrittenIntoTheBuildFolder) {
  TResProgress p;
  p.SetCaption("报表计算");
  p.SetCancelButton(true, nullptr);
  p.ShowDlg();
  p.SetStatusText("正在计算报表：资产负债表");
  for (const char* line : {"打开任务", "读取定义", "计算第1张报表", "计算第2张报表"}) p.AddLogLine(line);
  p.StartRange(0, 1000000, 1, 0);
  p.SetPosition(400000, 0);
  // The grab renders the shown dialog with its status, log lines and a bar at 40 percent.
  const QImage image = p.Widget()->grab().toImage();
  p.HideDlg();
  ASSERT_FALSE(image.isNull());
  // The image goes beside the test executable, where a person can inspect it after the run.
  const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("progress_8800.png"));
  ASSERT_TRUE(image.save(path));
  EXPECT_TRUE(QFileInfo(path).size() > 0);
}

}  // namespace
}  // namespace folium::kit
