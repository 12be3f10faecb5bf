#pragma once
// The table grid of a variable-length report: the data grid bound to the
// report's rows, with the report's rules on top. Values are checked and
// converted like the data cells' own values, a code must be in the code
// cell's table before its row is written, subtotal rows (OPTION "1") keep
// their code and sums, and every save, change, delete and paste moves the
// running totals of the total row and the subtotal rows of the code tree by
// deltas. Pasted tabular text is written whole records at a time, asking
// what to do with lines whose key already exists.
//
// The owning editor answers permissions and value checks through the
// events; without them every cell is editable and every converted value
// accepted.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "folium/view/uRpGrid.h"

namespace folium {

class TReport2;
class TDataCell;
class TCode;
class TContextCell;
class TRpDBGrid;
class TReportEditor2;
class IOutputAuditInfo;

// One loaded grid row as the record the formula engine reads and writes.
class TRpDbGridData : public TMyInterfacedObject, public virtual IRpData {
 public:
  explicit TRpDbGridData(TRpDBGrid* grid);

  void LoadNames();
  void SetRow(int32_t row) { FRow = row; }
  int32_t Row() const { return FRow; }

  std::string GetString(const std::string& name) override;
  void SetString(const std::string& name, const std::string& value) override;
  std::string GetString(int32_t index) override;
  void SetString(int32_t index, const std::string& value) override;
  double GetFloat(const std::string& name) override;
  void SetFloat(const std::string& name, double value) override;
  double GetFloat(int32_t index) override;
  void SetFloat(int32_t index, double value) override;
  int32_t GetFieldCount() override;
  void Clear() override;
  bool IsShTagSet() override;
  // Sets the row's flag and, when the row's record can be found, writes it
  // there; never into whatever record the source happens to stand on.
  void SetShTag(bool value) override;
  std::string GetOption() override;
  void SetOption(const std::string& value) override;
  IntfPtr<IDataset> SetDataset(IntfPtr<IDataset>) override { return {}; }
  void Reserved18() override {}

 private:
  int32_t IndexOf(const std::string& name) const;

  TRpDBGrid* FGrid;
  std::vector<std::string> FNames;  // upper-case data-cell names, index order
  int32_t FRow = 0;
};

// Choices for a pasted line whose key exists.
enum class TPasteChoice { None, Overwrite, Skip, NewRow };

class TRpDBGrid : public TRpGrid {
 public:
  using TCanEditCellEvent = std::function<bool(TDataCell* cell, int32_t flag)>;
  using TCheckValueEvent = std::function<bool(TDataCell* cell, const std::string& value)>;
  using TConfirmDeleteEvent = std::function<void(TRpDBGrid* grid, bool several, const std::string& rows, bool& confirm)>;
  using TNotifyEvent = std::function<void(TRpDBGrid* grid)>;
  using TCellClickEvent = std::function<void(TRpDBGrid* grid, int32_t row, int32_t col, int32_t recNo, bool& handled)>;
  using TCellEvent = std::function<void(TRpDBGrid* grid, int32_t row, int32_t col)>;
  using TTextEvent = std::function<void(TRpDBGrid* grid, const std::string& text)>;
  // A point in the grid's client coordinates with the mouse key state.
  using TPointEvent = std::function<void(TRpDBGrid* grid, int32_t x, int32_t y, int32_t keys)>;

  TRpDBGrid();
  ~TRpDBGrid() override;

  // Binds the report and its rows; totals are read back from the total record.
  void BindReport(TReport2* report, IRpData2* rows);
  // The owning editor: its editing permission, drop-down cells, cell editors,
  // edit events and style repaints apply to grid cells. None: the grid's own
  // events and defaults.
  void SetReportEditor(TReportEditor2* editor) { FReportEditor = editor; }
  TReport2* Report() const { return FReport; }
  TDataCell* TemplateCell(int32_t col) const;
  bool IsSubtotalRow(int32_t row) const { return IsRowOptionSet(row); }
  TRpDbGridData* CalcRowData() const { return FCalcRowData.get(); }

  // Totals and subtotal rows.
  enum class TTotalKind { Add, Delete, Change };
  void UpdateTotals(const std::vector<std::string>& oldValues, TTotalKind kind, const std::vector<std::string>& newValues);
  void UpdateCodeSubtotals(const std::string& code, const std::vector<long double>& deltas, bool prune);
  bool IsSubtotalOrphan(const std::string& code);
  void WriteTotalsRow();
  void RecomputeTotals();
  void ResetTotals();
  // Audits the record of a loaded row with the row as the calculation row;
  // the record's audit flag takes the answer and the row is read again.
  void AuditRow(int32_t row, IOutputAuditInfo* output);
  const std::vector<long double>& Totals() const { return FTotals; }

  // Tabular text (LF between lines, Tab between fields) or one value.
  void PasteText(const std::string& text, bool skipNarrow);

  // Deletes the current or the selected rows as Ctrl+Delete does, without
  // asking (the subtotal-row check still holds).
  bool DeleteRowsUnasked();

