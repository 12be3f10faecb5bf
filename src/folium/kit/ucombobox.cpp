/*
 * Wraps a QComboBox in the engine's window model and lets the owner veto selection changes. The
 * box subclass reports a drop-down opening and each user activation as CN_COMMAND messages to the
 * control's own handle. Dispatch widens and sizes the list on drop-down and, on a selection
 * change, asks CanChange, putting FLastIndex back when refused. Key presses in the edit part are
 * offered to DoKeyDown first.
 */
#include "folium/kit/ucombobox.h"

#include "platform/codec/qtext.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace folium::kit {

class TMyCombobox::TBox : public QComboBox {
 public:
  TBox(TMyCombobox* owner, QWidget* parent) : QComboBox(parent), FOwner(owner) {}
  void showPopup() override {
    // Sent before Qt opens the list, so Dispatch adjusts its width and rows first.
    SendMessage(FOwner->GetHandle(), CN_COMMAND, MakeLong(0, CBN_DROPDOWN), FOwner->GetHandle());
    QComboBox::showPopup();
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    // The edit part's keys go through the box's OnKeyDown first.
    if (watched == lineEdit() && e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      TMessage msg{WM_KEYDOWN, VirtualKeyFromQt(k->key(), k->modifiers() & Qt::KeypadModifier), 0, 0};
      // A false answer from DoKeyDown swallows the key.
      if (!FOwner->DoKeyDown(msg)) return true;
    }
    return QComboBox::eventFilter(watched, e);
  }

 private:
  TMyCombobox* FOwner;
};

void TMyCombobox::Create(HWND parent, bool dropDownList) {
  FDropDownList = dropDownList;
  TWindow::Create(parent, WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE, WS_CHILD | WS_VSCROLL | WS_TABSTOP);
  if (QWidget* p = WidgetOfHandle(parent); p && Widget()) Widget()->setFont(p->font());
  FAutoDropWidth = false;
  FLastIndex = -1;
}

QComboBox* TMyCombobox::Box() const { return qobject_cast<QComboBox*>(Widget()); }

QWidget* TMyCombobox::CreateWindowHandle(QWidget* parent, uint32_t, uint32_t style) {
  FMaxDropItems = 15;
  auto* box = new TBox(this, parent);
  box->setEditable(!FDropDownList);
  // NoInsert keeps Enter in the edit part from adding its text as a new item.
  box->setInsertPolicy(QComboBox::NoInsert);
  if (QLineEdit* edit = box->lineEdit()) edit->installEventFilter(box);
  box->setGeometry(0, 0, 100, box->sizeHint().height());
  if (style & WS_VISIBLE) box->show();
  // Qt emits activated only for user choices, so SetItemIndex never reaches CanChange.
  QObject::connect(box, QOverload<int>::of(&QComboBox::activated), box, [this](int) {
    SendMessage(GetHandle(), CN_COMMAND, MakeLong(0, CBN_SELCHANGE), GetHandle());
  });
  return box;
}

void TMyCombobox::AddItem(const std::string& text) {
  if (QComboBox* b = Box()) b->addItem(platform::toQ(text));
  // Texts at or before a single blank are not worth widening the list for.
  if (text.compare(" ") > 0) {
    const int32_t w = TextWidth(text);
    // The drop width only grows here: FWidest is not lowered by Clear or DeleteItem.
    if (w > FWidest) {
      FWidest = w;
      SetDropWidth(w);
    }
  }
}

void TMyCombobox::AddItems(const rtl::TStrings& strings) {
  for (int32_t i = 0; i < strings.Count(); ++i) AddItem(strings[i]);
}

void TMyCombobox::SetItems(const rtl::TStrings& strings) {
  Clear();
  AddItems(strings);
}

void TMyCombobox::Clear() {
  for (int32_t n = GetCount(); n > 0; --n) DeleteItem(0);
}

void TMyCombobox::DeleteItem(int32_t index) {
  if (QComboBox* b = Box()) b->removeItem(index);
}

