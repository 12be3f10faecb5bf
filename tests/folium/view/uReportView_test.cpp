// The report view: keyboard walks, mouse selection, copied text, zoom and
// scroll ranges decided on a small report; pixels of painted views checked
// through grab() and written as PNGs into the build folder.

#include "folium/view/uReportView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "../model/ReportCells.h"
#include "Shot.h"
#include "folium/model/uPlotwiseConst.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/model/uRpScriptIntf.h"
#include "folium/view/myClipbrd.h"
#include "folium/view/uRowColHeader.h"
#include "rtl/Variants.h"
#include "rtl/exceptions.h"

using namespace folium;
using namespace folium::model::test;

namespace {

// Every column is 60 pixels wide and every row 20 high at zoom 1, so B2 spans x 60..120 and y
// 20..40. The click points below come from this: (90, 30) is the middle of B2 and (150, 50) the
// middle of C3.
constexpr int32_t kW = 60, kH = 20;

// Row 0 titles; rows 1 and 2 a label and two numeric data cells:
//        A     B     C
//   1   项目  本期  累计
//   2   甲    B2    C2
//   3   乙    B3    C3
void BuildReport(TDataReport& r, int32_t rows = 3) {
  // The report name appears as the prefix in selection and link notices, as in "T1->C3".
  r.SetName("T1");
  r.SetRowCount(rows);
  r.SetColCount(3);
  AddFix(r, 0, 0, "项目");
  AddFix(r, 0, 1, "本期");
  AddFix(r, 0, 2, "累计");
  // The loop starts at 1 because row 0 holds the titles. Each row after the second also gets the
  // second label, and columns B and C get numeric data cells.
  for (int32_t i = 1; i < rows; ++i) {
    AddFix(r, i, 0, i == 1 ? "甲" : "乙");
    AddData(r, i, 1, 'N');
    AddData(r, i, 2, 'N');
  }
  // Sizes are set straight on the draw object. The border grid is sized to match, so every cell
  // has border entries.
  TReportDraw* d = r.GetReportDraw();
  d->ColWidths().assign(3, kW);
  d->RowHeights().assign(static_cast<size_t>(rows), kH);
  d->Borders().SetSize(rows, 3);
}

// A grid of fixed cells with the given texts, row by row.
void FixedGrid(TDataReport& r, const std::vector<std::vector<std::string>>& texts) {
  // The column count comes from the first row, so every row of texts must be at least that long.
  const auto rows = static_cast<int32_t>(texts.size()), cols = static_cast<int32_t>(texts[0].size());
  r.SetName("T1");
  r.SetRowCount(rows);
  r.SetColCount(cols);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t k = 0; k < cols; ++k) AddFix(r, i, k, texts[i][k]);
  r.GetReportDraw()->ColWidths().assign(static_cast<size_t>(cols), kW);
  r.GetReportDraw()->RowHeights().assign(static_cast<size_t>(rows), kH);
}

QImage Grab(TReportView& v, const QString& name) {
  // grab() paints the widget into a pixmap without showing it. Converting to RGB32 makes pixel()
  // return plain opaque colours that the predicates can compare.
  QImage img = v.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  Shot(img, name);
  return img;
}

// Both ends are inclusive, as in QRect::right() and bottom(). QRect(62, 22, 56, 16) therefore
// visits 56 x 16 = 896 pixels.
int32_t Count(const QImage& img, const QRect& r, const std::function<bool(QRgb)>& pred) {
  int32_t n = 0;
  for (int32_t y = r.top(); y <= r.bottom(); ++y)
    for (int32_t x = r.left(); x <= r.right(); ++x)
      if (pred(img.pixel(x, y))) ++n;
  return n;
}

// A pixel is dark only when all three channels are below 60, which takes in black text and
// inverted fills.
bool IsDark(QRgb c) { return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60; }

class ViewTest : public ::testing::Test {
 protected:
  // Each test gets a fresh three-row report. The window is made only by Open(), so tests that
  // never call it work without one.
  void SetUp() override { BuildReport(r_); }
  // A window of the given client size showing the report.
  void Open(int32_t w = 400, int32_t h = 300) {
    // The window must exist and have its size before the report is set. UpdateScrollBars then
    // computes the ranges for that client size.
    v_.Create(0);
    v_.SetBoundsRect(Bounds(0, 0, w, h));
    v_.SetReport(&r_);
    v_.UpdateScrollBars();
  }
  TDataReport r_;
  TReportView v_;
};

// ---------------------------------------------------------------- keyboard

