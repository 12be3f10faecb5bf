/*
 * Implements self-drawn command bars on kit windows. A tool bar keeps a vector of button records,
 * sizes and places them in Layout, paints them and hit-tests them from the stored rectangles. A
 * menu-bar variant uses a polling timer to switch menus as the mouse crosses buttons. A band
 * container stacks child windows in rows. Mouse messages enter through Dispatch, and a press and
 * release on one button become a reflected command that ends in ButtonClick. Any change to
 * buttons, images or style must be followed by Layout, because painting and hit-testing read only
 * the rectangles it stores.
 */
#include "folium/kit/uToolBar2.h"

#include "platform/codec/qtext.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

namespace folium::kit {

namespace {

// Right-hand part of a drop-down button that holds the arrow; sizing, hit-testing and painting all
// use it, so the arrow and its clickable area move together.
constexpr int32_t kArrowWidth = 13;
constexpr int32_t kSeparatorWidth = 8;

// Indices into FImages, in the order SetBitmaps takes its three pictures.
enum { kNormal = 0, kDisabled = 1, kHot = 2 };

}  // namespace

// ---------------------------------------------------------------- timers

TWindowTimers::~TWindowTimers() = default;

// Reuses the timer already stored under id and drops its old connection, so only the newest proc
// fires. With no proc, each timeout is sent to the window as WM_TIMER with the id in WParam.
// Without a widget it returns false and leaves any earlier timer alone.
bool TWindowTimers::Set(int32_t id, int32_t ms, std::function<void()> proc) {
  if (!FWindow->Widget()) return false;
  auto& t = FTimers[id];
  if (!t) t = std::make_unique<QTimer>();
  t->disconnect();
  t->setInterval(ms);
  // The lambda captures this; the QTimer belongs to FTimers, so it is destroyed with this object
  // and cannot fire afterwards.
  QObject::connect(t.get(), &QTimer::timeout, [this, id, proc] {
    if (proc) proc();
    else SendMessage(FWindow->GetHandle(), WM_TIMER, id, 0);
  });
  t->start();
  return true;
}

// Erasing destroys the QTimer, which stops it; an unknown id does nothing.
void TWindowTimers::Kill(int32_t id) { FTimers.erase(id); }

bool TWindowTimers::Active(int32_t id) const {
  auto it = FTimers.find(id);
  return it != FTimers.end() && it->second->isActive();
}

// ---------------------------------------------------------------- tool bar

TToolBar2::TToolBar2() = default;
TToolBar2::~TToolBar2() = default;

// Created hidden and without keyboard focus, so clicking the bar leaves focus where it was.
void TToolBar2::Create(HWND parent) {
  TWindow::Create(parent, 0, WS_CHILD);
  if (QWidget* w = Widget()) {
    w->setFocusPolicy(Qt::NoFocus);
    w->hide();
  }
}

// Example in list style, with 16x16 images and a caption 40 pixels wide and 15 high: width
// 16+4+40+12=72, height max(16,15)+8=24. Otherwise: width max(16,40)+12=52, height 16+2+15+8=41.
TSize TToolBar2::ButtonSize(const TButtonRecord& b) const {
  if (b.IsSeparator) return {kSeparatorWidth, std::max(FBitmapSize.cy, 16) + 6};
  const QFontMetrics fm(Widget() ? Widget()->font() : QFont());
  const bool text = (b.Style & BTNS_SHOWTEXT) && !b.Caption.empty();
  const int32_t tw = text ? fm.horizontalAdvance(platform::toQ(b.Caption)) : 0;
  const int32_t th = text ? fm.height() : 0;
  // Image space counts only when images are shown and the button has an image index.
  const TSize img = FShowImages && b.Image >= 0 ? FBitmapSize : TSize{};
  int32_t w, h;
  if (FListStyle) {
    w = img.cx + (img.cx && tw ? 4 : 0) + tw + 12;
    h = std::max(img.cy, th) + 8;
  } else {
    w = std::max(img.cx, tw) + 12;
    h = img.cy + (img.cy && th ? 2 : 0) + th + 8;
  }
  h = std::max(h, 22);
  // A width set through SetButtonInfo wins over the content, with no arrow added and no 23-pixel
  // minimum.
  if (b.Width > 0) return {b.Width, h};
  if (b.HasDropDownArrow) w += kArrowWidth;
  return {std::max(w, 23), h};
}

// Places buttons left to right and starts a new row only when wrapping is on and the button would
// pass the right edge. Because x > 0 is required, a button wider than the bar still sits at the
// start of its own row. Hidden separators keep their space.
void TToolBar2::Layout() {
  const int32_t width = GetClientWidth();
  int32_t x = 0, y = 0, rowH = 0;
  for (auto& b : FButtons) {
    if (!b.Visible && !b.IsSeparator) {
      // An empty rectangle makes HitTest and Paint skip the hidden button, and it adds nothing to
      // IdealWidth.
      b.Rect = {};
      continue;
    }
    const TSize s = ButtonSize(b);
    if (FWrapable && x > 0 && x + s.cx > width) {
      x = 0;
      y += rowH;
      rowH = 0;
    }
    b.Rect = Bounds(x, y, s.cx, s.cy);
    x += s.cx;
    rowH = std::max(rowH, s.cy);
  }
  if (FAutoSize && !FButtons.empty()) {
    // Height is the sum of the rows, for example two rows of 24 give 24+24=48. When the last
    // button is hidden its rectangle is empty, and the first button's height is used instead.
    const int32_t h = FButtons.back().Rect.Bottom > 0 ? y + rowH : FButtons[0].Rect.Height();
    if (h > 0 && h != GetHeight()) SetHeight(h);
  }
  Invalidate();
}

// Separators get command id 0. Other buttons get their position plus one when added: after a
// separator at 0, the next button gets 2. GetButtonInfo, HintAt and WM_TOOLBAR_CLICK depend on
// that mapping.
void TToolBar2::AddButton(uint8_t style, const std::string& name, int32_t image, const std::string& caption,
                          const std::string& hint) {
  TButtonRecord b;
  // The arrow is fixed here from the style; SetButtonInfo never changes it.
  b.HasDropDownArrow = style == TBSTYLE_DROPDOWN;
  if (style == TBSTYLE_SEP) {
    b.CommandId = 0;
    b.Style = TBSTYLE_SEP;
    b.IsSeparator = true;
  } else {
    b.CommandId = ButtonCount() + 1;
    b.Style = style | TBSTYLE_AUTOSIZE;
  }
  if (FShowText) b.Style |= BTNS_SHOWTEXT;
  b.Name = name;
  // An empty caption is stored as one space. ButtonSize still measures it, and Paint skips drawing
  // it.
  b.Caption = caption.empty() ? " " : caption;  // the control's string for the button
  b.Hint = hint;
  b.Image = image;
  FButtons.push_back(std::move(b));
  // When not wrapping, this applies the first button's height from the previous layout; Layout
  // then sets the final height.
  SetAutoSize(FAutoSize);
  Layout();
}

const TButtonRecord* TToolBar2::Button(int32_t index) const {
  return index >= 0 && index < ButtonCount() ? &FButtons[index] : nullptr;
}

std::string TToolBar2::GetButtonName(int32_t index) const {
  const TButtonRecord* b = Button(index);
  return b ? b->Name : std::string();
}

void TToolBar2::SetButtonMenu(int32_t index, HMENU menu, HWND menuOwner) {
  if (index < 0 || index >= ButtonCount()) return;
  FButtons[index].Menu = menu;
  FButtons[index].MenuOwner = menuOwner;
}

void TToolBar2::SetButtonEnabled(int32_t index, bool enabled) {
  // Enabling changes only the look, so it repaints without a new layout.
  if (index < 0 || index >= ButtonCount() || FButtons[index].Enabled == enabled) return;
  FButtons[index].Enabled = enabled;
  Invalidate();
}

void TToolBar2::SetButtonVisible(int32_t index, bool visible) {
  // Visibility changes which buttons take space, so the bar is laid out again.
  if (index < 0 || index >= ButtonCount() || FButtons[index].Visible == visible) return;
  FButtons[index].Visible = visible;
  Layout();
}

bool TToolBar2::IsButtonEnabled(int32_t index) const {
  const TButtonRecord* b = Button(index);
  return b && b->Enabled;
}

bool TToolBar2::IsButtonHidden(int32_t index) const {
  const TButtonRecord* b = Button(index);
  return b && !b->Visible;
}

int32_t TToolBar2::IndexOfCommand(int32_t commandId) const {
  // Every separator has id 0, so 0 never names a single button.
  if (commandId == 0) return -1;  // separators
  for (int32_t i = 0; i < ButtonCount(); ++i)
    if (FButtons[i].CommandId == commandId) return i;
  return -1;
}

bool TToolBar2::GetButtonInfo(int32_t index, TTBButtonInfo& info) const {
  // Lookup goes by command id, not position: index 4 finds the button with id 5, even after
  // TBIF_COMMAND has given it that id.
  const int32_t i = IndexOfCommand(index + 1);
  if (i < 0) return false;
  const TButtonRecord& b = FButtons[i];
  info.dwMask = TBIF_IMAGE | TBIF_STATE | TBIF_STYLE | TBIF_LPARAM | TBIF_COMMAND | TBIF_SIZE;
  info.idCommand = b.CommandId;
  info.iImage = b.Image;
  // The pressed bit comes from the mouse state in FPressed.
  info.fsState = (b.Enabled ? TBSTATE_ENABLED : 0) | (b.Checked ? TBSTATE_CHECKED : 0) |
                 (b.Visible ? 0 : TBSTATE_HIDDEN) | (i == FPressed ? TBSTATE_PRESSED : 0);
  info.fsStyle = b.Style;
  // The width is narrowed to 16 bits.
  info.cx = static_cast<uint16_t>(b.Rect.Width());
  info.lParam = b.Data;
  return true;
}

bool TToolBar2::SetButtonInfo(int32_t index, const TTBButtonInfo& info) {
  const int32_t i = IndexOfCommand(index + 1);
  if (i < 0) return false;
  TButtonRecord& b = FButtons[i];
  const uint32_t m = info.dwMask;
  if (m & TBIF_IMAGE) b.Image = info.iImage;
  // Text is only written here; GetButtonInfo does not fill pszText.
  if (m & TBIF_TEXT) b.Caption = info.pszText.empty() ? " " : info.pszText;
  if (m & TBIF_STATE) {
    // A pressed state belongs to the mouse; it is not taken from outside.
    b.Enabled = info.fsState & TBSTATE_ENABLED;
    b.Checked = info.fsState & TBSTATE_CHECKED;
    b.Visible = !(info.fsState & TBSTATE_HIDDEN);
  }
  if (m & TBIF_STYLE) b.Style = info.fsStyle;
  if (m & TBIF_LPARAM) b.Data = info.lParam;
  if (m & TBIF_COMMAND) b.CommandId = info.idCommand;
  // A width of 0 returns the button to its content width.
  if (m & TBIF_SIZE) b.Width = info.cx;
  // Layout runs for any mask, even when nothing changed.
  Layout();
  return true;
}

bool TToolBar2::IsButtonChecked(int32_t index) const {
  const TButtonRecord* b = Button(index);
  return b && b->Checked;
}

TRect TToolBar2::GetButtonRect(int32_t index) const {
  const TButtonRecord* b = Button(index);
  return b ? b->Rect : TRect{};
}

void TToolBar2::SetShowImages(bool on) {
  FShowImages = on;
  UpdateBitmapSize();
}

// A strip's height gives the square cell size, so a strip 16 pixels high gives 16x16 cells. Its
// top-left pixel's colour becomes the mask colour.
void TToolBar2::SetBitmaps(const QImage& normal, const QImage& disabled, const QImage& hot) {
  const QImage* pictures[3] = {&normal, &disabled, &hot};
  for (int kind = 0; kind < 3; ++kind) {
    // The reset drops the earlier list, so a null or too-low picture leaves that kind empty.
    FImages[kind].reset();
    const QImage& p = *pictures[kind];
    if (p.isNull() || p.height() < 9) continue;
    FImages[kind] = std::make_unique<TImageList>(p.height(), p.height(), true);
    const QRgb corner = p.pixel(0, 0);
    FImages[kind]->AddMasked(p, RGB(qRed(corner), qGreen(corner), qBlue(corner)));
  }
  // Recomputes the bitmap size from the new normal list and lays the bar out.
  SetShowImages(FShowImages);
}

void TToolBar2::UpdateBitmapSize() {
  // Only the normal list sets the cell size used for sizing; with images off, buttons are sized as
  // if they had none.
  if (FShowImages && FImages[kNormal]) FBitmapSize = {FImages[kNormal]->Width(), FImages[kNormal]->Height()};
  else FBitmapSize = {};
  Layout();
}

void TToolBar2::SetShowText(bool on) {
  if (on == FShowText) return;
  // Rebuild re-adds every button through AddButton, which applies BTNS_SHOWTEXT again from
  // FShowText.
  if (on) {
    FShowText = true;
    for (auto& b : FButtons)
      if (!b.IsSeparator && !b.Caption.empty()) b.Style |= BTNS_SHOWTEXT;
    UpdateBitmapSize();
    Rebuild();
  } else {
    // This runs while FShowText is still true, so a list-style change can still rebuild; Rebuild
    // returns at once when text is off.
    SetListStyle(true);
    FShowText = false;
    for (auto& b : FButtons) b.Style &= ~BTNS_SHOWTEXT;
    UpdateBitmapSize();
  }
}

void TToolBar2::SetListStyle(bool on) {
  // Rebuilding happens only when text is shown; the repaint below runs even when nothing changed.
  if (on != FListStyle) {
    FListStyle = on;
    Rebuild();
    Layout();
  }
  Invalidate();
}

// Re-adds every button through AddButton, which assigns command ids again by position and derives
// the style from FShowText. The bits stripped below are the ones AddButton adds back.
void TToolBar2::Rebuild() {
  if (!FShowText) return;
  std::vector<TButtonRecord> old;
  // Swapping empties FButtons, so AddButton appends from zero and ids restart at 1.
  old.swap(FButtons);
  for (const auto& o : old) {
    if (o.IsSeparator) AddSeparator();
    else AddButton(o.Style & ~(TBSTYLE_AUTOSIZE | BTNS_SHOWTEXT), o.Name, o.Image, o.Caption, o.Hint);
    // back() is the record AddButton just appended. Menu, visibility, enabled and checked state
    // are copied over, since AddButton does not take them.
    TButtonRecord& b = FButtons.back();
    b.Menu = o.Menu;
    b.MenuOwner = o.MenuOwner;
    b.Visible = o.Visible;
    b.Enabled = o.Enabled;
    b.Checked = o.Checked;
    b.HasDropDownArrow = o.HasDropDownArrow;
    b.IsSeparator = o.IsSeparator;
  }
  // Goes through UpdateBitmapSize to Layout.
  SetShowImages(FShowImages);
  Update();
}

void TToolBar2::SetAutoSize(bool on) {
  FAutoSize = on;
  // When wrapping, the height is left to Layout, which sums the rows.
  if (on && !FButtons.empty() && FButtons[0].Rect.Height() > 0 && !FWrapable) SetHeight(FButtons[0].Rect.Height());
}

void TToolBar2::SetWrapable(bool on) {
  FWrapable = on;
  Layout();
}

int32_t TToolBar2::IdealWidth() const {
  int32_t w = 20;
  // Sums every laid-out width across all rows, plus 20; hidden buttons add 0.
  for (const auto& b : FButtons) w += b.Rect.Width();
  return w;
}

int32_t TToolBar2::HitTest(int32_t x, int32_t y) const {
  // Each button by its own rectangle: rows may wrap and need not start at 0.
  for (int32_t i = 0; i < ButtonCount(); ++i) {
    const TButtonRecord& b = FButtons[i];
    if (!b.Visible && !b.IsSeparator) continue;
    const TRect& r = b.Rect;
    if (y < r.Top || y >= r.Bottom || x < r.Left || x >= r.Right) continue;
    // Example: a drop-down button spanning 0..60 returns -1 for x from 48 to 59. Dispatch then
    // treats that press as a press on the arrow.
    if (b.HasDropDownArrow && x > r.Right - kArrowWidth) return -1;
    return i;
  }
  return -1;
}

std::string TToolBar2::HintAt(int32_t commandId) const {
  // Takes a command id and looks the button up at position id minus one; returns empty when hints
  // are off.
  const TButtonRecord* b = Button(commandId - 1);
  return FShowHint && b ? b->Hint : std::string();
}

// Bottom-left corner of the button in screen coordinates, with x kept at 0 or more.
TPoint TToolBar2::MenuPoint(int32_t index) const {
  const TRect r = GetButtonRect(index);
  QPoint p(r.Left, r.Bottom);
  if (Widget()) p = Widget()->mapToGlobal(p);
  return {std::max(0, p.x()), p.y()};
}

TPoint TToolBar2::CursorPos() const {
  const QPoint p = Widget() ? Widget()->mapFromGlobal(QCursor::pos()) : QPoint();
  return {p.x(), p.y()};
}

void TToolBar2::TrackMenu(int32_t index, TPoint screen) {
  // Menu holds a QMenu pointer, and exec blocks until the menu closes. The index is not checked
  // here; OpenButtonMenu checks it before calling.
  if (auto* menu = reinterpret_cast<QMenu*>(FButtons[index].Menu)) menu->exec(QPoint(screen.X, screen.Y));
}

void TToolBar2::OpenButtonMenu(int32_t index, bool dropDownToo) {
  const TButtonRecord* b = Button(index);
  // A button with an arrow opens its menu only when dropDownToo is set, as on the TBN_DROPDOWN
  // path.
  if (!b || !b->Menu || (b->HasDropDownArrow && !dropDownToo)) return;
  // With FPressed cleared, the release that follows the menu produces no click.
  FPressed = -1;
  TrackMenu(index, MenuPoint(index));
}

void TToolBar2::ButtonPress(TMessage& msg) {
  const int32_t i = HitTest(LoSigned(msg.LParam), HiSigned(msg.LParam));
  if (i < 0) return;
  const TButtonRecord& b = FButtons[i];
  if (b.IsSeparator || !b.Visible || !b.Enabled) return;
  // A press on the button whose menu was just closed by pressing it does not
  // open the menu again.
  FSuppress = !FSuppress && i == FLastMenuIndex && FLastMenuIndex != -1;
  // Set even for buttons without a menu.
  FLastMenuIndex = i;
  if (FSuppress) return;
  // Drop-down buttons open through TBN_DROPDOWN instead, and buttons without a menu do nothing
  // here.
  if (!b.Menu || b.HasDropDownArrow) return;
  OpenButtonMenu(i, false);
  // A synthetic release after the modal menu returns, so the button is repainted unpressed.
  SendMessage(GetHandle(), WM_LBUTTONUP, msg.WParam, msg.LParam);
  const TPoint c = CursorPos();
  const TRect r = GetButtonRect(i);
  // The cursor has left the button, so the next press on it is not suppressed.
  if (!(c.X >= r.Left && c.X < r.Right && c.Y >= r.Top && c.Y < r.Bottom)) FLastMenuIndex = -1;
}

void TToolBar2::Dispatch(TMessage& msg) {
  switch (msg.Msg) {
    case WM_PAINT:
      Paint();
      return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const int32_t i = HitTest(LoSigned(msg.LParam), HiSigned(msg.LParam));
      // Only enabled non-separator buttons can be pressed; HitTest already skips hidden ones.
      FPressed = i >= 0 && FButtons[i].Enabled && !FButtons[i].IsSeparator ? i : -1;
      if (i < 0) {
        // The arrow part of a drop-down button opens its menu.
        for (int32_t k = 0; k < ButtonCount(); ++k) {
          const TRect& r = FButtons[k].Rect;
          const int32_t x = LoSigned(msg.LParam), y = HiSigned(msg.LParam);
          if (FButtons[k].HasDropDownArrow && FButtons[k].Enabled && FButtons[k].Visible && x >= r.Left &&
              x < r.Right && y >= r.Top && y < r.Bottom) {
            NMHDR hdr{GetHandle(), static_cast<uintptr_t>(FButtons[k].CommandId), TBN_DROPDOWN};
            SendMessage(GetHandle(), CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
          }
        }
      }
      Invalidate();
      // On the arrow path i is -1, so ButtonPress returns at once.
      ButtonPress(msg);
      break;
    }
    case WM_LBUTTONUP: {
      const int32_t i = HitTest(LoSigned(msg.LParam), HiSigned(msg.LParam));
      // The exchange makes each press yield at most one command. For example, pressing 3 and
      // releasing over 4 gives none.
      const int32_t pressed = std::exchange(FPressed, -1);
      if (pressed >= 0 && pressed == i) {
        TButtonRecord& b = FButtons[i];
        // Check buttons toggle before the command is sent, so handlers see the new state.
        if (b.Style & TBSTYLE_CHECK) b.Checked = !b.Checked;
        // What the control sends its parent, reflected back to the bar.
        SendMessage(GetHandle(), CN_COMMAND, MakeLong(b.CommandId, 0), GetHandle());
      }
      Invalidate();
      break;
    }
    case CN_COMMAND:
      PostMessage(GetHandle(), WM_TOOLBAR_CLICK, msg.WParam, msg.LParam);
      break;
    case WM_TOOLBAR_CLICK:
      // The command id minus one becomes the position passed to handlers, so an id changed through
      // SetButtonInfo gives a different index.
      ButtonClick(LoWord(msg.WParam) - 1);
      break;
    case CN_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(msg.LParam);
      // idFrom carries the command id; dropDownToo lets buttons with arrows open.
      if (hdr && hdr->code == TBN_DROPDOWN) OpenButtonMenu(static_cast<int32_t>(hdr->idFrom) - 1, true);
      break;
    }
    case WM_SIZE:
      TWindow::Dispatch(msg);
      // Only a wrapping bar depends on its width, so only it is laid out again on resize.
      if (FWrapable) Layout();
      SendMessage(GetParentHandle(), WM_TOOLBAR_HEIGHT, GetHandle(), GetClientHeight());
      return;
    case WM_MOUSEMOVE:
      if (FShowHint && Widget()) {
        const int32_t i = HitTest(LoSigned(msg.LParam), HiSigned(msg.LParam));
        // HitTest gives a position, and HintAt takes a command id, hence the +1.
        const std::string hint = i >= 0 ? HintAt(i + 1) : std::string();
        if (hint.empty()) QToolTip::hideText();
        else QToolTip::showText(QCursor::pos(), platform::toQ(hint), Widget());
      }
      break;
    default:
      break;
  }
  // Cases that break also reach the base; paint and size return earlier.
  TWindow::Dispatch(msg);
}

