// The report builder: merged areas following inserted and deleted rows and
// columns, names, headers, and reports built or copied at run time that
// save and load like any report.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/strfunc.h"
#include "folium/model/uRpBuilder.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/model/uRpTask.h"
#include "folium/model/urpClass.h"
#include "folium/model/urpClass_io.h"
#include "platform/fs/path.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

using namespace folium;
namespace fs = std::filesystem;

namespace {

using levyra_test::ErrorOf;

using TMerge = TReportBuilder::TMergeArea;

// A builder of rows x cols default cells.
IntfPtr<TReportBuilder> Grid(TTask* task, int32_t rows, int32_t cols) {
  // Starts from an empty builder and inserts at index 0, so the grid holds exactly rows x cols. A
  // null task is enough for tests that never create a report.
  IntfPtr<TReportBuilder> b(new TReportBuilder(task));
  b->addRow(0, rows);
  b->addCol(0, cols);
  return b;
}

// What makes two reports the same form: grid, sizes, every cell at its
// place with its kind, spans, text, data settings, font, layout and
// properties, and every header. Colours and borders are left out (a built
// report gets its own).
std::string Structure(TReport& r) {
  // Renders the report as text so two reports compare with one EXPECT_EQ, and a failure shows the
  // differing lines.
  TReportDraw* d = r.GetReportDraw();
  std::string t = rtl::Format("grid=%dx%d at %d,%d\n", r.GetRowCount(), r.GetColCount(), d->Left(), d->Top());
  for (auto h : d->RowHeights()) t += std::to_string(h) + ";";
  t += "\n";
  for (auto w : d->ColWidths()) t += std::to_string(w) + ";";
  t += "\n";
  auto describe = [&](TContextCell* cc) {
    TCell* p = cc->PlaceCell();
    kit::TTextLayoutRec lo;
    p->GetAlignment(lo);
    const kit::TFontRec f = p->GetFontRec();
    std::string s = rtl::Format(" kind=%s name=%s font=%s/%d/%d lo=%d%d%d%d%d", p->GetKind(), cc->GetName(), f.Name,
                                f.Size, static_cast<int32_t>(f.Style), lo.WordWrap, lo.Byte1, lo.Horizontal,
                                lo.VertAlign, lo.HorzAlign);
    // A cell is described by whichever of fix or data it is; a cell of neither kind gets kind,
    // name, font, layout and properties only.
    if (auto* fix = dynamic_cast<TFixCell*>(p)) s += " text=" + fix->GetText();
    if (auto* data = dynamic_cast<TDataCell*>(p))
      s += rtl::Format(" data=%s/%s/%d.%d", data->FieldName(), std::string(1, data->getDataType()),
                       data->getDataLen(), data->getDecLen());
    return s + "\nprops=" + p->GetProps() + "\n";
  };
  for (int32_t row = 0; row < r.GetRowCount(); ++row)
    for (int32_t col = 0; col < r.GetColCount(); ++col) {
      TContextCell* cc = d->getContextCell(row, col);
      // getContextCell returns an area's cell from every place it covers, so only the top-left
      // place is listed, once, with its spans.
      if (cc && cc->getRow() == row && cc->getCol() == col)
        t += rtl::Format("cl %d,%d %dx%d", row, col, cc->RowSpan(), cc->ColSpan()) + describe(cc);
    }
  for (int32_t i = 0; i < r.GetHeaderCount(); ++i) {
    const TRect rc = d->getHeadRect(i);
    t += rtl::Format("hd %s %d,%d,%d,%d align=%d virtual=%d", r.GetHeaderName(i), rc.Left, rc.Top, rc.Right, rc.Bottom,
                     static_cast<int32_t>(d->GetHeadAlign(i)), d->IsHeaderVirtual(i) ? 1 : 0) +
         describe(d->getContextHeader(i));
  }
  return t;
}

// Saved, loaded again and saved once more: the same text and the same form.
void ExpectRoundTrip(TReport& report) {
  // The second save must match the first. A field written but read back differently therefore
  // shows here even where Structure does not look.
  const std::string text = SaveReportToText(report);
  std::unique_ptr<TReport> again = LoadReportFromText(text);
  ASSERT_TRUE(again);
  EXPECT_EQ(Structure(report), Structure(*again));
  EXPECT_EQ(text, SaveReportToText(*again));
}

// ---------------------------------------------------------------------------

TEST(ReportBuilderTest, MergedAreasFollowInsertedAndDeletedRowsAndColumns) {
  enum TOp { AddRow, DeleteRow, AddCol, DeleteCol };
  struct TCase {
    const char* rule;
    std::vector<TMerge> before;  // left, top, right, bottom
    TOp op;
    int32_t at, count;
    std::vector<TMerge> after;
  };
  const TCase cases[] = {
      {"an area across the insertion grows, one below moves", {{0, 1, 1, 3}, {2, 3, 2, 4}}, AddRow, 2, 1,
       {{0, 1, 1, 4}, {2, 4, 2, 5}}},
      {"insertion at the area's first row moves it", {{0, 2, 1, 3}}, AddRow, 2, 2, {{0, 4, 1, 5}}},
      {"insertion below the area leaves it", {{0, 0, 1, 1}}, AddRow, 2, 1, {{0, 0, 1, 1}}},
      {"insertion beyond the grid's end is clamped to it", {{0, 3, 0, 4}}, AddRow, 99, 1, {{0, 3, 0, 4}}},
      {"an area starting in the band keeps its rest", {{0, 2, 1, 5}}, DeleteRow, 1, 2, {{0, 1, 1, 3}}},
      {"an area ending in the band ends above it", {{0, 0, 0, 2}}, DeleteRow, 2, 2, {{0, 0, 0, 1}}},
      {"an area across the band shrinks by it", {{1, 0, 1, 5}}, DeleteRow, 2, 2, {{1, 0, 1, 3}}},
      {"an area below the band moves up, one inside goes", {{0, 4, 1, 5}, {0, 1, 1, 2}}, DeleteRow, 1, 2,
       {{0, 2, 1, 3}}},
      {"a band past the end is cut to the grid", {{0, 4, 0, 5}}, DeleteRow, 4, 9, {}},
      {"columns follow the same rules", {{1, 0, 3, 0}, {4, 1, 5, 1}}, AddCol, 2, 1, {{1, 0, 4, 0}, {5, 1, 6, 1}}},
      {"deleted columns shrink and move areas", {{1, 0, 3, 0}, {4, 1, 5, 1}}, DeleteCol, 2, 2,
       {{1, 0, 1, 0}, {2, 1, 3, 1}}},
      {"a count of 0 changes nothing", {{0, 1, 1, 3}}, DeleteRow, 1, 0, {{0, 1, 1, 3}}},
  };
  // An insertion grows an area when it lands after the area's first row and not past its last. It
  // moves an area when it lands at or before the first row, and leaves it when it lands after the
  // last. A deleted band removes areas wholly inside it.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.rule);
    IntfPtr<TReportBuilder> b = Grid(nullptr, 6, 6);
    // merge takes top row, bottom row, left column, right column, not the left, top, right, bottom
    // order of TMerge.
    for (const TMerge& m : c.before) ASSERT_TRUE(b->merge(m.Top, m.Bottom, m.Left, m.Right));
    const int32_t rows = b->getRowCount(), cols = b->getColCount();
    switch (c.op) {
      case AddRow: b->addRow(c.at, c.count); break;
      case DeleteRow: b->deleteRow(c.at, c.count); break;
      case AddCol: b->addCol(c.at, c.count); break;
      case DeleteCol: b->deleteCol(c.at, c.count); break;
    }
    EXPECT_EQ(c.after, b->Merges());
    // The grid follows too: every row holds ColCount cells.
    const int32_t dRows = c.op == AddRow ? c.count : c.op == DeleteRow ? -std::min(c.count, rows - c.at) : 0;
    const int32_t dCols = c.op == AddCol ? c.count : c.op == DeleteCol ? -std::min(c.count, cols - c.at) : 0;
    EXPECT_EQ(rows + dRows, b->getRowCount());
    EXPECT_EQ(cols + dCols, b->getColCount());
    // The last cell must exist, so cell storage was resized along with the counts.
    EXPECT_NE(nullptr, b->Cell(b->getRowCount() - 1, b->getColCount() - 1));
  }
}

