/*
 * Looks up the Qt widget behind a window handle and answers system-style window queries through
 * it. Dialog control ids are kept as a dynamic property on the widget. Texts cross the boundary as
 * byte strings made by platform::fromQ and platform::toQ. Scroll bar state lives on the TWindow
 * found by handle. The client rect comes from that TWindow when there is one, else from the
 * widget's own size, so the client-size setters, ScrollClientArea and HitTestAtCursor also work
 * for plain widgets. Each entry resolves the handle first and does nothing, or returns 0, false or
 * empty, when nothing is found.
 */
#include "folium/kit/winfunc.h"

#include "platform/codec/qtext.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>

namespace folium::kit {

namespace {

// Property name under which SetDlgItemId stores a control's id and GetDlgItem looks for it; both
// must use the same name.
constexpr const char* kIdProperty = "folium.ctlid";

QWidget* W(HWND h) { return WidgetOfHandle(h); }

// Byte length of the first n characters of a text in GBK.
int32_t GbkLength(const QString& s, int32_t chars) {
  return static_cast<int32_t>(platform::fromQ(s.left(chars)).size());
}

// The checks run in order and the first class that matches gives the text. A combo box gives its
// current text. Any other widget falls back to its window title.
std::string WidgetText(const QWidget* w) {
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return platform::fromQ(e->text());
  if (auto* l = qobject_cast<const QLabel*>(w)) return platform::fromQ(l->text());
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return platform::fromQ(b->text());
  if (auto* c = qobject_cast<const QComboBox*>(w)) return platform::fromQ(c->currentText());
  // A multi-line edit's lines end in CR LF, as the system's edits keep them.
  if (auto* m = qobject_cast<const QPlainTextEdit*>(w)) return platform::fromQ(m->toPlainText().replace('\n', "\r\n"));
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return platform::fromQ(g->title());
  return platform::fromQ(w->windowTitle());
}

}  // namespace

// findChildren searches every descendant, not just direct children, and the first match wins, so a
// duplicate id hides the later control. Widgets that never got an id have an invalid property and
// are skipped.
QWidget* GetDlgItem(HWND dialog, int32_t id) {
  QWidget* d = W(dialog);
  if (!d) return nullptr;
  for (QWidget* c : d->findChildren<QWidget*>()) {
    const QVariant v = c->property(kIdProperty);
    if (v.isValid() && v.toInt() == id) return c;
  }
  return nullptr;
}

void SetDlgItemId(QWidget* control, int32_t id) {
  if (control) control->setProperty(kIdProperty, id);
}

// maxLength counts bytes of the converted text, not characters. A negative value means no limit
// and 0 gives an empty string, e.g. "abcde" with maxLength 3 gives "abc".
std::string GetDlgItemStr(HWND dialog, int32_t id, int32_t maxLength) {
  QWidget* item = GetDlgItem(dialog, id);
  if (!item) return {};
  std::string s = WidgetText(item);
  if (maxLength >= 0 && static_cast<int32_t>(s.size()) > maxLength) s.resize(maxLength);
  return s;
}

// Works only on a QLineEdit; any other widget gives 0. The result is the selection start, or the
// caret when nothing is selected, measured in GBK bytes, e.g. a caret after two Chinese characters
// gives 4.
int32_t EditGetSelStart(HWND edit) {
  auto* e = qobject_cast<QLineEdit*>(W(edit));
  if (!e) return 0;
  const int32_t start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
  return GbkLength(e->text(), start);
}

// Measured in converted bytes like EditGetSelStart, so the two values can be used together as a
// byte range of the text.
int32_t EditGetSelLength(HWND edit) {
  auto* e = qobject_cast<QLineEdit*>(W(edit));
  if (!e || !e->hasSelectedText()) return 0;
  return static_cast<int32_t>(platform::fromQ(e->selectedText()).size());
}

// False when either handle does not resolve or both name the same widget. Otherwise true only when
// window appears in other's chain of parents.
bool IsAncestorWindow(HWND window, HWND other) {
  QWidget* a = W(window);
  QWidget* b = W(other);
  if (!a || !b || a == b) return false;
  return a->isAncestorOf(b) || [&] {
    for (QWidget* p = b->parentWidget(); p; p = p->parentWidget())
      if (p == a) return true;
    return false;
  }();
}

// Walks every parent up to the top and keeps the last one that has a handle, skipping parents
// without one. When no parent has a handle, or the handle does not resolve, the window itself is
// returned.
HWND RootWindowOf(HWND window) {
  HWND root = window;
  QWidget* w = W(window);
  for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
    const HWND h = HandleOfWidget(p);
    if (h) root = h;
  }
  return root;
}

