// Controls the report editors place over cells: chart controls (placed
// inside their cells, given the chart text only when it changed, a missing
// control explained in the cell, their mouse sent on as the cell's, a view
// repainting a chart when a cell it shows changes), report buttons (sizes from
// their settings, a malformed setting, the click as a script event) and
// value boxes (placed, coloured for audit failures, enabled by the edit
// permission, hidden in collapsed rows, their changes stored); and the zoom
// of in-place editors that fit a whole report into a cell.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../model/ReportCells.h"
#include "Shot.h"
#include "folium/kit/CheckGroupbox.h"
#include "folium/kit/uReportButton.h"
#include "folium/model/uPlotwiseConst.h"
#include "folium/model/uRpScriptIntf.h"
#include "folium/view/uChartControl.h"
#include "folium/view/uInplaceReportEditor.h"
#include "folium/view/uReportEditor.h"
#include "rtl/exceptions.h"

using namespace folium;
using namespace folium::model::test;

namespace {

// Stands in for the script sub-event: every parameter the editor sets is stored in the shared map
// as text, and Execute marks the map with ran=yes, so a test can tell that the event really ran.
class TClickSub : public TMyInterfacedObject, public IScriptSubEvent {
 public:
  explicit TClickSub(std::map<std::string, std::string>& seen) : FSeen(seen) {}
  void SetParam(const std::string& name, const rtl::Variant& value) override { FSeen[name] = rtl::VarToStr(value); }
  void SetObjectParam(const std::string&, rtl::TObject*) override {}
  void Execute() override { FSeen["ran"] = "yes"; }
  rtl::Variant GetParam(const std::string& name) override { return rtl::Variant(FSeen[name]); }

 private:
  // Borrowed map, owned by TClickScripts::Seen; the sub-event writes into it and must not outlive
  // it.
  std::map<std::string, std::string>& FSeen;
};

// Hands out a fresh TClickSub only for the sub-event name onButtonClick; any other name gets a
// null pointer, so the editor finds nothing to run.
class TClickEvent : public TMyInterfacedObject, public IScriptEvent {
 public:
  explicit TClickEvent(std::map<std::string, std::string>& seen) : FSeen(seen) {}
  IntfPtr<IScriptSubEvent> GetSubEvent(const std::string& name) override {
    return name == "onButtonClick" ? IntfPtr<IScriptSubEvent>(MakeIntf<TClickSub>(FSeen)) : nullptr;
  }