TEST_F(ViewTest, KeyboardWalkWrapsSkipsAndStops) {
  // The walk needs only the report, not a window.
  v_.SetReport(&r_);
  struct Case {
    const char* note;
    const char* from;
    TMoveDir dir;
    const char* to;
  } cases[] = {
      {"right", "B2", TMoveDir::Right, "C2"},
      {"right wraps to the next row past the label", "C2", TMoveDir::Right, "B3"},
      {"right on the last cell wraps to the first", "C3", TMoveDir::Right, "B2"},
      {"down goes on to the next column", "B3", TMoveDir::Down, "C2"},
      {"down on the last cell wraps", "C3", TMoveDir::Down, "B2"},
      {"left goes back to the previous row", "B3", TMoveDir::Left, "C2"},
      {"up on the first cell wraps to the last", "B2", TMoveDir::Up, "C3"},
      {"no focused cell starts no walk", "", TMoveDir::Right, ""},
      {"an unknown name starts no walk", "Z9", TMoveDir::Right, ""},
  };
  // With the label column skipped, only B2, C2, B3 and C3 are stops. Each case starts from its own
  // cell, so the cases do not depend on each other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(v_.FindNextFocusable(c.from, c.dir), c.to);
  }
  // FocusAllCells lets fixed cells take part, so a left move from B2 reaches label A2 instead of
  // wrapping.
  v_.FocusAllCells = true;
  EXPECT_EQ(v_.FindNextFocusable("B2", TMoveDir::Left), "A2");
  v_.FocusAllCells = false;

  // Frozen first two rows: B2 and C2 lie in them and are never reached.
  r_.GetReportDraw()->SetFixRowCol(TPoint{-1, 1});
  EXPECT_EQ(v_.FindNextFocusable("C3", TMoveDir::Right), "B3");
  EXPECT_EQ(v_.FindNextFocusable("B3", TMoveDir::Up), "C3");
  // Freezing is undone here so the next check sees every row.
  r_.GetReportDraw()->SetFixRowCol(TPoint{-1, -1});

  // A column of 2 pixels is passed over unless it is only scrolled away.
  r_.GetReportDraw()->ColWidths()[2] = 2;
  EXPECT_EQ(v_.FindNextFocusable("B2", TMoveDir::Right), "B3");
}

// The grid holds only fixed cells, so the walk visits them in order. Down from the last cell B2
// wraps to A1.
TEST(ReportView, KeyboardWalkWithoutFocusableCellTakesTheNextCell) {
  TDataReport r;
  FixedGrid(r, {{"x", "x"}, {"x", "x"}});
  TReportView v;
  v.SetReport(&r);
  EXPECT_EQ(v.FindNextFocusable("A1", TMoveDir::Right), "B1");
  EXPECT_EQ(v.FindNextFocusable("B2", TMoveDir::Down), "A1");
}

// onEditReport.onKeyCellMove: the script reads the move and may change it.
class TMoveSub : public TMyInterfacedObject, public IScriptSubEvent {
 public:
  // Each parameter is stored as text in the shared map. Execute writes the answer under "newcl"
  // unless it is "-", and GetParam reads the map back. The view therefore reads back its own
  // "curcl" and "rpt" plus whatever "newcl" holds. An empty answer stores an empty target.
  explicit TMoveSub(std::map<std::string, std::string>& seen, std::string answer) : FSeen(seen), FAnswer(std::move(answer)) {}
  void SetParam(const std::string& name, const rtl::Variant& value) override { FSeen[name] = rtl::VarToStr(value); }
  void SetObjectParam(const std::string&, rtl::TObject*) override {}
  void Execute() override {
    if (FAnswer != "-") FSeen["newcl"] = FAnswer;
  }
  // operator[] inserts an empty entry for a name never set, so unknown names read as "".
  rtl::Variant GetParam(const std::string& name) override { return rtl::Variant(FSeen[name]); }

 private:
  // This refers to the map owned by TMoveScripts, which must outlive every event and sub-event
  // made from it.
  std::map<std::string, std::string>& FSeen;
  std::string FAnswer;
};

class TMoveEvent : public TMyInterfacedObject, public IScriptEvent {
 public:
  TMoveEvent(std::map<std::string, std::string>& seen, std::string answer) : FSeen(seen), FAnswer(std::move(answer)) {}
  // Only the key-move sub-event is answered; any other name yields null.
  IntfPtr<IScriptSubEvent> GetSubEvent(const std::string& name) override {
    return name == "onKeyCellMove" ? IntfPtr<IScriptSubEvent>(MakeIntf<TMoveSub>(FSeen, FAnswer)) : nullptr;
  }

 private:
  std::map<std::string, std::string>& FSeen;
  std::string FAnswer;
};

class TMoveScripts : public TScriptMgr {
 public:
  std::map<std::string, std::string> Seen;
  std::string Answer = "-";  // "-" leaves the target alone
  IntfPtr<IScriptEvent> GetEvent(const std::string& name) override {
    // Each call makes a new event that shares Seen but copies Answer. Answer must therefore be set
    // before the key is pressed, not during the script.
    return name == "onEditReport" ? IntfPtr<IScriptEvent>(MakeIntf<TMoveEvent>(Seen, Answer)) : nullptr;
  }
  void ExecuteEvent(const std::string&, const TScriptArgs&) override {}
};

