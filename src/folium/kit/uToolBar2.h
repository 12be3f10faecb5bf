#pragma once
// Command bars of the kit, drawn by themselves on plain kit windows:
//
//   TToolBar2     buttons with captions, image strips, hints and menus
//   TMenuToolBar  a tool bar that behaves as a menu bar
//   TCoolBar2     a band container (Qt has none): rows of bands, each a
//                 caption or gripper and one child window, the rows as high
//                 as their highest child
//
// A press and release on a button reaches the bar as the reflected command
// 48401; the bar posts itself 5394 so the click is handled after the mouse
// is done, then ButtonClick. After every size change a tool bar sends its
// parent 5393 (WParam its handle, LParam its client height); a cool bar
// makes the bands holding that window as high.

#include "folium/kit/imagelist.h"
#include "folium/kit/uMenu.h"
#include "folium/kit/winctrl.h"

#include <QImage>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>



namespace folium::kit {

enum : uint8_t { TBSTYLE_BUTTON = 0, TBSTYLE_SEP = 1, TBSTYLE_CHECK = 2, TBSTYLE_DROPDOWN = 8, TBSTYLE_AUTOSIZE = 0x10, BTNS_SHOWTEXT = 0x40 };
enum : int32_t { TBN_DROPDOWN = -710, TTN_NEEDTEXT = -520 };
enum : uint8_t { TBSTATE_CHECKED = 0x1, TBSTATE_PRESSED = 0x2, TBSTATE_ENABLED = 0x4, TBSTATE_HIDDEN = 0x8 };

// What TB_GETBUTTONINFO / TB_SETBUTTONINFO carry; dwMask says which fields count.
enum : uint32_t {
  TBIF_IMAGE = 0x1, TBIF_TEXT = 0x2, TBIF_STATE = 0x4, TBIF_STYLE = 0x8, TBIF_LPARAM = 0x10, TBIF_COMMAND = 0x20,
  TBIF_SIZE = 0x40,
};
struct TTBButtonInfo {
  uint32_t dwMask = 0;
  int32_t idCommand = 0;
  int32_t iImage = -1;
  uint8_t fsState = 0;  // TBSTATE_*
  uint8_t fsStyle = 0;
  uint16_t cx = 0;      // the button's width
  uintptr_t lParam = 0;
  std::string pszText;  // written only
};

// Per-window timers that arrive as WM_TIMER (WParam = id).
class TWindowTimers {
 public:
  explicit TWindowTimers(TWindow* window) : FWindow(window) {}
  ~TWindowTimers();
  bool Set(int32_t id, int32_t ms, std::function<void()> proc = {});
  void Kill(int32_t id);
  bool Active(int32_t id) const;

 private:
  TWindow* FWindow;
  std::map<int32_t, std::unique_ptr<QTimer>> FTimers;
};

struct TButtonRecord {
  std::string Name;
  HMENU Menu = 0;
  HWND MenuOwner = 0;
  int32_t CommandId = 0;
  std::string Caption;
  std::string Hint;
  uint8_t Style = 0;
  bool Enabled = true;
  bool Visible = true;
  bool Checked = false;
  int32_t Image = -1;
  bool IsSeparator = false;
  bool HasDropDownArrow = false;
  TRect Rect;  // client coordinates after the last layout
  // The control's own: the button's data and a width set through its
  // button info (0: as wide as its content).
  uintptr_t Data = 0;
  int32_t Width = 0;
};

class TToolBar2 : public TWindow {
 public:
  using TButtonClickEvent = std::function<void(rtl::TObject* sender, int32_t index)>;

  TToolBar2();
  ~TToolBar2() override;

  // Hidden child bar with the defaults.
  virtual void Create(HWND parent);

  void AddButton(uint8_t style, const std::string& name, int32_t image, const std::string& caption, const std::string& hint);
  void AddPushButton(const std::string& name, int32_t image, const std::string& caption, const std::string& hint) {
    AddButton(TBSTYLE_BUTTON, name, image, caption, hint);
  }
  void AddCheckButton(const std::string& name, int32_t image, const std::string& caption, const std::string& hint) {
    AddButton(TBSTYLE_CHECK, name, image, caption, hint);
  }
  void AddDropDownButton(const std::string& name, int32_t image, const std::string& caption, const std::string& hint) {
    AddButton(TBSTYLE_DROPDOWN, name, image, caption, hint);
  }
  void AddSeparator() { AddButton(TBSTYLE_SEP, "", -1, "", ""); }