 private:
  std::map<std::string, std::string>& FSeen;
};

// Script manager for the button tests: GetEvent returns an onButtonClick event while Defined is
// true and null once a test clears Defined, so one test covers both the scripted and the
// unscripted click.
class TClickScripts : public TScriptMgr {
 public:
  std::map<std::string, std::string> Seen;
  bool Defined = true;
  IntfPtr<IScriptEvent> GetEvent(const std::string& name) override {
    return Defined && name == "onButtonClick" ? IntfPtr<IScriptEvent>(MakeIntf<TClickEvent>(Seen)) : nullptr;
  }
  // Running an event directly does nothing here; the click test watches only the GetEvent path.
  void ExecuteEvent(const std::string&, const TScriptArgs&) override {}
};

// Cell task with fixed audit colours, so the box test can compare the box colour with exact
// values: 0x0000FF for the error colour and 0x00FFFF for the information colour.
class TColorTask : public TCellTask {
 public:
  TColor GetAuditErrColor() override { return 0x0000FF; }
  TColor GetAuditInfColor() override { return 0x00FFFF; }
  bool SetSuspended(bool) override { return false; }
  std::string CalcReportExp(const std::string&, const std::string&) override { return {}; }
  QImage GetResPicture(const std::string&) override { return {}; }
};

// Editor whose script manager is the embedded TClickScripts, so clicks on its buttons reach the
// recording map.
class TScriptedEditor : public TReportEditor {
 public:
  TClickScripts Scripts;
  TScriptMgr* GetScriptMgr() override { return &Scripts; }
};

// Places a one-by-one button cell with the caption Go at row, col. The settings are appended as
// they stand, so extra settings must start with their own CR LF, and an empty string leaves the
// defaults.
TCell* AddButton(TReport& r, int32_t row, int32_t col, const std::string& settings) {
  return r.PlaceCell(CellFactory().CreateCell("", "text=Go\r\ninput.type=Button" + settings), row, col, 1, 1);
}

//        A (120)        B (120)         C (120)
//   1    button 50%     button          button "abc" wide     (40 high)
//   2    text           logical box     number                (40 high)
class ControlsTest : public ::testing::Test {
 protected:
  // Builds the grid drawn above: three buttons on row 1, then a text, a logical and a number cell
  // on row 2, each 120 by 40. It then opens the editor at 420 by 160 pixels and shows it, so grabs
  // paint real controls.
  void SetUp() override {
    r_.SetName("T1");
    r_.SetRowCount(2);
    r_.SetColCount(3);
    AddButton(r_, 0, 0, "\r\ninput.button.width=50%");
    AddButton(r_, 0, 1, "");
    AddButton(r_, 0, 2, "\r\ninput.button.width=abc");
    AddData(r_, 1, 0, 'C');
    TDataCell* box = AddData(r_, 1, 1, 'L');
    // The logical cell B2 gets input.mode=2; the box tests reach its box through Box() and expect
    // a check group.
    box->SetProps("input.mode=2");
    AddData(r_, 1, 2, 'N');
    r_.GetReportDraw()->ColWidths().assign(3, 120);
    r_.GetReportDraw()->RowHeights().assign(2, 40);
    r_.GetReportDraw()->Borders().SetSize(2, 3);
    // The colour task supplies the audit colours that the box test compares against.
    r_.SetCellTask(&task_);
    e_.Create(0);
    e_.SetReport(&r_);
    e_.SetBoundsRect(TRect{0, 0, 420, 160});
    e_.Widget()->show();
  }
  // The tests call this before looking at buttons or boxes, since a paint is what places them; the
  // picture is kept for the screenshot.
  void Paint() { last_ = e_.Widget()->grab().toImage(); }
  // Linear search of the editor's buttons by button name, which the tests give as the cell name;
  // returns null when nothing matches or the button is no TReportButton.
  kit::TReportButton* ButtonOf(const std::string& name) {
    for (int32_t i = 0; i < e_.ButtonCount(); ++i)
      if (e_.Button(i)->GetButtonName() == name) return dynamic_cast<kit::TReportButton*>(e_.Button(i));
    return nullptr;
  }
  // The value box of the logical cell B2, reached through its data cell.
  kit::IFormatedBox* Box() { return r_.GetReportDraw()->getContextCellByName("B2")->GetDataCell()->GetCellBox().get(); }

  TColorTask task_;
  TDataReport r_;
  TScriptedEditor e_;
  QImage last_;
};

TEST_F(ControlsTest, ButtonsTakeTheirSizesFromTheCellSettings) {
  Paint();  // a malformed setting does not fail the paint
  ASSERT_EQ(e_.ButtonCount(), 3);
  // Expected sizes: A1 asks for 50% of its 120-pixel cell and gets 60. B1 has no width setting and
  // C1's abc cannot be read, so both fall back to the 75 by 25 default.
  struct Case {
    const char* cell;
    int32_t width, height;
  } cases[] = {{"A1", 60, 25}, {"B1", 75, 25}, {"C1", 75, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    kit::TReportButton* b = ButtonOf(c.cell);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), c.width);
    EXPECT_EQ(b->GetHeight(), c.height);
    EXPECT_EQ(b->GetCaption(), "Go");
    EXPECT_EQ(b->GetReportName(), "T1");
  }
  Paint();
  EXPECT_EQ(e_.ButtonCount(), 3) << "made once, updated on later paints";
  Shot(last_, QStringLiteral("editor_controls.png"));

  // Asked strictly, the malformed setting is reported.
  kit::TReportButtonInfo info;
  auto cell = r_.GetReportDraw()->getContextCellByName("C1")->CloneContext();
  try {
    // With the strict flag set to true, the same abc width that the paint passes over makes
    // FillReportButtonInfo throw the message checked below.
    FillReportButtonInfo(*cell, "T1", true, info);
    ADD_FAILURE() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "既不是整数也不是百分比");
  }
}

