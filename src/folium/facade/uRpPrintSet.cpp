/*
 * Builds and runs a four-page print-settings property sheet for one report, editing the report's
 * TrpfPrintOption. BuildPage turns each page's control table into Qt widgets and forwards every
 * user edit to the page as a command id. TRpPrintSet fills each page from the report in InitPage
 * and FillPage, reacts to commands in PageCommand, and in Apply reads all pages back through
 * ReadControls and stores the result. FLoading keeps filling from counting as an edit, and
 * FApplyEnabled records unapplied edits. FOrientPaperChanged keeps the user's orientation and
 * paper from being overwritten by the report's values, because orientation and paper live on the
 * shared printer rather than in the controls. A menu behind the shared button copies all settings,
 * the current page's settings, or the zero-value flag to other reports of the task.
 */
#include "folium/facade/uRpPrintSet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <cmath>

#include "folium/facade/uSelectRptDlg.h"
#include "folium/kit/dlgfunc.h"
#include "folium/kit/printfunc.h"
#include "folium/kit/resource_dlg.h"
#include "folium/kit/winfunc.h"
#include "folium/model/uRpScriptIntf.h"
#include "platform/codec/qtext.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"

namespace folium {

namespace {

using kit::DialogUnitsX;
using kit::DialogUnitsY;

// One control of a page; position and size in dialog units. Radios with
// the same group number are exclusive.
enum class TKind { Label, Radio, Combo, Spin, Check, Button, Edit };
// Text is used only by labels, radios, checks and buttons. Group matters only for radios, and
// group numbers are scoped to one BuildPage call.
struct TCtl {
  TKind Kind;
  int32_t Id;
  const char* Text;
  int32_t X, Y, Cx, Cy;
  int32_t Group = 0;
};

// Every change a user makes reaches the page as WM_COMMAND with the
// control's id, as the sheet's pages expect.
void SendCommand(QWidget* page, int32_t id) {
  // A page that is not a TResDialogWidget gets no commands, so its edits never mark the sheet as
  // changed.
  if (auto* d = dynamic_cast<kit::TResDialogWidget*>(page)) d->SendCommand(id);
}

// Builds a 250 x 170 dialog-unit page, then one widget per table entry. Each page gets its own map
// of button groups, so group 1 on the page tab and group 1 on the pagination tab are separate.
void BuildPage(QDialog* page, const char* caption, std::initializer_list<TCtl> controls) {
  kit::TDlgTemplate t;
  t.Caption = caption;
  t.Cx = 250;
  t.Cy = 170;
  kit::BuildDialogTemplate(t, page);
  std::map<int32_t, QButtonGroup*> groups;
  for (const TCtl& c : controls) {
    QWidget* w = nullptr;
    const QString text = platform::toQ(c.Text);
    const int32_t id = c.Id;
    switch (c.Kind) {
      case TKind::Label:
        w = new QLabel(text, page);
        break;
      case TKind::Radio: {
        auto* r = new QRadioButton(text, page);
        QButtonGroup*& g = groups[c.Group];
        // The group is created the first time its number appears and is parented to the page, so
        // it lives as long as the page.
        if (!g) g = new QButtonGroup(page);
        g->addButton(r);
        // clicked fires only on user action, not on setChecked, so FillPage's SetChecked calls
        // send no command.
        QObject::connect(r, &QRadioButton::clicked, page, [page, id] { SendCommand(page, id); });
        w = r;
        break;
      }
      case TKind::Combo: {
        auto* b = new QComboBox(page);
        // activated fires only on user choice, so clear, addItem and setCurrentIndex during
        // filling send nothing.
        QObject::connect(b, &QComboBox::activated, page, [page, id] { SendCommand(page, id); });
        w = b;
        break;
      }
      case TKind::Spin: {
        auto* s = new QSpinBox(page);
        s->setRange(0, 10000);
        // Unlike the other signals, valueChanged also fires on setValue. This is why filling must
        // run with FLoading set, or it would mark the sheet as changed.
        QObject::connect(s, &QSpinBox::valueChanged, page, [page, id] { SendCommand(page, id); });
        w = s;
        break;
      }
      case TKind::Check: {
        auto* b = new QCheckBox(text, page);
        QObject::connect(b, &QCheckBox::clicked, page, [page, id] { SendCommand(page, id); });
        w = b;
        break;
      }
      case TKind::Button: {
        auto* b = new QPushButton(text, page);
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, page, [page, id] { SendCommand(page, id); });
        w = b;
        break;
      }
      case TKind::Edit: {
        auto* e = new QLineEdit(page);
        // textEdited ignores setText, so SetEdit does not trigger a command.
        QObject::connect(e, &QLineEdit::textEdited, page, [page, id] { SendCommand(page, id); });
        w = e;
        break;
      }
    }
    // Table positions are dialog units and are converted to pixels here.
    w->setGeometry(DialogUnitsX(c.X), DialogUnitsY(c.Y), DialogUnitsX(c.Cx), DialogUnitsY(c.Cy));
    // Entries with id -1 get no id, so they cannot be found later by GetDlgItem or EnableIds.
    if (id != -1) kit::SetDlgItemId(w, id);
  }
}

constexpr const char* kPageNumberHint =
    "例如格式：第&&p页共&&s页,页码显示的文字就为“第2页共5页”,其中“&&p” 表示当前页的对应数字，“&&s”表示总页码数";
constexpr const char* kNoPrintHint = "例如：1,3,<6,>10,1-13 如果是列那么还可以用列名代替数字。";

// Page index 0. Radios 1201/1202 pick the orientation. Combo 1204 is the print mode, whose items
// FillPage adds. Spin 1206 is the print rate in percent. Combo 1210 is the paper list from
// FillPaperList. Button 1230 is moved onto the sheet by InitPage.
void BuildPageDlg(QDialog* d) {
  using K = TKind;
  BuildPage(d, "页面",
            {{K::Label, -1, "方向", 7, 5, 60, 10},
             {K::Radio, 1201, "纵向", 15, 18, 50, 12, 1},
             {K::Radio, 1202, "横向", 80, 18, 50, 12, 1},
             {K::Label, 1203, "打印方式：", 7, 40, 50, 10},
             {K::Combo, 1204, "", 60, 38, 120, 14},
             {K::Label, 1205, "打印比例：", 7, 60, 50, 10},
             {K::Spin, 1206, "", 60, 58, 60, 14},
             {K::Label, 1207, "％", 125, 60, 15, 10},
             {K::Check, 1208, "打印报表颜色", 7, 80, 120, 12},
             {K::Label, 1209, "纸张大小：", 7, 100, 50, 10},
             {K::Combo, 1210, "", 60, 98, 150, 14},
             {K::Button, 1230, "应用到所有表", 7, 150, 70, 14},
             {K::Button, 1231, "打印机设置", 170, 150, 70, 14}});
}

// Page index 1. Spins 902/906/910/914 become MarginTop/Bottom/Left/Right, and checks 919/920
// become HCenter/VCenter, in ReadControls.
void BuildMarginDlg(QDialog* d) {
  using K = TKind;
  BuildPage(d, "页边距",
            {{K::Label, -1, "边距设置", 7, 5, 60, 10},
             {K::Label, -1, "上边距：", 15, 20, 45, 10},
             {K::Spin, 902, "", 60, 18, 50, 14},
             {K::Label, -1, "下边距：", 15, 40, 45, 10},
             {K::Spin, 906, "", 60, 38, 50, 14},
             {K::Label, -1, "左边距：", 15, 60, 45, 10},
             {K::Spin, 910, "", 60, 58, 50, 14},
             {K::Label, -1, "右边距：", 15, 80, 45, 10},
             {K::Spin, 914, "", 60, 78, 50, 14},
             {K::Label, -1, "（毫米）", 115, 20, 40, 10},
             {K::Label, -1, "居中方式", 7, 105, 60, 10},
             {K::Check, 919, "水平居中", 15, 120, 60, 12},
             {K::Check, 920, "垂直居中", 90, 120, 60, 12}});
}

// Page index 2. Radios 1117-1119 give the pagination type 0, 1, 2 by id minus 1117. Group 2 gives
// SumOnPerPage and group 3 gives AlwaysHead.
void BuildPaginationDlg(QDialog* d) {
  using K = TKind;
  BuildPage(d, "分页设置",
            {{K::Radio, 1117, "单页打印", 7, 5, 60, 12, 1},
             {K::Radio, 1118, "固定分页", 72, 5, 60, 12, 1},
             {K::Radio, 1119, "变长分页", 137, 5, 60, 12, 1},
             {K::Label, 1103, "固定行数：", 15, 24, 45, 10},
             {K::Spin, 1104, "", 60, 22, 45, 14},
             {K::Label, 1106, "固定列数：", 125, 24, 45, 10},
             {K::Spin, 1107, "", 170, 22, 45, 14},
             {K::Label, 1109, "每页行数：", 15, 42, 45, 10},
             {K::Spin, 1110, "", 60, 40, 45, 14},
             {K::Label, 1112, "每页列数：", 125, 42, 45, 10},
             {K::Spin, 1113, "", 170, 40, 45, 14},
             {K::Label, 1001, "每页行数：", 15, 62, 45, 10},
             {K::Spin, 1002, "", 60, 60, 45, 14},
             {K::Label, 1007, "合计行", 7, 78, 60, 10},
             {K::Radio, 1009, "末页带合计,其他页纯数据", 15, 90, 115, 12, 2},
             {K::Radio, 1010, "末页带合计,其他页带小计", 130, 90, 115, 12, 2},
             {K::Radio, 1011, "每页带合计", 15, 102, 115, 12, 2},
             {K::Label, 1003, "表头表尾", 7, 120, 60, 10},
             {K::Radio, 1005, "首页表头，末页表尾", 15, 132, 110, 12, 3},
             {K::Radio, 1006, "每页都带表头表尾", 130, 132, 110, 12, 3},
             {K::Radio, 1008, "每页带表头，末页带表尾", 15, 144, 120, 12, 3}});
}

// Page index 3. Checks 1301, 1302 and 1303 are the inverse of PrintZero,
// ZoomHeaderFontSizeByViewRate and ZoomCellFontSizeByViewRate.
void BuildOtherDlg(QDialog* d) {
  using K = TKind;
  BuildPage(d, "其他",
            {{K::Check, 1301, "表元0值不打印", 7, 5, 110, 12},
             {K::Check, 1309, "打印页码", 125, 5, 110, 12},
             {K::Label, 11118, "页码格式：", 15, 22, 45, 10},
             {K::Edit, 1312, "", 60, 20, 150, 14},
             {K::Label, 11119, kPageNumberHint, 15, 36, 230, 20},
             {K::Check, 1302, "表头字体不根据显示比例缩放", 7, 58, 150, 12},
             {K::Check, 1303, "表元字体不根据显示比例缩放", 7, 72, 150, 12},
             {K::Label, -1, "表头字体缩放比例：", 7, 90, 80, 10},
             {K::Spin, 1304, "", 90, 88, 50, 14},
             {K::Label, -1, "表元字体缩放比例：", 7, 106, 80, 10},
             {K::Spin, 1305, "", 90, 104, 50, 14},
             {K::Label, -1, "不打印的行：", 7, 124, 55, 10},
             {K::Edit, 1310, "", 65, 122, 80, 14},
             {K::Label, -1, "不打印的列：", 7, 140, 55, 10},
             {K::Edit, 1311, "", 65, 138, 80, 14},
             {K::Label, -1, kNoPrintHint, 150, 122, 95, 32},
             {K::Button, 1308, "脚本打印设置", 170, 5, 70, 14}});
}

// A null page, or a control of another widget type, gives nullptr. Every helper below then falls
// back to a default or does nothing.
template <class T>
T* Ctl(HWND page, int32_t id) {
  return page ? dynamic_cast<T*>(kit::GetDlgItem(page, id)) : nullptr;
}

bool Checked(HWND page, int32_t id) {
  auto* b = Ctl<QAbstractButton>(page, id);
  return b && b->isChecked();
}

void SetChecked(HWND page, int32_t id, bool on) {
  if (auto* b = Ctl<QAbstractButton>(page, id)) b->setChecked(on);
}

// def is returned when the page or spin is absent; ReadControls passes 100 for the percent spins.
int32_t SpinValue(HWND page, int32_t id, int32_t def = 0) {
  auto* s = Ctl<QSpinBox>(page, id);
  return s ? s->value() : def;
}

// The range is set before the value because setValue clamps to the current range. With minimum 1,
// a stored 0 shows as 1.
void SetSpin(HWND page, int32_t id, int32_t value, int32_t minimum = 0, int32_t maximum = 10000) {
  if (auto* s = Ctl<QSpinBox>(page, id)) {
    s->setRange(minimum, maximum);
    s->setValue(value);
  }
}

std::string EditText(HWND page, int32_t id) {
  auto* e = Ctl<QLineEdit>(page, id);
  return e ? platform::fromQ(e->text()) : std::string();
}

void SetEdit(HWND page, int32_t id, const std::string& text) {
  if (auto* e = Ctl<QLineEdit>(page, id)) e->setText(platform::toQ(text));
}

// Turns a ratio into a whole percent, rounded to nearest: 1.25 gives 125, 0.333 gives 33.
int32_t Percent(long double rate) { return static_cast<int32_t>(std::lround(static_cast<double>(rate) * 100)); }

// Row and column lists are cut at ","; a full-width comma typed in them
// would hide nothing.
std::string PlainCommas(const std::string& list) { return rtl::StringReplace(list, "，", ",", rtl::rfReplaceAll); }

// Ids with no widget on the page are skipped, so lists may name ids the page never built.
void EnableIds(HWND page, bool on, std::initializer_list<int32_t> ids) {
  for (int32_t id : ids)
    if (QWidget* w = kit::GetDlgItem(page, id)) w->setEnabled(on);
}

}  // namespace

