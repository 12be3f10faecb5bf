#pragma once
// The report editor of a variable-length report: the fixed part is edited
// like any report, and the table grid lies over the band of the data row,
// one grid column per cell that starts on that row, as wide as the cell at
// the current zoom.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "folium/view/uReportEditor.h"
#include "folium/view/uRpDBGrid.h"

namespace folium {

class TReport2;
class IOutputAuditInfo;

class TReportEditor2 : public TReportEditor {
 public:
  // Grid columns are limited to this many cells of the data row.
  static constexpr size_t kMaxGridCols = 1024;

  using TGridCellClickEvent = std::function<void(TRpDBGrid* grid, TReport* report, int32_t row, int32_t col,
                                                  int32_t recNo, bool& handled)>;
  using TRowsChangedEvent = std::function<void(TReportEditor2* sender)>;

  TReportEditor2();
  ~TReportEditor2() override;

  // The view window with the grid inside it.
  void Create(HWND parent);
  // Raises "TReportEditor2 只能接受TReport2！" for a report that is not planar.
  void SetReport(TReport* report, bool ownCopy = false) override;
  void Refresh() override;
  bool GetModified() const override;
  void EndEdit(bool cancel) override;
  // Focusing a cell of the fixed part saves the grid's pending row first
  // (staying put when that fails) and leaves the grid without a current cell.
  void setFocusedCell(const std::string& name) override;
  // The view's focused cell; without one, the template cell of the grid's
  // current column.
  std::string GetFocusedCellName() const override;
  TContextCell* GetFocusedContextCell() override;
  // The cell the editor itself edits; otherwise the template cell of the
  // grid's current column ('' when the grid has none).
  std::string GetEditingCell() const override;
  // The keyboard walks the fixed part only: the data row lies under the grid.
  bool CanFocusCell(TContextCell* cell) override;
  // A data cell is edited in the grid's current row, never as the layout's
  // template under the grid.
  void StartEdit(TContextCell* cell, const std::string& key) override;
  // The view's; then the grid saves its pending row and loses its current
  // cell (keeping it when the row cannot be saved).
  void ClearFocus() override;
  // The whole table calculated after the grid's pending row was saved.
  void Recalculate() override;
  // Also the grid cell of the current row whose template cell depends on it.
  void RepaintStyleDependents(const std::string& reference) override;

  // The current or the selected rows deleted without asking.
  bool DeleteGridRows();
  // A blank row after the last record, the grid focused.
  void AppendGridRow();
  void FocusGrid();
  // The in-place editor of a grid cell, made as for a cell of the view.
  void CreateGridCellEditor(TContextCell& cell, QWidget* parent, IntfPtr<IInplaceEditor>& editor) {
    CreateCellEditor(cell, parent, editor);
  }
  // The state the editor gives the template cell of a grid column.
  int32_t GridCellState(TContextCell& cell) { return GetCellState(cell); }

  // Select-all, copy, paste and clear go to the grid while it has the
  // keyboard focus (select-all and the selection text also while it has a
  // current cell).
  void selectAll() override;
  void getSelectedCellText(std::string& text) override;
  void CopyToClipboard() override;
  void PasteText(const std::string& text) override;
  void ClearSelectedCells() override;

  // Audits the record of the grid's current row (output null: none); the
  // record's audit flag takes the answer.
  void AuditCurrentRow(IOutputAuditInfo* output = nullptr);
  // The total row's cells show the grid's running totals as captions.
  void RefreshTotalCells();
  // Highlights cells ("report->cell", comma-separated) of one record.
  void SetMarkedCells(int32_t recNo, const std::string& cells) { FGrid->SetMarkedCells(recNo, cells); }
  // Unaudited rows struck through or drawn plainly.
  void SetGridFlag(bool markUnaudited);
  // The record of the grid's current row; 0 when it is no stored record.
  int32_t GetCurRecNo() const;

  TRpDBGrid& Grid() { return *FGrid; }
  const std::vector<int32_t>& ColMap() const { return FColMap; }
  void BuildColMap();
  void PositionGrid();
  bool GridHasFocus() const;
  // The data-row band grows to fill the window until the user sizes rows.
  bool AutoGridHeight() const { return FAutoGridHeight; }
  void SetAutoGridHeight(bool value) { FAutoGridHeight = value; }

  // Scrolling and freezing move the grid with the band; the vertical line
  // and page scrolls move the grid's rows while it can move.
  void ScrollTo(int32_t pos, int32_t bar) override;
  void DoScroll(TMessage& msg, int32_t bar) override;
  void ScrollFrozenCols(int32_t pos, bool update) override;
  void setFixRowCol(int32_t row, int32_t col) override;
  void ApplyZoomMode() override;
  void RefreshLayout() override;
  void RowHeaderChanged() override;

  TGridCellClickEvent OnGridCellClick;
  TGridCellClickEvent OnGridCellDblClick;
  // After a record of the table was saved.
  TRowsChangedEvent OnRowsChanged;
  // Before records are deleted on request; Confirm false keeps them.
  TRpDBGrid::TConfirmDeleteEvent OnConfirmDeleteRows;

 protected:
  void AfterZoom() override;
  // The view's; then the grid loses its current cell as in ClearFocus.
  void Click(int32_t x, int32_t y) override;
  // While the grid has records outside its window: the bar's line and page
  // scrolls move the grid's rows.
  bool HasOwnVertScroll() override;

 private:
  void Relayout();
  void GrowDataRow();
  // Saves the grid's pending row and takes its current cell; false when
  // the row could not be saved.
  bool LeaveGrid();

 private:
  TReport2* FReport2 = nullptr;
  std::unique_ptr<TRpDBGrid> FGrid;
  std::vector<int32_t> FColMap;
  bool FAutoGridHeight = true;
  bool FPostRefused = false;
};

}  // namespace folium
