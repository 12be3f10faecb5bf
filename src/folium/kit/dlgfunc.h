#pragma once
// Message boxes, the message-choice dialog (resource 8809) and the folder
// and file dialogs. The owner is the given window, or the active window
// when none is given (0).

#include "folium/base/wintypes.h"

#include <cstdint>
#include <string>

namespace folium::kit {

enum : uint32_t {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_TOPMOST = 0x40000,
};

enum : int32_t { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// A modal box; caption "" is the system's default caption "错误".
int32_t MessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t flags);

void ShowInfo(const std::string& text, HWND owner = 0);
void ShowWarning(const std::string& text, HWND owner = 0);
// Nothing for an empty text or "cancel" (a cancelled operation).
void ShowError(const std::string& text, HWND owner = 0);
bool AreYouSure(const std::string& question, HWND owner = 0);

// The message-choice dialog. Check-box and button captions are separated by
// CR LF; up to two check boxes (ids 1000, 1001) and four buttons (ids 1, 2,
// 4, 8). The result is the button id, or 16 for the close box, or'ed with
// 32 and 64 for ticked check boxes.
int32_t MessageChoiceDlg(const std::string& message, const std::string& caption, const std::string& checkCaptions,
                         const std::string& buttonCaptions, HWND owner = 0);

inline constexpr int32_t kMessageChoiceDialogId = 8809;

// Where the dialog's layout puts things, in pixels.
struct TMessageChoiceLayout {
  TSize Message;        // size of the static text 1008
  int32_t Check1Top = 0;  // check box 1000 (when shown)
  int32_t Check2Top = 0;  // check box 1001 (when shown)
  int32_t ButtonTop = 0;
  int32_t ButtonLeft[4] = {0, 0, 0, 0};  // buttons 1, 2, 4, 8
  TSize Dialog;
};
// message: the message measured wrapped at 350; shown: bits 1, 2, 4, 8 of the
// buttons shown; buttonWidth: the width of button 4.
TMessageChoiceLayout LayoutMessageChoice(TSize message, bool check1, int32_t check1Height, bool check2,
                                         int32_t check2Height, int32_t shownButtons, int32_t buttonWidth);

// The folder browser; true and the folder on OK.
bool SelectDir(HWND owner, const std::string& caption, const std::string& root, const std::string& initial,
               std::string& folder);
// The chosen path, '' when cancelled. Filters: "description|pattern|..."
// (a NUL may stand for "|").
std::string AskOpenFileName(HWND owner, const std::string& initialDir, const std::string& filter);
std::string AskSaveFileName(HWND owner, const std::string& initialDir, const std::string& filter,
                            const std::string& defaultExt, const std::string& proposedName);
// The name box text of the save dialog: characters a file name cannot hold
// removed (whole double-byte characters are kept), at most 259 bytes.
std::string CleanProposedFileName(const std::string& name);

}  // namespace folium::kit
