// The data grid over a planar report's rows in a real table: the window of
// row slots, keys, saving (with its roll-back), inserting, deleting and the
// selection by record number; a picture of the painted grid.

#include "folium/view/uRpGrid.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "GridFixture.h"
#include "Shot.h"
#include "folium/base/winmsg.h"
#include "folium/kit/Graphics.h"
#include "platform/codec/qtext.h"
#include "rtl/exceptions.h"

namespace folium {
namespace {

// Draws its texts, counts the locate failures and can refuse a value on save.
class TTestGrid : public TRpGrid {
 public:
  void DrawCellText(int32_t, int32_t, const std::string& text, const TRect& r, int32_t state) override {
    QPainter* p = GetCanvas()->Painter();
    if (!p) return;
    p->setPen(QColor(200, 200, 200));
    p->drawRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
    p->setPen(Qt::black);
    p->drawText(QRect(r.Left + 3, r.Top, r.Width() - 6, r.Height()), Qt::AlignVCenter, platform::toQ(text));
    if (state & 1) {
      p->setCompositionMode(QPainter::CompositionMode_Difference);
      p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), Qt::white);
      p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
  }
  void BeforeSaveRow(int32_t row, bool isNew) override {
    if (GetCellText(row, 1) == Refused) throw rtl::Exception("refused");
    Saves.push_back(isNew);
  }
  void ShowLocateError() override { ++LocateErrors; }
  void HandleException(const std::exception& e) override { Errors.push_back(e.what()); }

  std::string Refused = "\x01";
  std::vector<bool> Saves;
  int LocateErrors = 0;
  std::vector<std::string> Errors;
};

class GridTest : public PlanarFixture {
 protected:
  // A grid of five rows of 20 pixels and three columns.
  void Show(int32_t rows = 5) {
    grid_.Create(0);
    grid_.SetBoundsRect(Bounds(0, 0, 301, rows * 20));
    grid_.SetDataSource(data_.get());
    grid_.Refresh();
  }
  std::vector<std::string> Loaded() {
    std::vector<std::string> out;
    for (int32_t r = 0; r < grid_.DataView().Count(); ++r) out.push_back(grid_.GetCellText(r, 0));
    return out;
  }
  void Key(int32_t key, bool ctrl = false) { grid_.KeyDown(key, false, ctrl); }

  TTestGrid grid_;
};

TEST_F(GridTest, AnEmptyTableShowsOneRowAndTypedRowsBecomeRecords) {
  Open("");
  Show();
  EXPECT_EQ(grid_.GetRowCount(), 1);
  EXPECT_TRUE(grid_.HasCurrentCell());
  EXPECT_FALSE(grid_.HasCurrentRecord());

  grid_.SetCellValue(0, 0, "01");
  grid_.SetCellValue(0, 2, "10");
  EXPECT_TRUE(grid_.IsModified());
  EXPECT_EQ(grid_.GetRecNo(0), -1);
  Key(VK_DOWN);  // saved, then a blank row appended below it
  EXPECT_EQ(Codes(), (std::vector<std::string>{"01"}));
  EXPECT_EQ(grid_.Saves, (std::vector<bool>{true}));
  EXPECT_GT(grid_.GetRecNo(0), 0);
  EXPECT_EQ(grid_.GetRowCount(), 2);
  EXPECT_EQ(grid_.GetCurRow(), 1);
  EXPECT_EQ(grid_.GetCurCol(), 0);
  Key(VK_DOWN);  // on a blank new row: nothing
  EXPECT_EQ(grid_.GetRowCount(), 2);
  Key(VK_UP);  // the empty row goes
  EXPECT_EQ(grid_.GetRowCount(), 1);
  EXPECT_EQ(Codes(), (std::vector<std::string>{"01"}));

  // A row whose fields were all emptied is deleted when it is saved.
  grid_.SelectCell(0, 0);
  for (int32_t c = 0; c < 3; ++c) grid_.SetCellValue(0, c, "");
  ASSERT_TRUE(grid_.PostPending());
  EXPECT_TRUE(Codes().empty());
}

TEST_F(GridTest, KeysMoveAlongTheRowAndEnterMovesDownOnlyAtTheEnd) {
  Open("");
  for (const char* code : {"01", "02"}) AddRow(code, "x", 1);
  Show();
  struct Step {
    int32_t key;
    bool ctrl;
    int32_t row, col;
  } steps[] = {
      {VK_TAB, false, 0, 1},   {VK_RETURN, false, 0, 2}, {VK_RETURN, false, 0, 2}, {VK_LEFT, false, 0, 1},
      {VK_HOME, false, 0, 0},  {VK_LEFT, false, 0, 0},   {VK_END, false, 0, 2},    {VK_DOWN, false, 1, 2},
      {VK_RETURN, false, 2, 0}, {VK_ESCAPE, false, 1, 0}, {VK_HOME, true, 0, 0},   {VK_RIGHT, false, 0, 1},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    Key(s.key, s.ctrl);
    EXPECT_EQ(grid_.GetCurRow(), s.row);
    EXPECT_EQ(grid_.GetCurCol(), s.col);
  }
  EXPECT_EQ(grid_.GetRowCount(), 2) << "Escape dropped the blank row that Enter appended";
  EXPECT_EQ(Codes(), (std::vector<std::string>{"01", "02"}));
}

TEST_F(GridTest, TheWindowHoldsOnlyItsRowsAndScrollsByRecords) {
  Open("");
  for (int i = 1; i <= 8; ++i) AddRow("0" + std::to_string(i), "x", i);
  Show(3);
  EXPECT_EQ(grid_.DataView().Capacity(), 3);
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"01", "02", "03"}));

  // Rows selected before scrolling stay selected: the selection holds record numbers.
  grid_.SetRowSelected(1, true);
  const int32_t chosen = grid_.GetRecNo(1);
  grid_.SelectCell(2, 0);
  Key(VK_DOWN);
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"02", "03", "04"}));
  EXPECT_TRUE(grid_.IsRowSelected(0));
  Key(VK_END, true);
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"06", "07", "08"}));
  EXPECT_EQ(grid_.GetCurRow(), 2);
  Key(VK_DOWN);  // past the last record: a blank row, the window scrolls
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"07", "08", ""}));
  Key(VK_UP);  // the blank row goes; the freed slot takes the record above
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"06", "07", "08"}));
  Key(VK_PRIOR);
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"03", "04", "05"}));
  Key(VK_HOME, true);
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"01", "02", "03"}));
  EXPECT_TRUE(grid_.IsRowSelected(1));
  EXPECT_EQ(*grid_.Selection().begin(), chosen);
}