void TToolBar2::ButtonClick(int32_t index) {
  if (FOnButtonClick) FOnButtonClick(this, index);
}

void TToolBar2::Paint() {
  TWinCanvas* canvas = GetCanvas();
  QPainter* p = canvas ? canvas->Painter() : nullptr;
  // Painting happens only while the canvas has a painter.
  if (!p) return;
  p->fillRect(QRect(0, 0, GetClientWidth(), GetClientHeight()), ToQColor(clBtnFace));
  const QFontMetrics fm(Widget()->font());
  p->setFont(Widget()->font());
  for (int32_t i = 0; i < ButtonCount(); ++i) {
    const TButtonRecord& b = FButtons[i];
    if (!b.Visible && !b.IsSeparator) continue;
    const QRect r(b.Rect.Left, b.Rect.Top, b.Rect.Width(), b.Rect.Height());
    if (b.IsSeparator) {
      p->setPen(ToQColor(GetSysColor(COLOR_BTNSHADOW)));
      p->drawLine(r.center().x(), r.top() + 3, r.center().x(), r.bottom() - 3);
      continue;
    }
    // Checked and pressed buttons get a lighter, framed background.
    if (b.Checked || i == FPressed) {
      p->setPen(ToQColor(GetSysColor(COLOR_BTNSHADOW)));
      p->setBrush(ToQColor(GetSysColor(COLOR_3DLIGHT)));
      p->drawRect(r.adjusted(0, 0, -1, -1));
    }
    int32_t x = r.left() + 6;
    const TImageList* list = !b.Enabled && FImages[kDisabled] ? FImages[kDisabled].get() : FImages[kNormal].get();
    if (FShowImages && list && b.Image >= 0) {
      QImage img = list->Image(b.Image);
      if (!img.isNull()) {
        // Without a disabled list, a disabled image is reduced to its alpha channel, so only its
        // shape is drawn.
        if (!b.Enabled && !FImages[kDisabled]) img = img.convertToFormat(QImage::Format_Alpha8).convertToFormat(QImage::Format_ARGB32);
        const int32_t y = FListStyle ? r.top() + (r.height() - img.height()) / 2 : r.top() + 4;
        // Example: a button 52 wide with a 16-pixel image and no arrow draws the image at left +
        // 18.
        const int32_t ix = FListStyle ? x : r.left() + (r.width() - (b.HasDropDownArrow ? kArrowWidth : 0) - img.width()) / 2;
        p->drawImage(ix, y, img);
      }
      // Text starts after the image cell and a 4-pixel gap, as in ButtonSize's list formula.
      if (FListStyle) x += FBitmapSize.cx + 4;
    }
    // The single-space placeholder from AddButton is never drawn.
    if ((b.Style & BTNS_SHOWTEXT) && b.Caption != " ") {
      p->setPen(ToQColor(b.Enabled ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT)));
      const QString t = platform::toQ(b.Caption);
      if (FListStyle) p->drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, t);
      else p->drawText(QRect(r.left(), r.bottom() - fm.height() - 3, r.width(), fm.height()), Qt::AlignHCenter, t);
    }
    if (b.HasDropDownArrow) {
      // A triangle 6 wide and 3 high, centred vertically and 4 pixels into the arrow area.
      const int32_t ax = r.right() - kArrowWidth + 4, ay = r.center().y();
      p->setPen(Qt::NoPen);
      p->setBrush(ToQColor(GetSysColor(COLOR_BTNTEXT)));
      const QPoint tri[3] = {QPoint(ax, ay - 1), QPoint(ax + 6, ay - 1), QPoint(ax + 3, ay + 2)};
      p->drawPolygon(tri, 3);
    }
  }
}