int32_t ScrollBarOf(char letter) { return (letter == 'V' || letter == 'v') ? SB_VERT : SB_HORZ; }

// Read, change, write back, so the page and position set by the other setters survive a range
// change. The same pattern is used by SetScrollPosOf and SetScrollPageOf.
void SetScrollRangeOf(HWND window, char letter, int32_t minimum, int32_t maximum) {
  if (TWindow* w = FindWindow(window)) {
    TScrollInfo s = w->GetScrollInfo(ScrollBarOf(letter));
    s.Min = minimum;
    s.Max = maximum;
    w->SetScrollInfo(ScrollBarOf(letter), s);
  }
}

void SetScrollPosOf(HWND window, char letter, int32_t pos) {
  if (TWindow* w = FindWindow(window)) {
    TScrollInfo s = w->GetScrollInfo(ScrollBarOf(letter));
    s.Pos = pos;
    w->SetScrollInfo(ScrollBarOf(letter), s);
  }
}

void SetScrollPageOf(HWND window, char letter, int32_t page) {
  if (TWindow* w = FindWindow(window)) {
    TScrollInfo s = w->GetScrollInfo(ScrollBarOf(letter));
    s.Page = page;
    w->SetScrollInfo(ScrollBarOf(letter), s);
  }
}

// info is left untouched when false is returned.
bool GetScrollInfoOf(HWND window, char letter, TScrollInfo& info) {
  TWindow* w = FindWindow(window);
  if (!w) return false;
  info = w->GetScrollInfo(ScrollBarOf(letter));
  return true;
}

// Zero offsets return before anything is painted or moved. The scroll is clipped to the client
// rect. Only the SW_SCROLLCHILDREN bit of flags is read here.
void ScrollClientArea(HWND window, int32_t dx, int32_t dy, int32_t flags) {
  QWidget* w = W(window);
  if (!w || (dx == 0 && dy == 0)) return;
  const TRect c = GetClientRectOf(window);
  w->scroll(dx, dy, QRect(c.Left, c.Top, c.Width(), c.Height()));
  if (!(flags & SW_SCROLLCHILDREN)) return;
  // Only direct children are moved, and grandchildren follow their parents. Scroll bars and
  // top-level windows stay where they are.
  for (QObject* o : w->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (!child || qobject_cast<QScrollBar*>(child) || child->isWindow()) continue;
    child->move(child->pos() + QPoint(dx, dy));
  }
}

// Both corners are mapped separately. An unresolved handle returns r unchanged, still in client
// coordinates.
TRect ClientRectToScreen(HWND window, const TRect& r) {
  QWidget* w = W(window);
  if (!w) return r;
  const QPoint a = w->mapToGlobal(QPoint(r.Left, r.Top));
  const QPoint b = w->mapToGlobal(QPoint(r.Right, r.Bottom));
  return TRect{a.x(), a.y(), b.x(), b.y()};
}

// Every bit of mask must be set, so a mask of 0 is true for any window that is found.
bool HasWindowStyle(HWND window, uint32_t mask) {
  TWindow* w = FindWindow(window);
  return w && (w->Style() & mask) == mask;
}

