#pragma once
// The data grid of a variable-length report: one row per stored record of
// the report's rows (IRpData2), one column per field. Only the rows that fit
// in the window are loaded (TRpDataview, a window of TRecord slots that are
// recycled while scrolling); a row is written back whole when the user
// leaves it. New rows live only in the view until they are saved.
//
// TRpGrid is a base: its hooks are virtual and the report's table grid
// (TRpDBGrid) supplies drawing, editors, checks and totals.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "folium/base/uInterface.h"
#include "folium/kit/FormatedBox.h"
#include "folium/kit/winctrl.h"
#include "folium/model/uRpData.h"
#include "folium/view/uCellEditor.h"

namespace folium {

class TRpDataview;

// One loaded row: its field texts and what the view needs of its record.
class TRecord {
 public:
  std::vector<std::string> Fields;
  int32_t FInsertBefore = -1;  // a new row: stored before this record (<= 0: appended)
  int32_t FRecNo = -1;         // -1: not stored yet
  bool FShTag = true;
  std::string FOption;

  bool IsEmpty() const;
  bool IsNew() const { return FRecNo == -1; }
  void Blank(int32_t fieldCount);
};

class TRpGrid;

// The window of loaded rows: FCapacity slots, the first FCount loaded in
// data-source order.
class TRpDataview {
 public:
  explicit TRpDataview(TRpGrid* grid);

  void SetDataSource(IRpData2* source);
  void SetFieldCount(int32_t n) { FFieldCount = n; }
  int32_t FieldCount() const { return FFieldCount; }
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  bool Stale() const { return FStale; }
  void MarkStale() { FStale = true; }
  TRecord* Row(int32_t row) const;

  void SetCapacity(int32_t n);
  int32_t FetchForward(int32_t n);
  int32_t FetchBackward(int32_t n);
  void Fill(bool forwardFirst, int32_t n);
  int32_t Scroll(int32_t n);
  void ReloadFromStart();
  void ReloadFromEnd();
  void ReloadAtRow(int32_t row);
  void InsertBlank(int32_t row);
  void AppendBlank();
  void RereadRecord(int32_t row);
  // Writes the row into its record; the row index that now shows it, -1 when none.
  int32_t SaveRow(int32_t row);
  void DeleteRow(int32_t row);

 private:
  void LoadRecord(TRecord& slot);
  void Clear();

  int32_t FFieldCount = 0;
  TRpGrid* FGrid;
  bool FStale = false;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  std::vector<std::unique_ptr<TRecord>> FRecords;
  IRpData2* FDataSource = nullptr;
};

class TRpGrid : public kit::TWindow {
 public:
  // WM_USER + 1: post the pending row.
  static constexpr uint32_t WM_POSTROW = 1025;

  TRpGrid();
  ~TRpGrid() override;

  void Create(HWND parent);

  void SetDataSource(IRpData2* source);
  IRpData2* GetDataSource() const { return FDataSource.get(); }

  // Cell access.
  std::string GetCellText(int32_t row, int32_t col) const;
  void SetCellText(int32_t row, int32_t col, const std::string& text);
  int32_t GetRecNo(int32_t row) const;
  const TRecord* GetRowInfo(int32_t row) const;
  bool IsRowOptionSet(int32_t row) const;
  bool IsRowSelected(int32_t row) const;
  int32_t GetRowCount() const;
  int32_t GetCurRow() const { return FRow; }
  int32_t GetCurCol() const { return FCol; }
  void SetCurrentRow(int32_t row);
  bool IsCurrentCell(int32_t col, int32_t row) const { return col == FCol && row == FRow; }
  bool IsValidCell(int32_t row, int32_t col) const;
  bool HasCurrentCell() const { return IsValidCell(FRow, FCol); }
  bool HasCurrentRecord() const { return FRow >= 0 && FRow < FDataView.Count(); }
  // The window is full and records lie before or after it.
  bool HasRowsOutside();
  bool IsModified() const { return FModified; }
  bool IsEditing() const { return FEditing; }
  TRpDataview& DataView() { return FDataView; }

  // Navigation and editing.
  void SelectCell(int32_t row, int32_t col);
  void EndEdit(bool cancel);
  bool InsertRow(bool before);
  void AppendRow();
  int32_t ScrollRows(int32_t n);
  void PageDown();
  void PageUp();
  void Refresh();
  void RefreshRow(int32_t row);
  void ReloadAtRow(int32_t row);
  bool PostPending();
  // A key as WM_KEYDOWN brings it (Ctrl read from the keyboard state).
  void KeyDown(int32_t key, bool fromCode, bool ctrl);

  // Selection and clipboard.
  const std::set<int32_t>& Selection() const { return FSelection; }
  void ClearSelection();
  void SelectAllRows();
  std::string GetSelectionText(bool visibleOnly);
  void CopyToClipboard(bool visibleOnly);

