/*
 * Edits the taxpayer's registration data in two tabs. One tab is a checkable list of the pool's
 * company-information instances, with a button that opens the chosen one in the report editor. The
 * other is a scrolling page built from G_SzxxList, with one panel per tax category and its options
 * laid out in two columns. Each TSzxx and TSZOption keeps pointers to its widgets, so layout,
 * visibility changes and saving all read those widgets. Saving checks the registration codes,
 * enables the checked forms, copies the widget states back into the categories, saves them, and
 * then runs the VAT check.
 */
#include "tax/ui/U_SWDJ.h"
#include "tax/ui/U_TaxEditForm.h"

#include "platform/codec/qtext.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/ReportSettings.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_RIPool.h"
#include "tax/core/U_SZXX.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace tax {

namespace {

// Each list entry stores its pool instance pointer as a quintptr under this role, and InstanceOf
// turns it back into a pointer.
constexpr int kInstanceRole = Qt::UserRole;
constexpr int kCheckBoxHeight = 17;

TReportInfo* InstanceOf(const QListWidgetItem* entry) {
  return entry ? reinterpret_cast<TReportInfo*>(entry->data(kInstanceRole).value<quintptr>()) : nullptr;
}

// Only one entry that passes this test may be checked at a time; chklstSWDJClickCheck enforces
// that.
bool IsRegistrationEntry(const QListWidgetItem* entry) {
  const TReportInfo* report = InstanceOf(entry);
  const auto* setting = report ? dynamic_cast<const TRS_QYXX*>(report->FSetting) : nullptr;
  return setting && setting->IsRegistrationForm();
}

bool IsChecked(const QListWidgetItem* entry) { return entry && entry->checkState() == Qt::Checked; }

bool IsCheckedButton(const QWidget* control) {
  const auto* button = qobject_cast<const QAbstractButton*>(control);
  return button && button->isChecked();
}

}  // namespace

// The opener is a function-local static, so a replacement assigned through the returned reference
// applies to every window. btnTianBiaoClick always calls through it.
std::function<void(QWidget* owner, TReportInfo& report)>& ReportEditorOpener() {
  static std::function<void(QWidget*, TReportInfo&)> opener = [](QWidget* owner, TReportInfo& report) {
    OpenReportEditor(report, owner);
  };
  return opener;
}

TF_SWDJ::TF_SWDJ(QWidget* parent) : QDialog(parent) {
  setObjectName("TF_SWDJ");
  setWindowTitle(platform::toQ("纳税人信息"));
  setFixedSize(601, 414);
  // Kept as a member function object so that tests can answer message boxes without a real dialog.
  ShowBox = [](QWidget* owner, std::string_view text, int kind) { return ShowMessageBox(owner, text, kind); };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  pgcMain = new QTabWidget(this);
  tsDJ = new QWidget;
  tsDJ->setObjectName("tsDJ");
  auto* dj = new QVBoxLayout(tsDJ);
  dj->setContentsMargins(10, 10, 10, 10);
  chklstSWDJ = new QListWidget(tsDJ);
  chklstSWDJ->setObjectName("chklstSWDJ");
  QFont listFont = chklstSWDJ->font();
  listFont.setPixelSize(13);
  chklstSWDJ->setFont(listFont);
  dj->addWidget(chklstSWDJ, 1);
  auto* djBottom = new QHBoxLayout;
  btnTianBiao = new QPushButton(platform::toQ("填 表"), tsDJ);
  btnTianBiao->setAutoDefault(false);
  djBottom->addStretch();
  djBottom->addWidget(btnTianBiao);
  dj->addLayout(djBottom);
  pgcMain->addTab(tsDJ, platform::toQ("税务登记表"));

  tsSZ = new QWidget;
  tsSZ->setObjectName("tsSZ");
  auto* sz = new QVBoxLayout(tsSZ);
  sz->setContentsMargins(0, 0, 0, 0);
  sbxSz = new QScrollArea(tsSZ);
  sbxSz->setObjectName("sbxSz");
  sbxSz->setFrameShape(QFrame::NoFrame);
  // Not resizable because BuildTaxPage and RepositionPanels set the content size by hand.
  sbxSz->setWidgetResizable(false);
  sbxContent = new QWidget;
  sbxSz->setWidget(sbxContent);
  sz->addWidget(sbxSz);
  pgcMain->addTab(tsSZ, platform::toQ("税种设置"));
  layout->addWidget(pgcMain, 1);

  auto* bottom = new QHBoxLayout;
  btnSave = new QPushButton(platform::toQ("保存"), this);
  btnCancel = new QPushButton(platform::toQ("返回"), this);
  for (QPushButton* b : {btnSave, btnCancel}) b->setAutoDefault(false);
  bottom->addStretch();
  bottom->addWidget(btnSave);
  bottom->addWidget(btnCancel);
  layout->addLayout(bottom);

  // itemChanged also fires on setCheckState from code. FLoading stops the handler while the list
  // is filled and while other registration entries are unchecked.
  connect(chklstSWDJ, &QListWidget::itemChanged, this, [this](QListWidgetItem* entry) {
    if (!FLoading) chklstSWDJClickCheck(entry);
  });
  connect(chklstSWDJ, &QListWidget::currentItemChanged, this, [this] { chklstSWDJClick(); });
  connect(chklstSWDJ, &QListWidget::itemDoubleClicked, this, [this] { btnTianBiaoClick(); });
  connect(btnTianBiao, &QPushButton::clicked, this, [this] { btnTianBiaoClick(); });
  // Only a successful Save closes the dialog; otherwise it stays open with the user's choices.
  connect(btnSave, &QPushButton::clicked, this, [this] {
    if (Save()) QDialog::accept();
  });
  // QDialog turns a close into reject(), so the unsaved-changes question in FormCloseQuery also
  // runs here.
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::close);

  // FormCreate
  FSaved = false;
  pgcMain->setCurrentWidget(tsDJ);
  SetModified(false);
}