int32_t TMyCombobox::Find(int32_t start, const std::string& text, bool exact) const {
  const int32_t n = GetCount();
  if (start < 0) start = 0;
  if (start >= n) return -1;
  // The search begins after start and wraps, testing start last: with 4 items and start 2 it
  // checks 3, 0, 1, 2. A negative start becomes 0, so item 0 is then tested last; an empty list
  // returns -1 above, before any modulo by zero.
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t i = (start + k) % n;
    const std::string item = GetItemText(i);
    // Case-insensitive byte comparison: exact needs equal lengths, otherwise text must be a
    // prefix, so an empty text matches the first item tested.
    if (exact ? item.size() == text.size() && strncasecmp(item.c_str(), text.c_str(), text.size()) == 0
              : item.size() >= text.size() && strncasecmp(item.c_str(), text.c_str(), text.size()) == 0)
      return i;
  }
  return -1;
}

int32_t TMyCombobox::FindString(int32_t start, const std::string& text) const { return Find(start, text, false); }
int32_t TMyCombobox::FindStringExact(int32_t start, const std::string& text) const { return Find(start, text, true); }

std::string TMyCombobox::GetItemText(int32_t index) const {
  QComboBox* b = Box();
  return b && index >= 0 && index < b->count() ? platform::fromQ(b->itemText(index)) : std::string();
}

int32_t TMyCombobox::GetCount() const { return Box() ? Box()->count() : 0; }
int32_t TMyCombobox::GetItemIndex() const { return Box() ? Box()->currentIndex() : -1; }

void TMyCombobox::SetItemIndex(int32_t index) {
  if (QComboBox* b = Box()) b->setCurrentIndex(index);
  // A programmatic selection becomes the new accepted baseline.
  FLastIndex = index;
}

bool TMyCombobox::IsDroppedDown() const { return Box() && Box()->view()->isVisible(); }

void TMyCombobox::ShowDropDown(bool show) {
  if (QComboBox* b = Box()) show ? b->showPopup() : b->hidePopup();
}

void TMyCombobox::SetDropWidth(int32_t width) {
  FDropWidth = width;
  if (QComboBox* b = Box()) b->view()->setMinimumWidth(width);
}

// An empty list still gets 1 row; 40 items get 15.
int32_t TMyCombobox::DropRows() const { return std::clamp(GetCount(), 1, FMaxDropItems); }

void TMyCombobox::SetEditSel(int32_t position) {
  QComboBox* b = Box();
  if (!b || !b->lineEdit()) {
    // A drop-down-list box has no edit part, so there is no caret to place.
    QApplication::beep();
    return;
  }
  b->lineEdit()->setCursorPosition(position);
  b->lineEdit()->deselect();
}

int32_t TMyCombobox::TextWidth(const std::string& text) const {
  const QFont font = Widget() ? Widget()->font() : QFont();
  return QFontMetrics(font).horizontalAdvance(platform::toQ(text));
}

void TMyCombobox::AdjustDropWidth() {
  if (!FAutoDropWidth) return;
  int32_t w = 0;
  // Unlike AddItem, this recomputes from all items, so the width can shrink.
  for (int32_t i = 0; i < GetCount(); ++i) w = std::max(w, TextWidth(GetItemText(i)));
  SetDropWidth(w);
}

void TMyCombobox::AdjustDropHeight() {
  if (QComboBox* b = Box()) b->setMaxVisibleItems(DropRows());
}

bool TMyCombobox::CanChange(int32_t newIndex) {
  bool allow = true;
  if (FOnSelChanging) FOnSelChanging(this, newIndex, allow);
  return allow;
}

void TMyCombobox::Dispatch(TMessage& msg) {
  if (msg.Msg == CN_COMMAND) {
    switch (HiWord(msg.WParam)) {
      case CBN_DROPDOWN:
        AdjustDropWidth();
        AdjustDropHeight();
        break;
      case CBN_SELCHANGE: {
        const int32_t newIndex = GetItemIndex();
        // A refusal reselects FLastIndex through SetItemIndex, which emits no activated, so it
        // does not come back here.
        if (CanChange(newIndex)) FLastIndex = newIndex;
        else SetItemIndex(FLastIndex);
        break;
      }
      default:
        break;
    }
    return;
  }
  TWindow::Dispatch(msg);
}

}  // namespace folium::kit
