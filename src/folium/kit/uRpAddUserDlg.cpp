/*
 * Builds the add-user dialog and keeps the handle of its sectioned user-id control (item 100).
 * Each public accessor reads or writes one section of that control by index, either its text or
 * whether it can be edited.
 */
#include "folium/kit/uRpAddUserDlg.h"

#include "folium/kit/uTaskDlgCommon.h"
#include "folium/kit/winctrl.h"
#include "folium/kit/winfunc.h"

namespace folium::kit {

void TAddUserDlg::Create(HWND parent) {
  RegisterTaskDialogs();
  TDlgRes::Create(parent, kAddUserDialogId);
  // If item 100 is missing, FUserIdEdit is never set here, and the section accessors get whatever
  // value it already holds.
  if (QWidget* ip = GetDlgItem(GetHandle(), 100)) FUserIdEdit = HandleOfWidget(ip);
}

std::string TAddUserDlg::getSubUserid(int32_t i) { return GetIpSectionText(FUserIdEdit, i); }
void TAddUserDlg::setSubUserid(int32_t i, const std::string& value) { SetIpSectionText(FUserIdEdit, i, value); }
bool TAddUserDlg::isCanModifySubUserid(int32_t i) { return IsIpSectionEditable(FUserIdEdit, i); }
void TAddUserDlg::setCanModifySubUserid(int32_t i, bool value) { SetIpSectionEditable(FUserIdEdit, i, value); }

}  // namespace folium::kit