  int32_t ButtonCount() const { return static_cast<int32_t>(FButtons.size()); }
  std::string GetButtonName(int32_t index) const;
  // Null out of range.
  const TButtonRecord* Button(int32_t index) const;
  void SetButtonMenu(int32_t index, HMENU menu, HWND menuOwner);
  void SetButtonEnabled(int32_t index, bool enabled);
  void SetButtonVisible(int32_t index, bool visible);
  bool IsButtonEnabled(int32_t index) const;
  bool IsButtonVisible(int32_t index) const { return !IsButtonHidden(index); }
  bool IsButtonHidden(int32_t index) const;
  bool IsButtonChecked(int32_t index) const;
  TRect GetButtonRect(int32_t index) const;
  // The button with command id index + 1 (false when none). Reading fills
  // image, state, style, data, command and size; writing takes the fields
  // its mask names. A button stays what it was added as (separator,
  // drop-down arrow) whatever style it is given.
  bool GetButtonInfo(int32_t index, TTBButtonInfo& info) const;
  bool SetButtonInfo(int32_t index, const TTBButtonInfo& info);

  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool on) { FShowHint = on; }
  bool ShowImages() const { return FShowImages; }
  void SetShowImages(bool on);
  // Strips of square images, cut by their height and masked by their
  // top-left pixel; a strip lower than 9 pixels gives no list. The caller
  // keeps its pictures.
  void SetBitmaps(const QImage& normal, const QImage& disabled, const QImage& hot);
  void UpdateBitmapSize();
  TSize BitmapSize() const { return FBitmapSize; }
  const TImageList* Images(int32_t kind) const { return FImages[kind].get(); }
  bool ShowText() const { return FShowText; }
  void SetShowText(bool on);
  bool ListStyle() const { return FListStyle; }
  void SetListStyle(bool on);
  void Rebuild();
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool on);
  // Buttons wrap to new rows when the bar is narrower than they are.
  void SetWrapable(bool on);
  int32_t IdealWidth() const;
  // The button under a client point, -1 for none (nor on the arrow part of
  // a drop-down button).
  int32_t HitTest(int32_t x, int32_t y) const;
  std::string HintAt(int32_t commandId) const;

  int32_t LastMenuIndex() const { return FLastMenuIndex; }
  bool Suppress() const { return FSuppress; }

  void SetOnButtonClick(TButtonClickEvent e) { FOnButtonClick = std::move(e); }

 protected:
  void Dispatch(TMessage& msg) override;
  virtual void ButtonClick(int32_t index);
  // Shows a button's menu at a screen point and returns when it closes.
  virtual void TrackMenu(int32_t index, TPoint screen);
  // Where the mouse is, in client coordinates.
  virtual TPoint CursorPos() const;
  virtual void ButtonPress(TMessage& msg);
  void OpenButtonMenu(int32_t index, bool dropDownToo);
  TPoint MenuPoint(int32_t index) const;
  void Layout();
  void Paint();

  TWindowTimers FTimers{this};
  bool FSuppress = false;
  int32_t FLastMenuIndex = -1;

 private:
  TSize ButtonSize(const TButtonRecord& b) const;
  int32_t IndexOfCommand(int32_t commandId) const;

  std::vector<TButtonRecord> FButtons;
  bool FShowHint = false;
  bool FShowText = false;
  bool FShowImages = true;
  bool FAutoSize = true;
  bool FListStyle = true;
  bool FWrapable = false;
  TSize FBitmapSize;
  int32_t FPressed = -1;
  std::unique_ptr<TImageList> FImages[3];  // normal, disabled, hot
  TButtonClickEvent FOnButtonClick;
};

class TMenuToolBar : public TToolBar2 {
 protected:
  void Dispatch(TMessage& msg) override;
  void ButtonPress(TMessage& msg) override;

  static constexpr int32_t kTrackTimer = 1;
};

// What RB_GETBANDINFO / RB_SETBANDINFO carry.
enum : uint32_t {
  RBBIM_STYLE = 0x1, RBBIM_COLORS = 0x2, RBBIM_TEXT = 0x4, RBBIM_CHILD = 0x10, RBBIM_CHILDSIZE = 0x20,
  RBBIM_SIZE = 0x40, RBBIM_BACKGROUND = 0x80, RBBIM_ID = 0x100, RBBIM_IDEALSIZE = 0x200, RBBIM_HEADERSIZE = 0x800,
};
enum : uint32_t { RBBS_BREAK = 0x1, RBBS_CHILDEDGE = 0x4, RBBS_HIDDEN = 0x8, RBBS_NOGRIPPER = 0x100 };

struct TReBarBandInfo {
  uint32_t cbSize = 0;
  uint32_t fMask = 0;
  uint32_t fStyle = 0;
  TColor clrFore = 0;
  TColor clrBack = 0;
  std::string lpText;
  HWND hwndChild = 0;
  int32_t cxMinChild = 0;
  int32_t cyMinChild = 0;
  int32_t cx = 0;
  bool hbmBack = false;  // the bar's background picture
  intptr_t wID = 0;
  int32_t cxIdeal = 0;
  int32_t cxHeader = 0;
};

class TCoolBar2 : public TWindow {
 public:
  using THeightEvent = std::function<void(rtl::TObject* sender, int32_t height)>;

  TCoolBar2();
  ~TCoolBar2() override;

  virtual void Create(HWND parent);

  void AddBand(int32_t index, TWindow* child, const std::string& caption, int32_t width, bool brk, bool fixed);
  void ShowBand(int32_t index, bool show);
  bool IsBandVisible(int32_t index) const;
  int32_t BandCount() const { return static_cast<int32_t>(FBands.size()); }
  bool GetBandInfo(int32_t index, TReBarBandInfo& info) const;
  bool SetBandInfo(int32_t index, const TReBarBandInfo& info);
  std::string GetBandText(int32_t index) const;
  TRect GetBandRect(int32_t index) const;
  void SetBackground(const QImage& bitmap);

  // The common-controls version the band record's size depends on (major
  // in the high word); ours is the newest.
  static uint32_t CommonControlsVersion() { return 0x00060000; }
  static uint32_t BandInfoSize(uint32_t version) { return version > 0x00040046 ? 80 : 56; }
  static uint32_t BandInfoSize() { return BandInfoSize(CommonControlsVersion()); }

  void SetOnHeightChange(THeightEvent e) { FOnHeightChange = std::move(e); }

 protected:
  void Dispatch(TMessage& msg) override;
  virtual void SizeChanged();
  void Layout();

 private:
  void Paint();
  std::vector<TReBarBandInfo> FBands;
  std::vector<TRect> FRects;
  QImage FBackground;
  bool FLayingOut = false;
  THeightEvent FOnHeightChange;
};

}  // namespace folium::kit
