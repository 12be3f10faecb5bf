#pragma once
// The report editors: the report view made an editing surface.
//
// The edit cycle: StartEdit opens an in-cell editor (uCellEditor.h) over the
// cell; EndEdit reads it back, ValidateInput checks numbers, SetCellValue
// stores the value and recalculates the cells that depend on it. The editor
// asks CheckValueFormat while the user types.
//
// TReportEditor stores into the report's data record, keeps an undo and
// redo history (a paste or a clearing is one step), pastes tabular text and
// clears the selection. The history belongs to one unit and period: it is
// dropped when the task's current unit or period changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "folium/kit/FormatedBox.h"
#include "folium/view/uCellEditor.h"
#include "folium/view/uReportView.h"

namespace folium::kit {
class IReportButton;
struct TReportButtonInfo;
}  // namespace folium::kit

namespace folium {

class IRpData;
class TChartControl;
class TFixCell;

// A report button's place and look from its fixed cell. A size setting that
// is neither an integer nor a percentage raises "既不是整数也不是百分比"
// when strict, and counts as missing otherwise.
void FillReportButtonInfo(TContextCell& cell, const std::string& reportName, bool strict,
                          kit::TReportButtonInfo& info);

// Set by the component facade: no read-only message boxes.
extern bool ComponentMode;

class TAbstractReportEditor : public TReportView {
 public:
  using TQueryEditableEvent = std::function<void(TAbstractReportEditor* sender, bool& editable, int32_t flag)>;
  using TCanEditCellEvent =
      std::function<void(TAbstractReportEditor* sender, TContextCell& cell, bool& allowed, int32_t flag)>;
  using TGetEditTextEvent = std::function<void(TAbstractReportEditor* sender, TContextCell& cell, std::string& text)>;
  using TEditStartEvent =
      std::function<void(TAbstractReportEditor* sender, TContextCell& cell, bool& handled, std::string& value)>;
  using TCheckValueEvent =
      std::function<void(TAbstractReportEditor* sender, TContextCell& cell, const std::string& text, bool& valid)>;
  using TCellEditEvent =
      std::function<void(TAbstractReportEditor* sender, TContextCell& cell, std::string& value, bool& accept)>;
  using TCellValueChangedEvent =
      std::function<void(TAbstractReportEditor* sender, TContextCell& cell, const std::string& value)>;

  TAbstractReportEditor();
  ~TAbstractReportEditor() override;

  // Flag: 0 the user asks to edit, 1 the editor asks for its own purposes.
  bool QueryEditable(int32_t flag);
  virtual bool CanEditCell(TContextCell* cell, int32_t flag);
  bool IsDropDownCell(TContextCell* cell);
  bool CheckValueFormat(TContextCell& cell, const std::string& text);
  virtual bool ValidateInput(TContextCell& cell, const std::string& text, std::string& message);

  // key: the typed character (GBK), "" for none.
  virtual void StartEdit(TContextCell* cell, const std::string& key);
  virtual void EndEdit(bool cancel);
  virtual std::string GetEditingCell() const { return FEditingCell; }
  bool IsEditing() const { return !FEditingCell.empty(); }
  IInplaceEditor* InplaceEditor() const { return FInplaceEditor.get(); }

  // Repaints the cells whose style expressions name the reference (a cell
  // name, or a report name, "->" and a cell name) and the cells linked to them.
  virtual void RepaintStyleDependents(const std::string& reference);

  virtual std::string GetCellValueText(TContextCell&) { return {}; }
  virtual void SetCellValue(TContextCell&, const std::string&) {}
  virtual void PasteText(const std::string&) {}
  virtual void ClearSelectedCells() {}
  virtual void Recalculate() {}
  virtual void Refresh();
  virtual bool GetModified() const { return FModified; }
  virtual void SetModified(bool flag) { FModified = flag; }

  virtual void Undo() {}
  virtual void Redo() {}
  virtual bool CanUndo() { return false; }
  virtual bool CanRedo() { return false; }
  virtual void TruncateUndo(int32_t) {}

  void SetReport(TReport* report, bool ownCopy = false) override;
  void post() override;
  void ApplyZoomMode() override;
  void ScrollTo(int32_t pos, int32_t bar) override;

  bool ReadOnly = false;
  TCheckValueEvent OnCheckValue;
  TCanEditCellEvent OnCanEditCell;
  TEditStartEvent OnEditStart;
  TQueryEditableEvent OnQueryEditable;
  TCellEditEvent OnCellEdit;
  TCellValueChangedEvent OnCellValueChanged;
  TGetEditTextEvent OnGetEditText;

  // Embedded controls: buttons on button cells, value boxes on cells whose
  // value class has one; placed after every paint.
  // Runs the task's "onButtonClick" script with the button and report names.
  void ButtonClick(const std::string& buttonName, const std::string& reportName);
  // The data cell's box prepared for this editor's zoom and the cell's font.
  IntfPtr<kit::IFormatedBox> GetCellBox(TContextCell& cell);
  // The box stored its value: the editor stores it too and reports the edit.
  void BoxChanged(kit::IFormatedBox* box, std::string& value);
  void UpdateBoxes();
  void UpdateButtons();
  int32_t ButtonCount() const { return static_cast<int32_t>(FButtons.size()); }
  kit::IReportButton* Button(int32_t index) const { return FButtons[index].get(); }

