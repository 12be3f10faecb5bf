/*
 * TReportEditor2 lays a record grid over the data row of a planar report, a TReport2, and passes
 * the grid's clicks, link clicks, row changes and popups on to the editor's own events. FColMap
 * links each grid column to a report column on the data row. PositionGrid keeps the grid's bounds
 * on that row's band after scrolling, zoom, frozen columns and row-header changes. SetReport must
 * run first: it binds the grid to the report's record set and routes the grid's edit and value
 * checks through the editor's rules. The grid's column totals are written as captions on the total
 * row's fixed cells.
 */
#include "folium/view/uReportEditor2.h"

#include <algorithm>

#include <QWidget>

#include "folium/kit/winfunc.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/model/uRpCells.h"
#include "folium/model/urpClass.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

// Each grid callback captures this and forwards to the editor's matching event, if one is set,
// with the report or the editor added as sender.
TReportEditor2::TReportEditor2() : FGrid(std::make_unique<TRpDBGrid>()) {
  FGrid->OnCellClick = [this](TRpDBGrid* grid, int32_t row, int32_t col, int32_t recNo, bool& handled) {
    if (OnGridCellClick) OnGridCellClick(grid, FReport, row, col, recNo, handled);
  };
  FGrid->OnCellDblClick = [this](TRpDBGrid* grid, int32_t row, int32_t col, int32_t recNo, bool& handled) {
    if (OnGridCellDblClick) OnGridCellDblClick(grid, FReport, row, col, recNo, handled);
  };
  FGrid->OnRowsChanged = [this](TRpDBGrid*) {
    if (OnRowsChanged) OnRowsChanged(this);
  };
  FGrid->OnLinkClick = [this](TRpDBGrid*, const std::string& text) {
    if (OnLinkClick) OnLinkClick(this, text);
  };
  // The fixed part loses its focus and selection to the grid's cell.
  FGrid->OnCellSelected = [this](TRpDBGrid* grid, int32_t, int32_t col) {
    TDataCell* cell = grid->TemplateCell(col);
    if (!FReport || !cell) return;
    setFocusedCell("");
    clearSelectList();
    EnsureVisibleCell(cell->GetName());
    if (OnSelectCells) OnSelectCells(this, FReport->GetName() + "->" + cell->GetName());
  };
  FGrid->OnContextPopup = [this](TRpDBGrid* grid, int32_t x, int32_t y, int32_t) {
    // The grid gives coordinates relative to itself; adding its position and converting to logical
    // units gives the report coordinates ContextPopupAt expects.
    const TPoint lp = DeviceToLogical(TPoint{grid->GetLeft() + x, grid->GetTop() + y});
    ContextPopupAt(lp.X, lp.Y);
  };
  FGrid->OnMouseMoveOver = [this](TRpDBGrid* grid, int32_t x, int32_t y, int32_t keys) {
    // A move over the grid is sent again as WM_MOUSEMOVE to the editor's window in that window's
    // coordinates, so the editor sees the mouse over the grid too; nothing is sent before the
    // window exists.
    TMessage move{WM_MOUSEMOVE, keys, MakeLong(grid->GetLeft() + x, grid->GetTop() + y), 0};
    if (GetHandle()) kit::SendMessageRec(GetHandle(), move);
  };
}

TReportEditor2::~TReportEditor2() {
  FGrid.reset();
}

// The grid's window is created as a child of the view's window, so the view is created first.
void TReportEditor2::Create(HWND parent) {
  TReportView::Create(parent);
  FGrid->Create(GetHandle());
}