// The four builders must be registered before AddPage can create pages from these resources, so
// the constructor calls this.
void RegisterPrintSetPages() {
  kit::RegisterDialogResource(kPrintSetPageDlg, BuildPageDlg);
  kit::RegisterDialogResource(kPrintSetMarginDlg, BuildMarginDlg);
  kit::RegisterDialogResource(kPrintSetPaginationDlg, BuildPaginationDlg);
  kit::RegisterDialogResource(kPrintSetOtherDlg, BuildOtherDlg);
}

TRpPrintSet::TRpPrintSet(IntfPtr<IReport> report, IntfPtr<ITask> task, TAppliedEvent onApplied)
    : FReport(std::move(report)), FTask(std::move(task)), FOnApplied(std::move(onApplied)) {
  RegisterPrintSetPages();
}

TRpPrintSet::~TRpPrintSet() = default;

// The order of AddPage calls fixes the page indices 0-3 that InitPage, FillPage, ApplyToReports
// and the names table in PageWindow rely on.
void TRpPrintSet::AddPages() {
  SetCaption("打印设置");
  AddPage("页面", kPrintSetPageDlg);
  AddPage("页边距", kPrintSetMarginDlg);
  AddPage("分页设置", kPrintSetPaginationDlg);
  AddPage("其他", kPrintSetOtherDlg);
}