TEST_F(ControlsTest, AButtonClickRunsTheScriptEventWhenThereIsOne) {
  Paint();
  // DoClick takes the same path as a user's click, so the script event receives the button name
  // and the report name as parameters.
  ButtonOf("B1")->DoClick();
  EXPECT_EQ(e_.Scripts.Seen["buttonName"], "B1");
  EXPECT_EQ(e_.Scripts.Seen["rptName"], "T1");
  EXPECT_EQ(e_.Scripts.Seen["ran"], "yes");
  e_.Scripts.Seen.clear();
  // With no event defined, GetEvent returns null and the click must set no parameter at all.
  e_.Scripts.Defined = false;
  ButtonOf("B1")->DoClick();
  EXPECT_TRUE(e_.Scripts.Seen.empty());
}

TEST_F(ControlsTest, BoxesArePlacedColouredEnabledAndHiddenInCollapsedRows) {
  int32_t state = 0;
  // The hook ORs the test's current state into B2 only, so each case below changes the audit state
  // of that one cell.
  e_.OnGetCellState = [&](TContextCell& cell, int32_t& s) {
    if (cell.GetName() == "B2") s |= state;
  };
  Paint();
  kit::IFormatedBox* box = Box();
  ASSERT_NE(box, nullptr);
  kit::TWindow* w = box->GetWindow();
  const TRect cell = e_.LogicalToDevice(r_.GetReportDraw()->getContextCellByName("B2")->GetRect());
  // The box sits two pixels inside its cell on every side, in device coordinates.
  EXPECT_EQ(w->GetBoundsRect(), (TRect{cell.Left + 2, cell.Top + 2, cell.Right - 2, cell.Bottom - 2}));
  EXPECT_EQ(box->GetParentHandle(), e_.GetHandle());
  EXPECT_TRUE(w->GetVisible());
  EXPECT_TRUE(w->Widget()->isEnabled());

  struct Case {
    int32_t state;
    TColor color;
  } cases[] = {{16, 0x0000FF}, {512, 0x00FFFF}, {16 | 512, 0x00FFFF}};
  // State 16 gives the error colour and 512 the information colour; with both set, the information
  // colour is expected.
  for (const Case& c : cases) {
    state = c.state;
    Paint();
    EXPECT_EQ(box->GetColor(), c.color) << c.state;
  }

  e_.ReadOnly = true;
  Paint();
  EXPECT_TRUE(w->GetVisible());
  EXPECT_FALSE(w->Widget()->isEnabled()) << "shown but disabled in a read-only editor";

  // A two-pixel row hides the box. Invalidate makes the next grab repaint with the new height, and
  // setting the height back to 40 shows the box again.
  r_.GetReportDraw()->SetRowHeight(1, 2);
  e_.Invalidate();
  Paint();
  EXPECT_FALSE(w->GetVisible());
  r_.GetReportDraw()->SetRowHeight(1, 40);
  e_.Invalidate();
  Paint();
  EXPECT_TRUE(w->GetVisible());
}

TEST_F(ControlsTest, ABoxChangeIsStoredAndReported) {
  Paint();
  std::string edited;
  e_.OnCellEdit = [&](TAbstractReportEditor*, TContextCell& cell, std::string& value, bool& accept) {
    edited = cell.GetName() + "=" + value;
    accept = false;  // the answer is not used
  };
  kit::IFormatedBox* box = Box();
  ASSERT_NE(box, nullptr);
  auto* group = dynamic_cast<kit::TCheckGroupBox*>(box);
  ASSERT_NE(group, nullptr);
  // Clicking the second button of the check group edits B2 to F; the change reaches OnCellEdit,
  // the report and the modified flag.
  group->Button(1)->Click();
  EXPECT_EQ(edited, "B2=F");
  EXPECT_EQ(r_.GetString("B2"), "F");
  EXPECT_TRUE(e_.GetModified());
}

