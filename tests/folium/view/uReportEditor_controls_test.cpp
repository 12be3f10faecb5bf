// Controls the report editors place over cells: report buttons (sizes from
// their settings, a malformed setting, the click as a script event) and
// value boxes (placed, coloured for audit failures, enabled by the edit
// permission, hidden in collapsed rows, their changes stored); and the zoom
// of in-place editors that fit a whole report into a cell.

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>

#include <map>
#include <string>

#include "../model/ReportCells.h"
#include "Shot.h"
#include "folium/kit/CheckGroupbox.h"
#include "folium/kit/uReportButton.h"
#include "folium/model/uRpScriptIntf.h"
#include "folium/view/uInplaceReportEditor.h"
#include "folium/view/uReportEditor.h"
#include "rtl/exceptions.h"

using namespace folium;
using namespace folium::model::test;

namespace {

class TClickSub : public TMyInterfacedObject, public IScriptSubEvent {
 public:
  explicit TClickSub(std::map<std::string, std::string>& seen) : FSeen(seen) {}
  void SetParam(const std::string& name, const rtl::Variant& value) override { FSeen[name] = rtl::VarToStr(value); }
  void SetObjectParam(const std::string&, rtl::TObject*) override {}
  void Execute() override { FSeen["ran"] = "yes"; }
  rtl::Variant GetParam(const std::string& name) override { return rtl::Variant(FSeen[name]); }

 private:
  std::map<std::string, std::string>& FSeen;
};

class TClickEvent : public TMyInterfacedObject, public IScriptEvent {
 public:
  explicit TClickEvent(std::map<std::string, std::string>& seen) : FSeen(seen) {}
  IntfPtr<IScriptSubEvent> GetSubEvent(const std::string& name) override {
    return name == "onButtonClick" ? IntfPtr<IScriptSubEvent>(MakeIntf<TClickSub>(FSeen)) : nullptr;
  }

 private:
  std::map<std::string, std::string>& FSeen;
};

class TClickScripts : public TScriptMgr {
 public:
  std::map<std::string, std::string> Seen;
  bool Defined = true;
  IntfPtr<IScriptEvent> GetEvent(const std::string& name) override {
    return Defined && name == "onButtonClick" ? IntfPtr<IScriptEvent>(MakeIntf<TClickEvent>(Seen)) : nullptr;
  }
  void ExecuteEvent(const std::string&, const TScriptArgs&) override {}
};

class TColorTask : public TCellTask {
 public:
  TColor GetAuditErrColor() override { return 0x0000FF; }
  TColor GetAuditInfColor() override { return 0x00FFFF; }
  bool SetSuspended(bool) override { return false; }
  std::string CalcReportExp(const std::string&, const std::string&) override { return {}; }
  QImage GetResPicture(const std::string&) override { return {}; }
};

class TScriptedEditor : public TReportEditor {
 public:
  TClickScripts Scripts;
  TScriptMgr* GetScriptMgr() override { return &Scripts; }
};

TCell* AddButton(TReport& r, int32_t row, int32_t col, const std::string& settings) {
  return r.PlaceCell(CellFactory().CreateCell("", "text=Go\r\ninput.type=Button" + settings), row, col, 1, 1);
}

//        A (120)        B (120)         C (120)
//   1    button 50%     button          button "abc" wide     (40 high)
//   2    text           logical box     number                (40 high)
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r_.SetName("T1");
    r_.SetRowCount(2);
    r_.SetColCount(3);
    AddButton(r_, 0, 0, "\r\ninput.button.width=50%");
    AddButton(r_, 0, 1, "");
    AddButton(r_, 0, 2, "\r\ninput.button.width=abc");
    AddData(r_, 1, 0, 'C');
    TDataCell* box = AddData(r_, 1, 1, 'L');
    box->SetProps("input.mode=2");
    AddData(r_, 1, 2, 'N');
    r_.GetReportDraw()->ColWidths().assign(3, 120);
    r_.GetReportDraw()->RowHeights().assign(2, 40);
    r_.GetReportDraw()->Borders().SetSize(2, 3);
    r_.SetCellTask(&task_);
    e_.Create(0);
    e_.SetReport(&r_);
    e_.SetBoundsRect(TRect{0, 0, 420, 160});
    e_.Widget()->show();
  }
  void Paint() { last_ = e_.Widget()->grab().toImage(); }
  kit::TReportButton* ButtonOf(const std::string& name) {
    for (int32_t i = 0; i < e_.ButtonCount(); ++i)
      if (e_.Button(i)->GetButtonName() == name) return dynamic_cast<kit::TReportButton*>(e_.Button(i));
    return nullptr;
  }
  kit::IFormatedBox* Box() { return r_.GetReportDraw()->getContextCellByName("B2")->GetDataCell()->GetCellBox().get(); }

  TColorTask task_;
  TDataReport r_;
  TScriptedEditor e_;
  QImage last_;
};