// The categories outlive this window, so their widget pointers are nulled here rather than left
// pointing at deleted controls.
TF_SWDJ::~TF_SWDJ() { ClearControlReferences(); }

void TF_SWDJ::SetModified(bool value) {
  FModified = value;
  btnSave->setEnabled(value);
}

void TF_SWDJ::ShowTaxCategoryPage() { pgcMain->setCurrentWidget(tsSZ); }

void TF_SWDJ::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The list and tax page are built only on the first show; a later show would otherwise add every
  // category panel a second time.
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TF_SWDJ::FormShow() {
  // the tax page may not be the one shown: it takes the shown page's size,
  // which the layout of its items depends on
  layout()->activate();
  // LayoutItems derives its column width from tsSZ->width(), so the hidden tab needs the real page
  // size before the build.
  tsSZ->setGeometry(pgcMain->currentWidget()->geometry());
  tsSZ->layout()->activate();
  FillRegistrationList();
  // A failure while building the tax page is reported in a box and does not leave FormShow.
  try {
    BuildTaxPage();
  } catch (const std::exception&) {
    Box("取数有误,请与税务机关联系", 0);
  }
}

void TF_SWDJ::FillRegistrationList() {
  FLoading = true;
  chklstSWDJ->clear();
  TReportInfoList reports;
  if (G_PoolManager) G_PoolManager->GetCompanyInfos(reports);
  QListWidgetItem* last = nullptr;
  for (TReportInfo* report : reports) {
    auto* entry = new QListWidgetItem(platform::toQ(report->FSetting ? report->FSetting->FCaption : report->Id()),
                                      chklstSWDJ);
    entry->setData(kInstanceRole, QVariant::fromValue(reinterpret_cast<quintptr>(report)));
    const bool enabled = report->FSetting && report->FSetting->FEnabled;
    entry->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
    // The last enabled entry becomes current. With A enabled, B disabled and C enabled, C is
    // current. If none is enabled there is no current entry and the fill button stays disabled.
    if (enabled) last = entry;
  }
  if (last) chklstSWDJ->setCurrentItem(last);
  FLoading = false;
  chklstSWDJClick();
}

int TF_SWDJ::TextWidth(const std::string& text) const {
  return QFontMetrics(font()).horizontalAdvance(platform::toQ(text));
}

