#pragma once
// In-cell editors: the windows a view opens over a cell to edit it. Owners
// ask the process-wide factory for an editor and talk to it through
// IInplaceEditor only. The default creator picks the window by the cell's
// data type and input settings: a date picker (D), a time picker (T), a list
// of enumerated values, a list or a drop-down tree of codes, or a single- or
// multi-line edit.
//
// Stored texts: a date is "yyyymmdd", a time "hh:mm:ss", a code cell the
// code alone; list and tree items show "code text".
//
// Navigation keys pressed inside an editor (see RouteKeys) are posted to the
// parent window as WM_KEYDOWN, so the owner moves its cell cursor as it
// would without an editor.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QPointer>

#include "folium/base/uInterface.h"
#include "folium/base/wintypes.h"
#include "folium/model/uRpCells.h"

class QFont;
class QWidget;
class QTreeWidget;

namespace folium {

class TReport;
class TCode;

class IInplaceEditor : public virtual IInterface {
 public:
  using TAcceptInputEvent = std::function<void(const std::string& text, bool& accept)>;
  using TEditEvent = std::function<void(int32_t value)>;

  virtual void SetOnAcceptInput(TAcceptInputEvent handler) = 0;
  // Client coordinates of the parent window.
  virtual void SetBounds(const TRect& rect) = 0;
  virtual void ShowEditor() = 0;
  // Starts with the typed text (GBK), which replaces the cell's text.
  virtual void StartWithKey(const std::string& key) = 0;
  virtual void HideEditor() = 0;
  virtual void Hide() = 0;
  // The stored text; raises rtl::Exception when the input is not a value.
  virtual std::string GetValue() = 0;
  virtual void SetValue(const std::string& text) = 0;
  virtual void SetColor(TColor color) = 0;
  // Raised with 0 when input ends because the editor lost the focus.
  virtual void SetOnEditEvent(TEditEvent handler) = 0;
  virtual HWND GetHandle() = 0;
  // The editor's widget, null when none.
  virtual QWidget* GetWidget() = 0;
  // Characters typed at the owner after the editor started (GBK bytes, a
  // double-byte character possibly split): appended in order, so fast
  // typing loses nothing.
  virtual void TypeAhead(const std::string& bytes) = 0;
};

class ICellEditorCreator : public virtual IInterface {
 public:
  // Leaves editor empty when this creator does not serve the cell.
  virtual void CreateEditor(QWidget* parent, TContextCell& cell, IntfPtr<IInplaceEditor>& editor) = 0;
};

class TCellEditorFactory : public rtl::TObject {
 public:
  void RegisterCreator(IntfPtr<ICellEditorCreator> creator);
  // Ahead of the creators registered so far (the default one included).
  void RegisterCreatorFirst(IntfPtr<ICellEditorCreator> creator);
  void UnregisterCreator(ICellEditorCreator* creator);
  // The first creator, in registration order, that makes one.
  void CreateEditor(QWidget* parent, TContextCell& cell, IntfPtr<IInplaceEditor>& editor);

 private:
  std::vector<IntfPtr<ICellEditorCreator>> FCreators;
};

// Made on first use with the default creator registered.
TCellEditorFactory& GetCellEditorFactory();

class TTreeCombobox;

class TCellEditorFactoryImpl : public TMyInterfacedObject, public ICellEditorCreator {
 public:
  TCellEditorFactoryImpl();
  ~TCellEditorFactoryImpl() override;
  void CreateEditor(QWidget* parent, TContextCell& cell, IntfPtr<IInplaceEditor>& editor) override;

  // The code tree of the last code cell edited, reused for the same table.
  TTreeCombobox* TreeCombo() const { return FTreeCombo.get(); }
  TTreeCombobox* TreeComboFor(QWidget* parent, TCode* code, bool leafOnly);
  void FreeTreeCombo();

