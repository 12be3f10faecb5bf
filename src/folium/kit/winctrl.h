#pragma once
// The window kit's base: TWindow owns one QWidget and routes what happens to
// it through WndProc as numbered messages, in the order the kit promises:
//
//   1. before the message methods
//        WM_PAINT, WM_CONTEXTMENU, WM_MOUSEWHEEL  the class procedure waits
//        WM_KEYDOWN   the class procedure runs only when DoKeyDown allows it
//        WM_KEYUP of Tab  a WM_KEYDOWN is sent first, then the class procedure
//        WM_CTLCOLOR*  reflected to the control in LParam as 48128 + msg;
//                      the class procedure runs when that answers 0
//        others       the class procedure runs; Result is its result
//   2. the message method of the nearest class (Dispatch)
//   3. after: WM_SETFOCUS fires OnSetFocus; an unhandled WM_CONTEXTMENU or
//      WM_MOUSEWHEEL (Result 0) goes to the class procedure, and so on to the
//      parent; WM_LBUTTONDOWN/UP fire OnMouseDown/OnMouseUp.
//   An rtl::Exception anywhere goes to HandleException (a topmost box). At
//   the Qt boundary nothing passes on.
//
// The "class procedure" is the widget's own handling of the Qt event the
// message was made from (nothing for a message sent by SendMessage), so a
// descendant that wraps a Qt control keeps the control's behaviour.
//
// Windows are two-phase: construct the object, then Create(parent, exStyle,
// style). Painting happens only while WM_PAINT is dispatched: GetCanvas()
// then draws on the widget; outside a paint it only measures.

#include "folium/base/winmsg.h"
#include "folium/base/wintypes.h"
#include "folium/kit/Graphics.h"
#include "rtl/Classes.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QPaintDevice;
class QPainter;
class QScrollBar;
class QWidget;
class QObject;

namespace folium::kit {

enum : uint32_t {
  WS_OVERLAPPED = 0x00000000,
  WS_POPUP = 0x80000000,
  WS_CHILD = 0x40000000,
  WS_VISIBLE = 0x10000000,
  WS_DISABLED = 0x08000000,
  WS_CLIPCHILDREN = 0x02000000,
  WS_CAPTION = 0x00C00000,
  WS_BORDER = 0x00800000,
  WS_VSCROLL = 0x00200000,
  WS_HSCROLL = 0x00100000,
  WS_SYSMENU = 0x00080000,
  WS_THICKFRAME = 0x00040000,
  WS_TABSTOP = 0x00010000,
  WS_OVERLAPPEDWINDOW = 0x00CF0000,  // 13565952
};

enum : uint32_t {
  WS_EX_TOPMOST = 0x00000008,
  WS_EX_TOOLWINDOW = 0x00000080,
  WS_EX_WINDOWEDGE = 0x00000100,
  WS_EX_CLIENTEDGE = 0x00000200,
  WS_EX_OVERLAPPEDWINDOW = 0x00000300,  // 768
};

// The header a WM_NOTIFY carries in LParam.
struct NMHDR {
  HWND hwndFrom = 0;
  uintptr_t idFrom = 0;
  int32_t code = 0;
};

class TWinCanvas;

// What WM_DRAWITEM carries in LParam.
struct DRAWITEMSTRUCT {
  uint32_t CtlType = 0;
  uint32_t CtlID = 0;
  uint32_t itemID = 0;
  uint32_t itemAction = 0;
  uint32_t itemState = 0;
  HWND hwndItem = 0;
  TWinCanvas* canvas = nullptr;
  TRect rcItem;
  uintptr_t itemData = 0;
};

// Custom drawing: while it paints, a control asks its owner (NM_CUSTOMDRAW)
// once for the whole paint and, when the answer says CDRF_NOTIFYITEMDRAW,
// again for each item, and draws as the answers say.
enum : int32_t { NM_CUSTOMDRAW = -12 };
enum : uint32_t {
  CDDS_PREPAINT = 0x1,
  CDDS_POSTPAINT = 0x2,
  CDDS_ITEM = 0x10000,
  CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT,
  CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT,
};
enum : uint32_t {
  CDRF_DODEFAULT = 0x0,
  CDRF_NEWFONT = 0x2,
  CDRF_SKIPDEFAULT = 0x4,
  CDRF_NOTIFYPOSTPAINT = 0x10,
  CDRF_NOTIFYITEMDRAW = 0x20,
};
enum : uint32_t { CDIS_SELECTED = 0x1, CDIS_DISABLED = 0x4, CDIS_FOCUS = 0x10, CDIS_HOT = 0x40 };

struct NMCUSTOMDRAW {
  NMHDR hdr;
  uint32_t dwDrawStage = 0;
  // The device context: draws during the item stages, only measures before.
  TWinCanvas* canvas = nullptr;
  TRect rc;
  uintptr_t dwItemSpec = 0;  // the item (a tree's HTREEITEM)
  uint32_t uItemState = 0;   // CDIS_*
  intptr_t lItemlParam = 0;  // the item's data
};

// The Qt font of a font: style, and the Windows height rule in pixels.
QFont ToQFont(const TFont& f);

// TColor <-> QColor; system colours are resolved.
QColor ToQColor(TColor c);
inline TColor FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

// A scroll bar's state, kept as Windows keeps it.
struct TScrollInfo {
  int32_t Min = 0;
  int32_t Max = 100;
  int32_t Page = 0;
  int32_t Pos = 0;
  int32_t TrackPos = 0;
};

class TWindow;

// A canvas over QPainter: on a window while it paints, on a QImage, on a
// printer. Fonts are measured for the device it stands on (the screen when
// it stands on nothing).
class TWinCanvas : public TCanvas {
 public:
  TWinCanvas();
  ~TWinCanvas() override;

