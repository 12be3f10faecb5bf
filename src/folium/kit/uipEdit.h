#pragma once
// "IPEDIT": a row of up to 10 "PICKEDIT" sections that behave as one text,
// for codes made of fixed-length sections.
//
//   2024  WParam: const TIpSection*: adds a section, answers its handle
//         (0 when there are already 10)
//   2025  WParam: section number from 1: its handle (0 outside)
//   2026  the section count
//   2027  WParam: section number, LParam: TIpSection* to fill: 1, or 0
//   WM_SETTEXT spreads the text over the sections, WM_GETTEXT and
//   WM_GETTEXTLENGTH join them; WM_ENABLE and WM_SETFONT reach every
//   section; WM_SETFOCUS focuses the first section that is not read-only.
// The sections' 3025 and 3026 reach the parent with the section number in
// WParam; their EN_CHANGE becomes the parent's WM_COMMAND with this
// control's id. Backspace or Left at the start of a section and Right at
// its end move between sections, a full section hands over to the next,
// Enter and Esc are posted to the parent.

#include "folium/base/wintypes.h"
#include "folium/kit/kitwidget.h"

#include <QWidget>

#include <cstdint>
#include <vector>

namespace folium::kit {

class TPickEdit;

enum : uint32_t {
  IPM_ADDSECTION = 2024,
  IPM_GETSECTION = 2025,
  IPM_GETCOUNT = 2026,
  IPM_GETSECTIONINFO = 2027,
};

struct TIpSection {
  HWND Window = 0;        // filled in when added
  uint16_t Length = 0;    // characters; also the width in characters
  uint32_t Style = 0;     // WS_CHILD, WS_VISIBLE and WS_TABSTOP are added
  uint16_t DropDown = 0;  // 1 list, 2 tree, other none
};

inline constexpr int32_t MaxIpSections = 10;

class TIpEdit : public THandleWidget<QWidget> {
 public:
  TIpEdit(QWidget* parent, uint32_t style, int32_t id = 0);
  ~TIpEdit() override;

  int32_t Count() const { return static_cast<int32_t>(FSections.size()); }
  // Section from 0; null outside.
  TPickEdit* Section(int32_t index) const;
  int32_t Id() const { return FId; }

 protected:
  void Message(TMessage& msg) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  HWND Owner() const;
  HWND AddSection(const TIpSection& rec);
  void Layout();
  void FocusSection(int32_t index);
  int32_t IndexOfWindow(HWND window) const;
  int32_t IndexOfEdit(HWND edit) const;
  LRESULT SectionKey(int32_t index, TMessage& msg);

  std::vector<TPickEdit*> FWindows;  // owned by Qt as children
  std::vector<TIpSection> FSections;
  int32_t FId;
  bool FInLayout = false;
};

// A new "IPEDIT" child of the parent widget; its handle.
HWND CreateIpEdit(QWidget* parent, uint32_t style, int32_t id, const TRect& bounds);
TIpEdit* FindIpEdit(HWND handle);

}  // namespace folium::kit