TEST(ReportBuilderTest, InsertedAndDeletedPlacesKeepTheirCellsAndSizes) {
  IntfPtr<TReportBuilder> b = Grid(nullptr, 3, 3);
  // Text, height and width all start at place 1,1, so each move can be followed.
  b->setFixCell(1, 1, "x", "left");
  b->setRowHeight(1, 40);
  b->setColWidth(1, 90);
  EXPECT_TRUE(b->addRow(1, 2));
  EXPECT_TRUE(b->addCol(0, 1));
  // Two rows above it and one column left of it move the cell from 1,1 to 3,2. The new row 1 and
  // column 0 get the defaults 24 and 72.
  EXPECT_EQ("x", b->Cell(3, 2)->Text);
  EXPECT_EQ("N", b->getCellType(1, 2));  // a new row holds default cells
  EXPECT_EQ(40, b->getRowHeight(3));
  EXPECT_EQ(24, b->getRowHeight(1));
  EXPECT_EQ(90, b->getColWidth(2));
  EXPECT_EQ(72, b->getColWidth(0));
  // Deleting rows 0 to 2 and column 0 brings the cell back to 0,1, with its height and width.
  b->deleteRow(0, 3);
  b->deleteCol(0, 1);
  EXPECT_EQ("x", b->Cell(0, 1)->Text);
  EXPECT_EQ(40, b->getRowHeight(0));
  EXPECT_EQ(90, b->getColWidth(1));
  // A count of 0 inserts nothing and returns false.
  EXPECT_FALSE(b->addRow(0, 0));
  // A grid no report can hold is refused, not allocated.
  EXPECT_FALSE(b->addRow(0, std::numeric_limits<int32_t>::max()));
  EXPECT_FALSE(b->addCol(0, 70000));
  // The refused inserts left the counts at 3 + 2 - 3 rows and 3 + 1 - 1 columns.
  EXPECT_EQ(2, b->getRowCount());
  EXPECT_EQ(3, b->getColCount());
}

