/*
 * Keeps a tree of menu items mirrored onto QMenu objects and QAction entries. Items create their
 * QMenu lazily; an item without one is a plain action in its parent's menu. Activity on the Qt
 * side becomes WM_COMMAND, WM_INITMENUPOPUP and WM_MENUSELECT messages sent to the root TMenu's
 * menu window. The root dispatches these to OnClick, OnSelect and an optional commander, finding
 * items again by command id or menu handle. TPopupMenu provides that window itself and shows the
 * menu at a point.
 */
#include "folium/kit/uMenu.h"

#include "folium/base/uUtilWindow.h"
#include "folium/base/winmsg.h"
#include "folium/kit/dlgfunc.h"
#include "folium/kit/uRpMenu.h"
#include "platform/codec/qtext.h"
#include "rtl/exceptions.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

#include <atomic>

namespace folium::kit {

namespace {

// Every item, roots included, gets the next number: two menus never share
// a command id.
std::atomic<int32_t> gNextCommandId{1};

// A menu's handle is its QMenu address, so FindByHandle can compare handles sent with
// WM_INITMENUPOPUP.
HMENU HandleOf(const QMenu* menu) { return reinterpret_cast<HMENU>(menu); }

// Sends a menu message to the hidden window of the item's root menu.
void SendToMenuWindow(TMenuItem* item, uint32_t msg, WPARAM w) {
  // Items whose topmost ancestor is not a TMenu, or whose root has no window, send nothing.
  TMenu* root = item->Root();
  if (root && root->MenuWindow()) SendMessage(root->MenuWindow(), msg, w, 0);
}

}  // namespace

// ---------------------------------------------------------------- TMenuItem

TMenuItem::TMenuItem(TMenuItem* parent) : FParent(parent), FCommandId(gNextCommandId++) {}

TMenuItem::~TMenuItem() {
  // Children go first, then this item's entry. Disconnecting the menu stops its signals from
  // reaching lambdas that hold this item.
  Clear();
  RemoveEntry();
  if (FMenu) FMenu->disconnect();
}

TMenu* TMenuItem::Root() {
  TMenuItem* item = this;
  while (item->FParent) item = item->FParent;
  // Returns null when the topmost item is not a TMenu.
  return dynamic_cast<TMenu*>(item);
}

TMenuItem* TMenuItem::AddItem(const std::string& caption) { return InsertItem(caption, GetCount()); }

TMenuItem* TMenuItem::InsertItem(const std::string& caption, int32_t index) {
  if (index < 0) index = 0;
  if (index > GetCount()) index = GetCount();
  auto item = std::make_unique<TMenuItem>(this);
  item->FIndex = index;
  item->FCaption = caption;
  // If the entry cannot be added, the new item is destroyed here and never joins FItems.
  try {
    if (!item->InsertEntry()) return nullptr;
  } catch (const rtl::Exception&) {
    return nullptr;  // the menu refused the entry: the item is dropped
  }
  TMenuItem* result = item.get();
  FItems.insert(FItems.begin() + index, std::move(item));
  return result;
}

void TMenuItem::DeleteItem(int32_t index) {
  if (index < 0 || index >= GetCount()) return;
  // Taken out of the list first, so a search during its destruction misses it.
  std::unique_ptr<TMenuItem> item = std::move(FItems[index]);
  FItems.erase(FItems.begin() + index);
}

void TMenuItem::Clear() {
  while (!FItems.empty()) DeleteItem(0);
}

TMenuItem* TMenuItem::GetItem(int32_t index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return FItems[index].get();
}

void TMenuItem::SetHint(const std::string& hint) {
  FHint = hint;
  if (FEntry) FEntry->setStatusTip(platform::toQ(hint));
}

TMenuItem* TMenuItem::FindById(int32_t id) {
  for (auto& item : FItems) {
    if (item->FCommandId == id) return item.get();
    // The search is depth-first; ids are unique, so the first match is the only one.
    if (TMenuItem* found = item->FindById(id)) return found;
  }
  return nullptr;
}

TMenuItem* TMenuItem::FindByHandle(HMENU handle) {
  if (handle == 0) return nullptr;
  for (auto& item : FItems) {
    if (item->FMenu && HandleOf(item->FMenu.get()) == handle) return item.get();
    if (TMenuItem* found = item->FindByHandle(handle)) return found;
  }
  return nullptr;
}

std::unique_ptr<QMenu> TMenuItem::CreateMenuHandle() { return std::make_unique<QMenu>(); }

QMenu* TMenuItem::GetMenu() {
  if (FMenu) return FMenu.get();
  FMenu = CreateMenuHandle();
  if (!FMenu) {
    // The root's failure carries a message. A child's message is empty, and HandleException shows
    // nothing for an empty message.
    if (!FParent) throw rtl::Exception("can not createmenu.");
    throw rtl::Exception("");
  }
  HookMenu(FMenu.get());
  if (FEntry) {
    // The entry becomes the submenu's own entry, at the same place.
    RemoveEntry();
    if (!InsertEntry()) throw rtl::Exception("");
  }
  return FMenu.get();
}

HMENU TMenuItem::GetHandle() { return HandleOf(GetMenu()); }

void TMenuItem::HookMenu(QMenu* menu) {
  QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
    SendToMenuWindow(this, WM_INITMENUPOPUP, HandleOf(menu));
  });
  QObject::connect(menu, &QMenu::hovered, menu, [this](QAction* action) {
    const QVariant id = action->data();
    if (id.isValid()) SendToMenuWindow(this, WM_MENUSELECT, id.toInt());
  });
}

