#pragma once
// OLE cells (data type X): the value object keeps the embedded object in an
// OLE container and stores it in the cell's value as the container's stream
// compressed with zlib; its in-cell editor shows the object or lets the user
// insert one. A stored value that cannot be read back is kept as it was, so
// saving the cell never loses it.

#include <memory>
#include <string>

#include "folium/kit/olectnrs1.h"
#include "folium/model/uRpCells.h"
#include "folium/view/uCellEditor.h"

namespace folium {

class TOLECell : public TDataCellImpl {
 public:
  TOLECell();
  ~TOLECell() override;

  char GetDataType() const override { return 'X'; }
  std::string GetDisplayText() override { return {}; }
  std::string GetAsString() const override;
  // '' removes the object. A value that does not decode leaves the cell
  // without object but keeps the value for saving.
  void SetAsString(const std::string& text) override;
  bool CustomDraw(kit::TCanvas& canvas, const TRect& rect, int32_t state, const std::string& extra) override;
  // "ole.displayFormat": the container's size mode (0 when missing).
  void SetProps(const std::string& text) override;
  void GetProps(std::string&) const override {}
  bool IsCustomDrawn() const override { return true; }

  kit::TOleContainer& Container() { return *FContainer; }
  // A stored value kept because it did not decode.
  bool HasUnreadValue() const { return !FUnread.empty(); }

 protected:
  std::unique_ptr<TDataCellImpl> NewInstance() const override { return std::make_unique<TOLECell>(); }

 private:
  std::unique_ptr<kit::TOleContainer> FContainer;
  std::string FUnread;
};

class TOLEEditor : public TMyInterfacedObject, public IInplaceEditor {
 public:
  TOLEEditor(TOLECell* cell, HWND parentWnd);
  ~TOLEEditor() override;

  void SetOnAcceptInput(TAcceptInputEvent) override {}
  void SetBounds(const TRect&) override {}
  void ShowEditor() override;
  void StartWithKey(const std::string& key) override;
  void HideEditor() override;
  void Hide() override;
  std::string GetValue() override;
  void SetValue(const std::string& text) override;
  void SetColor(TColor) override {}
  void SetOnEditEvent(TEditEvent handler) override { FOnEdit = std::move(handler); }
  HWND GetHandle() override;
  QWidget* GetWidget() override;
  void TypeAhead(const std::string&) override {}
  // The Insert Object dialog; true when an object was created.
  bool InsertObject();

 private:
  void MoveIntoParent();
  TOLECell* FCell;
  HWND FParentWnd;
  TEditEvent FOnEdit;  // kept, never raised
};

class TOleCellEditorCreator : public TMyInterfacedObject, public ICellEditorCreator {
 public:
  void CreateEditor(QWidget* parent, TContextCell& cell, IntfPtr<IInplaceEditor>& editor) override;
};

// The X value class with the data-cell factory and the editor creator
// (ahead of the default one), once.
void RegisterOleCells();

}  // namespace folium