void TF_SWDJ::BuildTaxPage() {
  int top = 0;
  // The content gets a width 20 pixels narrower than the scroll area, with a minimum of 100, and a
  // height of 0. Each category then raises the height to the running top.
  sbxContent->resize(std::max(sbxSz->width() - 20, 100), 0);
  if (!G_SzxxList) return;
  for (int32_t i = 0; i < G_SzxxList->Count(); ++i) {
    BuildCategory(*G_SzxxList->GetItem(i), top);
    sbxContent->resize(sbxContent->width(), top);
  }
}

void TF_SWDJ::BuildCategory(TSzxx& category, int& top) {
  auto* panel = new QWidget(sbxContent);
  // The panel starts 8 high and grows by 20 after the check box, giving 28. The option panel sits
  // at 4+17+4 = 25, and LayoutItems grows the panel by the option panel's height.
  panel->setGeometry(0, top, sbxContent->width(), 8);
  panel->setProperty("Tag", category.FNo);
  category.FPanel = panel;

  auto* check = new QCheckBox(platform::toQ(category.FName), panel);
  check->setGeometry(16, 4, TextWidth(category.FName) + 18, kCheckBoxHeight);
  check->setChecked(category.FEnabled);
  check->setProperty("Tag", category.FNo);
  // The lambdas capture the category and option by reference, so the G_SzxxList entries must stay
  // alive as long as these controls.
  connect(check, &QCheckBox::clicked, this, [this, &category] { CategoryCheckClick(category); });
  category.FCheckBox = check;
  panel->resize(panel->width(), panel->height() + 20);

  if (category.OptionCount() > 0) {
    auto* items = new QWidget(panel);
    items->setGeometry(0, check->y() + check->height() + 4, panel->width(), 0);
    items->setVisible(category.FEnabled);
    items->setProperty("Tag", category.FNo);
    category.FItemPanel = items;
    for (int32_t i = 0; i < category.OptionCount(); ++i) CreateItemControl(*category.GetOption(i), items);
    // This second pass runs after every option's control exists. That way each option's related
    // controls are shown or hidden before LayoutItems, which skips hidden ones.
    for (int32_t i = 0; i < category.OptionCount(); ++i) {
      TSZOption& item = *category.GetOption(i);
      if (item.FControl) ApplyRelatedOptionsUI(item, item.FSelected);
    }
    LayoutItems(category);
  }
  panel->show();
  top += panel->height();
}

void TF_SWDJ::CreateItemControl(TSZOption& item, QWidget* panel) {
  QWidget* control = nullptr;
  QLabel* label = nullptr;
  if (item.IsListKind()) {
    label = new QLabel(platform::toQ(item.FName + "："), panel);
    label->adjustSize();
    auto* combo = new QComboBox(panel);
    combo->resize(145, combo->sizeHint().height());
    for (const auto& value : item.FValues) {
      combo->addItem(platform::toQ(value->FText), value->FNo);
      if (value->FNo == item.FSelected) combo->setCurrentIndex(combo->count() - 1);
    }
    // If FSelected matches no value, the combo shows no choice (index -1). ItemChanged then
    // reports -1, and SaveAll leaves FSelected unchanged.
    if (!item.FindValueByNo(item.FSelected)) combo->setCurrentIndex(-1);
    FitComboDropWidth(combo);
    connect(combo, &QComboBox::activated, this, [this, &item] { ItemChanged(item); });
    control = combo;
  } else if (item.IsCheckBoxKind()) {
    auto* box = new QCheckBox(platform::toQ(item.FName), panel);
    box->resize(TextWidth(item.FName) + 18, kCheckBoxHeight);
    box->setChecked(item.IsChecked());
    connect(box, &QCheckBox::clicked, this, [this, &item] { ItemChanged(item); });
    control = box;
  } else if (item.IsRadioKind()) {
    auto* radio = new QRadioButton(platform::toQ(item.FName), panel);
    radio->resize(TextWidth(item.FName) + 18, kCheckBoxHeight);
    radio->setChecked(item.IsChecked());
    connect(radio, &QRadioButton::clicked, this, [this, &item] { ItemChanged(item); });
    control = radio;
  } else {
    return;
  }
  control->setProperty("Tag", item.FNo);
  item.FControl = control;
  item.FLabel = label;
}