class TScriptedView : public TReportView {
 public:
  TMoveScripts Scripts;
  // The override routes the view's script calls to the in-test manager instead of any real one.
  TScriptMgr* GetScriptMgr() override { return &Scripts; }
};

TEST(ReportView, ScriptSeesEachKeyMoveAndMayRetargetOrCancelIt) {
  TDataReport r;
  BuildReport(r);
  TScriptedView v;
  v.SetReport(&r);
  v.setFocusedCell("B2");
  struct Case {
    const char* note;
    const char* answer;
    int32_t key;
    const char* focused;
  } cases[] = {
      {"untouched", "-", VK_TAB, "C2"},
      {"retargeted", "B3", VK_TAB, "B3"},
      {"cancelled", "", VK_DOWN, "B3"},
      {"a target that does not resolve is dropped", "Q7", VK_RIGHT, "B3"},
  };
  // The cases run on one view, so each starts where the last left the focus. Tab moves B2 to C2.
  // The retarget to B3 is obeyed. The cancelled Down stays on B3. The unresolvable Q7 also leaves
  // B3 instead of moving right to C3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    v.Scripts.Answer = c.answer;
    const std::string before = v.GetFocusedCellName();
    v.KeyMove(c.key);
    // The script is given the report name and the cell focused before the move.
    EXPECT_EQ(v.Scripts.Seen["rpt"], "T1");
    EXPECT_EQ(v.Scripts.Seen["curcl"], before);
    EXPECT_EQ(v.GetFocusedCellName(), c.focused);
    // After every key move, the selection is just the focused cell.
    EXPECT_EQ(v.getSelectedCellCount(), 1);
  }
  // With ViewColFirst, Enter on the bottom of a column goes to the top of the next.
  v.Scripts.Answer = "-";
  // Column-first order makes Enter on B3, the bottom of column B, continue at C2, the top of
  // column C.
  v.ViewColFirst = true;
  v.KeyMove(VK_RETURN);
  EXPECT_EQ(v.GetFocusedCellName(), "C2");
}

// ---------------------------------------------------------------- mouse

TEST_F(ViewTest, ClicksAndBandsSelect) {
  // The 400 x 300 window holds the 180 x 60 grid in its top-left corner.
  Open();
  std::vector<std::string> told;
  // The handler receives every selected cell as "report->name", joined by commas.
  v_.OnSelectCells = [&](TReportView*, const std::string& text) { told.push_back(text); };
  const auto click = [&](int32_t x, int32_t y, int32_t keys = 0) {
    v_.LeftDown(x, y, keys);
    v_.LeftUp(x, y, keys);
  };
  // Press and release at the same point make a plain click.
  click(90, 30);  // B2
  EXPECT_EQ(v_.GetFocusedCellName(), "B2");
  EXPECT_EQ(v_.getSelectedCellCount(), 1);
  // MK_CONTROL adds C2 to the selection, which still holds B2.
  click(150, 30, MK_CONTROL);  // + C2
  EXPECT_EQ(v_.getSelectedCellCount(), 2);
  EXPECT_TRUE(v_.isSelected("B2"));
  // A click without modifiers replaces the selection.
  click(150, 50);  // C3 alone
  EXPECT_EQ(v_.getSelectedCellCount(), 1);
  EXPECT_TRUE(v_.isSelected("C3"));
  EXPECT_EQ(told.back(), "T1->C3");

  // A band over B2..C3; the cell under the release point is focused.
  v_.LeftDown(70, 25, 0);
  // Moving with MK_LBUTTON held after a press turns the press into a band selection.
  v_.MouseMoved(160, 55, MK_LBUTTON);
  EXPECT_TRUE(v_.SelectingNow());
  v_.LeftUp(160, 55, 0);
  EXPECT_EQ(v_.GetFocusedCellName(), "C3");
  // Selection() yields names in sorted order, column B first. The notice lists the cells row by
  // row.
  EXPECT_EQ(std::vector<std::string>(v_.Selection().begin(), v_.Selection().end()),
            (std::vector<std::string>{"B2", "B3", "C2", "C3"}));
  EXPECT_EQ(told.back(), "T1->B2,T1->C2,T1->B3,T1->C3");

  // A band 1 pixel high is a click on the cell under the release point.
  v_.LeftDown(70, 25, 0);
  // Press and release share y = 25, so the band has no height and counts as a click where the
  // mouse is released.
  v_.LeftUp(160, 25, 0);
  EXPECT_EQ(v_.getSelectedCellCount(), 1);
  EXPECT_EQ(v_.GetFocusedCellName(), "C2");

  // A click beside the grid clears the focus.
  click(350, 250);
  EXPECT_EQ(v_.GetFocusedCellName(), "");
  EXPECT_EQ(v_.getSelectedCellCount(), 0);
}