// Maps "page", "margin", "pagination", "other" to the windows of pages 0-3. Unknown names, and
// indices past PageCount, give 0, which callers treat as "page not present".
HWND TRpPrintSet::PageWindow(const std::string& name) const {
  static const char* names[] = {"page", "margin", "pagination", "other"};
  for (int32_t i = 0; i < 4 && i < PageCount(); ++i)
    if (name == names[i]) return Page(i)->Window;
  return 0;
}

QWidget* TRpPrintSet::Control(const std::string& page, int32_t id) const {
  // The button is asked for separately because InitPage moves it onto the sheet, where GetDlgItem
  // on page 0 would no longer find it.
  if (page == "page" && id == 1230) return FApplyAll;
  const HWND w = PageWindow(page);
  return w ? kit::GetDlgItem(w, id) : nullptr;
}

void TRpPrintSet::Changed() {
  // Changes made while pages are being filled or re-synced are not edits.
  if (FLoading) return;
  FApplyEnabled = true;
  if (Sheet() && Sheet()->Button("apply")) Sheet()->Button("apply")->setEnabled(true);
}

// Type 0 (single page) enables only what no branch covers. Type 1 enables the fixed row/column
// spins and the header/footer radios. Type 2 enables rows per page, the total-row radios and
// header/footer.
void TRpPrintSet::EnablePagination(int32_t type) {
  const HWND p = PageWindow("pagination");
  EnableIds(p, type == 1, {1103, 1104, 1105, 1106, 1107, 1108, 1109, 1110, 1111, 1112, 1113, 1114});
  EnableIds(p, type == 2, {1001, 1002, 10021, 1007, 1009, 1010, 1011});
  EnableIds(p, type != 0, {1003, 1005, 1006, 1008});
}

