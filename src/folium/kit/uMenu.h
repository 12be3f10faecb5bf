#pragma once
// The engine's menus: a tree of TMenuItem objects over Qt menus. Every item
// gets a process-wide command id; an item's entry in its parent's menu is
// made when the item is visible and removed when it is hidden, at the
// position it was inserted at. A menu with a commander asks it, whenever a
// (sub)menu opens, whether each command is visible, enabled and checked, and
// runs the command of a clicked item through it.
//
// Qt's signals become the messages a menu's hidden window receives:
// a triggered entry WM_COMMAND (command id), an opening menu WM_INITMENUPOPUP
// (its handle), a hovered entry WM_MENUSELECT (command id).

#include "folium/base/uCommander.h"
#include "folium/base/uInterface.h"
#include "folium/base/wintypes.h"
#include "rtl/Classes.h"

#include <QImage>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace folium {
class TUtilWindow;
}

namespace folium::kit {

// A menu's handle: the address of its Qt menu; 0 for none.
using HMENU = intptr_t;

enum : uint32_t {
  WM_INITMENUPOPUP = 0x0117,
  WM_MENUSELECT = 0x011F,
};

class TMenu;

class TMenuItem : public rtl::TObject {
 public:
  explicit TMenuItem(TMenuItem* parent = nullptr);
  ~TMenuItem() override;
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;

  // Null when the entry could not be made.
  TMenuItem* AddItem(const std::string& caption);
  TMenuItem* InsertItem(const std::string& caption, int32_t index);
  void DeleteItem(int32_t index);
  void Clear();

  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  TMenuItem* GetItem(int32_t index) const;
  TMenuItem* GetParent() const { return FParent; }
  TMenu* Root();
  const std::string& GetCaption() const { return FCaption; }
  int32_t GetIndex() const { return FIndex; }
  int32_t GetCommandId() const { return FCommandId; }
  const std::string& GetCommand() const { return FCommand; }
  void SetCommand(const std::string& command) { FCommand = command; }
  const std::string& GetHint() const { return FHint; }
  void SetHint(const std::string& hint);
  bool IsSeparator() const { return FCaption == "-"; }

  // Depth-first among the sub-items; null when absent.
  TMenuItem* FindById(int32_t id);
  TMenuItem* FindByHandle(HMENU handle);

  // The item's (sub)menu, made when missing.
  HMENU GetHandle();
  QMenu* GetMenu();
  // The item's entry in its parent's menu; null while hidden.
  QAction* Entry() const { return FEntry; }

  bool GetVisible() const { return FVisible; }
  bool GetEnabled() const { return FEnabled; }
  bool GetChecked() const { return FChecked; }
  void SetVisible(bool value);
  void SetEnabled(bool value);
  void SetChecked(bool value);
  // The item takes both pictures; a null image is none.
  void SetBitmaps(const QImage& unchecked, const QImage& checked);
  const QImage& UncheckedBitmap() const { return FUnchecked; }
  const QImage& CheckedBitmap() const { return FChecked_; }

 protected:
  virtual std::unique_ptr<QMenu> CreateMenuHandle();
  // Hooks a new Qt menu to the root's hidden window.
  void HookMenu(QMenu* menu);

 private:
  bool InsertEntry();
  void RemoveEntry();
  void ApplyEntryState();
  void ApplyBitmaps();

  TMenuItem* FParent;
  std::unique_ptr<QMenu> FMenu;
  std::vector<std::unique_ptr<TMenuItem>> FItems;
  int32_t FIndex = 0;
  int32_t FCommandId;
  std::string FCommand;
  std::string FCaption;
  bool FVisible = true;
  bool FChecked = false;
  bool FEnabled = true;
  std::string FHint;
  QImage FUnchecked;
  QImage FChecked_;
  QAction* FEntry = nullptr;
};

class TMenu : public TMenuItem {
 public:
  using TItemEvent = std::function<void(TMenuItem* item)>;

  // The Qt menu is made on first use (GetHandle); "can not createmenu."
  // when none can be made.
  TMenu();
  ~TMenu() override;

  ICommander* GetCommander() const { return FCommander; }
  void SetCommander(ICommander* commander) { FCommander = commander; }
  void SetOnSelect(TItemEvent e) { FOnSelect = std::move(e); }
  void SetOnClick(TItemEvent e) { FOnClick = std::move(e); }
  // The hidden window that receives the menu's messages; 0 when none.
  HWND MenuWindow() const { return FMenuWindow; }

  // The hidden window's procedure; nothing raised leaves it.
  virtual void DispatchMenuMessage(TMessage& msg);
  // A commander's failure, shown as the window base shows it (a topmost box).
  virtual void HandleException(const std::exception& e);

  // Fill the menu from menu tag text (uRpMenu), adding to the items it has.
  void LoadFromFile(const std::string& fileName);
  void LoadFromText(const std::string& text);

 protected:
  void SetMenuWindow(HWND window) { FMenuWindow = window; }
  // OnClick, then the command through the commander when it is enabled.
  void ClickItem(TMenuItem* item);

 private:
  void InitPopup(HMENU handle);

  // Not owned: the commander is the view that owns the menu.
  ICommander* FCommander = nullptr;
  HWND FMenuWindow = 0;
  TItemEvent FOnSelect;
  TItemEvent FOnClick;
};

class TPopupMenu : public TMenu {
 public:
  TPopupMenu();
  ~TPopupMenu() override;

  // Shows the menu at a screen point and returns when it closes; an error
  // without message when it cannot be shown.
  void PopupAt(int32_t x, int32_t y);
  void Popup();

 protected:
  std::unique_ptr<QMenu> CreateMenuHandle() override;

 private:
  std::unique_ptr<TUtilWindow> FWindow;
};

}  // namespace folium::kit