// ---------------------------------------------------------------- menu bar

void TMenuToolBar::ButtonPress(TMessage& msg) {
  const int32_t i = HitTest(LoSigned(msg.LParam), HiSigned(msg.LParam));
  if (i < 0) return;
  const TButtonRecord* b = Button(i);
  if (b->IsSeparator || !b->Visible || !b->Enabled) return;
  // A suppressed state is used up by this press, which opens the menu again. Any tracking timer
  // left running is stopped.
  if (FSuppress) {
    FTimers.Kill(kTrackTimer);
    FSuppress = false;
  } else {
    FSuppress = i == FLastMenuIndex;
  }
  // With no last menu button there is nothing to suppress.
  if (FLastMenuIndex == -1) FSuppress = false;
  FLastMenuIndex = i;
  if (FSuppress) return;
  // The timer ticks every 10 ms while the modal menu runs; Dispatch uses those WM_TIMER ticks to
  // move to another button's menu.
  FTimers.Set(kTrackTimer, 10);
  if (b->Menu) {
    // Drop-down buttons open here too, from their body.
    OpenButtonMenu(i, true);
    SendMessage(GetHandle(), WM_LBUTTONUP, msg.WParam, msg.LParam);
    const TPoint c = CursorPos();
    const TRect r = GetButtonRect(i);
    if (!(c.X >= r.Left && c.X < r.Right && c.Y >= r.Top && c.Y < r.Bottom)) FLastMenuIndex = -1;
  }
  // Buttons without a menu only start and stop the timer.
  FTimers.Kill(kTrackTimer);
}