// Rebuilds the paper combo from the current printer. FPaperCodes is kept parallel to the combo's
// indices so PutPagePaperOnPrinter can map a selection back to a code.
void TRpPrintSet::FillPaperList() {
  auto* box = Ctl<QComboBox>(PageWindow("page"), 1210);
  if (!box) return;
  // The previous FLoading is saved and restored so a call made while already loading does not
  // clear the flag early.
  const bool loading = std::exchange(FLoading, true);
  box->clear();
  FPaperCodes.clear();
  const std::vector<kit::TPrinterPaper> papers = kit::GetPrinterPapers();
  int32_t selected = -1, a4 = -1, letter = -1;
  const int32_t current = kit::GetPrinterPaperSize();
  for (size_t i = 0; i < papers.size(); ++i) {
    box->addItem(platform::toQ(papers[i].Name));
    FPaperCodes.push_back(papers[i].Code);
    if (papers[i].Code == current && selected < 0) selected = static_cast<int32_t>(i);
    if (a4 < 0 && papers[i].Name.rfind("A4", 0) == 0) a4 = static_cast<int32_t>(i);
    if (letter < 0 && papers[i].Name.rfind("Letter", 0) == 0) letter = static_cast<int32_t>(i);
  }
  // Selection falls back in this order: the printer's current paper, the first name starting "A4",
  // the first starting "Letter", the first entry, or -1 when the list is empty.
  if (selected < 0) selected = a4 >= 0 ? a4 : letter >= 0 ? letter : papers.empty() ? -1 : 0;
  box->setCurrentIndex(selected);
  FLoading = loading;
}