TEST_F(ControlsTest, ButtonsTakeTheirSizesFromTheCellSettings) {
  Paint();  // a malformed setting does not fail the paint
  ASSERT_EQ(e_.ButtonCount(), 3);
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
    FillReportButtonInfo(*cell, "T1", true, info);
    ADD_FAILURE() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "既不是整数也不是百分比");
  }
}

TEST_F(ControlsTest, AButtonClickRunsTheScriptEventWhenThereIsOne) {
  Paint();
  ButtonOf("B1")->DoClick();
  EXPECT_EQ(e_.Scripts.Seen["buttonName"], "B1");
  EXPECT_EQ(e_.Scripts.Seen["rptName"], "T1");
  EXPECT_EQ(e_.Scripts.Seen["ran"], "yes");
  e_.Scripts.Seen.clear();
  e_.Scripts.Defined = false;
  ButtonOf("B1")->DoClick();
  EXPECT_TRUE(e_.Scripts.Seen.empty());
}

TEST_F(ControlsTest, BoxesArePlacedColouredEnabledAndHiddenInCollapsedRows) {
  int32_t state = 0;
  e_.OnGetCellState = [&](TContextCell& cell, int32_t& s) {
    if (cell.GetName() == "B2") s |= state;
  };
  Paint();
  kit::IFormatedBox* box = Box();
  ASSERT_NE(box, nullptr);
  kit::TWindow* w = box->GetWindow();
  const TRect cell = e_.LogicalToDevice(r_.GetReportDraw()->getContextCellByName("B2")->GetRect());
  EXPECT_EQ(w->GetBoundsRect(), (TRect{cell.Left + 2, cell.Top + 2, cell.Right - 2, cell.Bottom - 2}));
  EXPECT_EQ(box->GetParentHandle(), e_.GetHandle());
  EXPECT_TRUE(w->GetVisible());
  EXPECT_TRUE(w->Widget()->isEnabled());

  struct Case {
    int32_t state;
    TColor color;
  } cases[] = {{16, 0x0000FF}, {512, 0x00FFFF}, {16 | 512, 0x00FFFF}};
  for (const Case& c : cases) {
    state = c.state;
    Paint();
    EXPECT_EQ(box->GetColor(), c.color) << c.state;
  }

  e_.ReadOnly = true;
  Paint();
  EXPECT_TRUE(w->GetVisible());
  EXPECT_FALSE(w->Widget()->isEnabled()) << "shown but disabled in a read-only editor";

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
  TInplaceReportEditor tiny;
  tiny.Create(0);
  tiny.SetBoundsRect(TRect{0, 0, 200, 100});
  tiny.SetReport(&r, true);
  tiny.ApplyZoomMode();
  EXPECT_DOUBLE_EQ(tiny.GetDraw()->getZoomh(), 1.0);
}

}  // namespace