  // Binds to a window: draws only while the window paints.
  void SetWindow(TWindow* window);
  TWindow* Window() const { return FWindow; }
  // Draws on any paint device until EndDevice (or destruction).
  void BeginDevice(QPaintDevice* device);
  void EndDevice();
  // Draws through a painter somebody else owns.
  void Attach(QPainter* painter);
  void Detach();
  // The painter, opened on the device on first use; null when there is
  // nothing to paint on.
  QPainter* Painter();
  QFont QtFont() const;

  TSize TextExtent(std::string_view text) override;
  void TextOut(int32_t x, int32_t y, std::string_view text) override;
  void TextRect(const TRect& clip, int32_t x, int32_t y, std::string_view text) override;
  void LineTo(int32_t x, int32_t y) override;
  void Rectangle(const TRect& r) override;
  void FillRect(const TRect& r) override;
  void Polygon(const TPoint* points, int32_t count) override;

 private:
  friend class TWindow;
  void SetDevice(QPaintDevice* device);
  void ApplyPen(QPainter& p);
  void ApplyBrush(QPainter& p);
  void ApplyMode(QPainter& p);
  void DrawText(const TRect* clip, int32_t x, int32_t y, std::string_view text);

  TWindow* FWindow = nullptr;
  QPaintDevice* FDevice = nullptr;
  QPainter* FPainter = nullptr;
  std::unique_ptr<QPainter> FOwnPainter;
};

// Process-wide cursor that overrides every window's own cursor while not 0.
class TScreen {
 public:
  int32_t Cursor() const { return FCursor; }
  void SetCursor(int32_t id) { FCursor = id; }

 private:
  int32_t FCursor = 0;
};
TScreen& Screen();

class TWindow : public rtl::TObject, public TMessageTarget {
 public:
  using TNotifyEvent = std::function<void(rtl::TObject* sender)>;
  using TKillFocusEvent = std::function<void(rtl::TObject* sender, HWND focused)>;
  using TKeyDownEvent = std::function<void(int32_t key, bool& allow)>;
  using TMouseEvent = std::function<void(rtl::TObject* sender, int32_t keys, int32_t x, int32_t y)>;

  TWindow();
  ~TWindow() override;

  void Create(HWND parent, uint32_t exStyle, uint32_t style);
  void CreateOverlapped(HWND parent);
  // Replaces the window, keeping its font, bounds and visibility.
  void RecreateWnd(HWND parent, uint32_t exStyle, uint32_t style);

  virtual void WndProc(TMessage& msg);

  // Overridable operations.
  virtual void HandleException(const std::exception& e);
  // The window class: the object's class name unless a descendant wraps a
  // control. Shown as the widget's object name.
  virtual std::string GetWndClassName() const;
  virtual int32_t GetClassCursor() const { return IDC_ARROW; }
  virtual TColor GetClassBrush() const { return clBtnFace; }
  virtual uint32_t GetClassStyle() const { return 40; }  // own DC, double clicks
  // The new widget (parent may be null); the window owns it.
  virtual QWidget* CreateWindowHandle(QWidget* parent, uint32_t exStyle, uint32_t style);
  virtual bool DoKeyDown(TMessage& msg);
  virtual void Resize();
  virtual bool DoContextMenu(HWND window, int32_t x, int32_t y);
  virtual void DestroyWnd();
  virtual void DblClick();
  virtual void SetFont(const QFont& font);

  HWND GetHandle() const { return FHandle; }
  uint32_t Style() const { return FStyle; }
  uint32_t ExStyle() const { return FExStyle; }
  QWidget* Widget() const { return FWidget; }

  int32_t GetLeft() const;
  int32_t GetTop() const;
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  void SetLeft(int32_t v);
  void SetTop(int32_t v);
  void SetWidth(int32_t v);
  void SetHeight(int32_t v);
  TRect GetBoundsRect() const;
  void SetBoundsRect(const TRect& r);
  TRect GetClientRect() const;
  int32_t GetClientWidth() const { return GetClientRect().Width(); }
  int32_t GetClientHeight() const { return GetClientRect().Height(); }
  void SetClientWidth(int32_t v);
  void SetClientHeight(int32_t v);
  bool GetVisible() const;
  void SetVisible(bool v);
  void SetEnabled(bool v);
  void SetFocus();
  std::string GetText() const;
  void SetText(const std::string& text);
  HWND GetParentHandle() const;
  void SetParentHandle(HWND parent);
  void Invalidate();
  void InvalidateRect(const TRect* r, bool erase);
  void Update();
  void Repaint();
  TWinCanvas* GetCanvas();
  // The area being painted while WM_PAINT is dispatched.
  TRect PaintRect() const { return FPaintRect; }
  int32_t Cursor() const { return FCursor; }
  void SetCursor(int32_t id);