TEST(ReportBuilderTest, MergeAcceptsOnlyFreeAreasInsideTheGrid) {
  struct TCase {
    const char* rule;
    int32_t fbr, tbr, fbc, tbc;
    bool accepted;
  };
  const TCase cases[] = {
      {"free area", 3, 4, 0, 1, true},
      {"overlaps the corner of the existing area", 2, 3, 2, 3, false},
      {"inside the existing area", 1, 1, 1, 1, false},
      {"touches without overlapping", 0, 0, 3, 4, true},
      {"last row beyond the grid", 4, 5, 0, 0, false},
      {"last column beyond the grid", 0, 0, 4, 5, false},
      {"rows reversed", 2, 1, 4, 4, false},
      {"negative column", 0, 0, -1, 0, false},
  };
  // Against the area at rows and columns 0 to 2, a new area may share an edge but not a place. It
  // must lie within 0 to 4, with first not after last.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.rule);
    IntfPtr<TReportBuilder> b = Grid(nullptr, 5, 5);
    ASSERT_TRUE(b->merge(0, 2, 0, 2));
    EXPECT_EQ(c.accepted, b->merge(c.fbr, c.tbr, c.fbc, c.tbc));
  }
  IntfPtr<TReportBuilder> b = Grid(nullptr, 5, 5);
  b->merge(0, 1, 0, 1);
  b->merge(3, 4, 3, 4);
  // unMerge is addressed by a place inside the area, here its bottom-right corner; the second call
  // finds no area and returns false.
  EXPECT_TRUE(b->unMerge(4, 4));
  EXPECT_FALSE(b->unMerge(4, 4));
  EXPECT_EQ((std::vector<TMerge>{{0, 0, 1, 1}}), b->Merges());
}

