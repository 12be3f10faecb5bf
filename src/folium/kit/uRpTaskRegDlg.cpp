/*
 * Backs the registration dialog's script operations by reading and writing its controls through
 * their dialog ids. Create registers the task dialogs first, builds dialog 306 and keeps the
 * handle of the unit-code "IPEDIT" 40202; the user-id and section operations then work through
 * that handle. The edit and button operations do nothing, or give '', when their control is not
 * found.
 */
#include "folium/kit/uRpTaskRegDlg.h"

#include "folium/base/strfunc.h"
#include "folium/kit/uTaskDlgCommon.h"
#include "folium/kit/winfunc.h"
#include "rtl/AnsiText.h"
#include "platform/codec/qtext.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <initializer_list>

namespace folium::kit {

namespace {

QAbstractButton* ButtonItem(HWND dialog, int32_t id) { return qobject_cast<QAbstractButton*>(GetDlgItem(dialog, id)); }

// The text is read with a limit of 10000 characters.
std::string EditText(HWND dialog, int32_t id) { return GetDlgItemStr(dialog, id, 10000); }

void SetEditText(HWND dialog, int32_t id, const std::string& text) {
  if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(dialog, id))) e->setText(platform::toQ(text));
}

void ShowItems(HWND dialog, std::initializer_list<int32_t> ids, bool show) {
  for (int32_t id : ids)
    if (QWidget* w = GetDlgItem(dialog, id)) w->setVisible(show);
}

}  // namespace

void TRegDlg::Create(HWND parent) {
  // Must come first, so that dialog 306 is registered when TDlgRes::Create is asked for it.
  RegisterTaskDialogs();
  TDlgRes::Create(parent, kTaskRegDialogId);
  // If the dialog has no 40202, FUserIdEdit stays 0, getuserid gives '' and setuserid does
  // nothing.
  if (QWidget* ip = GetDlgItem(GetHandle(), 40202)) FUserIdEdit = HandleOfWidget(ip);
}

std::string TRegDlg::getUpid() { return EditText(GetHandle(), 40201); }
void TRegDlg::setUpid(const std::string& value) { SetEditText(GetHandle(), 40201, value); }
std::string TRegDlg::getuserid() { return FUserIdEdit ? GetControlText(FUserIdEdit, 10000) : std::string(); }
void TRegDlg::setuserid(const std::string& value) {
  if (FUserIdEdit) SetControlText(FUserIdEdit, value);
}
std::string TRegDlg::getusername() { return EditText(GetHandle(), 40203); }
void TRegDlg::setusername(const std::string& value) { SetEditText(GetHandle(), 40203, value); }

std::string TRegDlg::getregType() {
  QAbstractButton* summary = ButtonItem(GetHandle(), 40204);
  QAbstractButton* base = ButtonItem(GetHandle(), 40205);
  // The summary button is tested first, so "9" wins if both report checked.
  if (summary && summary->isChecked()) return "9";
  if (base && base->isChecked()) return "0";
  return {};
}

void TRegDlg::setregType(const std::string& value) {
  // Only one button is checked: "9" picks 40204, and "0", '' or any other text picks 40205.
  if (QAbstractButton* b = ButtonItem(GetHandle(), value == "9" ? 40204 : 40205)) b->setChecked(true);
}

void TRegDlg::setCanModifyRegType(bool value) {
  FCanModifyRegType = value;
  // Enables or disables both radio buttons together.
  EnableDlgItems(GetHandle(), value, {40204, 40205});
}

void TRegDlg::setCanModifyUpid(bool value) {
  FCanModifyUpid = value;
  // Made read-only rather than disabled, so the code still shows and can be selected.
  if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(GetHandle(), 40201))) e->setReadOnly(!value);
}

std::string TRegDlg::getSubUserid(int32_t i) { return GetIpSectionText(FUserIdEdit, i); }
void TRegDlg::setSubUserid(int32_t i, const std::string& value) { SetIpSectionText(FUserIdEdit, i, value); }
bool TRegDlg::isCanModifySubUserid(int32_t i) { return IsIpSectionEditable(FUserIdEdit, i); }
void TRegDlg::setCanModifySubUserid(int32_t i, bool value) { SetIpSectionEditable(FUserIdEdit, i, value); }

void TRegDlg::setInitOption(const std::string& option) {
  const HWND d = GetHandle();
  // Answers whether key is present in option. When it is, value becomes true only for "true" in
  // any letter case, so "TRUE" shows the group and "yes" hides it. An absent key leaves its
  // controls as they are.
  auto flag = [&option](const char* key, bool& value) {
    std::string text;
    if (!loadAttrValue(option, key, text)) return false;
    value = rtl::SameText(text, "true");
    return true;
  };
  bool show = false;
  if (flag("regtype.visible", show)) ShowItems(d, {40204, 40205, 40207, 40208}, show);
  // "upid.visible=false" hides the code edit 40201 and its label 41201 and shows the hint 40209 in
  // their place; "true" does the reverse.
  if (flag("upid.visible", show)) {
    ShowItems(d, {40201, 41201}, show);
    ShowItems(d, {40209}, !show);
  }
  if (flag("userid.visible", show)) ShowItems(d, {40202, 41202}, show);
  if (flag("username.visible", show)) ShowItems(d, {40203, 41203}, show);
  if (flag("password.visible", show)) ShowItems(d, {40206}, show);
  if (flag("regpc.visible", show)) ShowItems(d, {40211, 40210}, show);
}

}  // namespace folium::kit