void TReportEditor2::SetReport(TReport* report, bool ownCopy) {
  auto* planar = dynamic_cast<TReport2*>(report);
  // A non-null report that is not a TReport2 throws; a null report is accepted and binds the grid
  // to nothing.
  if (report && !planar) throw rtl::Exception("TReportEditor2 只能接受TReport2！");
  // Setting the same report again returns here, so the automatic height and the callbacks are left
  // as they are.
  if (report == FReport) return;
  // A new report lets GrowDataRow size the data row again, even after RowHeaderChanged turned that
  // off.
  FAutoGridHeight = true;
  TReportEditor::SetReport(report, ownCopy);
  FReport2 = planar;
  BuildColMap();
  FGrid->BindReport(planar, planar ? planar->RecordSet() : nullptr);
  // A data cell without a context cell is not editable; otherwise both the editor-wide
  // QueryEditable and the per-cell CanEditCell must allow the edit.
  FGrid->OnCanEditCell = [this](TDataCell* cell, int32_t flag) {
    TContextCell* cc = cell && GetDraw() ? GetDraw()->GetContextCellOf(cell) : nullptr;
    return cc && QueryEditable(flag) && CanEditCell(cc, flag);
  };
  // A cell without a context cell accepts any value; otherwise the check runs on a clone of the
  // context cell, not on the one the draw holds.
  FGrid->OnCheckValue = [this](TDataCell* cell, const std::string& value) {
    TContextCell* cc = cell && GetDraw() ? GetDraw()->GetContextCellOf(cell) : nullptr;
    if (!cc) return true;
    auto kept = cc->CloneContext();
    return CheckValueFormat(*kept, value);
  };
  FGrid->OnTotalsWritten = [this](TRpDBGrid*) { RefreshTotalCells(); };
  PositionGrid();
  RefreshTotalCells();
}

// Only columns whose data-row position has an origin cell enter the map, up to kMaxGridCols. If
// columns 0, 2 and 3 have one and column 1 has none, FColMap is {0, 2, 3} and the grid gets three
// widths.
void TReportEditor2::BuildColMap() {
  FColMap.clear();
  std::vector<int32_t> widths;
  TReportDraw* draw = GetDraw();
  if (FReport2 && draw) {
    const int32_t dataRow = FReport2->GetDataRow();
    for (int32_t c = 0; c < FReport2->GetColCount() && FColMap.size() < kMaxGridCols; ++c) {
      if (!FReport2->GetOriginCellAt(dataRow, c)) continue;
      FColMap.push_back(c);
      widths.push_back(draw->CellAreaToRect(draw->GetCellArea(dataRow, c)).Width());
    }
  }
  FGrid->ColWidths = widths;
  // The row height is set only when the draw is a TReportDraw2; otherwise the grid keeps its
  // previous height.
  if (auto* d2 = dynamic_cast<TReportDraw2*>(draw)) FGrid->RowHeight = d2->getOneDataRowHeight();
}

void TReportEditor2::PositionGrid() {
  TReportDraw* draw = GetDraw();
  if (!FReport2 || !draw || FColMap.empty() || !FGrid->Widget()) return;
  // The data row grows first, so the band below is measured at its new height.
  GrowDataRow();
  const int32_t dataRow = FReport2->GetDataRow();
  const TRect first = draw->CellAreaToRect(draw->GetCellArea(dataRow, FColMap.front()));
  const TRect last = draw->CellAreaToRect(draw->GetCellArea(dataRow, FColMap.back()));
  // Scrolled or frozen, the band lies where the view shows it.
  TRect band = LogicalToDevice(Rect(first.Left, first.Top, last.Right, std::max(first.Bottom, last.Bottom)));
  // The band starts one pixel in. The right edge gains one pixel less the right border's width,
  // unless that border's style is 5: a 2-pixel border gives Right -= 1.
  band.Left += 1;
  if (TContextCell* right = draw->getContextCell(dataRow, FColMap.back())) {
    const kit::TBorderLineRec& line = right->GetBorder(2);
    band.Right += 1 - (line.Style == 5 ? 0 : line.Width);
  }
  // The first cell's bottom border is taken off the band's height.
  if (TContextCell* left = draw->getContextCell(dataRow, FColMap.front())) band.Bottom -= left->GetBottomBorderWidth();
  // Unchanged bounds on a visible grid skip the repaint.
  if (band == FGrid->GetBoundsRect() && FGrid->GetVisible()) return;
  FGrid->SetBoundsRect(band);
  FGrid->SetVisible(true);
  FGrid->Invalidate();
}