void TMenuToolBar::Dispatch(TMessage& msg) {
  if (msg.Msg == WM_TIMER && msg.WParam == kTrackTimer) {
    const TPoint c = CursorPos();
    // A tick with the cursor outside the bar, or on its edge row or column, does nothing and is
    // not passed to the base.
    if (c.X <= 0 || c.X >= GetWidth() || c.Y <= 0 || c.Y >= GetHeight()) return;
    const int32_t j = HitTest(c.X, c.Y);
    if (j >= 0 && j != FLastMenuIndex && IsButtonEnabled(j)) {
      // Moving onto another menu button ends this menu and opens that one.
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      PostMessage(GetHandle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLong(c.X, c.Y));
    }
    return;
  }
  TToolBar2::Dispatch(msg);
}

// ---------------------------------------------------------------- cool bar

TCoolBar2::TCoolBar2() = default;
TCoolBar2::~TCoolBar2() = default;

void TCoolBar2::Create(HWND parent) {
  TWindow::Create(parent, 0, WS_CHILD | WS_CLIPCHILDREN);
  // Starting bounds, until Layout sets the height from the rows. The parent's font is used so the
  // caption widths measured in Layout match it.
  SetBoundsRect(Bounds(0, 0, 80, 10));
  if (QWidget* w = Widget()) {
    w->setFocusPolicy(Qt::NoFocus);
    if (QWidget* p = WidgetOfHandle(parent)) w->setFont(p->font());
  }
}

