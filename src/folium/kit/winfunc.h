#pragma once
// Window geometry, scroll bars and texts by handle. Every operation takes
// the window handle first and answers 0, false or empty for a handle that
// names no window.

#include "folium/base/wintypes.h"
#include "folium/kit/winctrl.h"

#include <initializer_list>
#include <string>

class QWidget;

namespace folium::kit {

enum : int32_t { SW_SCROLLCHILDREN = 1, SW_INVALIDATE = 2, SW_ERASE = 4 };

// A dialog's control by its id (controls carry integer ids like resources).
QWidget* GetDlgItem(HWND dialog, int32_t id);
void SetDlgItemId(QWidget* control, int32_t id);
std::string GetDlgItemStr(HWND dialog, int32_t id, int32_t maxLength);
int32_t EditGetSelStart(HWND edit);
int32_t EditGetSelLength(HWND edit);

bool IsAncestorWindow(HWND window, HWND other);
HWND RootWindowOf(HWND window);
// SB_VERT for "V" or "v", else SB_HORZ.
int32_t ScrollBarOf(char letter);
void SetScrollRangeOf(HWND window, char letter, int32_t minimum, int32_t maximum);
void SetScrollPosOf(HWND window, char letter, int32_t pos);
void SetScrollPageOf(HWND window, char letter, int32_t page);
bool GetScrollInfoOf(HWND window, char letter, TScrollInfo& info);
void ScrollClientArea(HWND window, int32_t dx, int32_t dy, int32_t flags);
TRect ClientRectToScreen(HWND window, const TRect& r);
bool HasWindowStyle(HWND window, uint32_t mask);
void SetWindowRect(HWND window, const TRect& r);
// -1 keeps a value.
void SetWindowBounds(HWND window, int32_t left, int32_t top, int32_t width, int32_t height);
TRect GetClientRectOf(HWND window);
TRect GetWindowRectInParent(HWND window);
// "w", "h", "x", "y"; 0 for any other letter.
int32_t GetWindowMetric(HWND window, char letter);
int32_t ClientWidthOf(HWND window);
int32_t ClientHeightOf(HWND window);
void SetClientWidthOf(HWND window, int32_t width);
void SetClientHeightOf(HWND window, int32_t height);
// Centred on the reference window (0: the desktop), halves toward zero.
void CenterWindowOn(HWND window, HWND reference);
void CenterWidgetOn(QWidget* widget, QWidget* reference);
void SetWindowTopMost(HWND window, bool topMost);
std::string GetWindowStr(HWND window);
void SetWindowStr(HWND window, const std::string& text);
void EnableDlgItems(HWND dialog, bool enable, std::initializer_list<int32_t> ids);
// HTCLIENT when the cursor is over the client area, else 0.
int32_t HitTestAtCursor(HWND window);
LRESULT SendMessageRec(HWND window, TMessage& msg);

}  // namespace folium::kit