bool TMenuItem::InsertEntry() {
  // Hidden items and the root have no entry; an existing entry is kept. All of these count as
  // success.
  if (!FVisible || !FParent || FEntry) return true;
  QMenu* parentMenu = FParent->GetMenu();
  QAction* action = nullptr;
  if (FMenu) {
    action = FMenu->menuAction();
  } else {
    action = new QAction(parentMenu);  // owned by the parent's menu until removed
    const int32_t id = FCommandId;
    TMenuItem* parent = FParent;
    // Parent and id are captured instead of the item, so the item is found again after the command
    // runs, in case the command deleted it.
    QObject::connect(action, &QAction::triggered, action, [parent, id] {
      TMenu* root = parent->Root();
      if (!root || !root->MenuWindow()) return;
      SendMessage(root->MenuWindow(), WM_COMMAND, id, 0);
      // Qt toggles a checkable entry by itself; the item's state decides.
      if (TMenuItem* item = root->FindById(id)) item->ApplyEntryState();
    });
  }
  action->setData(FCommandId);
  action->setSeparator(IsSeparator());
  action->setText(platform::toQ(FCaption));
  action->setStatusTip(platform::toQ(FHint));
  // Win32 inserts by position: one beyond the end appends.
  const QList<QAction*> actions = parentMenu->actions();
  // For example, with 3 entries in the parent, FIndex 3 appends, while FIndex 1 inserts before the
  // second entry.
  QAction* before = FIndex < actions.size() ? actions[FIndex] : nullptr;
  parentMenu->insertAction(before, action);
  FEntry = action;
  ApplyEntryState();
  ApplyBitmaps();
  return true;
}

void TMenuItem::RemoveEntry() {
  if (!FEntry) return;
  QAction* entry = std::exchange(FEntry, nullptr);
  if (FParent && FParent->FMenu) FParent->FMenu->removeAction(entry);
  // A submenu's own action belongs to that menu and is only detached; a plain action is deleted.
  if (!FMenu || entry != FMenu->menuAction()) delete entry;
}

void TMenuItem::ApplyEntryState() {
  if (!FEntry || IsSeparator()) return;
  FEntry->setEnabled(FEnabled);
  // An entry is checkable only while checked, so unchecked items show no check box.
  FEntry->setCheckable(FChecked);
  FEntry->setChecked(FChecked);
}

void TMenuItem::ApplyBitmaps() {
  if (!FEntry) return;
  if (FUnchecked.isNull() && FChecked_.isNull()) {
    FEntry->setIcon(QIcon());
    return;
  }
  QIcon icon;
  // The unchecked image is the Off icon and the checked image the On icon; an entry with neither
  // image has its icon cleared.
  if (!FUnchecked.isNull()) icon.addPixmap(QPixmap::fromImage(FUnchecked), QIcon::Normal, QIcon::Off);
  if (!FChecked_.isNull()) icon.addPixmap(QPixmap::fromImage(FChecked_), QIcon::Normal, QIcon::On);
  FEntry->setIcon(icon);
}

void TMenuItem::SetVisible(bool value) {
  if (FVisible == value) return;
  FVisible = value;
  // Visibility is applied by adding or removing the entry, not by hiding it.
  if (value) InsertEntry();
  else RemoveEntry();
}

void TMenuItem::SetEnabled(bool value) {
  if (FEnabled == value) return;
  FEnabled = value;
  ApplyEntryState();
}