void TCoolBar2::AddBand(int32_t index, TWindow* child, const std::string& caption, int32_t width, bool brk, bool fixed) {
  // An out-of-range index appends; a null child is then ignored.
  if (index < 0 || index > BandCount()) index = BandCount();
  if (!child) return;
  child->SetParentHandle(GetHandle());
  TReBarBandInfo b;
  b.cbSize = BandInfoSize();
  b.fMask = 0x3F3;
  b.hbmBack = !FBackground.isNull();
  b.clrFore = 0;
  b.clrBack = GetSysColor(COLOR_BTNFACE);
  if (!caption.empty()) {
    b.lpText = caption;
    b.fMask |= RBBIM_TEXT;
  } else {
    // Without a caption, the header is 2 pixels for a fixed band and 9 for one with a gripper.
    b.cxHeader = fixed ? 2 : 9;
    b.fMask |= RBBIM_HEADERSIZE;
  }
  b.hwndChild = child->GetHandle();
  // The child's current size becomes the band's minimum; its height can later be raised by
  // WM_TOOLBAR_HEIGHT.
  b.cxMinChild = child->GetWidth();
  b.cyMinChild = child->GetHeight();
  b.cx = width;
  b.cxIdeal = width;
  b.wID = child->GetHandle();
  // brk starts a new row, and fixed removes the gripper.
  b.fStyle = RBBS_CHILDEDGE | (brk ? uint32_t{RBBS_BREAK} : 0u) | (fixed ? uint32_t{RBBS_NOGRIPPER} : 0u);
  FBands.insert(FBands.begin() + index, b);
  child->SetVisible(true);
  Layout();
}