TEST_F(ViewTest, BandWithAHeaderSelectsOnlyHeaders) {
  TReportDraw* d = r_.GetReportDraw();
  d->SetOffset(0, 30);
  r_.AddHeader(TRect{0, 0, 100, 25});
  Open();
  std::string told;
  v_.OnSelectCells = [&](TReportView*, const std::string& text) { told = text; };
  // The header's name is read back from the draw object rather than written into the test.
  const std::string header = d->getContextHeader(0)->GetName();
  // The band from (5, 5) to (150, 70) covers the header and cells, yet only the header is
  // reported.
  v_.LeftDown(5, 5, 0);
  v_.MouseMoved(150, 70, MK_LBUTTON);
  v_.LeftUp(150, 70, 0);
  EXPECT_EQ(told, "T1->" + header);
  EXPECT_EQ(v_.getSelectedCellCount(), 1);
  // Pressed on the header, it is focused at once.
  v_.LeftDown(10, 10, 0);
  EXPECT_EQ(v_.GetFocusedCellName(), header);
  v_.LeftUp(10, 10, 0);
}

// The same through the window's own events: a click, Tab, Ctrl + click.
TEST_F(ViewTest, EventsReachTheView) {
  Open();
  v_.SetVisible(true);
  // QTest sends real Qt events to the widget, so the view's event handling is covered as well as
  // its direct calls.
  QWidget* w = v_.Widget();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(90, 30));
  EXPECT_EQ(v_.GetFocusedCellName(), "B2");
  QTest::keyClick(w, Qt::Key_Tab);
  EXPECT_EQ(v_.GetFocusedCellName(), "C2");
  QTest::keyClick(w, Qt::Key_Down);
  EXPECT_EQ(v_.GetFocusedCellName(), "C3");
  // Ctrl-clicking B3 adds it to the focused C3, giving 2 selected cells.
  QTest::mouseClick(w, Qt::LeftButton, Qt::ControlModifier, QPoint(90, 50));
  EXPECT_EQ(v_.getSelectedCellCount(), 2);
  // The right button released where it went down asks for the context menu.
  bool asked = false;
  // The handler gets the point in client coordinates, the same as the click.
  v_.OnContextPopup = [&](TReportView*, HWND, const TPoint& pt, bool&) {
    asked = true;
    EXPECT_EQ(pt, (TPoint{150, 30}));
  };
  QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, QPoint(150, 30));
  EXPECT_TRUE(asked);
}

TEST_F(ViewTest, LinksUnderTheMouse) {
  // Setting these two properties makes the label's text act as a link.
  TCell* label = r_.GetGridCell(1, 0);  // 甲, centred in 0..60 x 20..40
  label->SetProperty("url", "http://tax.example/甲");
  label->SetProperty("mstl", "cr=1");
  Open();
  std::string link;
  v_.OnLinkClick = [&](TReportView*, const std::string& text) { link = text; };
  // Over the text the cursor becomes the hand and a notice is queued.
  v_.MouseMoved(30, 30, 0);
  EXPECT_EQ(v_.Cursor(), IDC_HAND);
  EXPECT_GT(v_.Notifier().QueueCount(), 0);
  v_.MouseMoved(3, 22, 0);  // inside the cell, beside its text
  EXPECT_NE(v_.Cursor(), IDC_HAND);
  v_.LeftDown(30, 30, 0);
  v_.LeftUp(30, 30, 0);
  // The link notice is the cell path, a tab, then the url.
  EXPECT_EQ(link, "T1->A2\thttp://tax.example/甲");
  link.clear();
  v_.LeftDown(3, 22, 0);
  v_.LeftUp(3, 22, 0);
  // A click beside the text reports no link.
  EXPECT_EQ(link, "");
}

TEST_F(ViewTest, HeadersFollowAndDriveTheLayout) {
  // false makes the row strip and true the column strip.
  TRpRowColHeader rows(false), cols(true);
  Open();
  // Attaching loads the item sizes from the report's draw object.
  v_.AttachHeaders(&rows, &cols);
  TReportDraw* d = r_.GetReportDraw();
  ASSERT_EQ(cols.GetCount(), 3);
  EXPECT_EQ(cols.GetItemSize(1), kW);
  EXPECT_EQ(rows.GetItemSize(2), kH);
  // Column A dragged 20 pixels wider.
  cols.MouseDown(kW, 5, false);
  cols.MouseMove(kW + 20, 5);
  cols.MouseUp(kW + 20, 5);
  EXPECT_EQ(d->GetColWidth(0), kW + 20);
  // A double click on row 2's item selects its data cells.
  rows.DoubleClick(5, kH + 10);
  rows.MouseUp(5, kH + 10);
  EXPECT_EQ(std::vector<std::string>(v_.Selection().begin(), v_.Selection().end()),
            (std::vector<std::string>{"B2", "C2"}));
  // A double click on the boundary under row 1 fits the row to its texts.
  rows.DoubleClick(5, kH);
  EXPECT_NE(d->GetRowHeight(0), kH);
  EXPECT_GT(d->GetRowHeight(0), 4);
  EXPECT_EQ(rows.GetItemSize(0), d->GetRowHeight(0));
  // Zoom reloads the strips.
  v_.zoomTo("200%");
  EXPECT_EQ(cols.GetItemSize(1), 2 * kW);
  // Detaching clears the handlers the view installed on the strips.
  v_.AttachHeaders(nullptr, nullptr);
  EXPECT_FALSE(static_cast<bool>(cols.OnSizeChanged));
}