void TF_SWDJ::LayoutItems(TSzxx& category) {
  QWidget* items = category.FItemPanel;
  if (!items) return;
  const int before = items->height();
  items->resize(items->width(), 0);
  bool newRow = true;
  // Half the usable width, rounded: a 593-pixel page gives (593−72)/2 = 260.5, which lround makes
  // 261.
  const int half = static_cast<int>(std::lround((tsSZ->width() - 72) / 2.0));
  // An unchecked category places nothing, so its option panel stays 0 high and the category panel
  // shrinks by the old height.
  if (IsCheckedButton(category.FCheckBox))
    for (int32_t i = 0; i < category.OptionCount(); ++i) PlaceItem(*category.GetOption(i), newRow, half);
  QWidget* panel = category.FPanel;
  panel->resize(panel->width(), panel->height() + items->height() - before);
  RepositionPanels(panel);
}

// A new row adds 24 pixels and starts at x 36; the second column starts at half+36. The label sits
// 4 pixels below the row top and the control follows it. An option that fits its column lets the
// next one share the row; one that doesn't fit forces the next onto a new row.
void TF_SWDJ::PlaceItem(TSZOption& item, bool& newRow, int half) {
  QWidget* control = item.FControl;
  if (!control || control->isHidden()) return;
  QWidget* items = control->parentWidget();
  int x;
  if (newRow) {
    items->resize(items->width(), items->height() + 24);
    x = 36;
  } else {
    x = half + 36;
  }
  control->move(control->x(), items->height() - 24);
  if (item.FLabel) {
    item.FLabel->move(x, items->height() - 20);
    x += item.FLabel->width();
  }
  control->move(x, control->y());
  if (FitsInColumn(control, item.FLabel, half))
    newRow = !newRow;
  else
    newRow = true;
}

bool TF_SWDJ::FitsInColumn(QWidget* control, QWidget* label, int half) const {
  const int w = label ? label->width() : 0;
  auto* combo = qobject_cast<QComboBox*>(control);
  // Anything that is not a combo counts as fitting. A combo too wide for the column is shrunk to
  // its widest item text plus 24, but never beyond its current width. For example, with label 80,
  // combo 145 and half 200: 225 is too wide, a widest text of 60 gives 84, and 164 fits, so the
  // combo becomes 84 wide.
  if (half >= w + control->width() || !combo) return true;
  const QFontMetrics metrics(combo->font());
  int needed = 0;
  for (int i = 0; i < combo->count(); ++i) needed = std::max(needed, metrics.horizontalAdvance(combo->itemText(i)));
  needed = std::min(needed + 24, combo->width());
  if (half < w + needed) return false;
  combo->resize(needed, combo->height());
  return true;
}

void TF_SWDJ::RepositionPanels(QWidget* panel) {
  if (!G_SzxxList) return;
  int y = panel->y() + panel->height();
  for (int32_t i = 0; i < G_SzxxList->Count(); ++i) {
    QWidget* other = G_SzxxList->GetItem(i)->FPanel;
    // This relies on list order matching top-to-bottom order, as BuildTaxPage creates it. Every
    // panel below the changed one is stacked directly after it.
    if (!other || other->y() <= panel->y()) continue;
    other->move(other->x(), y);
    y += other->height();
  }
  int bottom = 0;
  for (int32_t i = 0; i < G_SzxxList->Count(); ++i)
    if (QWidget* p = G_SzxxList->GetItem(i)->FPanel) bottom = std::max(bottom, p->y() + p->height());
  sbxContent->resize(sbxContent->width(), bottom);
}

void TF_SWDJ::ApplyRelatedOptionsUI(TSZOption& item, int value) {
  // Options without a control are skipped; each label follows its control's visibility.
  item.WalkRelatedItems(value, [](TSZOption& other, bool inUse) {
    if (!other.FControl) return;
    other.FControl->setVisible(inUse);
    if (other.FLabel) other.FLabel->setVisible(inUse);
  });
}