LRESULT TRpPrintSet::InitPage(kit::TWzdPage& page) {
  const HWND w = page.Window;
  const TrpfPrintOption o = FReport->getPrintOption();
  // Reopening a page must not re-enable apply unless there are pending edits.
  if (Sheet() && Sheet()->Button("apply") && !FApplyEnabled) Sheet()->Button("apply")->setEnabled(false);
  if (page.Index == 0) {
    // "应用到所有表" serves every page: it sits on the sheet below them.
    FApplyAll = Ctl<QPushButton>(w, 1230);
    if (FApplyAll && Sheet()) {
      FApplyAll->setParent(Sheet());
      FApplyAll->move(7, Sheet()->height() - 28);
      // The button only opens the menu for applying to other reports, which needs the task's
      // report list, so it is hidden without a task.
      FApplyAll->setVisible(static_cast<bool>(FTask));
    }
    FMenu = new QMenu(Sheet());
    for (const char* cmd : {"cmd_all", "cmd_page", "", "cmd_zerovalue"}) {
      const std::string command = cmd;
      if (command.empty()) {
        FMenu->addSeparator();
        continue;
      }
      const char* caption = command == "cmd_all"    ? "将所有设置应用到..."
                            : command == "cmd_page" ? "将本页设置应用到..."
                                                    : "将0值是否打印应用到...";
      QAction* a = FMenu->addAction(platform::toQ(caption));
      a->setObjectName(QString::fromLatin1(cmd));
      QObject::connect(a, &QAction::triggered, FMenu, [this, command] { MenuCommand(command); });
    }
    // actions() is cmd_all, cmd_page, separator, cmd_zerovalue. mid(2) hides the separator and the
    // zero-value item until the other page is initialised.
    for (QAction* a : FMenu->actions().mid(2)) a->setVisible(false);
    FillPaperList();
    // FLandscape tracks the radio choice. PageCommand compares clicks against it to detect a real
    // change.
    FLandscape = o.Orient == 1;
  } else if (page.Index == 3) {
    bool scripted = false;
    if (TScriptMgr* scripts = FTask ? FTask->GetScriptMgr() : nullptr)
      if (IntfPtr<IScriptEvent> e = scripts->GetEvent("onPaintReport")) scripted = e->GetSubEvent("onOtherPrintSetup") != nullptr;
    if (QWidget* b = kit::GetDlgItem(w, 1308)) b->setVisible(scripted);
    if (FMenu)
      for (QAction* a : FMenu->actions().mid(2)) a->setVisible(true);
  } else if (page.Index == 2) {
    // Seeds the pagination type from the report before FillPage enables controls by it.
    FPaginationType = o.MultiPage;
  }
  // Filling calls setValue on spins, which fires PageCommand and Changed. The flag is cleared
  // before rethrowing so a failed fill does not block later edits.
  FLoading = true;
  try {
    FillPage(page);
  } catch (...) {
    FLoading = false;
    throw;
  }
  FLoading = false;
  return 0;
}