  // Chart cells: a chart control over each, made on the cell's first paint
  // and kept until the editor (or its report) goes. The layout calls the
  // painter for every drawing phase of a cell while the editor paints.
  void ChartPainter(kit::TCanvas& canvas, TContextCell& cell, bool& allow, int32_t flags, int32_t kind,
                    const TRect& rect);
  // The control's mouse ("mousedown", "mouseup", "mousemove"; "x=..;y=..;
  // clname=..") sent to the editor as if on the chart cell itself.
  void ChartEvent(const std::string& eventName, const std::string& params);
  int32_t ChartCount() const { return static_cast<int32_t>(FCharts.size()); }
  TChartControl* ChartOf(const std::string& cellName);

 protected:
  void Dispatch(TMessage& msg) override;
  void Paint() override;
  bool DoPaintCell(TContextCell& cell, const TRect& rect, std::string& text, int32_t& state) override;
  // Writes a box's value where the editor keeps its values.
  virtual void StoreBoxValue(TContextCell& cell, const std::string& value);
  bool DoKeyDown(TMessage& msg) override;
  int32_t GetCellState(TContextCell& cell) override;
  void DrawFocusFrame(TContextCell& cell, const TRect& rect) override;
  void MouseDownAt(int32_t x, int32_t y) override;
  void DblClickAt(int32_t x, int32_t y) override;
  void CellClick(int32_t x, int32_t y, TContextCell& cell) override;
  void BeforeZoom() override;

  virtual void CreateCellEditor(TContextCell& cell, QWidget* parent, IntfPtr<IInplaceEditor>& editor);
  virtual TRect GetEditorRect(TContextCell& cell);
  // The editor's messages: an information box, or an error box.
  virtual void ShowMessage(const std::string& text, bool error);
  virtual void CellDataChanged(const std::string& reference);
  // Keys of the style-expression entries, of the reference's report and of
  // this one, whose items name the reference.
  std::vector<std::string> StyleDependents(const std::string& reference);

  IntfPtr<IInplaceEditor> FInplaceEditor;
  std::string FEditingCell;
  bool FModified = false;

 private:
  void MoveEditor();
  void OnDataChange(INotifyInfo* info);
  void CreateButtons();
  // The controls follow their cells after each paint (scrolling, zoom, a
  // collapsed row), whether or not the cell was painted.
  void UpdateCharts();
  struct TChartSlot {
    TCell* Cell = nullptr;
    std::unique_ptr<TChartControl> Control;
    std::string SentText;  // the chart text the control last received
  };
  std::vector<TChartSlot> FCharts;
  // Boxes outlive the editor (they belong to their cells): they leave its window.
  void ReleaseBoxes();
  void AskInplaceEditors();
  std::vector<IntfPtr<kit::IReportButton>> FButtons;
  std::vector<std::unique_ptr<kit::TFont>> FButtonFonts;  // the buttons' infos point here
  std::vector<IntfPtr<kit::IFormatedBox>> FBoxes;  // the boxes this editor placed
  bool FButtonsMade = false;
  std::string FPendingLead;  // a typed double-byte character's first byte
};

class TReportEditor : public TAbstractReportEditor {
 public:
  TReportEditor();
  ~TReportEditor() override;

  std::string GetCellValueText(TContextCell& cell) override;
  void SetCellValue(TContextCell& cell, const std::string& value) override;
  void PasteText(const std::string& text) override;
  void ClearSelectedCells() override;
  void Recalculate() override;
  bool CanFocusCell(TContextCell* cell) override;
  void SetReport(TReport* report, bool ownCopy = false) override;

  void Undo() override;
  void Redo() override;
  bool CanUndo() override;
  bool CanRedo() override;
  void TruncateUndo(int32_t index) override;
  // Drops the whole history (after a change of unit or period).
  void ClearUndo();
  void BeginUndoGroup();
  void EndUndoGroup();
  int32_t UndoCount() const { return static_cast<int32_t>(FUndoList.size()); }

  bool SkipTinyInPaste = true;

 protected:
  void StoreBoxValue(TContextCell& cell, const std::string& value) override;
  void RecordUndo(TContextCell& cell);
  void PasteIntoCell(TContextCell& cell, const std::string& text);
  // The task's current unit and period; the history is dropped when they change.
  virtual std::string CurrentDataKey() const;

 private:
  struct TUndoItem {
    std::string CellName;
    std::string OldValue;
  };
  using TUndoStep = std::vector<TUndoItem>;
  void ApplyStep(TUndoStep& step);
  void CheckUndoOwner();

  IRpData* FData = nullptr;
  bool FUndoEnabled = true;
  int32_t FUndoIndex = -1;
  std::vector<TUndoStep> FUndoList;
  bool FUndoGrouping = false;
  TUndoStep FPendingGroup;
  std::string FUndoKey;
};

// Lines cut at CR (a following LF skipped) or LF, fields at Tab; a field or
// line in double quotes unquoted, a doubled quote standing for one.
std::vector<std::vector<std::string>> SplitPastedText(const std::string& text);

}  // namespace folium