void TF_SWDJ::CategoryCheckClick(TSzxx& category) {
  SetModified(true);
  if (category.FItemPanel) category.FItemPanel->setVisible(IsCheckedButton(category.FCheckBox));
  LayoutItems(category);
}

void TF_SWDJ::ItemChanged(TSZOption& item) {
  SetModified(true);
  int value;
  // A combo gives its item's number, or -1 with nothing chosen; a check box or radio gives 1 or 0.
  // The owner category is laid out again because visibility may have changed.
  if (auto* combo = qobject_cast<QComboBox*>(item.FControl))
    value = combo->currentIndex() >= 0 ? combo->currentData().toInt() : -1;
  else
    value = IsCheckedButton(item.FControl) ? 1 : 0;
  ApplyRelatedOptionsUI(item, value);
  if (item.FOwner) LayoutItems(*item.FOwner);
}

void TF_SWDJ::chklstSWDJClickCheck(QListWidgetItem* entry) {
  SetModified(true);
  chklstSWDJ->setCurrentItem(entry);
  // Checking a registration form unchecks the other registration forms. Unchecking, or checking a
  // non-registration form, touches nothing else.
  if (IsChecked(entry) && IsRegistrationEntry(entry)) {
    FLoading = true;
    for (int i = 0; i < chklstSWDJ->count(); ++i) {
      QListWidgetItem* other = chklstSWDJ->item(i);
      if (other != entry && IsRegistrationEntry(other)) other->setCheckState(Qt::Unchecked);
    }
    FLoading = false;
  }
  chklstSWDJClick();
}

void TF_SWDJ::chklstSWDJClick() { btnTianBiao->setEnabled(IsChecked(chklstSWDJ->currentItem())); }

void TF_SWDJ::btnTianBiaoClick() {
  QListWidgetItem* entry = chklstSWDJ->currentItem();
  TReportInfo* report = InstanceOf(entry);
  if (!IsChecked(entry) || !report) return;
  if (ReportEditorOpener()) ReportEditorOpener()(this, *report);
}

bool TF_SWDJ::CheckRegistration() {
  std::vector<std::string> industryCodes, d8Values, b13Values, b3Values;
  // Without G_Global the result is 255, a failure. A result whose warning text is empty fails
  // without any message.
  const uint8_t result =
      G_Global ? G_Global->CheckRegCodes(industryCodes, d8Values, b13Values, b3Values) : uint8_t{255};
  if (result == 0) return true;
  const std::string warning = RegCodesWarning(result);
  if (!warning.empty()) Box(warning, 4);
  return false;
}

bool TF_SWDJ::Save() {
  if (!CheckRegistration()) {
    // After a failed code check the modified flag is cleared, so the save button turns off and
    // closing no longer asks to save.
    SetModified(false);
    return false;
  }
  FSaved = SaveAll();
  // a refused save keeps the window open, whatever the VAT check says
  if (!FSaved) return false;
  // Reached only after SaveAll has stored everything. A false result here keeps the window open
  // even though the data is already saved and FSaved is true.
  return VatCheck();
}

bool TF_SWDJ::VatCheck() {
  if (!G_Global) return true;
  // A culture-fee choice by a non-reform user is refused outright. An old-VAT choice prompts
  // Yes/No: No accepts the save, and Yes keeps the window open so the option can be ticked.
  const bool reformUser = G_Global->IsVatReformUser() == 1;
  if (G_Global->AnyCultureFeeEnabled() && !reformUser) {
    Box("营业税改征增值税文化事业建设费 只有营改增用户才需要填写\r\n请重新选择后再次保存", 0);
    return false;
  }
  if (G_Global->AnyOldVatEnabled() && !reformUser)
    return Box("正常申报,必须勾选\"正常申报\"选项,如为补充申报则无需勾选\"正常申报\"！选择\"是\"进行勾选,"
               "选择\"否\"退出",
               2) == IDNO;
  return true;
}