void TCoolBar2::ShowBand(int32_t index, bool show) {
  if (index < 0 || index >= BandCount()) return;
  if (show) FBands[index].fStyle &= ~RBBS_HIDDEN;
  else FBands[index].fStyle |= RBBS_HIDDEN;
  // The hidden flag and the child's visibility are changed together.
  if (TWindow* w = FindWindow(FBands[index].hwndChild)) w->SetVisible(show);
  Layout();
}

bool TCoolBar2::IsBandVisible(int32_t index) const {
  return index >= 0 && index < BandCount() && !(FBands[index].fStyle & RBBS_HIDDEN);
}

bool TCoolBar2::GetBandInfo(int32_t index, TReBarBandInfo& info) const {
  if (index < 0 || index >= BandCount()) return false;
  info = FBands[index];
  // The size field is always set to the current record size.
  info.cbSize = BandInfoSize();
  return true;
}

bool TCoolBar2::SetBandInfo(int32_t index, const TReBarBandInfo& info) {
  // Records whose cbSize is not the current size are rejected; the fields the mask names are
  // copied, then the bands are laid out again.
  if (index < 0 || index >= BandCount() || info.cbSize != BandInfoSize()) return false;
  TReBarBandInfo& b = FBands[index];
  if (info.fMask & RBBIM_STYLE) b.fStyle = info.fStyle;
  if (info.fMask & RBBIM_COLORS) {
    b.clrFore = info.clrFore;
    b.clrBack = info.clrBack;
  }
  if (info.fMask & RBBIM_TEXT) b.lpText = info.lpText;
  if (info.fMask & RBBIM_CHILD) b.hwndChild = info.hwndChild;
  if (info.fMask & RBBIM_CHILDSIZE) {
    b.cxMinChild = info.cxMinChild;
    b.cyMinChild = info.cyMinChild;
  }
  if (info.fMask & RBBIM_SIZE) b.cx = info.cx;
  if (info.fMask & RBBIM_BACKGROUND) b.hbmBack = info.hbmBack;
  if (info.fMask & RBBIM_ID) b.wID = info.wID;
  if (info.fMask & RBBIM_IDEALSIZE) b.cxIdeal = info.cxIdeal;
  if (info.fMask & RBBIM_HEADERSIZE) b.cxHeader = info.cxHeader;
  Layout();
  return true;
}