TEST_F(GridTest, InsertPlacesABlankRowBeforeTheRecordItDisplaced) {
  Open("");
  for (const char* code : {"01", "02", "03"}) AddRow(code, "x", 1);
  Show();
  grid_.SelectCell(1, 1);
  const int32_t displaced = grid_.GetRecNo(1);
  Key(VK_INSERT);
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"01", "", "02", "03"}));
  EXPECT_EQ(grid_.GetCurRow(), 1);
  EXPECT_EQ(grid_.GetCurCol(), 0);
  EXPECT_EQ(grid_.GetRowInfo(1)->FInsertBefore, displaced);
  grid_.SetCellValue(1, 0, "15");
  ASSERT_TRUE(grid_.PostPending());
  EXPECT_EQ(Codes().size(), 4u);

  // The insert marker stores after the clicked row; neither inserts on an empty row.
  grid_.SelectCell(0, 0);
  ASSERT_TRUE(grid_.InsertRow(false));
  EXPECT_EQ(grid_.GetCurRow(), 1);
  EXPECT_EQ(grid_.GetRowInfo(1)->FInsertBefore, grid_.GetRecNo(2));
  EXPECT_FALSE(grid_.InsertRow(false));
  Key(VK_INSERT);
  EXPECT_EQ(grid_.DataView().Count(), 5);
}

TEST_F(GridTest, TheInsertMarkerTakesAClickAndAStrayReleaseIsIgnored) {
  Open("");
  for (const char* code : {"01", "02"}) AddRow(code, "x", 1);
  Show();
  grid_.SelectCell(1, 1);
  // A release whose press went to another window does nothing.
  SendMessage(grid_.GetHandle(), WM_LBUTTONUP, 0, (15 << 16) | 150);
  EXPECT_EQ(grid_.GetCurRow(), 1);
  EXPECT_EQ(grid_.GetCurCol(), 1);
  QWidget* w = grid_.Widget();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(150, 15));
  EXPECT_EQ(grid_.GetCurRow(), 0);
  EXPECT_EQ(grid_.GetCurCol(), 1);
  // The marker at the bottom-left of row 0 inserts a blank row after it.
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 15));
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"01", "", "02"}));
  EXPECT_EQ(grid_.GetCurRow(), 1);
  EXPECT_TRUE(grid_.IsModified());
  // Ctrl + click selects the previous current row and the clicked one.
  grid_.CancelRow(1);
  QTest::mouseClick(w, Qt::LeftButton, Qt::ControlModifier, QPoint(150, 5));
  EXPECT_EQ(grid_.Selection().size(), 2u);
}