void SetWindowRect(HWND window, const TRect& r) {
  // A negative width or height is clamped to 0 before setGeometry.
  if (QWidget* w = W(window)) w->setGeometry(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
}

void SetWindowBounds(HWND window, int32_t left, int32_t top, int32_t width, int32_t height) {
  QWidget* w = W(window);
  if (!w) return;
  const QRect g = w->geometry();
  w->setGeometry(left == -1 ? g.x() : left, top == -1 ? g.y() : top, width == -1 ? g.width() : width,
                 height == -1 ? g.height() : height);
  // Example: (-1, -1, 200, -1) changes only the width to 200 and then schedules a repaint.
  w->update();
}

TRect GetClientRectOf(HWND window) {
  if (TWindow* t = FindWindow(window)) return t->GetClientRect();
  if (QWidget* w = W(window)) return TRect{0, 0, w->width(), w->height()};
  return {};
}

TRect GetWindowRectInParent(HWND window) {
  QWidget* w = W(window);
  if (!w) return {};
  const QRect g = w->geometry();
  // Position relative to the parent widget, from Qt geometry, not screen coordinates.
  return Bounds(g.x(), g.y(), g.width(), g.height());
}

int32_t GetWindowMetric(HWND window, char letter) {
  const TRect r = GetWindowRectInParent(window);
  switch (letter) {
    case 'w': return r.Width();
    case 'h': return r.Height();
    case 'x': return r.Left;
    case 'y': return r.Top;
    default: return 0;
  }
}

int32_t ClientWidthOf(HWND window) { return GetClientRectOf(window).Width(); }
int32_t ClientHeightOf(HWND window) { return GetClientRectOf(window).Height(); }

void SetClientWidthOf(HWND window, int32_t width) {
  // Keeps the frame difference between outer and client width. Example: a widget 300 wide with a
  // client 280 wide asked for 400 is resized to 420.
  if (QWidget* w = W(window)) w->resize(w->width() - ClientWidthOf(window) + width, w->height());
}

void SetClientHeightOf(HWND window, int32_t height) {
  if (QWidget* w = W(window)) w->resize(w->width(), w->height() - ClientHeightOf(window) + height);
}

// The reference rect is the frame of a top-level reference, the screen rect of a child reference,
// or the primary screen when the reference is null. With no screen it stays an empty rect at 0,0.
// Example: reference x 100, width 800, widget width 300 gives x = 100 + 250 = 350.
void CenterWidgetOn(QWidget* widget, QWidget* reference) {
  if (!widget) return;
  QRect ref;
  if (reference) {
    ref = reference->isWindow() ? reference->frameGeometry()
                                : QRect(reference->mapToGlobal(QPoint(0, 0)), reference->size());
  } else if (QScreen* s = QGuiApplication::primaryScreen()) {
    ref = s->geometry();
  }
  const QRect me = widget->frameGeometry();
  QPoint p(ref.x() + (ref.width() - me.width()) / 2, ref.y() + (ref.height() - me.height()) / 2);
  // The centre is worked out in screen coordinates, so a child widget's point is mapped into its
  // parent before the move.
  if (!widget->isWindow() && widget->parentWidget()) p = widget->parentWidget()->mapFromGlobal(p);
  widget->move(p);
}

void CenterWindowOn(HWND window, HWND reference) { CenterWidgetOn(W(window), W(reference)); }

// Only top-level windows are handled. Changing a window flag hides a visible Qt window, so it is
// shown again, and WA_ShowWithoutActivating keeps that re-show from taking focus.
void SetWindowTopMost(HWND window, bool topMost) {
  QWidget* w = W(window);
  if (!w || !w->isWindow()) return;
  const bool visible = w->isVisible();
  w->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
  if (visible) {
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    w->show();
  }
}

std::string GetWindowStr(HWND window) {
  QWidget* w = W(window);
  return w ? WidgetText(w) : std::string();
}

// Mirrors WidgetText. Carriage returns are removed for a multi-line edit, so CR LF text read back
// through GetWindowStr goes in unchanged. A combo box that is not editable receives the text as
// its window title.
void SetWindowStr(HWND window, const std::string& text) {
  QWidget* w = W(window);
  if (!w) return;
  const QString q = platform::toQ(text);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(q);
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(q);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(q);
  else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->setPlainText(QString(q).remove('\r'));
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(q);
  else if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable()) c->setEditText(q);
  else w->setWindowTitle(q);
}

// Ids with no matching control are skipped without error.
void EnableDlgItems(HWND dialog, bool enable, std::initializer_list<int32_t> ids) {
  for (int32_t id : ids)
    if (QWidget* item = GetDlgItem(dialog, id)) item->setEnabled(enable);
}

int32_t HitTestAtCursor(HWND window) {
  QWidget* w = W(window);
  if (!w) return 0;
  const QPoint p = w->mapFromGlobal(QCursor::pos());
  const TRect c = GetClientRectOf(window);
  // Right and bottom edges are exclusive, so a point on the client rect's right edge is outside.
  return (p.x() >= c.Left && p.x() < c.Right && p.y() >= c.Top && p.y() < c.Bottom) ? HTCLIENT : 0;
}

LRESULT SendMessageRec(HWND window, TMessage& msg) {
  // The result is also stored in msg.Result so the caller's record carries it.
  msg.Result = SendMessage(window, msg.Msg, msg.WParam, msg.LParam);
  return msg.Result;
}

}  // namespace folium::kit