TEST(InplaceEditor, ZoomFitsTheWholeReport) {
  struct Case {
    int32_t pixels, units;
    bool fits;
    double zoom;
  } cases[] = {{200, 404, true, 0.5}, {100, 104, true, 1.0}, {200, 4, false, 0}, {200, 0, false, 0},
               {200, 3, false, 0},    {0, 404, false, 0}};
  // The expected zooms equal pixels divided by (units minus four): 200/400 gives 0.5 and 100/100
  // gives 1.0. Four or fewer units, or zero pixels, do not fit and leave the zoom at its starting
  // value 7.
  for (const Case& c : cases) {
    double zoom = 7;
    EXPECT_EQ(InplaceZoom(c.pixels, c.units, zoom), c.fits) << c.pixels << "/" << c.units;
    EXPECT_DOUBLE_EQ(zoom, c.fits ? c.zoom : 7);
  }

  TDataReport r;
  r.SetName("T9");
  r.SetRowCount(2);
  r.SetColCount(2);
  AddData(r, 0, 0, 'C');
  // Two 202-unit columns make 404 units across 200 pixels, so the horizontal zoom is 0.5. Two
  // 52-unit rows make 104 units down 100 pixels, which gives 1.0.
  r.GetReportDraw()->ColWidths().assign(2, 202);
  r.GetReportDraw()->RowHeights().assign(2, 52);
  r.GetReportDraw()->Borders().SetSize(2, 2);
  TInplaceReportEditor e;
  e.Create(0);
  e.SetBoundsRect(TRect{0, 0, 200, 100});
  e.SetReport(&r, true);
  e.ApplyZoomMode();
  EXPECT_DOUBLE_EQ(e.GetDraw()->getZoomh(), 0.5);
  EXPECT_DOUBLE_EQ(e.GetDraw()->getZoomv(), 1.0);
  EXPECT_DOUBLE_EQ(r.GetReportDraw()->getZoomh(), 1.0) << "the report's own layout keeps its zoom";

  // A report with nothing to fit keeps the zoom it has.
  r.GetReportDraw()->ColWidths().assign(2, 2);
  // Two 2-unit columns give only 4 units, which InplaceZoom refuses, so this editor keeps 1.0.
  TInplaceReportEditor tiny;
  tiny.Create(0);
  tiny.SetBoundsRect(TRect{0, 0, 200, 100});
  tiny.SetReport(&r, true);
  tiny.ApplyZoomMode();
  EXPECT_DOUBLE_EQ(tiny.GetDraw()->getZoomh(), 1.0);
}

}  // namespace