// Setters outside the grid change nothing, and getters there return 0 or '' rather than failing.
TEST(ReportBuilderTest, PlacesOutsideTheGridAreIgnored) {
  IntfPtr<TReportBuilder> b = Grid(nullptr, 2, 2);
  b->setColWidth(2, 99);
  b->setRowHeight(-1, 99);
  b->setFormula(2, 0, "A1");
  b->setCellType(0, 5, "C");
  b->setCellProperty(-1, 0, "a", "b");
  EXPECT_EQ(0, b->getColWidth(2));
  EXPECT_EQ(0, b->getRowHeight(-1));
  EXPECT_EQ("", b->getFormula(2, 0));
  EXPECT_EQ("", b->getCellType(0, 5));
  EXPECT_EQ("", b->getCellProperty(-1, 0, "a"));
  b->setCellProperty(1, 1, "DetailName", "amount");
  EXPECT_EQ("amount", b->getCellProperty(1, 1, "DetailName"));
  // Properties are kept per key; an unset key reads as ''.
  EXPECT_EQ("", b->getCellProperty(1, 1, "other"));
}

TEST(ReportBuilderTest, NamesAreMadeUniqueAmongTheTaskReports) {
  TTask task;
  task.AddReportObject("T", "basic", nullptr, "", "", "");
  task.AddReportObject("t1", "basic", nullptr, "", "", "");
  IntfPtr<TReportBuilder> b(new TReportBuilder(&task));
  b->setName("T");
  // Each candidate is the previous one with the next number appended: T, T1, T12. T and T1 are
  // taken, the latter by t1, so T12 is first free.
  EXPECT_EQ("T12", b->getName());  // names compare without regard to case
  b->setName("NEW");
  EXPECT_EQ("NEW", b->getName());

  // After 100 taken candidates the name is refused.
  std::string name = "X";
  // The loop takes the same hundred candidates, X, X1, X12, X123 and so on, leaving none free.
  for (int32_t i = 0; i < 100; ++i) {
    if (i > 0) name += rtl::IntToStr(i);
    task.AddReportObject(name, "basic", nullptr, "", "", "");
  }
  // A refused name raises the error and leaves the previous name in place.
  EXPECT_EQ("错误表名或者表名重复：X", ErrorOf([&] { b->setName("X"); }));
  EXPECT_EQ("NEW", b->getName());

  // With no task the name is kept as given, and createReport returns nullptr.
  IntfPtr<TReportBuilder> loose(new TReportBuilder(nullptr));
  loose->setName("T");
  EXPECT_EQ("T", loose->getName());
  EXPECT_EQ(nullptr, loose->createReport());
}

TEST(ReportBuilderTest, HeadersAreNamedAfterTheLargestNumberAndPlacedByAlignment) {
  IntfPtr<TReportBuilder> b = Grid(nullptr, 1, 3);
  b->setColWidth(0, 100);
  b->setColWidth(1, 100);
  b->setColWidth(2, 100);
  b->setGridPos(40, 60);
  EXPECT_EQ("HH1", b->addHead("左", "LEFT", "宋体", 9, ""));
  EXPECT_EQ("HH2", b->addHead("右边的标题", "right", "宋体", 12, "BU"));
  EXPECT_EQ("HH3", b->addHead("居中的标题", "center", "黑体", 16, "I"));
  b->moveHeader("hh2", 0, 0);  // names compare without regard to case
  const TRect l = b->Header("HH1")->Rect, r = b->Header("HH2")->Rect, c = b->Header("HH3")->Rect;
  // Three columns of 100 from x 40 span 40 to 340. A left header starts at 40, a right one ends at
  // 340, and a centred one starts at 40 + (300 - w)/2.
  EXPECT_EQ(40, l.Left);
  EXPECT_EQ(340, r.Right);
  const int32_t w = c.Right - c.Left;
  EXPECT_GT(w, 0);
  EXPECT_EQ(40 + (300 - w) / 2, c.Left);  // centred over the grid where it starts
  EXPECT_EQ(5, c.Top);
  EXPECT_GT(c.Bottom, 5);
  // The style letters B and U give bold and underline.
  EXPECT_EQ(kit::fsBold | kit::fsUnderline, b->Header("HH2")->FontStyle);
  EXPECT_EQ(1, b->Header("HH1")->HeaderAlign);
  EXPECT_EQ(0, b->Header("HH1")->HAlign);

  b->setHeaderPos("HH1", 7, 8);
  b->moveHeaderTo("HH1", -2000, 30);
  b->moveHeader("HH1", 1, 1);
  // setHeaderPos puts HH1 at 7,8. moveHeaderTo keeps x at 7 for -2000 but takes y 30. The 1,1 move
  // then gives 8,31, and the width is kept throughout.
  EXPECT_EQ(8, b->Header("HH1")->Rect.Left);
  EXPECT_EQ(31, b->Header("HH1")->Rect.Top);
  EXPECT_EQ(l.Right - l.Left, b->Header("HH1")->Rect.Right - b->Header("HH1")->Rect.Left);

  // A header named HH7 among them: the next is HH8.
  b->Header("HH2")->Name = "HH7";
  // After the rename 7 is the largest number, and deleting HH3 does not lower it.
  b->deleteDataHead("HH3");
  EXPECT_EQ("HH8", b->addHead("x", "", "宋体", 9, ""));
  // Headers keep their order, HH1, HH7, HH8; an index past the end gives ''.
  EXPECT_EQ(3, b->getHeaderCount());
  EXPECT_EQ("HH7", b->getHeader(1));
  EXPECT_EQ("", b->getHeader(3));
}