// The view between its strips in one frame, scrolled and frozen: the strips
// keep step with the cells (look at view_with_headers.png).
TEST(ReportView, StripsKeepStepWithTheCells) {
  TDataReport r;
  BuildReport(r, 12);
  // Bounds takes left, top, width and height. The strips take a 30-pixel left margin and a
  // 20-pixel top margin of the 360 x 220 frame.
  kit::TWindow frame;
  frame.Create(0, 0, 0);
  frame.SetBoundsRect(Bounds(0, 0, 360, 220));
  TRpRowColHeader rows(false), cols(true);
  TReportView v;
  rows.Create(frame.GetHandle());
  cols.Create(frame.GetHandle());
  v.Create(frame.GetHandle());
  cols.SetBoundsRect(Bounds(30, 0, 330, 20));
  rows.SetBoundsRect(Bounds(0, 20, 30, 200));
  v.SetBoundsRect(Bounds(30, 20, 330, 200));
  v.SetVisible(true);
  frame.SetVisible(true);
  v.SetReport(&r);
  v.AttachHeaders(&rows, &cols);
  v.zoomTo("200%");
  // Row 0 is frozen and no column is. Scrolling 2 frozen rows then hides rows 1 and 2 behind it.
  v.setFixRowCol(0, -1);
  v.ScrollFrozenRowsBy(2);
  v.ScrollTo(40, SB_HORZ);
  v.setFocusedCell("B5");
  v.selectCell("C5");
  // The horizontal scroll of 40 moves the view origin to -40, and the column strip follows it.
  EXPECT_EQ(cols.ScrollPos(), v.ViewOrigin().X);
  EXPECT_EQ(cols.ScrollPos(), -40);
  EXPECT_EQ(rows.GetItemSize(1), 0) << "rows scrolled away under the frozen one";
  // Row 3 is the first row still shown, at 2 x 20 = 40 pixels.
  EXPECT_EQ(rows.GetItemSize(3), 2 * kH);
  Shot(frame.Widget()->grab().toImage(), QStringLiteral("view_with_headers.png"));
}

TEST(ReportView, FrozenRowsScrollAndRevealTheFocusedCell) {
  TDataReport r;
  BuildReport(r, 12);
  TReportView v;
  v.Create(0);
  v.SetBoundsRect(Bounds(0, 0, 300, 120));
  v.SetReport(&r);
  v.UpdateScrollBars();
  TReportDraw* d = r.GetReportDraw();
  v.setFixRowCol(0, -1);
  // Scrolling 3 rows under frozen row 0 collapses rows 1 to 3 to height 0.
  v.ScrollFrozenRowsBy(3);
  EXPECT_EQ(d->ScrolledRows(), 3);
  EXPECT_EQ(d->GetRowHeight(1), 0);
  EXPECT_EQ(v.FindNextFocusable("C12", TMoveDir::Right), "B2") << "scrolled away rows stay reachable";
  // B3 is in row index 2, so showing it brings the scrolled count back from 3 to 1.
  v.EnsureVisibleName("B3");
  EXPECT_EQ(d->ScrolledRows(), 1);
  v.EnsureVisibleName("C12");
  // LogicalToDevice maps report coordinates to window coordinates, so the check is against the
  // client height.
  const TRect c12 = v.LogicalToDevice(d->getContextCellByName("C12")->GetRect());
  EXPECT_LE(c12.Bottom, v.GetClientHeight());
  // Positions beyond the bar are held to it.
  v.ScrollTo(100000, SB_VERT);
  EXPECT_LE(v.GetVertPos(), v.GetVertRange());
}

TEST(ReportView, OtherViewAnswersWhenTheFocusIsThere) {
  TDataReport a, b;
  // BookFocusedView points both views to vb. While va has no focused cell of its own, it answers
  // from vb's focus, even with a different layout.
  FixedGrid(a, {{"a1", "b1"}});
  FixedGrid(b, {{"x", "y"}});
  b.SetName("T2");
  TReportView va, vb;
  va.SetReport(&a);
  vb.SetReport(&b);
  vb.setFocusedCell("B1");
  va.BookFocusedView = vb.BookFocusedView = [&] { return &vb; };
  std::string text;
  va.getSelectedCellText(text);
  EXPECT_EQ(text, "y");
  TContextCell* focused = va.GetFocusedContextCell();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->GetName(), "B1");
  EXPECT_EQ(focused->Layout(), b.GetReportDraw());
  // Once va has its own focused cell, its text comes from report a.
  va.setFocusedCell("A1");
  va.getSelectedCellText(text);
  EXPECT_EQ(text, "a1");
  // The selection iterates its cells in name order.
  va.selectCell("B1");
  std::vector<std::string> seen;
  // The iterator yields untyped objects, which are cast to context cells here.
  for (IntfPtr<IIterator> it = va.SelectedCellIterator(); it->HasNext();)
    seen.push_back(static_cast<TContextCell*>(it->Next())->GetName());
  EXPECT_EQ(seen, (std::vector<std::string>{"A1", "B1"}));
}