void TRpPrintSet::FillPage(kit::TWzdPage& page) {
  const HWND w = page.Window;
  const TrpfPrintOption o = FReport->getPrintOption();
  switch (page.Index) {
    case 0: {
      SetSpin(w, 1206, Percent(o.PrintRate), 1, 10000);
      if (auto* mode = Ctl<QComboBox>(w, 1204)) {
        mode->clear();
        for (const char* item : {"按比例打印", "撑满版心", "自适应纸张大小"}) mode->addItem(platform::toQ(item));
        // PrintMode is the index into the three items, and only mode 0 enables the rate controls.
        mode->setCurrentIndex(o.PrintMode);
      }
      EnableIds(w, o.PrintMode == 0, {1205, 1206, 1207});
      SetChecked(w, 1208, o.ColorPrint);
      // After the user changes orientation or paper, refilling a page must not restore the
      // report's values.
      if (!FOrientPaperChanged) {
        kit::Printer().setPageOrientation(o.Orient == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
        SetChecked(w, o.Orient == 1 ? 1202 : 1201, true);
      }
      break;
    }
    case 1:
      SetSpin(w, 902, o.MarginTop);
      SetSpin(w, 906, o.MarginBottom);
      SetSpin(w, 910, o.MarginLeft);
      SetSpin(w, 914, o.MarginRight);
      SetChecked(w, 919, o.HCenter);
      SetChecked(w, 920, o.VCenter);
      break;
    case 2:
      SetSpin(w, 1104, o.FixRowCount);
      SetSpin(w, 1107, o.FixColCount);
      // A page holds at least one row and one column.
      SetSpin(w, 1110, o.FloatRowCount, 1);
      SetSpin(w, 1113, o.FloatColCount, 1);
      SetSpin(w, 1002, o.RowsPerPage);
      // SumOnPerPage 2 selects 1011, 1 selects 1010, and any other value selects 1009.
      // ReadControls maps them back the same way.
      SetChecked(w, o.SumOnPerPage == 2 ? 1011 : o.SumOnPerPage == 1 ? 1010 : 1009, true);
      SetChecked(w, o.AlwaysHead == 0 ? 1005 : o.AlwaysHead == 1 ? 1006 : 1008, true);
      SetChecked(w, o.MultiPage == 1 ? 1118 : o.MultiPage == 2 ? 1119 : 1117, true);
      EnablePagination(FPaginationType);
      // Variable pagination (1119) is offered only for reports where isReport2 is true.
      EnableIds(w, FReport->isReport2(), {1119});
      FPaginationFilled = true;
      break;
    case 3:
      SetChecked(w, 1301, !o.PrintZero);
      SetChecked(w, 1309, o.NeedPageNum);
      SetChecked(w, 1302, !o.ZoomHeaderFontSizeByViewRate);
      SetChecked(w, 1303, !o.ZoomCellFontSizeByViewRate);
      SetSpin(w, 1304, Percent(o.HeaderFontSizeRate), 1, 10000);
      SetSpin(w, 1305, Percent(o.CellFontSizeRate), 1, 10000);
      SetEdit(w, 1310, o.NoPrintRow);
      SetEdit(w, 1311, o.NoPrintCol);
      SetEdit(w, 1312, o.PageTail);
      EnableIds(w, o.NeedPageNum, {11118, 1312});
      break;
    default:
      break;
  }
  // Every page starts from the report's printer and paper.
  if (!o.PrinterName.empty()) kit::SelectPrinterByName(o.PrinterName);
  if (!FOrientPaperChanged) {
    // A user-defined paper is set by its stored width and height. A PageType of 0 or below leaves
    // the printer's paper as it is.
    if (o.PageType == kit::DMPAPER_USER) kit::SetPrinterUserPaper(o.PageSizeWidth, o.PageSizeHeight);
    else if (o.PageType > 0) kit::SetPrinterPaperSize(o.PageType);
  }
}

LRESULT TRpPrintSet::DestroyPage(kit::TWzdPage& page) {
  // The shared button goes back onto its page before the sheet goes.
  if (page.Index == 0 && FApplyAll) {
    if (QWidget* home = kit::WidgetOfHandle(page.Window)) FApplyAll->setParent(home);
    // Cleared so Control and PageCommand stop using a button that now belongs to the destroyed
    // page.
    FApplyAll = nullptr;
  }
  return 0;
}

LRESULT TRpPrintSet::PageCommand(kit::TWzdPage& page, int32_t id) {
  const HWND w = page.Window;
  switch (id) {
    // Commands 1230, 1231 and 1308 return without Changed because they open other windows rather
    // than edit this page's values.
    case 1230:
      if (FMenu && FApplyAll) FMenu->popup(FApplyAll->mapToGlobal(QPoint(0, FApplyAll->height())));
      return 0;
    case 1231:
      PrinterSetup();
      return 0;
    case 1308:
      if (TScriptMgr* scripts = FTask ? FTask->GetScriptMgr() : nullptr)
        scripts->ExecuteEvent("onPaintReport.onOtherPrintSetup", TScriptArgs{TScriptArg(FReport->GetSelf())});
      return 0;
    case 1204:
      if (auto* mode = Ctl<QComboBox>(w, 1204)) EnableIds(w, mode->currentIndex() == 0, {1205, 1206, 1207});
      break;
    case 1210:
      FOrientPaperChanged = true;
      break;
    case 1201:
    case 1202:
      // Only a real switch of orientation counts. Clicking 1201 while already portrait leaves
      // FOrientPaperChanged as it was.
      if ((id == 1202) != FLandscape) {
        FOrientPaperChanged = true;
        FLandscape = id == 1202;
      }
      break;
    case 1117:
    case 1118:
    case 1119:
      // 1117 gives 0, 1118 gives 1, 1119 gives 2.
      FPaginationType = id - 1117;
      EnablePagination(FPaginationType);
      break;
    case 1110:
    case 1113:
      // Keeps the floating row and column counts at a minimum of 1, matching the check Apply
      // makes.
      if (auto* s = Ctl<QSpinBox>(w, id); s && s->value() < 1) s->setValue(1);
      break;
    case 1309:
      EnableIds(w, Checked(w, 1309), {11118, 1312});
      break;
    default:
      break;
  }
  Changed();
  return 0;
}

// Pushes the sheet's orientation and chosen paper onto the shared printer, which is where
// ReadControls reads them. An invalid combo index leaves the paper unchanged.
void TRpPrintSet::PutPagePaperOnPrinter() {
  const HWND w = PageWindow("page");
  if (!w) return;
  kit::Printer().setPageOrientation(FLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  auto* box = Ctl<QComboBox>(w, 1210);
  const int32_t i = box ? box->currentIndex() : -1;
  if (i >= 0 && i < static_cast<int32_t>(FPaperCodes.size())) kit::SetPrinterPaperSize(FPaperCodes[i]);
}

bool TRpPrintSet::RunPrinterSetupDialog() {
  QPageSetupDialog dialog(&kit::Printer(), Sheet());
  return dialog.exec() == QDialog::Accepted;
}

// Saves the printer's orientation, paper code and size, then shows the setup dialog starting from
// the sheet's current choices. Cancelling restores the saved values. Accepting adopts the dialog's
// choices everywhere.
void TRpPrintSet::PrinterSetup() {
  const QPageLayout::Orientation orientation = kit::Printer().pageLayout().orientation();
  const int32_t paper = kit::GetPrinterPaperSize();
  int32_t width = 0, length = 0;
  kit::GetPrinterPaperDims(width, length);
  PutPagePaperOnPrinter();
  if (RunPrinterSetupDialog()) {
    // Remembered so QueryCancel can still report that the printer changed.
    FPrinterSetupAccepted = true;
    FLandscape = kit::Printer().pageLayout().orientation() == QPageLayout::Landscape;
    const HWND w = PageWindow("page");
    FLoading = true;
    SetChecked(w, FLandscape ? 1202 : 1201, true);
    FLoading = false;
    // A page size with no standard code comes back as DMPAPER_USER, and is then re-applied by its
    // dimensions.
    const int32_t code = kit::PaperCodeOfPageSize(kit::Printer().pageLayout().pageSize());
    if (code == kit::DMPAPER_USER) {
      kit::GetPrinterPaperDims(width, length);
      kit::SetPrinterUserPaper(width, length);
    } else {
      kit::SetPrinterPaperSize(code);
    }
    FillPaperList();
    // The printer now holds the chosen orientation and paper, and FillPaperList has reselected
    // them, so nothing is left to push.
    FOrientPaperChanged = false;
    Changed();
  } else {
    kit::Printer().setPageOrientation(orientation);
    if (paper == kit::DMPAPER_USER) kit::SetPrinterUserPaper(width, length);
    else kit::SetPrinterPaperSize(paper);
  }
}

// Starts from the report's stored options, so fields of pages not present keep their stored
// values. Orientation, paper and printer name come from the shared printer, not the controls.
TrpfPrintOption TRpPrintSet::ReadControls() {
  TrpfPrintOption o = FReport->getPrintOption();
  if (const HWND w = PageWindow("margin")) {
    o.MarginLeft = SpinValue(w, 910);
    o.MarginTop = SpinValue(w, 902);
    o.MarginRight = SpinValue(w, 914);
    o.MarginBottom = SpinValue(w, 906);
    o.VCenter = Checked(w, 920);
    o.HCenter = Checked(w, 919);
  }
  if (const HWND w = PageWindow("page")) {
    o.ColorPrint = Checked(w, 1208);
    auto* mode = Ctl<QComboBox>(w, 1204);
    // No selection (-1) is stored as mode 0.
    o.PrintMode = static_cast<uint8_t>(mode && mode->currentIndex() > 0 ? mode->currentIndex() : 0);
    // The spin holds percent; 125 becomes 1.25. An absent spin gives 1.0.
    o.PrintRate = SpinValue(w, 1206, 100) / 100.0L;
  }
  o.Orient = kit::Printer().pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0;
  o.PageType = kit::GetPrinterPaperSize();
  if (o.PageType == kit::DMPAPER_USER) {
    kit::GetPrinterPaperDims(o.PageSizeWidth, o.PageSizeHeight);
  } else {
    kit::GetPrinterPageSize96(o.PageSizeWidth, o.PageSizeHeight);
  }
  o.PrinterName = kit::GetCurrentPrinterName();
  if (const HWND w = PageWindow("other")) {
    o.PrintZero = !Checked(w, 1301);
    o.NeedPageNum = Checked(w, 1309);
    o.HeaderFontSizeRate = SpinValue(w, 1304, 100) / 100.0L;
    o.ZoomHeaderFontSizeByViewRate = !Checked(w, 1302);
    o.CellFontSizeRate = SpinValue(w, 1305, 100) / 100.0L;
    o.ZoomCellFontSizeByViewRate = !Checked(w, 1303);
    o.NoPrintRow = PlainCommas(EditText(w, 1310));
    o.NoPrintCol = PlainCommas(EditText(w, 1311));
    o.PageTail = EditText(w, 1312);
  }
  if (const HWND w = PageWindow("pagination")) {
    o.MultiPage = FPaginationType;
    // 1005 gives 0, 1006 gives 1, and anything else gives 2.
    o.AlwaysHead = Checked(w, 1005) ? 0 : Checked(w, 1006) ? 1 : 2;
    // Only the counts of the active pagination type are read; the other type's stored counts stay
    // as they were.
    if (FPaginationType == 1) {
      o.FixRowCount = SpinValue(w, 1104);
      o.FixColCount = SpinValue(w, 1107);
      o.FloatRowCount = SpinValue(w, 1110);
      o.FloatColCount = SpinValue(w, 1113);
    } else if (FPaginationType == 2) {
      o.RowsPerPage = SpinValue(w, 1002);
      // 1011 gives 2, 1009 gives 0, and anything else gives 1.
      o.SumOnPerPage = Checked(w, 1011) ? 2 : Checked(w, 1009) ? 0 : 1;
    }
  }
  return o;
}

LRESULT TRpPrintSet::Apply(kit::TWzdPage&, bool& allow) {
  // Nothing is stored when there are no pending edits, so pressing apply twice writes once.
  if (!FApplyEnabled) return 0;
  if (const HWND w = PageWindow("pagination");
      w && FPaginationType == 1 && (SpinValue(w, 1110) < 1 || SpinValue(w, 1113) < 1)) {
    kit::ShowInfo("分页打印时每页至少要有一行一列！", SheetWindow());
    allow = false;
    return 0;
  }
  // Pending orientation or paper choices go to the printer first, because ReadControls takes them
  // from there.
  if (FOrientPaperChanged) PutPagePaperOnPrinter();
  FReport->setPrintOption(ReadControls());
  // The settings are stored: the other pages have nothing left to apply.
  FApplyEnabled = false;
  if (Sheet() && Sheet()->Button("apply")) Sheet()->Button("apply")->setEnabled(false);
  if (FOnApplied) FOnApplied();
  return 0;
}

LRESULT TRpPrintSet::QueryCancel(kit::TWzdPage&, bool&) {
  // The printer has changed even though the settings were not applied.
  if (FPrinterSetupAccepted && FOnApplied) FOnApplied();
  return 0;
}

// False without a task, or when the selection dialog is cancelled; names is only appended to.
bool TRpPrintSet::ChooseReports(std::vector<std::string>& names) {
  if (!FTask) return false;
  rtl::TStringList chosen;
  if (!SelectReports(*FTask, chosen, {}, "请选择将打印设置应用到哪些报表：", "应用打印设置")) return false;
  for (int32_t i = 0; i < chosen.Count(); ++i) names.push_back(chosen[i]);
  return true;
}

void TRpPrintSet::MenuCommand(const std::string& command) {
  std::vector<std::string> names;
  if (!ChooseReports(names)) return;
  ApplyToReports(command, names);
}

// Reads the sheet once and writes it to each chosen report found in the task, comparing names
// case-insensitively to find this sheet's own report.
void TRpPrintSet::ApplyToReports(const std::string& command, const std::vector<std::string>& names) {
  if (!FTask) return;
  const int32_t current = CurrentPage().Index;
  // Orientation and paper reach ReadControls only through the printer, so the page-0 choices are
  // pushed before reading.
  if (current == 0 && FOrientPaperChanged) PutPagePaperOnPrinter();
  const TrpfPrintOption read = ReadControls();
  const std::string self = FReport->getName();
  for (const std::string& name : names) {
    IntfPtr<IReport> report = FTask->getReportByName(name);
    if (!report) continue;
    const bool isSelf = rtl::SameText(name, self);
    // cmd_all copies every field. For this sheet's own report with pending edits, it also runs
    // Apply, which stores again, clears pending edits and calls FOnApplied.
    if (command == "cmd_all") {
      report->setPrintOption(read);
      if (isSelf && FApplyEnabled) {
        bool allow = true;
        Apply(*Page(current), allow);
      }
      continue;
    }
    TrpfPrintOption o = report->getPrintOption();
    if (command == "cmd_page") {
      // Copies only the fields edited on the page currently shown, keyed by its index 0-3.
      switch (current) {
        case 0:
          o.Orient = read.Orient;
          o.PrintMode = read.PrintMode;
          o.PrintRate = read.PrintRate;
          o.ColorPrint = read.ColorPrint;
          o.PageType = read.PageType;
          o.PageSizeWidth = read.PageSizeWidth;
          o.PageSizeHeight = read.PageSizeHeight;
          o.PrinterName = read.PrinterName;
          break;
        case 1:
          o.MarginLeft = read.MarginLeft;
          o.MarginTop = read.MarginTop;
          o.MarginRight = read.MarginRight;
          o.MarginBottom = read.MarginBottom;
          o.VCenter = read.VCenter;
          o.HCenter = read.HCenter;
          break;
        case 2:
          o.MultiPage = read.MultiPage;
          o.FixRowCount = read.FixRowCount;
          o.FixColCount = read.FixColCount;
          o.FloatRowCount = read.FloatRowCount;
          o.FloatColCount = read.FloatColCount;
          o.AlwaysHead = read.AlwaysHead;
          // The page edits these too; leaving them behind would copy half of it.
          o.RowsPerPage = read.RowsPerPage;
          o.SumOnPerPage = read.SumOnPerPage;
          break;
        case 3:
          o.PrintZero = read.PrintZero;
          o.HeaderFontSizeRate = read.HeaderFontSizeRate;
          o.ZoomHeaderFontSizeByViewRate = read.ZoomHeaderFontSizeByViewRate;
          o.CellFontSizeRate = read.CellFontSizeRate;
          o.ZoomCellFontSizeByViewRate = read.ZoomCellFontSizeByViewRate;
          break;
        default:
          break;
      }
    } else if (command == "cmd_zerovalue") {
      o.PrintZero = read.PrintZero;
    } else {
      // An unknown command stops the whole loop at the first report found.
      return;
    }
    if (isSelf) {
      // This sheet's own report is updated only when there are unapplied edits.
      if (!FApplyEnabled) continue;
      report->setPrintOption(o);
      if (FOnApplied) FOnApplied();
    } else {
      report->setPrintOption(o);
    }
  }
}

// The sheet lives on the stack, so it exists only for the duration of the property-sheet run.
void ShowPrintSetup(IntfPtr<IReport> report, IntfPtr<ITask> task, TRpPrintSet::TAppliedEvent onApplied) {
  kit::CheckPrinterInstalled(true);
  TRpPrintSet sheet(std::move(report), std::move(task), std::move(onApplied));
  sheet.AddPages();
  sheet.ExecutePropertySheet();
}

}  // namespace folium