void TMenuItem::SetChecked(bool value) {
  if (FChecked == value) return;
  FChecked = value;
  ApplyEntryState();
}

void TMenuItem::SetBitmaps(const QImage& unchecked, const QImage& checked) {
  FUnchecked = unchecked;
  FChecked_ = checked;
  ApplyBitmaps();
}

// ---------------------------------------------------------------- TMenu

TMenu::TMenu() : TMenuItem(nullptr) {}

TMenu::~TMenu() = default;

void TMenu::HandleException(const std::exception& e) {
  const std::string text = e.what();
  // Exceptions with an empty message are dropped silently, such as those raised by GetMenu for
  // child items.
  if (text.empty()) return;
  MessageBox(FMenuWindow, text, "", MB_TOPMOST | MB_ICONINFORMATION);
}

void TMenu::ClickItem(TMenuItem* item) {
  if (FOnClick) FOnClick(item);
  // A commander can veto execution through IsEnabled, even after OnClick has run.
  if (!FCommander || item->GetCommand().empty()) return;
  const std::string command = item->GetCommand();
  if (!FCommander->IsEnabled(item, command)) return;
  std::string result;
  FCommander->Execute(item, command, result);
}

void TMenu::InitPopup(HMENU handle) {
  TMenuItem* item = nullptr;
  if (QMenu* own = GetMenu(); handle == reinterpret_cast<HMENU>(own)) item = this;
  else item = FindByHandle(handle);
  if (!item) return;
  const int32_t id = item->GetCommandId();
  // Opening a submenu counts as clicking its item.
  ClickItem(item);
  // The command may have rebuilt the menu.
  if (item != this && FindById(id) != item) return;
  for (int32_t i = 0; i < item->GetCount(); ++i) {
    TMenuItem* sub = item->GetItem(i);
    // Only children with a command are updated from the commander; the others keep their state.
    if (sub->GetCommand().empty()) continue;
    const std::string command = sub->GetCommand();
    const bool visible = FCommander->IsVisible(sub, command);
    const bool enabled = FCommander->IsEnabled(sub, command);
    const bool checked = FCommander->IsChecked(sub, command);
    sub->SetVisible(visible);
    sub->SetEnabled(enabled);
    sub->SetChecked(checked);
  }
}

void TMenu::DispatchMenuMessage(TMessage& msg) {
  try {
    switch (msg.Msg) {
      case WM_COMMAND:
        // The entries send their full command id: past 65535 items a low
        // word alone would name the wrong item.
        if (TMenuItem* item = FindById(static_cast<int32_t>(msg.WParam))) ClickItem(item);
        break;
      case WM_INITMENUPOPUP:
        // InitPopup relies on FCommander being set, which is checked here.
        if (FCommander) InitPopup(msg.WParam);
        break;
      case WM_MENUSELECT:
        if (FOnSelect) {
          if (TMenuItem* item = FindById(static_cast<int32_t>(msg.WParam))) FOnSelect(item);
        }
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    // A failing command must not look like success.
    HandleException(e);
  }
}

void TMenu::LoadFromFile(const std::string& fileName) {
  TRpMenuLoader loader(this);
  loader.LoadFromFile(fileName);
}

void TMenu::LoadFromText(const std::string& text) {
  TRpMenuLoader loader(this);
  loader.LoadFromText(text);
}

// ---------------------------------------------------------------- TPopupMenu

TPopupMenu::TPopupMenu() : FWindow(std::make_unique<TUtilWindow>()) {
  // Messages sent to the popup's own window are routed to this menu.
  FWindow->SetOnMessage([this](TMessage& msg) { DispatchMenuMessage(msg); });
  SetMenuWindow(FWindow->Handle());
  // The menu is created now, so its handle exists before any item is added.
  GetMenu();
}

TPopupMenu::~TPopupMenu() {
  // The window is unregistered first, so items destroyed afterwards send no messages to it.
  SetMenuWindow(0);
  FWindow.reset();
}

std::unique_ptr<QMenu> TPopupMenu::CreateMenuHandle() { return std::make_unique<QMenu>(); }

void TPopupMenu::PopupAt(int32_t x, int32_t y) {
  QMenu* menu = GetMenu();
  if (!menu) throw rtl::Exception("");
  // exec blocks until the menu closes; commands reach the window while it is open.
  menu->exec(QPoint(x, y));
}

void TPopupMenu::Popup() {
  const QPoint p = QCursor::pos();
  PopupAt(p.x(), p.y());
}

}  // namespace folium::kit