TEST_F(GridTest, CtrlDeleteRemovesTheCurrentRowOrEverySelectedRecord) {
  Open("");
  for (const char* code : {"01", "02", "03", "04"}) AddRow(code, "x", 1);
  Show();
  grid_.SelectCell(1, 0);
  Key(VK_DELETE, true);
  EXPECT_EQ(Codes(), (std::vector<std::string>{"01", "03", "04"}));
  grid_.SelectCell(2, 0);
  grid_.SetRowSelected(0, true);
  grid_.SetRowSelected(2, true);
  EXPECT_EQ(grid_.GetSelectionText(false), std::string("01\tx\t1\t\r\n04\tx\t1\t\r\n"));
  Key(VK_DELETE, true);
  EXPECT_EQ(Codes(), (std::vector<std::string>{"03"}));
  EXPECT_TRUE(grid_.Selection().empty());
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"03"}));
  // Without a selection the copy is the current cell's text alone.
  grid_.SelectCell(0, 1);
  EXPECT_EQ(grid_.GetSelectionText(false), "x");
  // Delete without Ctrl empties the cell only.
  Key(VK_DELETE);
  EXPECT_EQ(grid_.GetCellText(0, 1), "");
  EXPECT_TRUE(grid_.IsModified());
}

TEST_F(GridTest, AFailedSaveKeepsTheStoredValuesAndTheRowModified) {
  Open("");
  AddRow("01", "old", 5);
  Show();
  grid_.SelectCell(0, 1);
  grid_.Refused = "new";
  grid_.SetCellValue(0, 1, "new");
  grid_.SetCellValue(0, 2, "9");
  EXPECT_FALSE(grid_.PostPending());
  EXPECT_EQ(grid_.Errors.size(), 1u);
  EXPECT_TRUE(grid_.IsModified());
  ASSERT_TRUE(data_->First());
  EXPECT_EQ(data_->GetString(1), "old");
  EXPECT_EQ(data_->GetFloat(2), 5);
  // Corrected, it is written.
  grid_.SetCellValue(0, 1, "fixed");
  EXPECT_TRUE(grid_.PostPending());
  EXPECT_FALSE(grid_.IsModified());
  ASSERT_TRUE(data_->First());
  EXPECT_EQ(data_->GetString(1), "fixed");
  EXPECT_EQ(data_->GetFloat(2), 9);
}

TEST_F(GridTest, ARowWhoseRecordIsGoneIsNotWrittenIntoAnother) {
  Open("");
  for (const char* code : {"01", "02"}) AddRow(code, "x", 1);
  auto rows = MakeIntf<TLostRecord>(data_.get());
  grid_.Create(0);
  grid_.SetBoundsRect(Bounds(0, 0, 301, 100));
  grid_.SetDataSource(rows.get());
  grid_.Refresh();
  // Row 0's record cannot be found again; the rows stand on the second.
  rows->Lost = grid_.GetRecNo(0);
  grid_.SelectCell(0, 1);
  grid_.SetCellValue(0, 1, "lost");
  ASSERT_TRUE(data_->GotoRecNo(grid_.GetRecNo(1)));
  EXPECT_FALSE(grid_.PostPending());
  EXPECT_EQ(grid_.LocateErrors, 1);
  EXPECT_TRUE(grid_.Errors.empty()) << "the locate failure is reported once";
  EXPECT_TRUE(grid_.IsModified());
  std::vector<std::string> names;
  for (bool on = data_->First(); on; on = data_->Next()) names.push_back(data_->GetString(1));
  EXPECT_EQ(names, (std::vector<std::string>{"x", "x"})) << "the row was written into another record";
  grid_.SetDataSource(nullptr);
}

TEST_F(GridTest, SelectAllSkipsCodeRowsAndColumnsShareTheWidth) {
  Open("D2HZCodeCellName=A2\r\n");
  AddRow("0101", "a", 1);
  ASSERT_TRUE(data_->SeekCodeRow("01", true));
  Show();
  grid_.SelectAllRows();
  EXPECT_EQ(grid_.Selection().size(), 1u);

  for (auto [width, last] : {std::pair{100, 33}, {101, 34}}) {
    grid_.SetBoundsRect(Bounds(0, 0, width, 100));
    EXPECT_EQ(grid_.GetColWidth(0), 33);
    EXPECT_EQ(grid_.GetColWidth(2), last) << width;
    EXPECT_EQ(grid_.PointToCell(TPoint{33, 5}).second, 0) << "a column's right boundary is its own";
  }
}

TEST_F(GridTest, PaintsRowsSelectionAndFocus) {
  Open("");
  for (const char* code : {"01", "02", "03"}) AddRow(code, "项目", 12.5);
  Show();
  grid_.SetRowSelected(1, true);
  grid_.SelectCell(2, 1);
  QImage img = grid_.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  Shot(img, QStringLiteral("rp_grid.png"));
  // The selected row is inverted: dark where the others are white.
  EXPECT_LT(qRed(img.pixel(150, 30)), 60);
  EXPECT_GT(qRed(img.pixel(150, 10)), 200);
}

}  // namespace
}  // namespace folium