bool TF_SWDJ::SaveAll() {
  std::vector<std::string> checkedIds;
  std::vector<TReportInfo*> checkedReports;
  bool anyRegistration = false;
  for (int i = 0; i < chklstSWDJ->count(); ++i) {
    QListWidgetItem* entry = chklstSWDJ->item(i);
    if (!IsChecked(entry)) continue;
    if (TReportInfo* report = InstanceOf(entry)) {
      checkedReports.push_back(report);
      checkedIds.push_back(report->Id());
    }
    if (IsRegistrationEntry(entry)) anyRegistration = true;
  }
  bool anyCategory = false;
  if (G_SzxxList)
    for (int32_t i = 0; i < G_SzxxList->Count(); ++i)
      if (IsCheckedButton(G_SzxxList->GetItem(i)->FCheckBox)) anyCategory = true;
  // Both messages can appear; when both are missing, the tax page is left showing.
  if (!anyRegistration) {
    Box("您没有设定税务登记表！", 4);
    pgcMain->setCurrentWidget(tsDJ);
  }
  if (!anyCategory) {
    Box("您没有设定税种登记表！", 4);
    pgcMain->setCurrentWidget(tsSZ);
  }
  if (!anyRegistration || !anyCategory) return false;

  // A checked form still new in the pool must be filled in before saving.
  for (const TReportInfo* report : checkedReports)
    if (report->IsNew()) {
      Box("请填写选择的报表后再进行保存！", 4);
      return false;
    }

  TRS_QYXXList* forms = G_Global ? G_Global->QyxxSettings() : nullptr;
  try {
    if (!forms || !forms->SetEnabled(checkedIds)) {
      Box("保存税务登记表信息时出错！", 1);
      return false;
    }
  } catch (const std::exception&) {
    Box("保存税务登记表信息时出错！", 1);
    return false;
  }

  // Reached only when anyCategory is true, and that requires G_SzxxList. Widget states are copied
  // into the categories before G_SzxxList->Save.
  for (int32_t i = 0; i < G_SzxxList->Count(); ++i) {
    TSzxx& category = *G_SzxxList->GetItem(i);
    category.FEnabled = IsCheckedButton(category.FCheckBox);
    for (int32_t j = 0; j < category.OptionCount(); ++j) {
      TSZOption& item = *category.GetOption(j);
      if (auto* combo = qobject_cast<QComboBox*>(item.FControl)) {
        if (combo->currentIndex() >= 0) item.SetSelected(combo->currentData().toInt());
      } else if (item.FControl) {
        item.SetSelected(IsCheckedButton(item.FControl) ? 1 : 0);
      }
    }
  }
  // forms was non-null, so G_Global is too. Overwriting is asked about only when some report
  // choice is already enabled; answering No still saves, with overwrite false.
  TRS_NSBBList* reports = G_Global->NsbbSettings();
  const bool overwrite = !reports || !reports->AnyEnabled() || Box("请确认是否要覆盖当前的报表选用设置？", 2) == IDYES;
  try {
    if (!G_SzxxList->Save(overwrite)) {
      Box("保存税种登记表信息时出错！", 1);
      return false;
    }
  } catch (const std::exception&) {
    Box("保存税种登记表信息时出错！", 1);
    return false;
  }
  SetModified(false);
  Box("纳税人基本信息保存成功！", 0);
  return true;
}

bool TF_SWDJ::FormCloseQuery() {
  // Unmodified data closes at once. Any answer other than Yes closes without saving and clears
  // FSaved.
  if (!FModified) return true;
  if (Box("税务登记信息已经修改,是否保存?", 2) != IDYES) {
    FSaved = false;
    return true;
  }
  // a refused save keeps the window open with what the user chose
  return Save();
}

void TF_SWDJ::reject() {
  if (FormCloseQuery()) QDialog::reject();
}

// Every widget pointer the tax page stored in the categories and options is nulled, matching what
// BuildCategory and CreateItemControl set.
void TF_SWDJ::ClearControlReferences() {
  if (!G_SzxxList) return;
  for (int32_t i = 0; i < G_SzxxList->Count(); ++i) {
    TSzxx& category = *G_SzxxList->GetItem(i);
    category.FCheckBox = category.FPanel = category.FItemPanel = nullptr;
    for (int32_t j = 0; j < category.OptionCount(); ++j) {
      TSZOption& item = *category.GetOption(j);
      item.FControl = item.FLabel = nullptr;
    }
  }
}

}  // namespace tax