// ---------------------------------------------------------------- copying

TEST(ReportView, CopiedTextOfSelections) {
  TDataReport r;
  FixedGrid(r, {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
  TReportView v;
  v.SetReport(&r);
  struct Case {
    const char* note;
    std::vector<std::string> cells;
    bool thinRow;
    const char* text;
  } cases[] = {
      {"nothing", {}, false, ""},
      {"one cell: its text alone", {"B2"}, false, "e"},
      {"two in a row", {"A1", "B1"}, false, "a\tb\t\r\n"},
      {"a gap is an empty text", {"A1", "C2"}, false, "a\t\t\t\r\n\t\tf\t\r\n"},
      {"a row of 2 pixels is left out", {"A1", "A2", "A3"}, true, "a\t\r\ng\t\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Row 2 is set for each case, so the thin height applies only in the last case.
    r.GetReportDraw()->RowHeights()[1] = c.thinRow ? 2 : kH;
    v.clearSelectList();
    for (const std::string& n : c.cells) v.selectCell(n);
    std::string text;
    v.getSelectedCellText(text);
    EXPECT_EQ(text, c.text);
  }
  // The last case's selection and 2-pixel row remain, so turning the skip off brings "d" back.
  v.SkipTinyInCopy = false;
  std::string text;
  v.getSelectedCellText(text);
  EXPECT_EQ(text, "a\t\r\nd\t\r\ng\t\r\n");
}

TEST(ReportView, ClipboardCarriesChineseTextBothWays) {
  TDataReport r;
  FixedGrid(r, {{"增值税", "合计"}});
  TReportView v;
  v.SetReport(&r);
  v.selectAll();
  v.CopyToClipboard();
  // The Chinese text must come back unchanged after the round trip.
  EXPECT_EQ(Clipboard().GetAsText(), "增值税\t合计\t\r\n");
  Clipboard().SetAsText("");
  EXPECT_EQ(Clipboard().GetAsText(), "");
  // An open count of 0 shows every clipboard open was matched by a close.
  EXPECT_EQ(Clipboard().OpenCount(), 0);
}

TEST_F(ViewTest, SelectingAChartReportsItsDefinition) {
  TPlotwiseInfo chart;
  chart.SetName("plotwise0");
  // The chart sits in C1. The band from (70, 5) to (170, 30) covers it together with ordinary
  // cells.
  auto* fix = static_cast<TFixCell*>(r_.GetGridCell(0, 2));
  fix->SetChartInfo(&chart);
  fix->SetIsChart(true);
  Open();
  std::string told;
  v_.OnSelectCells = [&](TReportView*, const std::string& text) { told = text; };
  v_.LeftDown(70, 5, 0);
  v_.MouseMoved(170, 30, MK_LBUTTON);
  v_.LeftUp(170, 30, 0);
  // The notice must start with "chart=" rather than a list of cells.
  ASSERT_EQ(told.rfind("chart=", 0), 0u) << told;
  EXPECT_NE(told.find("plotwise0"), std::string::npos);
  EXPECT_EQ(told.find("\r\n "), std::string::npos);  // lines trimmed
}

// ---------------------------------------------------------------- zoom and scrolling

TEST_F(ViewTest, ZoomModesAndRates) {
  Open(400, 300);
  int changes = 0;
  v_.OnZoomChange = [&](TReportView*) { ++changes; };
  TReportDraw* d = r_.GetReportDraw();
  struct Case {
    const char* rates;
    double h;
  } rates[] = {{"85%", 0.85}, {"85", 0.85}, {"150%", 1.5}};
  for (const Case& c : rates) {
    SCOPED_TRACE(c.rates);
    v_.zoomTo(c.rates);
    EXPECT_NEAR(d->getZoomh(), c.h, 1e-6);
    EXPECT_NEAR(d->getZoomv(), c.h, 1e-6);
  }
  EXPECT_EQ(changes, 3);
  // An unreadable rate throws and leaves the 150% zoom in place.
  EXPECT_THROW(v_.zoomTo("大"), rtl::Exception);
  EXPECT_NEAR(d->getZoomh(), 1.5, 1e-6);

  // This fitting mode keeps both axes equal and grows the grid past 150% into the window.
  v_.zoomTo("自适应");
  EXPECT_EQ(v_.ZoomMode(), "自适应");
  EXPECT_NEAR(d->getZoomh(), d->getZoomv(), 1e-6);
  EXPECT_GT(d->getZoomh(), 1.5);  // 180 x 60 grows into the window
  v_.zoomTo("撑满版心");
  EXPECT_EQ(v_.ZoomMode(), "撑满版心");
  EXPECT_GT(d->getZoomv(), d->getZoomh());  // the short grid stretches further down
  // A rate keeps the mode; the next re-application fits again.
  v_.zoomTo("85%");
  EXPECT_EQ(v_.ZoomMode(), "撑满版心");
  v_.ApplyZoomMode();
  EXPECT_GT(d->getZoomv(), 1.5);
  // A shown window fits again when it is resized.
  v_.zoomTo("自适应");
  v_.SetVisible(true);
  const double before = d->getZoomh();
  // Only a shown window refits, and only after the resize events are processed.
  v_.SetBoundsRect(Bounds(0, 0, 800, 600));
  QCoreApplication::processEvents();
  EXPECT_GT(d->getZoomh(), before);
}

TEST_F(ViewTest, ScrollRangesKeepFiftyPixelsAndTheVerticalNeverShrinks) {
  Open(120, 100);
  TReportDraw* d = r_.GetReportDraw();
  const kit::TScrollInfo h = v_.GetScrollInfo(SB_HORZ);
  // At zoom 1 the horizontal range is 180 + 50 = 230, and the page is the client width.
  EXPECT_EQ(h.Max - h.Min, d->GetWidth() + 50);
  EXPECT_EQ(h.Page, v_.GetClientWidth());
  const kit::TScrollInfo vert = v_.GetScrollInfo(SB_VERT);
  EXPECT_EQ(vert.Max, d->GetHeight() + 50);
  // The vertical range never shrinks, so the 5000 survives the update.
  v_.SetVertRange(5000);
  v_.UpdateVertScrollBar();
  EXPECT_EQ(v_.GetVertRange(), 5000);

  // Frozen column A: the range counts from the first movable column.
  v_.setFixRowCol(-1, 0);
  // With column A frozen, px is the window x of column B, which is 60 at origin 0. The range
  // becomes 180 - 60 + 50 = 170.
  const int32_t px = d->GetColLeft(1) + v_.ViewOrigin().X;
  EXPECT_EQ(v_.GetHorzRange(), d->GetWidth() - px + 50);
  EXPECT_EQ(v_.GetHorzPage(), v_.GetClientWidth() - px);
}

TEST_F(ViewTest, FrozenScrollingHidesColumnsAndSurvivesNothingToScroll) {
  Open(130, 120);
  TReportDraw* d = r_.GetReportDraw();
  v_.setFixRowCol(-1, 0);
  // FrozenColsPos(1) is the scroll position that hides one movable column. Scrolling there
  // collapses column B to width 0.
  v_.ScrollTo(v_.FrozenColsPos(1), SB_HORZ);
  EXPECT_EQ(d->ScrolledCols(), 1);
  EXPECT_EQ(d->GetColWidth(1), 0);
  v_.ScrollFrozenColsBy(-1);
  EXPECT_EQ(d->ScrolledCols(), 0);
  // The page covers the whole range: nothing is scrolled away, and no division by it.
  kit::TScrollInfo s = v_.GetScrollInfo(SB_HORZ);
  // A page larger than the range leaves nothing to scroll, so no column is hidden.
  s.Page = s.Max - s.Min + 10;
  v_.SetScrollInfo(SB_HORZ, s);
  v_.ScrollFrozenCols(40, true);
  EXPECT_EQ(d->ScrolledCols(), 0);
  // Every column frozen: nothing can move.
  v_.setFixRowCol(-1, 3);
  v_.ScrollFrozenColsBy(2);
  EXPECT_EQ(d->ScrolledCols(), 0);
  EXPECT_EQ(v_.FrozenColsPos(2), 0);
}

TEST_F(ViewTest, EnsureVisibleScrollsTheCellInside) {
  // The grid becomes 450 wide in a 200-wide window, so C2 needs a scroll.
  for (int32_t i = 0; i < 3; ++i) r_.GetReportDraw()->ColWidths()[i] = 150;
  Open(200, 150);
  v_.EnsureVisibleName("C2");
  const TRect d = v_.LogicalToDevice(r_.GetReportDraw()->getContextCellByName("C2")->GetRect());
  EXPECT_GE(d.Left, 0);
  EXPECT_LE(d.Right, v_.GetClientWidth());
  // The scroll stops with C2's right edge on the last client pixel.
  EXPECT_EQ(d.Right, v_.GetClientWidth() - 1);
  // A band dragged to the window's edge scrolls on by 20 pixels.
  v_.ScrollTo(0, SB_HORZ);
  v_.LeftDown(10, 30, 0);
  // Holding a band at the window edge scrolls 20 pixels for each move. Moving back to x = 0
  // scrolls back.
  v_.MouseMoved(v_.GetClientWidth() - 1, 30, MK_LBUTTON);
  EXPECT_EQ(v_.GetHorzPos(), 20);
  v_.MouseMoved(0, 30, MK_LBUTTON);
  EXPECT_EQ(v_.GetHorzPos(), 0);
  v_.LeftUp(0, 30, 0);
  // The right button pans: the content follows the mouse.
  v_.MouseMoved(100, 30, 0);
  // Dragging with the right button from x = 100 to x = 40 pans the content by 60.
  v_.RightDown(100, 30);
  v_.MouseMoved(40, 30, MK_RBUTTON);
  EXPECT_EQ(v_.GetHorzPos(), 60);
}

// ---------------------------------------------------------------- pixels

TEST_F(ViewTest, PaintsHatchSelectionAndFrozenDivider) {
  TReportDraw* d = r_.GetReportDraw();
  d->SetHatch(true);
  auto exp = std::make_unique<TCellExp>();
  // The formula on B2 makes the hatch mark that cell with silver.
  exp->Exp.zz = "B3+1";
  r_.GetDataCellByName("B2")->SetFormula(std::move(exp));
  Open(300, 200);
  // Each rectangle is its cell inset by 2 pixels, which keeps grid lines out. B2's 60..120 x
  // 20..40 becomes 62, 22, 56 x 16.
  const QRect b2(62, 22, 56, 16), c2(122, 22, 56, 16), c3(122, 42, 56, 16);
  const auto silver = [](QRgb c) { return qRed(c) == 192 && qGreen(c) == 192 && qBlue(c) == 192; };

  QImage img = Grab(v_, "view_plain.png");
  EXPECT_GT(Count(img, b2, silver), 20) << "formula hatch";
  EXPECT_EQ(Count(img, c2, silver), 0);
  EXPECT_EQ(Count(img, c3, IsDark), 0);

  v_.SetNoCalc(true);
  img = Grab(v_, "view_nocalc.png");
  EXPECT_EQ(Count(img, b2, silver), 0) << "no formula marks without calculation";

  v_.selectCell("C3");
  v_.selectCell("C2");
  v_.setFocusedCell("C2");
  img = Grab(v_, "view_selected.png");
  // Inverted means more than half of the 896 pixels are dark. The framed focused cell must stay
  // under a quarter.
  EXPECT_GT(Count(img, c3, IsDark), c3.width() * c3.height() / 2) << "a selected cell is inverted";
  EXPECT_LT(Count(img, c2, IsDark), c2.width() * c2.height() / 4) << "the focused one is framed, not inverted";

  v_.ClearFocus();
  // Freezing row 0 and column A draws blue divider lines one pixel before column B and row 1.
  v_.setFixRowCol(0, 0);
  img = Grab(v_, "view_frozen.png");
  const auto blue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; };
  EXPECT_GT(Count(img, QRect(d->GetColLeft(1) - 1, 25, 1, 30), blue), 25) << "column divider";
  EXPECT_GT(Count(img, QRect(70, d->GetRowTop(1) - 1, 100, 1), blue), 90) << "row divider";
}

TEST_F(ViewTest, CollapsedLastColumnKeepsTheGridsRightEdge) {
  // Column C is collapsed, so the grid's right edge falls at x = 120. The strip from 119 to 121
  // straddles it.
  r_.GetReportDraw()->ColWidths()[2] = 0;
  Open(300, 200);
  const QRect edge(119, 2, 3, 56);
  const int32_t with = Count(Grab(v_, "view_collapsed.png"), edge, IsDark);
  v_.DrawCollapsedBorders = false;
  // Invalidate forces a repaint so the second grab reflects the changed flag.
  v_.Invalidate();
  const int32_t without = Count(Grab(v_, "view_collapsed_off.png"), edge, IsDark);
  EXPECT_GT(with, without + 40);
}

TEST_F(ViewTest, NotShowZeroEmptiesNumericZerosOnly) {
  // B2 holds a numeric zero and C2 a nonzero value. Only B2 must be emptied, while fixed text
  // stays.
  r_.GetDataCellByName("B2")->SetValue("0");
  r_.GetDataCellByName("C2")->SetValue("7");
  std::map<std::string, std::string> drawn;
  // The handler sees each cell's text just before it is drawn and records it.
  v_.OnPaintCell = [&](TReportView*, TContextCell& cell, const TRect&, int32_t& state, std::string& text, bool&) {
    EXPECT_TRUE(state & csOnScreen);
    drawn[cell.GetName()] = text;
  };
  Open(300, 200);
  v_.SetNotShowZero(true);
  Grab(v_, "view_notshowzero.png");
  EXPECT_EQ(drawn["B2"], "");
  EXPECT_NE(drawn["C2"], "");
  EXPECT_EQ(drawn["A1"], "项目");
}

}  // namespace