  // Hooks of the data grid.
  bool IsReadOnly() override;
  bool HasDropDown(int32_t col) override;
  // Stores as the grid does; then, once per cell at a time, repaints the
  // cells whose style depends on it and tells the editor.
  void SetCellValue(int32_t row, int32_t col, const std::string& value) override;
  bool CanEdit(int32_t row, int32_t col, bool forBandEditor) override;
  bool CanFocusCell(int32_t row, int32_t col) override;
  bool IsValidValue(int32_t row, int32_t col, const std::string& value) override;
  bool AdjustValue(int32_t row, int32_t col, std::string& value) override;
  void CellChanged(int32_t row, int32_t col) override;
  void RowInserted(int32_t row) override;
  void BeforeSaveRow(int32_t row, bool isNew) override;
  void AfterSaveRow(int32_t row, bool isNew) override;
  void BeforeDeleteRecord() override;
  void AfterDeleteRecord() override;
  void RowsDeleted() override;
  void DeleteRow(int32_t row) override;
  bool DeleteRows() override;
  void DeleteSelectedRows() override;
  // The in-cell editor the column's data cell asks for.
  IntfPtr<IInplaceEditor> CreateEditor(int32_t row, int32_t col, const TRect& rect, std::string& value) override;
  int32_t GetCellState(int32_t row, int32_t col) override;
  // The box the column's data cell makes for its value class, if any.
  IntfPtr<kit::IFormatedBox> CreateBandEditor(int32_t col) override;
  void SetCurrentCell(int32_t row, int32_t col) override;
  void CellClick(int32_t row, int32_t col, int32_t recNo, bool& handled) override;
  void CellDblClick(int32_t row, int32_t col, int32_t recNo, bool& handled) override;
  // A release over a cell's link text saves the row and reports the link.
  void MouseUpAt(const TPoint& pt) override;
  // Over a cell's link text the cursor its mouse-over style asks for
  // (handled); elsewhere the default cursor.
  virtual void MouseMoveAt(const TPoint& pt, int32_t row, int32_t col, bool& handled);
  // The point lies on the text of a cell with a mouse-over style.
  bool IsOverLinkText(int32_t row, int32_t col, const TPoint& pt);
  void DrawCellText(int32_t row, int32_t col, const std::string& text, const TRect& rect, int32_t state) override;

  // The yes/no question before deleting and the duplicate-key choice; the
  // kit's dialogs unless a descendant answers.
  virtual bool AskYesNo(const std::string& question);
  // The choice and whether "以后不再询问" was ticked; cancel raises "cancel".
  virtual TPasteChoice AskDuplicate(const std::string& key, bool& dontAskAgain);

  void SetReadOnly(bool value) { FReadOnly = value; }
  // Column widths and the record height from the owner's layout; empty:
  // the client width shared out.
  std::vector<int32_t> ColWidths;
  int32_t RowHeight = 25;
  int32_t GetColWidth(int32_t col) override;
  int32_t GetRowHeight() override { return RowHeight; }
  void SetMarkUnaudited(bool value);
  // Highlights the listed cells ("report->cell", comma-separated) in the
  // rows of one record; an empty list clears the marking.
  void SetMarkedCells(int32_t recNo, const std::string& cells);
  int32_t MarkedRecNo() const { return FMarkedRecNo; }

  TCanEditCellEvent OnCanEditCell;
  TCheckValueEvent OnCheckValue;
  TConfirmDeleteEvent OnConfirmDeleteRows;
  TNotifyEvent OnRowsChanged;
  // After the total record was written: the owner shows the new totals.
  TNotifyEvent OnTotalsWritten;
  // After records were deleted.
  TNotifyEvent OnRowsDeleted;
  TCellClickEvent OnCellClick;
  TCellClickEvent OnCellDblClick;
  // A cell became current.
  TCellEvent OnCellSelected;
  // "report->cell<Tab>link value" of a clicked link.
  TTextEvent OnLinkClick;
  // A right-button release, after the cell under it was made current.
  TPointEvent OnContextPopup;
  // A mouse move the grid did not use, for the owner to handle.
  TPointEvent OnMouseMoveOver;

 protected:
  void Dispatch(TMessage& msg) override;

 private:
  friend class TRpDbGridData;
  bool ConfirmDelete();
  std::vector<std::string> CurrentFields();
  bool HasTotals();
  bool SubTotalsByCode();
  TCode* CodeTable();
  bool IsAutoSum(int32_t col) const;
  bool IsMarkedCell(int32_t row, int32_t col);
  // A copy of the layout's context cell of the column's template cell.
  std::unique_ptr<TContextCell> TemplateContext(int32_t col) const;
  void InvalidateRecord(int32_t recNo);
  // Converts like a stored value of the cell; false with the message when it is no value.
  bool ConvertValue(int32_t col, std::string& value, std::string& message) const;
  // The formula manager with the given grid row as its record; restored after.
  template <typename F>
  void WithCalcRow(int32_t row, F&& f);

  TReport2* FReport = nullptr;
  IntfPtr<TRpDbGridData> FCalcRowData;
  std::vector<long double> FTotals;
  std::vector<std::string> FRowBefore;
  bool FMarkUnaudited = true;
  int32_t FMarkedRecNo = 0;
  std::string FMarkedCells;
  TCode* FCodeTable = nullptr;
  bool FReadOnly = false;
  bool FAskDelete = true;
  TReportEditor2* FReportEditor = nullptr;
  // "row,col" of cells whose dependants are being updated.
  std::set<std::string> FLinkGuard;
  std::unique_ptr<TContextCell> FEditCell;  // the template cell while an editor is open
};

}  // namespace folium
