#pragma once
// "PICKEDIT": an edit field with an optional drop-down list or tree from
// which a value is picked. Owners talk to it with messages only:
//
//   2024 / 2025  make (once) the drop-down list / tree, make it current,
//                answer its handle        2026  destroy both drop-downs
//   2027  the edit child's handle        2028  WParam: TPickCharFilter
//   2032  WParam: leaves only (a tree item with children cannot be picked)
//   standard: WM_SETTEXT (LParam: GBK text), WM_GETTEXT (WParam: buffer
//   size, LParam: buffer), WM_GETTEXTLENGTH, EM_LIMITTEXT, EM_SETREADONLY,
//   WM_ENABLE, WM_SETFONT (WParam: const QFont*), WM_SETFOCUS, WM_KILLFOCUS,
//   WM_SIZE; WM_COMMAND is posted on to the parent.
//
// To its parent it sends 3025 (WParam: itself, LParam: the drop-down) before
// a drop-down shows (the low byte of the answer allows it; the parent fills
// it first) and posts 3026 (WParam: itself) after a pick, then WM_COMMAND
// (EN_CHANGE, LParam: the edit child).

#include "folium/base/wintypes.h"
#include "folium/kit/kitwidget.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLineEdit;
class QListWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace folium::kit {

enum : uint32_t {
  WM_GETTEXTLENGTH = 0x000E,
  EM_LIMITTEXT = 0x00C5,
  EM_SETREADONLY = 0x00CF,
  PEM_GETLIST = 2024,
  PEM_GETTREE = 2025,
  PEM_DESTROYDROPDOWNS = 2026,
  PEM_GETEDIT = 2027,
  PEM_SETCHARFILTER = 2028,
  PEM_SETLEAVESONLY = 2032,
  PEN_DROPDOWN = 3025,
  PEN_PICKED = 3026,
};

enum : int32_t { EN_CHANGE = 0x0300, EN_MAXTEXT = 0x0501 };

enum : uint32_t {
  ES_CENTER = 0x0001,
  ES_RIGHT = 0x0002,
  ES_MULTILINE = 0x0004,
  ES_UPPERCASE = 0x0008,
  ES_LOWERCASE = 0x0010,
  ES_PASSWORD = 0x0020,
  ES_READONLY = 0x0800,
  ES_WANTRETURN = 0x1000,
  ES_NUMBER = 0x2000,
};

// Asked for every typed character from the blank upward; accept false
// refuses it. newText is the text with the selection replaced by it.
using TPickCharFilter = void (*)(HWND edit, const std::string& oldText, const std::string& newText, bool& accept,
                                 char ch);

class TPickEditLine;
class TPickList;
class TPickTree;

class TPickEdit : public THandleWidget<QWidget> {
 public:
  // Hook that sees the keys and characters sent to the control first.
  using TKeyHook = std::function<LRESULT(TMessage& msg)>;

  TPickEdit(QWidget* parent, uint32_t style, int32_t id = 0);
  ~TPickEdit() override;

  QLineEdit* Edit() const;
  HWND EditHandle() const;
  QListWidget* List() const;
  QTreeWidget* Tree() const;
  // The drop-down last asked for (null when none).
  QWidget* DropDown() const;
  bool DropDownVisible() const;
  // Shows (after the parent allowed it) or hides the current drop-down.
  void ShowDropDown(bool show);
  int32_t MaxLength() const { return FMaxLength; }
  bool LeavesOnly() const { return FLeavesOnly; }
  int32_t Id() const { return FId; }
  void SetKeyHook(TKeyHook hook) { FKeyHook = std::move(hook); }

  // Picks the list's selected entry (its code: the text before the first
  // blank) or a tree item.
  void PickFromList();
  void PickFromTree(QTreeWidgetItem* item);
  // What the 200 ms timer does: hides a drop-down that lost the focus.
  void CheckFocus();

 protected:
  void Message(TMessage& msg) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  friend class TPickEditLine;
  friend class TPickList;
  friend class TPickTree;
  HWND Owner() const;
  // The edit's key handling; true when the key is swallowed.
  void EditKeyPress(QKeyEvent* e);
  void MoveInDropDown(int32_t vk);
  void FollowText();
  void Pick(const std::string& text);
  HWND DropDownHandle() const;

  TPickEditLine* FEdit = nullptr;
  std::unique_ptr<TPickList> FList;
  std::unique_ptr<TPickTree> FTree;
  QWidget* FCurrent = nullptr;
  QTimer* FTimer = nullptr;
  int32_t FMaxLength = 0;
  TPickCharFilter FFilter = nullptr;
  bool FLeavesOnly = false;
  uint32_t FStyle;
  int32_t FId;
  TKeyHook FKeyHook;
};

// A new "PICKEDIT" child of the parent widget; its handle.
HWND CreatePickEdit(QWidget* parent, uint32_t style, int32_t id, const TRect& bounds);
TPickEdit* FindPickEdit(HWND handle);

}  // namespace folium::kit