namespace {

//        A (100)   B (100)   C (100)
//   1    一月      二月      三月       (30 high)
//   2    10        30        20         (30 high; C2 is no point of the chart)
//   3    the chart over A3:C3           (160 high)
class ChartTest : public ::testing::Test {
 protected:
  // Builds the grid above: month headers, the numbers 10, 30 and 20, and a fix cell spanning A3:C3
  // that carries chart c1. The chart has one red series whose two points read A2 and B2, so C2
  // stays outside the chart.
  void SetUp() override {
    r_.SetName("T1");
    r_.SetRowCount(3);
    r_.SetColCount(3);
    const char* months[] = {"一月", "二月", "三月"};
    const char* values[] = {"10", "30", "20"};
    for (int32_t c = 0; c < 3; ++c) {
      AddFix(r_, 0, c, months[c]);
      AddData(r_, 1, c, 'N')->SetValue(values[c]);
    }
    auto* cell = static_cast<TFixCell*>(AddFix(r_, 2, 0, "", 1, 3));
    auto chart = std::make_unique<TPlotwiseInfo>();
    chart->SetName("c1");
    chart->linktocell = "A3";
    chart->legend.shown = false;
    auto serie = std::make_unique<TChartserieinfo>();
    // The series keeps a pointer back to its chart; moving the unique_ptr into the report's list
    // later does not move the object, so the pointer stays valid.
    serie->chart = chart.get();
    serie->name = "s";
    serie->color = RGB(255, 0, 0);
    serie->marksShown = false;
    for (int32_t c = 0; c < 2; ++c) {
      auto point = std::make_unique<TPointInfo>();
      point->text = months[c];
      // Point c reads the cell named by its column letter on row 2: A2, then B2.
      point->zb = std::string(1, static_cast<char>('A' + c)) + "2";
      serie->dataSource.push_back(std::move(point));
    }
    chart->series.Add(std::move(serie));
    cell->SetIsChart(true);
    // The report's chart list owns the chart, and the cell keeps what AddToList returns.
    cell->SetChartInfo(r_.Charts().AddToList(std::move(chart)));
    TReportDraw* d = r_.GetReportDraw();
    d->ColWidths().assign(3, 100);
    d->RowHeights() = {30, 30, 160};
    d->Borders().SetSize(3, 3);
  }
  // The control maker is global, so it is reset after each test; otherwise a null maker set by one
  // test would reach the next.
  void TearDown() override { SetChartControlMaker(nullptr); }
  void Open(TReportView& v) {
    v.Create(0);
    v.SetReport(&r_);
    v.SetBoundsRect(TRect{0, 0, 360, 260});
    v.Widget()->show();
  }
  static QImage Grab(TReportView& v) { return v.Widget()->grab().toImage(); }
  // The value the control received for point index of the first series, read from the chart the
  // editor handed it.
  static std::string PointValue(TChartControl& c, int32_t index) {
    return GetPointInfo(c.Chart().series.GetItem(0)->dataSource, index)->value;
  }
  // Sets a data cell and notifies the report; the view repaint test depends on this notice.
  void Change(const std::string& cell, const std::string& value) {
    r_.GetReportDraw()->getContextCellByName(cell)->GetDataCell()->SetValue(value);
    r_.NotifyCellDataChange(cell);
  }