std::string TCoolBar2::GetBandText(int32_t index) const {
  if (index < 0 || index >= BandCount()) return {};
  // At most 255 characters are returned.
  return FBands[index].lpText.substr(0, 255);
}

TRect TCoolBar2::GetBandRect(int32_t index) const {
  // Rectangles exist only after Layout; before it, this returns empty.
  return index >= 0 && index < static_cast<int32_t>(FRects.size()) ? FRects[index] : TRect{};
}

void TCoolBar2::SetBackground(const QImage& bitmap) {
  FBackground = bitmap;
  for (auto& b : FBands) b.hbmBack = !bitmap.isNull();
  Invalidate();
}

void TCoolBar2::Layout() {
  // Nested calls are dropped while children are being placed, since resizing a child can come back
  // here through WM_TOOLBAR_HEIGHT.
  if (FLayingOut || !Widget()) return;
  FLayingOut = true;
  const QFontMetrics fm(Widget()->font());
  const int32_t width = GetClientWidth();
  FRects.assign(FBands.size(), TRect{});
  int32_t x = 0, y = 0, rowH = 0;
  std::vector<int32_t> row;
  auto finishRow = [&] {
    // The last band of a row takes the rest of the row.
    if (!row.empty()) FRects[row.back()].Right = std::max(FRects[row.back()].Right, width);
    for (int32_t k : row) FRects[k].Bottom = FRects[k].Top + rowH;
    y += rowH;
    x = 0;
    rowH = 0;
    row.clear();
  };
  for (int32_t i = 0; i < BandCount(); ++i) {
    const TReBarBandInfo& b = FBands[i];
    if (b.fStyle & RBBS_HIDDEN) continue;
    if ((b.fStyle & RBBS_BREAK) && !row.empty()) finishRow();
    // Example: a band with a gripper and a 40-pixel caption gets a header of 9+40+6=55.
    const int32_t header = (b.fMask & RBBIM_TEXT) ? (b.fStyle & RBBS_NOGRIPPER ? 2 : 9) + fm.horizontalAdvance(platform::toQ(b.lpText)) + 6
                                                   : b.cxHeader;
    // A band is at least as wide as its header plus its child's minimum width.
    const int32_t w = std::max(b.cx, header + b.cxMinChild);
    FRects[i] = Bounds(x, y, w, 0);
    // Row height is the tallest child plus 4.
    rowH = std::max(rowH, b.cyMinChild + 4);
    x += w + 2;
    row.push_back(i);
  }
  // Closes the last row; with no visible bands, y stays 0.
  finishRow();
  for (int32_t i = 0; i < BandCount(); ++i) {
    const TReBarBandInfo& b = FBands[i];
    TWindow* child = FindWindow(b.hwndChild);
    if (!child || (b.fStyle & RBBS_HIDDEN)) continue;
    const TRect& r = FRects[i];
    const int32_t header = (b.fMask & RBBIM_TEXT) ? (b.fStyle & RBBS_NOGRIPPER ? 2 : 9) + fm.horizontalAdvance(platform::toQ(b.lpText)) + 6
                                                   : b.cxHeader;
    // The child sits after the header and 2 pixels down, fills the band width minus 2, and keeps
    // its minimum height.
    child->SetBoundsRect(Bounds(r.Left + header, r.Top + 2, std::max(0, r.Width() - header - 2), b.cyMinChild));
  }
  FLayingOut = false;
  if (y != GetHeight()) SetHeight(y);  // the bar is as high as its rows
  Invalidate();
}

