#pragma once
// What the task dialogs (306, 300, 307) share: placing their controls in
// dialog units, and the sections of their unit-code "IPEDIT".

#include "folium/base/wintypes.h"
#include "folium/kit/resource_dlg.h"

#include <QDialog>

#include <cstdint>
#include <string>

namespace folium::kit {

// Lays the template's plain items out, then places the given widget at a
// rectangle in dialog units with an id.
void PlaceDlgItem(QWidget* control, int32_t id, int32_t x, int32_t y, int32_t cx, int32_t cy);
// A radio button, group box or up-down control (kinds the templates lack).
QWidget* AddRadioButton(QDialog* dialog, int32_t id, const std::string& text, int32_t x, int32_t y, int32_t cx,
                        int32_t cy);
QWidget* AddGroupBox(QDialog* dialog, int32_t id, const std::string& text, int32_t x, int32_t y, int32_t cx,
                     int32_t cy);
QWidget* AddUpDown(QDialog* dialog, int32_t id, int32_t x, int32_t y, int32_t cx, int32_t cy);
// The "IPEDIT" control of a dialog, in dialog units.
HWND AddIpEdit(QDialog* dialog, int32_t id, int32_t x, int32_t y, int32_t cx, int32_t cy);

// Section i (from 0) of an "IPEDIT": '' / false outside its sections.
std::string GetIpSectionText(HWND ipEdit, int32_t index);
void SetIpSectionText(HWND ipEdit, int32_t index, const std::string& text);
bool IsIpSectionEditable(HWND ipEdit, int32_t index);
void SetIpSectionEditable(HWND ipEdit, int32_t index, bool editable);
std::string GetControlText(HWND control, int32_t maxLength);
void SetControlText(HWND control, const std::string& text);

// Registers dialogs 300, 306 and 307 (once; the dialogs' own code calls it).
void RegisterTaskDialogs();

inline constexpr int32_t kTaskRegDialogId = 306;
inline constexpr int32_t kAddUserDialogId = 300;
inline constexpr int32_t kAddBbqDialogId = 307;

}  // namespace folium::kit