  TDataReport r_;
};

TEST_F(ChartTest, AControlShowsTheChartInsideItsCellAndGetsOnlyChangedTexts) {
  TReportEditor e;
  Open(e);
  const QImage image = Grab(e);
  Shot(image, QStringLiteral("editor_chart.png"));
  ASSERT_EQ(e.ChartCount(), 1);
  TChartControl* chart = e.ChartOf("A3");
  ASSERT_NE(chart, nullptr);
  const TRect cell = e.LogicalToDevice(r_.GetReportDraw()->getContextCellByName("A3")->GetRect());
  // The chart control sits eight pixels inside its cell.
  EXPECT_EQ(chart->GetBoundsRect(), (TRect{cell.Left + 8, cell.Top + 8, cell.Right - 8, cell.Bottom - 8}));
  EXPECT_EQ(chart->Widget()->parentWidget(), e.Widget());
  EXPECT_TRUE(chart->Widget()->isVisible());
  EXPECT_EQ(chart->OptionCount(), 1);
  EXPECT_EQ(PointValue(*chart, 0), "10");
  EXPECT_EQ(PointValue(*chart, 1), "30");
  // Counts pure red pixels inside the cell. The series colour is RGB(255,0,0), so more than 500 of
  // them means the bars were drawn.
  int red = 0;
  for (int y = cell.Top; y < cell.Bottom; ++y)
    for (int x = cell.Left; x < cell.Right; ++x) red += image.pixel(x, y) == qRgb(255, 0, 0);
  EXPECT_GT(red, 500) << "the bars show in the editor's picture";

  // OptionCount counts the chart texts sent to the control: a second paint with no change must not
  // raise it, while changing B2 to 5 raises it to 2.
  Grab(e);
  EXPECT_EQ(chart->OptionCount(), 1) << "an unchanged chart is not sent again";
  Change("B2", "5");
  e.Invalidate();
  Grab(e);
  EXPECT_EQ(chart->OptionCount(), 2);
  EXPECT_EQ(PointValue(*chart, 1), "5");
  EXPECT_EQ(e.ChartCount(), 1);

  // The control follows its cell when the row above grows.
  r_.GetReportDraw()->SetRowHeight(0, 50);
  e.Invalidate();
  Grab(e);
  // Row 1 grew from 30 to 50, so the control moves down by 20 and stays eight pixels inside its
  // cell.
  EXPECT_EQ(chart->GetBoundsRect().Top, cell.Top + 20 + 8);
}

TEST_F(ChartTest, AMissingControlIsExplainedInTheCell) {
  // A maker that returns null leaves the editor with no chart control, so it draws a message into
  // the cell instead.
  SetChartControlMaker([] { return std::unique_ptr<TChartControl>(); });
  TReportEditor e;
  Open(e);
  const QImage image = Grab(e);
  EXPECT_EQ(e.ChartCount(), 0);
  const TRect cell = e.LogicalToDevice(r_.GetReportDraw()->getContextCellByName("A3")->GetRect());
  // The message starts 10 pixels into the cell.
  int dark = 0, before = 0;
  // Scans the upper band of the cell, two pixels in from the border to skip the grid lines. It
  // counts all dark pixels and those within ten pixels of the cell's top or left edge.
  for (int y = cell.Top + 2; y < cell.Top + 40; ++y)
    for (int x = cell.Left + 2; x < cell.Right - 2; ++x) {
      const bool ink = qGray(image.pixel(x, y)) < 128;
      dark += ink;
      before += ink && (x < cell.Left + 10 || y < cell.Top + 10);
    }
  EXPECT_GT(dark, 50);
  EXPECT_EQ(before, 0);
}

TEST_F(ChartTest, TheControlsMouseActsOnTheChartCell) {
  TReportEditor e;
  Open(e);
  Grab(e);
  std::vector<TPoint> downs;
  e.SetOnMouseDown([&](rtl::TObject*, int32_t, int32_t x, int32_t y) { downs.push_back({x, y}); });
  const TRect cell = e.LogicalToDevice(r_.GetReportDraw()->getContextCellByName("A3")->GetRect());

  // Chart events carry x and y relative to the control, plus the cell name. For mouse downs the
  // editor adds the cell's device top-left and the eight-pixel inset, and it drops a name that
  // matches no cell.
  e.ChartEvent("mousedown", "x=5;y=7;clname=A3");
  e.ChartEvent("mousedown", "x=5;y=7;clname=Z9");  // no such cell
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].X, cell.Left + 8 + 5);
  EXPECT_EQ(downs[0].Y, cell.Top + 8 + 7);
  std::vector<TPoint> moves;
  // Mouse moves are reported in logical coordinates, unlike mouse downs; a mouseup reaches neither
  // hook.
  e.OnMouseMoveAt = [&](TReportView*, int32_t x, int32_t y) { moves.push_back({x, y}); };
  e.ChartEvent("mouseup", "x=5;y=7;clname=A3");
  e.ChartEvent("mousemove", "x=1;y=2;clname=A3");
  const TRect logical = r_.GetReportDraw()->getContextCellByName("A3")->GetRect();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].X, logical.Left + 8 + 1);
  EXPECT_EQ(moves[0].Y, logical.Top + 8 + 2);

  // A real click on the control arrives the same way.
  QTest::mouseClick(e.ChartOf("A3")->Widget(), Qt::LeftButton, {}, QPoint(20, 30));
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[1].X, cell.Left + 8 + 20);
  EXPECT_EQ(downs[1].Y, cell.Top + 8 + 30);
}

// A plain view repaints the chart cell when a cell that is one of its points
// changes, and only then.
TEST_F(ChartTest, AViewRepaintsTheChartWhenOneOfItsCellsChanges) {
  TReportView v;
  Open(v);
  std::vector<std::string> painted;
  v.OnPaintCell = [&](TReportView*, TContextCell& cell, const TRect&, int32_t&, std::string&, bool&) {
    painted.push_back(cell.GetName());
  };
  // The repaint is looked for only after a few passes of the event loop.
  auto settle = [] {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
  };
  settle();
  struct Case {
    const char* cell;
    bool repaints;
  } cases[] = {{"A2", true}, {"C2", false}, {"B2", true}};
  // A2 and B2 are points of the chart and must repaint A3; C2 is not a point and must not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    painted.clear();
    Change(c.cell, "7");
    settle();
    EXPECT_EQ(std::count(painted.begin(), painted.end(), "A3") > 0, c.repaints);
  }
}

}  // namespace