 private:
  std::unique_ptr<TTreeCombobox> FTreeCombo;
  TCode* FTreeCode = nullptr;
};

// Which keys an editor hands to its owner. Kinds of editor window:
enum class TEditorKind { Edit, MultiEdit, List, Tree, Date, Time };
struct TEditKeyState {
  bool HasSelection = false;
  int32_t Caret = 0;          // characters
  int32_t Length = 0;         // characters
  int32_t FirstLineLen = 0;   // characters of the first line
  int32_t LastLineLen = 0;    // characters of the last line
  bool ListOpen = false;
  bool Ctrl = false;
};
bool RouteKey(TEditorKind kind, int32_t vk, const TEditKeyState& state);

// A date text as the picker reads it: digits only, yyyy mm dd; a missing or
// invalid part takes today's. "" for a text that gives no valid date.
std::string NormaliseDateText(const std::string& text, int32_t todayY, int32_t todayM, int32_t todayD);
// A time text "hh:mm:ss" (8 characters) as the picker reads it; any other
// text gives "00:00:00".
std::string NormaliseTimeText(const std::string& text);

class TDefRpEditor : public TMyInterfacedObject, public IInplaceEditor {
 public:
  // Raises "没有找到代码组:" + name for a code cell whose table is missing.
  TDefRpEditor(TCellEditorFactoryImpl* factory, TContextCell& cell, QWidget* parent);
  ~TDefRpEditor() override;

  void SetOnAcceptInput(TAcceptInputEvent handler) override { FOnAcceptInput = std::move(handler); }
  void SetBounds(const TRect& rect) override;
  void ShowEditor() override;
  void StartWithKey(const std::string& key) override;
  void HideEditor() override;
  void Hide() override;
  std::string GetValue() override;
  void SetValue(const std::string& text) override;
  void SetColor(TColor color) override;
  void SetOnEditEvent(TEditEvent handler) override { FOnEditEvent = std::move(handler); }
  HWND GetHandle() override { return 0; }
  QWidget* GetWidget() override { return FWindow; }
  void TypeAhead(const std::string& bytes) override;

  TEditorKind Kind() const { return FKind; }
  void SetAlignment(int32_t align);  // 0 left, 1 right, 2 centre
  void SetFont(const QFont& font);
  bool WantReturn() const { return FWantReturn; }
  bool WantTab() const { return FWantTab; }

  // The editor window's key and focus handling (an event filter).
  class TFilter;

 private:
  friend class TFilter;
  bool AcceptInput(const std::string& text);
  // True when the key goes to the owner (posted) and not to the editor.
  bool KeyDown(int vk, bool ctrl);
  bool CharTyped(const std::string& text);
  bool Paste();
  void KillFocus();
  void CanSelectCode(const std::string& nodeText, bool& allow);
  std::string EditText() const;
  void SetEditText(const std::string& text, bool caretAtEnd);
  void InsertText(const std::string& text);
  std::string ResultOfTyping(const std::string& text) const;
  TEditKeyState KeyState() const;
  void CreateListCombo(QWidget* parent, bool allowKey);
  void CreateCodeEditor(TContextCell& cell, QWidget* parent);

  QWidget* FWindow = nullptr;
  QPointer<QWidget> FAlive;  // FWindow while it exists
  QPointer<QWidget> FOwned;  // every window but the cached tree; deleted with the editor
  TEditorKind FKind = TEditorKind::Edit;
  TAcceptInputEvent FOnAcceptInput;
  TEditEvent FOnEditEvent;
  TCellEditorFactoryImpl* FFactory;
  TReport* FReport = nullptr;
  TCellInput FInput;
  TCode* FCode = nullptr;
  QWidget* FParent;
  TFilter* FFilter = nullptr;
  bool FWantReturn = true, FWantTab = false;
  std::string FPendingLead;  // the first byte of a split double-byte character
  // Pickers: the text shown, kept when the user changed nothing.
  std::string FPickerText;
  bool FPickerTouched = false;
  bool FInKillFocus = false;
};

// A combo box whose drop-down is a code tree.
class TTreeCombobox {
 public:
  using TCanSelectEvent = std::function<void(const std::string& nodeText, bool& allow)>;
  TTreeCombobox(QWidget* parent, TCode* code, bool leafOnly);
  ~TTreeCombobox();
  QComboBox* Combo() const { return FCombo; }
  QTreeWidget* GetTree() const { return FTree; }
  TCode* Code() const { return FCode; }
  QWidget* Parent() const { return FParent; }
  void ShowTree(bool show);
  bool TreeShown() const;
  // Takes the selected node into the combo; false when it cannot be taken.
  bool TakeSelectedNode();
  void SelectCode(const std::string& code);
  void SetText(const std::string& text);
  std::string Text() const;
  TCanSelectEvent OnCanSelect;
  bool LeafOnly = false;

 private:
  // The view may go first and take the combo with it.
  QPointer<QWidget> FParent;
  QPointer<QComboBox> FCombo;
  QTreeWidget* FTree;
  TCode* FCode;
};

}  // namespace folium