// Outside the fit modes the data-row band takes the room the window leaves,
// in whole records, unless it is within 50 pixels of that already.
void TReportEditor2::GrowDataRow() {
  auto* draw = dynamic_cast<TReportDraw2*>(GetDraw());
  // Nothing changes without a TReportDraw2, after RowHeaderChanged has turned automatic height
  // off, in the fit modes, or when the report's needAdjustGridHeight option is false.
  if (!draw || !FAutoGridHeight || ZoomMode() == "自适应" || ZoomMode() == "撑满版心") return;
  if (!FReport2->Options().getBool("needAdjustGridHeight", true)) return;
  int64_t rows = 0;
  for (int32_t h : draw->RowHeights()) rows += h;
  const int32_t current = draw->getDataRowHeight();
  // The current data-row height is added back before the sum of row heights is taken off. With
  // client 600, current 100, top offset 20 and row heights summing to 400, wanted = 280, which is
  // more than 50 away from 100, so it is applied.
  int64_t wanted = GetClientHeight() + current - draw->GetTopOffset() - rows;
  if (wanted <= 0) wanted = 100;
  if (std::llabs(wanted - current) <= 50) return;
  draw->setdatarowHeight(static_cast<int32_t>(wanted));
  // If the draw kept the old height, nothing is repainted.
  if (draw->getDataRowHeight() == current) return;
  UpdateRowHeader();
  UpdateVertScrollBar();
  Invalidate();
}

void TReportEditor2::Relayout() {
  BuildColMap();
  PositionGrid();
  FGrid->Invalidate();
}

void TReportEditor2::ScrollTo(int32_t pos, int32_t bar) {
  TReportEditor::ScrollTo(pos, bar);
  PositionGrid();
}

void TReportEditor2::DoScroll(TMessage& msg, int32_t bar) {
  // Line and page scrolls move the grid's records first. If the grid's top record moved, the
  // message is marked handled and the view stays put. Otherwise the view scrolls, and the grid is
  // placed again. Other codes, such as thumb moves, always go to the view.
  if (bar == SB_VERT && FGrid->Widget()) {
    const int32_t code = LoWord(msg.WParam);
    const int32_t before = FGrid->GetRecNo(0);
    bool asked = true;
    switch (code) {
      case SB_LINEUP: FGrid->ScrollRows(-1); break;
      case SB_LINEDOWN: FGrid->ScrollRows(1); break;
      case SB_PAGEUP: FGrid->PageUp(); break;
      case SB_PAGEDOWN: FGrid->PageDown(); break;
      default: asked = false;
    }
    if (asked && FGrid->GetRecNo(0) != before) {
      msg.Result = 1;
      return;
    }
  }
  TReportEditor::DoScroll(msg, bar);
  PositionGrid();
}

// Frozen columns, fixed rows and columns, and zoom can change cell rectangles, so the column map
// and band are rebuilt.
void TReportEditor2::ScrollFrozenCols(int32_t pos, bool update) {
  TReportEditor::ScrollFrozenCols(pos, update);
  Relayout();
}

void TReportEditor2::setFixRowCol(int32_t row, int32_t col) {
  TReportEditor::setFixRowCol(row, col);
  Relayout();
}

void TReportEditor2::ApplyZoomMode() {
  TReportEditor::ApplyZoomMode();
  Relayout();
}

// ApplyZoomMode also runs Relayout, so the grid follows the new layout.
void TReportEditor2::RefreshLayout() {
  TReportEditor::RefreshLayout();
  ApplyZoomMode();
}

void TReportEditor2::RowHeaderChanged() {
  // A row-header change by the user turns automatic height off until the next SetReport.
  FAutoGridHeight = false;
  TReportEditor::RowHeaderChanged();
  if (auto* draw = dynamic_cast<TReportDraw2*>(GetDraw())) {
    const int32_t height = draw->getDataRowHeight();
    // Setting the height to itself lets the draw adjust it; the row header is updated only if the
    // value changed.
    draw->setdatarowHeight(height);
    if (draw->getDataRowHeight() != height) UpdateRowHeader();
  }
  PositionGrid();
}

void TReportEditor2::AfterZoom() {
  TReportEditor::AfterZoom();
  BuildColMap();
  PositionGrid();
  FGrid->Invalidate();
}

void TReportEditor2::Refresh() {
  TReportEditor::Refresh();
  FGrid->ResetTotals();
  RefreshTotalCells();
}

// Unposted grid changes count as modifications too.
bool TReportEditor2::GetModified() const { return FGrid->IsModified() || TReportEditor::GetModified(); }