// A report built from nothing: kinds, merged areas, rows and columns
// inserted and deleted, a header; it sits in the task and saves and loads.
TEST(ReportBuilderTest, BuiltReportJoinsTheTaskAndSavesAndLoads) {
  TTask task;
  IntfPtr<TReportBuilder> b = Grid(&task, 4, 4);
  b->setType("basic");
  b->setName("NEW");
  b->setCaption("新表");
  b->setGridPos(20, 60);
  b->setFixCell(0, 0, "项目", "left");
  b->setToBiasCell(0, 1, "甲,乙", 2, true);
  b->setCellProperty(0, 1, "Bcount", "1");
  b->setCellProperty(0, 1, "B0", "Scrip=4146;cl=0;stl=0;w=1");
  EXPECT_EQ("bias", b->getCellType(0, 1));
  b->setFixCell(0, 2, "金额合计", "");
  ASSERT_TRUE(b->merge(0, 0, 2, 3));
  b->setDataCell(1, 1, "C", 40, 0);
  b->setDataCell(1, 2, "N", 16, 2);
  b->setFont(1, 2, "黑体", 12, "B");
  b->setCellProperty(1, 2, "DetailName", "金额");
  b->setDataCell(1, 3, "D", 8, 0);
  b->setFixCell(3, 0, "备注", "right");
  ASSERT_TRUE(b->merge(3, 3, 0, 1));
  // A row and a column in the middle, one row taken away again.
  b->addRow(1, 2);
  b->addCol(1, 1);
  b->setFixCell(1, 0, "插入的行", "");
  b->deleteRow(2, 1);
  b->setRowHeight(0, 40);
  b->setColWidth(0, 120);
  const std::string head = b->addHead("建表测试", "center", "黑体", 16, "B");

  TReport* r = b->createReport();
  ASSERT_NE(nullptr, r);
  // createReport registers the report with the task under the builder's name, type and caption.
  TReportProxy* proxy = task.FindReportProxy("NEW", true);
  EXPECT_EQ(r, proxy->GetLoadedReport());
  EXPECT_EQ("basic", proxy->getType());
  EXPECT_EQ("新表", proxy->getCaption());
  EXPECT_EQ("新表", r->Alias());
  ASSERT_EQ(5, r->GetRowCount());
  ASSERT_EQ(5, r->GetColCount());

  TReportDraw* d = r->GetReportDraw();
  struct TPlace {
    int32_t row, col, rowSpan, colSpan;
    const char* kind;
    const char* name;  // data cells: named after their place
  };
  const TPlace places[] = {
      {0, 0, 1, 1, "", ""},        {0, 2, 1, 1, "bias", ""},  {0, 3, 1, 2, "", ""},
      {1, 0, 1, 1, "", ""},        {1, 1, 1, 1, "N", "B2"},   {2, 2, 1, 1, "C", "C3"},
      {2, 3, 1, 1, "N", "D3"},     {2, 4, 1, 1, "D", "E3"},   {4, 0, 1, 3, "", ""},
  };
  // Old data cells at row 1, columns 1 to 3 end at row 2, columns 2 to 4. They are named by column
  // letter and 1-based row, so 2,3 is D3. The default cell at 1,1 is an N cell named B2.
  for (const TPlace& p : places) {
    SCOPED_TRACE(rtl::Format("%d,%d", p.row, p.col));
    TContextCell* cc = d->getContextCell(p.row, p.col);
    ASSERT_NE(nullptr, cc);
    EXPECT_EQ(p.row, cc->getRow());
    EXPECT_EQ(p.col, cc->getCol());
    EXPECT_EQ(p.rowSpan, cc->RowSpan());
    EXPECT_EQ(p.colSpan, cc->ColSpan());
    EXPECT_EQ(p.kind, cc->PlaceCell()->GetKind());
    // A data cell's name must also be its field name and must find it through the report.
    if (auto* data = cc->GetDataCell()) {
      EXPECT_EQ(p.name, data->GetName());
      EXPECT_EQ(p.name, data->FieldName());
      EXPECT_EQ(data, r->GetDataCellByName(p.name));
    }
  }
  auto* amount = dynamic_cast<TDataCell*>(r->FindCell("D3"));
  ASSERT_NE(nullptr, amount);
  EXPECT_EQ(16, amount->getDataLen());
  EXPECT_EQ(2, amount->getDecLen());
  EXPECT_EQ("黑体", amount->GetFontRec().Name);
  EXPECT_EQ("金额", amount->getDetailName());
  auto* bias = dynamic_cast<TBiasCell*>(d->getContextCell(0, 2)->PlaceCell());
  ASSERT_NE(nullptr, bias);
  EXPECT_EQ(1u, bias->Lines().size());
  // 4,1 lies inside the three-column area at 4,0 and gives that area's cell.
  EXPECT_EQ("备注", dynamic_cast<TFixCell*>(d->getContextCell(4, 1)->PlaceCell())->GetText());

  // Outer edges 2 pixels, inner lines 1.
  kit::TBorderLineRec corner[4], inner[4];
  d->GetAreaBorders(TCellArea{0, 0, 1, 1}, corner);
  d->GetAreaBorders(TCellArea{2, 2, 1, 1}, inner);
  // The top-left place has outer lines in entries 0 and 1; the bottom-right one in entries 2 and
  // 3.
  EXPECT_EQ(2, corner[0].Width);
  EXPECT_EQ(2, corner[1].Width);
  EXPECT_EQ(1, corner[2].Width);
  for (const auto& line : inner) EXPECT_EQ(1, line.Width);
  kit::TBorderLineRec last[4];
  d->GetAreaBorders(TCellArea{4, 4, 1, 1}, last);
  EXPECT_EQ(2, last[2].Width);
  EXPECT_EQ(2, last[3].Width);

  EXPECT_EQ(20, d->Left());
  EXPECT_EQ(60, d->Top());
  // Only row 0 and column 0 were sized; every other one keeps the default 24 or 72.
  EXPECT_EQ((std::vector<uint16_t>{40, 24, 24, 24, 24}), d->RowHeights());
  EXPECT_EQ((std::vector<uint16_t>{120, 72, 72, 72, 72}), d->ColWidths());
  ASSERT_EQ(1, r->GetHeaderCount());
  EXPECT_EQ(head, r->GetHeaderName(0));
  auto* title = dynamic_cast<TFixCell*>(r->GetHeaderCell(0));
  ASSERT_NE(nullptr, title);
  EXPECT_EQ("建表测试", title->GetText());
  // The center alignment is stored as head alignment 3.
  EXPECT_EQ(3, d->GetHeadAlign(0));
  EXPECT_FALSE(d->IsHeaderVirtual(0));

  ExpectRoundTrip(*r);

  // Built again, the second report gets a name of its own.
  TReport* second = b->createReport();
  ASSERT_NE(nullptr, second);
  EXPECT_NE(r, second);
  // NEW is now taken by the first report, so the second is created as NEW1 and the builder reports
  // that name.
  EXPECT_EQ("NEW1", b->getName());
  EXPECT_EQ(second, task.FindReportProxy("NEW1", true)->GetLoadedReport());
}