  // Geometry.
  TRect CellRect(int32_t row, int32_t col);
  TRect GetCellClientRect(int32_t row, int32_t col);
  // (row, col); col is the column count right of the last column.
  std::pair<int32_t, int32_t> PointToCell(const TPoint& pt);
  void InvalidateCell(int32_t row, int32_t col);
  void InvalidateRow(int32_t row);

  // Overridable behaviour.
  virtual void CellClick(int32_t row, int32_t col, int32_t recNo, bool& handled);
  virtual void CellDblClick(int32_t row, int32_t col, int32_t recNo, bool& handled);
  virtual void PaintCells();
  virtual int32_t GetColLeft(int32_t col);
  virtual void MouseUpAt(const TPoint& pt);
  virtual bool IsReadOnly() { return false; }
  virtual bool HasDropDown(int32_t) { return false; }
  virtual void CancelRow(int32_t row);
  virtual void PostRow();
  virtual void GetDisplayText(int32_t row, int32_t col, std::string& text);
  virtual int32_t GetCellState(int32_t row, int32_t col);
  virtual void DrawCell(int32_t row, int32_t col);
  virtual int32_t GetColCount();
  virtual void StartEdit(int32_t row, int32_t col, const std::string& key);
  virtual bool CanFocusCell(int32_t, int32_t) { return true; }
  virtual bool AdjustValue(int32_t, int32_t, std::string&) { return true; }
  virtual bool IsValidValue(int32_t, int32_t, const std::string&) { return true; }
  virtual bool IsRowEmpty(int32_t row);
  virtual void SetRowSelected(int32_t row, bool selected);
  virtual void DeleteRow(int32_t row);
  virtual bool DeleteRows();
  virtual void DeleteSelectedRows();
  virtual void SetCurrentCell(int32_t row, int32_t col);
  virtual bool CanEdit(int32_t, int32_t, bool) { return true; }
  virtual void CellChanged(int32_t, int32_t) {}
  virtual void RowInserted(int32_t) {}
  virtual int32_t SaveRow(int32_t row);
  virtual void BeforeSaveRow(int32_t, bool) {}
  virtual void AfterSaveRow(int32_t, bool) {}
  virtual void BeforeDeleteRecord() {}
  virtual void AfterDeleteRecord() {}
  virtual void RowsDeleted() {}
  virtual void DrawCellText(int32_t, int32_t, const std::string&, const TRect&, int32_t) {}
  virtual IntfPtr<IInplaceEditor> CreateEditor(int32_t row, int32_t col, const TRect& rect, std::string& value);
  virtual int32_t GetColWidth(int32_t col);
  virtual int32_t GetRowHeight() { return 20; }
  virtual void SetCellValue(int32_t row, int32_t col, const std::string& value);
  // A stored record that cannot be found again ("error:1111").
  virtual void ShowLocateError();

  // Band editors: permanent value boxes in the cells of columns that have
  // them, made on first request for rows 0 to the loaded count - 1.
  IntfPtr<kit::IFormatedBox> GetBandEditor(int32_t row, int32_t col);
  // Places, fills and enables every box; hides those with no cell to show.
  void PlaceBandEditors();
  // A box's new value: stored into its cell and the row saved.
  void BandEditorChanged(kit::IFormatedBox* box, const std::string& value);
  virtual IntfPtr<kit::IFormatedBox> CreateBandEditor(int32_t) { return {}; }

 protected:
  void Dispatch(TMessage& msg) override;
  TColor GetClassBrush() const override { return clWhite; }

  void MoveRight(int32_t from);
  void MoveLeft(int32_t from);
  void MoveDown();
  void MoveUp();
  void MoveToFirstCol();
  void MoveToLastCol();
  void InsertAtCurrent();
  void UpdateCapacity();
  void LButtonUp(int32_t x, int32_t y, bool ctrl);
  void DblClickAt(int32_t x, int32_t y);
  void MouseMove(int32_t x, int32_t y);
  // The insert marker lies in the first column wider than 2 pixels.
  int32_t FirstVisibleCol();
  TRect MarkerRect(int32_t row);
  void ToggleRow(int32_t row);

  IntfPtr<IRpData2> FDataSource;
  TPoint FLastMousePos;
  int32_t FLastMouseCol = -1;
  int32_t FHoverRow = -1;
  IntfPtr<IInplaceEditor> FEditor;
  bool FEditing = false;
  bool FMouseDownSeen = false;
  TRpDataview FDataView;
  bool FModified = false;
  int32_t FCol = 0;
  int32_t FRow = 0;
  std::set<int32_t> FSelection;
  std::vector<std::vector<IntfPtr<kit::IFormatedBox>>> FBandEditors;
  std::string FPendingLead;  // a typed double-byte character's first byte

  friend class TRpDataview;
};

}  // namespace folium