// The grid's editor closes first; when accepted, its pending row is posted before the base closes
// its own editor.
void TReportEditor2::EndEdit(bool cancel) {
  FGrid->EndEdit(cancel);
  if (!cancel) FGrid->PostPending();
  TReportEditor::EndEdit(cancel);
}

void TReportEditor2::setFocusedCell(const std::string& name) {
  // Focusing a fixed cell first posts the grid's pending row. If that fails, focus stays where it
  // is; if it succeeds, the grid loses its current cell. An empty name leaves the grid alone.
  if (!name.empty()) {
    if (!FGrid->PostPending()) return;
    FGrid->SetCurrentCell(-1, -1);
  }
  TReportEditor::setFocusedCell(name);
}

bool TReportEditor2::GridHasFocus() const { return FGrid->Widget() && FGrid->Widget()->hasFocus(); }

void TReportEditor2::selectAll() { FGrid->SelectAllRows(); }

void TReportEditor2::getSelectedCellText(std::string& text) {
  if (GridHasFocus() || FGrid->HasCurrentCell()) text = FGrid->GetSelectionText(true);
  else TReportEditor::getSelectedCellText(text);
}

void TReportEditor2::CopyToClipboard() {
  if (GridHasFocus()) FGrid->CopyToClipboard(true);
  else TReportEditor::CopyToClipboard();
}

void TReportEditor2::PasteText(const std::string& text) {
  // The base paste always runs; the grid also pastes when the editor is editable and the grid has
  // focus.
  TReportEditor::PasteText(text);
  if (QueryEditable(1) && GridHasFocus()) FGrid->PasteText(text, true);
}

void TReportEditor2::ClearSelectedCells() {
  TReportEditor::ClearSelectedCells();
  if (!QueryEditable(1)) return;
  // Selected grid rows are deleted as a whole; without a selection only the current cell is
  // emptied.
  if (!FGrid->Selection().empty()) {
    FGrid->DeleteSelectedRows();
    return;
  }
  const int32_t row = FGrid->GetCurRow(), col = FGrid->GetCurCol();
  // A cell the user may not edit keeps its value, as it does under Delete.
  if (!FGrid->HasCurrentCell() || !FGrid->CanEdit(row, col, false)) return;
  FGrid->SetCellValue(row, col, "");
  FGrid->InvalidateCell(row, col);
}

void TReportEditor2::SetGridFlag(bool markUnaudited) {
  FGrid->SetMarkUnaudited(markUnaudited);
  FGrid->Update();
}

// Returns 0 without a current record, and a negative record number also gives 0.
int32_t TReportEditor2::GetCurRecNo() const {
  if (!FGrid->HasCurrentRecord()) return 0;
  return std::max(0, FGrid->GetRecNo(FGrid->GetCurRow()));
}

void TReportEditor2::AuditCurrentRow(IOutputAuditInfo* output) {
  if (FGrid->HasCurrentRecord()) FGrid->AuditRow(FGrid->GetCurRow(), output);
}

// Grid column i maps to report column FColMap[i]. Only integer ('I') or numeric ('N') columns that
// are auto-summed or have a formula are written. They must land on a fixed total cell, and the
// caption uses the cell value's formatting when there is one.
void TReportEditor2::RefreshTotalCells() {
  if (!FReport2 || !FReport2->HasHjRow()) return;
  const int32_t hjRow = FReport2->GetHjRow();
  const std::vector<long double>& totals = FGrid->Totals();
  TReportDraw* draw = GetDraw();
  if (hjRow < 0 || !draw) return;
  for (size_t i = 0; i < FColMap.size() && i < totals.size(); ++i) {
    TDataCell* data = FGrid->TemplateCell(static_cast<int32_t>(i));
    if (!data || (data->getDataType() != 'I' && data->getDataType() != 'N')) continue;
    if (!data->IsAutoSum() && !FReport2->HasCellFormula(data)) continue;
    auto* fix = dynamic_cast<TFixCell*>(FReport2->GetOriginCellAt(hjRow, FColMap[i]));
    TContextCell* cc = draw->getContextCell(hjRow, FColMap[i]);
    if (!fix || !cc || !cc->isHjCell()) continue;
    const std::string text = rtl::FloatToStr(totals[i]);
    fix->SetButtonCaption(data->Value() ? data->Value()->FormatText(text) : text);
  }
  RepaintRow(hjRow);
}

}  // namespace folium