TEST(ReportBuilderTest, UnknownCellKindFailsWithoutAddingAReport) {
  TTask task;
  IntfPtr<TReportBuilder> b = Grid(&task, 1, 2);
  b->setName("BAD");
  b->setCellType(0, 1, "Q");
  // Kind Q fails with the data cell message, an unknown kind with its own.
  EXPECT_EQ("can not create data cell!", ErrorOf([&] { b->createReport(); }));
  b->setCellType(0, 1, "nosuch");
  EXPECT_EQ("未知的表元类型:nosuch", ErrorOf([&] { b->createReport(); }));
  // Neither failure leaves a report named BAD in the task.
  EXPECT_EQ(nullptr, task.FindReportProxy("BAD"));
}

// Copies of the sample task's reports.
class ReportBuilderSampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sample task is copied into a temporary directory so loading its reports works on the
    // copy, not the source tree.
    fs::copy(fs::path(LEVYRA_SAMPLE_TASK), dir_.path() / "task", fs::copy_options::recursive);
    task_.LoadFromDir(platform::FromNativePath(dir_.path() / "task"), nullptr, false, false);
    task_.LoadReports(nullptr);
  }
  levyra_test::TempDir dir_;
  TTask task_;
};

TEST_F(ReportBuilderSampleTest, CopiesAreTheSameFormAndSaveAndLoad) {
  for (const char* name : {"ZZSXGM", "SWDJB", "QJFYMXB"}) {
    SCOPED_TRACE(name);
    TReport* src = task_.GetReportByName(name);
    ASSERT_NE(nullptr, src);
    // A zoomed view must not make the copy larger.
    src->GetReportDraw()->SetZoom(1.5, 1.5);
    IntfPtr<TReportBuilder> b(new TReportBuilder(&task_));
    b->cloneReport(src);
    b->setType(src->Type());
    b->setName(name);
    // The source already holds the name, so the copy becomes name plus 1; the caption comes from
    // the source's alias.
    EXPECT_EQ(std::string(name) + "1", b->getName());
    EXPECT_EQ(src->Alias(), b->getCaption());
    TReport* copy = b->createReport();
    ASSERT_NE(nullptr, copy);
    // The copy keeps the zoom factor. Both are set back to 1 before comparing, so the sizes
    // compared are unzoomed.
    EXPECT_DOUBLE_EQ(src->GetReportDraw()->getZoomv(), copy->GetReportDraw()->getZoomv());
    src->GetReportDraw()->SetZoom(1, 1);
    copy->GetReportDraw()->SetZoom(1, 1);
    EXPECT_EQ(Structure(*src), Structure(*copy));
    ExpectRoundTrip(*copy);
  }
}

