/*
 * Builds dialogs 306, 300 and 307 in code. Each builder lays out a TDlgTemplate with
 * BuildDialogTemplate, then adds the radio buttons, group boxes, up-down and "IPEDIT" controls
 * that the template kinds lack, placing them in dialog units with their ids. RegisterTaskDialogs
 * hands the builders to the dialog registry once. The section functions reach an "IPEDIT"'s
 * sections through IPM_GETSECTION and read or change them with window messages.
 */
#include "folium/kit/uTaskDlgCommon.h"

#include "folium/base/winmsg.h"
#include "folium/kit/uipEdit.h"
#include "folium/kit/upickEdit.h"
#include "folium/kit/winctrl.h"
#include "folium/kit/winfunc.h"
#include "platform/codec/qtext.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <mutex>
#include <vector>

namespace folium::kit {

// x and cx are converted with DialogUnitsX, and y and cy with DialogUnitsY, so the added widgets
// line up with template items that have the same numbers.
void PlaceDlgItem(QWidget* control, int32_t id, int32_t x, int32_t y, int32_t cx, int32_t cy) {
  SetDlgItemId(control, id);
  control->setGeometry(DialogUnitsX(x), DialogUnitsY(y), DialogUnitsX(cx), DialogUnitsY(cy));
}

QWidget* AddRadioButton(QDialog* dialog, int32_t id, const std::string& text, int32_t x, int32_t y, int32_t cx,
                        int32_t cy) {
  auto* b = new QRadioButton(platform::toQ(text), dialog);
  PlaceDlgItem(b, id, x, y, cx, cy);
  // A click reaches the dialog as WM_COMMAND with the id in the low word and BN_CLICKED in the
  // high word, as a button command is packed.
  QObject::connect(b, &QRadioButton::clicked, dialog, [dialog, id] {
    SendMessage(HandleOfWidget(dialog), WM_COMMAND, MakeLong(id, BN_CLICKED), 0);
  });
  return b;
}

QWidget* AddGroupBox(QDialog* dialog, int32_t id, const std::string& text, int32_t x, int32_t y, int32_t cx,
                     int32_t cy) {
  auto* g = new QGroupBox(platform::toQ(text), dialog);
  PlaceDlgItem(g, id, x, y, cx, cy);
  g->lower();  // a frame behind the controls it groups
  return g;
}

QWidget* AddUpDown(QDialog* dialog, int32_t id, int32_t x, int32_t y, int32_t cx, int32_t cy) {
  auto* s = new QSpinBox(dialog);
  // Given the up-down class name as its object name; the value starts at 0 within ±1000000.
  s->setObjectName(QStringLiteral("msctls_updown32"));
  s->setRange(-1000000, 1000000);
  s->setValue(0);
  PlaceDlgItem(s, id, x, y, cx, cy);
  return s;
}

HWND AddIpEdit(QDialog* dialog, int32_t id, int32_t x, int32_t y, int32_t cx, int32_t cy) {
  const HWND h = CreateIpEdit(dialog, WS_CHILD | WS_VISIBLE | WS_TABSTOP, id,
                              Bounds(DialogUnitsX(x), DialogUnitsY(y), DialogUnitsX(cx), DialogUnitsY(cy)));
  if (QWidget* w = WidgetOfHandle(h)) w->setFont(dialog->font());
  return h;
}

namespace {

HWND SectionOf(HWND ipEdit, int32_t index) {
  if (index < 0) return 0;
  // IPM_GETSECTION counts sections from 1, so index 0 asks for section 1. A negative index gives 0
  // without sending anything, and the callers treat a 0 handle as outside the sections.
  return static_cast<HWND>(SendMessage(ipEdit, IPM_GETSECTION, index + 1, 0));
}

}  // namespace

std::string GetControlText(HWND control, int32_t maxLength) {
  // One extra zeroed byte leaves room for the terminator, so maxLength 10000 gives a 10001-byte
  // buffer. The returned count sets the result length, and a negative count is taken as 0.
  std::vector<char> buffer(static_cast<std::size_t>(maxLength) + 1, '\0');
  const LRESULT n = SendMessage(control, WM_GETTEXT, static_cast<WPARAM>(buffer.size()),
                                reinterpret_cast<LPARAM>(buffer.data()));
  return std::string(buffer.data(), static_cast<std::size_t>(n > 0 ? n : 0));
}

void SetControlText(HWND control, const std::string& text) {
  SendMessage(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string GetIpSectionText(HWND ipEdit, int32_t index) {
  const HWND section = SectionOf(ipEdit, index);
  return section ? GetControlText(section, 10000) : std::string();
}

void SetIpSectionText(HWND ipEdit, int32_t index, const std::string& text) {
  if (const HWND section = SectionOf(ipEdit, index)) SetControlText(section, text);
}

bool IsIpSectionEditable(HWND ipEdit, int32_t index) {
  const TPickEdit* section = FindPickEdit(SectionOf(ipEdit, index));
  // Also false when the section handle is not a pick edit.
  return section && !section->Edit()->isReadOnly();
}

void SetIpSectionEditable(HWND ipEdit, int32_t index, bool editable) {
  // EM_SETREADONLY takes 1 for read-only, so editable true sends 0.
  if (const HWND section = SectionOf(ipEdit, index)) SendMessage(section, EM_SETREADONLY, editable ? 0 : 1, 0);
}

namespace {

using K = TDlgItemKind;

void BuildTaskRegDialog(QDialog* d) {
  TDlgTemplate t;
  t.Caption = "任务注册信息";
  t.Cx = 260;
  t.Cy = 210;
  // The hint 40209 shares position (14, 20) with the label 41201; TRegDlg::setInitOption shows one
  // and hides the other.
  t.Items = {
      {K::Static, 41201, "上级代码：", 14, 20, 50, 10},
      {K::Edit, 40201, "", 66, 18, 180, 13},
      {K::Static, 40209, "请点击编辑框选择您的单位", 14, 20, 230, 10},
      {K::Static, 41202, "单位代码：", 14, 40, 50, 10},
      {K::Static, 41203, "单位名称：", 14, 60, 50, 10},
      {K::Edit, 40203, "", 66, 58, 180, 13},
      {K::Static, 40207,
       "说明：要录入或接收下级单位报表，请选择汇总单位； 若只是录入本单位的报表，请选择基层单位。", 14, 112, 232, 26},
      {K::CheckBox, 40206, "需要口令保护", 14, 148, 100, 12},
      {K::Static, 40211, "已注册的用户：", 14, 168, 60, 10},
      {K::Edit, 40210, "", 76, 166, 170, 13, true},
      {K::DefButton, 1, "确定", 136, 188, 50, 14},
      {K::Button, 2, "取消", 196, 188, 50, 14},
  };
  BuildDialogTemplate(t, d);
  // The hint is hidden after building, so the label 41201 shows by default.
  for (QWidget* w : d->findChildren<QWidget*>())
    if (w->property("folium.ctlid").toInt() == 40209) w->hide();
  AddGroupBox(d, 0, "用户信息", 7, 6, 246, 74);
  // Placed on row 38, beside the label 41202 on row 40, where the template has no edit.
  AddIpEdit(d, 40202, 66, 38, 180, 13);
  AddGroupBox(d, 40208, "报表户类别", 7, 84, 246, 58);
  AddRadioButton(d, 40204, "汇总单位", 14, 96, 80, 12);
  AddRadioButton(d, 40205, "基层单位", 110, 96, 80, 12);
}

void BuildAddUserDialog(QDialog* d) {
  TDlgTemplate t;
  t.Caption = "添加单位";
  t.Cx = 220;
  t.Cy = 90;
  t.Items = {
      {K::EtchedFrame, 0, "", 0, 0, 220, 24},
      {K::Static, 10001, "请输入单位代码", 10, 8, 200, 10},
      {K::Static, 0, "单位代码", 10, 38, 40, 10},
      {K::DefButton, 1, "确定", 100, 68, 50, 14},
      {K::Button, 2, "取消", 160, 68, 50, 14},
  };
  BuildDialogTemplate(t, d);
  AddIpEdit(d, 100, 54, 36, 156, 13);
}

void BuildAddBbqDialog(QDialog* d) {
  TDlgTemplate t;
  t.Caption = "新增报表期";
  t.Cx = 200;
  t.Cy = 90;
  t.Items = {
      {K::Static, 0, "报表期:", 10, 14, 34, 10},
      {K::Edit, 1000, "", 46, 12, 120, 13, true},
      {K::Static, 1006, "", 10, 32, 180, 10},
      {K::Static, 0, "要快速翻动请按住上下箭头键不放", 10, 46, 180, 10},
      {K::DefButton, 1, "确定", 80, 68, 50, 14},
      {K::Button, 2, "取消", 140, 68, 50, 14},
  };
  BuildDialogTemplate(t, d);
  // The label 1006 starts hidden. The up-down 1001 is placed just right of edit 1000, which spans
  // 46 + 120 and so ends at 166.
  for (QWidget* w : d->findChildren<QWidget*>())
    if (w->property("folium.ctlid").toInt() == 1006) w->hide();
  AddUpDown(d, 1001, 166, 12, 12, 13);
}

}  // namespace

void RegisterTaskDialogs() {
  static std::once_flag once;
  // std::call_once makes repeated or concurrent calls register the three builders a single time.
  std::call_once(once, [] {
    RegisterDialogResource(kTaskRegDialogId, TDialogBuilder(BuildTaskRegDialog));
    RegisterDialogResource(kAddUserDialogId, TDialogBuilder(BuildAddUserDialog));
    RegisterDialogResource(kAddBbqDialogId, TDialogBuilder(BuildAddBbqDialog));
  });
}

}  // namespace folium::kit