void TCoolBar2::Dispatch(TMessage& msg) {
  switch (msg.Msg) {
    case WM_PAINT:
      Paint();
      return;
    case WM_TOOLBAR_HEIGHT: {
      bool changed = false;
      for (auto& b : FBands)
        if (b.hwndChild == static_cast<HWND>(msg.WParam) && b.cyMinChild != msg.LParam) {
          b.cyMinChild = static_cast<int32_t>(msg.LParam);
          changed = true;
        }
      if (changed) Layout();
      return;
    }
    case WM_SIZE:
      TWindow::Dispatch(msg);
      // Bands are laid out for the new width before the height event fires.
      Layout();
      SizeChanged();
      return;
    default:
      break;
  }
  TWindow::Dispatch(msg);
}

// Handlers receive the client height after each resize.
void TCoolBar2::SizeChanged() {
  if (FOnHeightChange) FOnHeightChange(this, GetClientHeight());
  Update();
}

void TCoolBar2::Paint() {
  TWinCanvas* canvas = GetCanvas();
  QPainter* p = canvas ? canvas->Painter() : nullptr;
  if (!p) return;
  const QRect all(0, 0, GetClientWidth(), GetClientHeight());
  if (FBackground.isNull()) p->fillRect(all, ToQColor(clBtnFace));
  else p->drawTiledPixmap(all, QPixmap::fromImage(FBackground));
  p->setFont(Widget()->font());
  for (int32_t i = 0; i < BandCount(); ++i) {
    const TReBarBandInfo& b = FBands[i];
    if (b.fStyle & RBBS_HIDDEN) continue;
    const TRect& r = FRects[i];
    p->setPen(ToQColor(GetSysColor(COLOR_BTNSHADOW)));
    p->drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
    int32_t x = r.Left + 2;
    // The gripper is a highlight line beside a shadow line, and captions start 7 pixels further
    // right.
    if (!(b.fStyle & RBBS_NOGRIPPER)) {
      p->setPen(ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT)));
      p->drawLine(x + 1, r.Top + 3, x + 1, r.Bottom - 4);
      p->setPen(ToQColor(GetSysColor(COLOR_BTNSHADOW)));
      p->drawLine(x + 2, r.Top + 3, x + 2, r.Bottom - 4);
      x += 7;
    }
    if (!b.lpText.empty()) {
      p->setPen(ToQColor(GetSysColor(COLOR_BTNTEXT)));
      p->drawText(QRect(x, r.Top, r.Width(), r.Height()), Qt::AlignVCenter | Qt::AlignLeft, platform::toQ(b.lpText));
    }
  }
}

}  // namespace folium::kit