TEST_F(ReportBuilderSampleTest, CopiedCellTakesItsAreaToItsNewPlace) {
  TReport* src = task_.GetReportByName("ZZSXGM");
  ASSERT_NE(nullptr, src);
  TContextCell* title = src->GetReportDraw()->getContextCell(0, 0);
  ASSERT_NE(nullptr, title);
  ASSERT_EQ(4, title->ColSpan());
  IntfPtr<TReportBuilder> b = Grid(&task_, 3, 5);
  b->copyCell(title, 2, 1);
  // The title spans four columns, so copied to 2,1 it brings a merge over columns 1 to 4 of row 2
  // and its text.
  EXPECT_EQ((std::vector<TMerge>{{1, 2, 4, 2}}), b->Merges());
  EXPECT_EQ("", b->getCellType(2, 1));
  EXPECT_EQ(dynamic_cast<TFixCell*>(title->PlaceCell())->GetText(), b->Cell(2, 1)->Text);

  // A header goes among the headers under its name, whatever the place.
  TReport* withHeader = task_.GetReportByName("SWDJB");
  TContextCell* header = withHeader->GetReportDraw()->getContextHeader(0);
  ASSERT_NE(nullptr, header);
  b->copyCell(header, 0, 0);
  b->copyCell(header, 1, 1);
  // Copying the header twice still leaves one header, under the source's name, and the grid cell
  // at 0,0 stays a default N cell.
  ASSERT_EQ(1, b->getHeaderCount());
  EXPECT_EQ(withHeader->GetHeaderName(0), b->getHeader(0));
  EXPECT_EQ("N", b->getCellType(0, 0));
}

}  // namespace