  void SetOnKillFocus(TKillFocusEvent e) { FOnKillFocus = std::move(e); }
  void SetOnDblClick(TNotifyEvent e) { FOnDblClick = std::move(e); }
  void SetOnKeyDown(TKeyDownEvent e) { FOnKeyDown = std::move(e); }
  void SetOnResize(TNotifyEvent e) { FOnResize = std::move(e); }
  void SetOnSetFocus(TNotifyEvent e) { FOnSetFocus = std::move(e); }
  void SetOnMouseDown(TMouseEvent e) { FOnMouseDown = std::move(e); }
  void SetOnMouseUp(TMouseEvent e) { FOnMouseUp = std::move(e); }

  // Scroll bars ("H" bar 0, "V" bar 1). Setting the state moves the bar only.
  TScrollInfo GetScrollInfo(int32_t bar) const { return FScroll[bar & 1]; }
  void SetScrollInfo(int32_t bar, const TScrollInfo& info);

  void DispatchMessage(TMessage& msg) override { WndProc(msg); }
  QObject* MessageObject() const override;

 protected:
  // Message methods: descendants handle their numbers and pass the rest on.
  virtual void Dispatch(TMessage& msg);
  // The class procedure for msg: the widget's own handling of the Qt event
  // being translated, or DefaultHandler for a sent message.
  LRESULT CallClassProc(TMessage& msg);
  virtual LRESULT DefaultHandler(TMessage& msg);

  TKillFocusEvent FOnKillFocus;
  TNotifyEvent FOnDblClick;
  TKeyDownEvent FOnKeyDown;
  TNotifyEvent FOnResize;
  TNotifyEvent FOnSetFocus;
  TMouseEvent FOnMouseDown;
  TMouseEvent FOnMouseUp;

 private:
  class TEventBridge;
  friend class TEventBridge;
  bool QtEvent(QEvent* e);
  bool Translate(QEvent* e, uint32_t msgNo, WPARAM w, LPARAM l, LRESULT* result = nullptr);
  void WidgetGone();
  void LayoutScrollBars();
  void ScrollBarAction(int32_t bar, int action);
  void SyncScrollBar(int32_t bar);

  std::unique_ptr<TEventBridge> FBridge;
  QPointer<QWidget> FWidget;
  HWND FHandle = 0;
  std::unique_ptr<TWinCanvas> FCanvas;
  int32_t FCursor = 0;
  uint32_t FStyle = 0;
  uint32_t FExStyle = 0;
  TScrollInfo FScroll[2];
  QPointer<QScrollBar> FBars[2];
  // The Qt event behind the message being handled, for CallClassProc.
  TMessage* FQtMsg = nullptr;
  QEvent* FQtEvent = nullptr;
  TRect FPaintRect;
};

class TScrollWindow : public TWindow {
 public:
  using TScrollEvent = std::function<void(rtl::TObject* sender, int32_t dx, int32_t dy)>;

  // TWindow::Create with both scroll bars.
  void Create(HWND parent, uint32_t exStyle, uint32_t style);

  virtual void DoScroll(TMessage& msg, int32_t bar);
  virtual void ScrollTo(int32_t pos, int32_t bar);

  int32_t GetHorzPos() const { return GetScrollInfo(SB_HORZ).Pos; }
  int32_t GetVertPos() const { return GetScrollInfo(SB_VERT).Pos; }
  void SetHorzPos(int32_t v);
  void SetVertPos(int32_t v);
  int32_t GetHorzPage() const { return GetScrollInfo(SB_HORZ).Page; }
  int32_t GetVertPage() const { return GetScrollInfo(SB_VERT).Page; }
  void SetHorzPage(int32_t v);
  void SetVertPage(int32_t v);
  int32_t GetHorzRange() const;
  int32_t GetVertRange() const;
  void SetHorzRange(int32_t v);
  void SetVertRange(int32_t v);

  void SetOnScroll(TScrollEvent e) { FOnScroll = std::move(e); }

 protected:
  void Dispatch(TMessage& msg) override;

 private:
  TScrollEvent FOnScroll;
};

// The window behind a handle, null when the handle names none (or no kit window).
TWindow* FindWindow(HWND handle);
QWidget* WidgetOfHandle(HWND handle);
// The handle of the kit window that owns a widget, or of its nearest owning ancestor.
HWND HandleOfWidget(const QWidget* widget);
// Windows virtual-key code of a Qt key.
int32_t VirtualKeyFromQt(int qtKey, bool keypad);
// The Qt cursor shape of a predefined cursor id.
int QtCursorShape(int32_t id);

}  // namespace folium::kit
