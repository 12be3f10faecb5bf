/*
 * Builds and runs the modal print form that yields a TPrintSelectInfo. The constructor places
 * every widget at fixed pixel positions, fills the printer list and wires the buttons, the collate
 * box and the page-mode radios to their handlers. An event filter screens the keys typed into the
 * page-list edit. Closing with OK goes through done(), which calls Confirm to check the page list
 * and record the choice before the dialog ends; SelectPrintPages then copies that record out.
 */
#include "folium/facade/uPrintSelectPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "folium/kit/dlgfunc.h"
#include "folium/kit/winfunc.h"
#include "platform/codec/qtext.h"
#include "rtl/StrUtils.h"

namespace folium {

namespace {

// Turns a narrow literal of this file into a QString through the platform codec; every caption of
// the form passes through it.
QString Q(const char* gbk) { return platform::toQ(gbk); }

// Three stacked sheets numbered as the printer gets them: 1 2 3 for one
// collated copy, 1 1 1 when each page's copies come together.
QPixmap CopiesPicture(bool collated) {
  // Sheets are drawn from sheet 2 down to sheet 0, so the lower-numbered sheet covers the others.
  // Each sheet sits 6 pixels right of and 5 below the one behind it, and the stacks start 48
  // pixels apart, so the second stack ends at x 88 and y 44 inside the 96 by 48 pixmap.
  QPixmap pixmap(96, 48);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  for (int32_t stack = 0; stack < 2; ++stack)
    for (int32_t sheet = 2; sheet >= 0; --sheet) {
      const QRect r(stack * 48 + sheet * 6 + 2, sheet * 5 + 2, 26, 32);
      p.fillRect(r, Qt::white);
      p.drawRect(r);
      // Collated, sheet 0 on top shows 3 and sheet 2 at the back shows 1. Uncollated, every sheet
      // of the first stack shows 1 and every sheet of the second shows 2.
      const int32_t number = collated ? 3 - sheet : stack + 1;
      p.drawText(r, Qt::AlignCenter, QString::number(number));
    }
  return pixmap;
}

}  // namespace

std::string NormalizePageRange(const std::string& text) {
  std::string list = rtl::StringReplace(text, "，", ",", rtl::rfReplaceAll);
  list = rtl::StringReplace(list, "．", ",", rtl::rfReplaceAll);
  list = rtl::StringReplace(list, "。", ",", rtl::rfReplaceAll);
  // The plain ASCII full stop becomes a comma as well, so "1.3" reads as "1,3".
  return rtl::StringReplace(list, ".", ",", rtl::rfReplaceAll);
}

bool PageRangeKeyAllowed(const std::string& c) {
  if (c.size() == 1) return (c[0] >= '0' && c[0] <= '9') || c[0] == ',' || c[0] == '-';
  // A two-byte character with lead byte 163 is taken whatever its trail byte. Any other multi-byte
  // character is refused, and the hyphen is accepted only in its ASCII form.
  return c.size() == 2 && static_cast<unsigned char>(c[0]) == 163;
}

TFrmPrintSelectPage::TFrmPrintSelectPage(const std::string& printerName, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), FPrinterName(printerName) {
  setObjectName(QStringLiteral("FrmPrintSelectPage"));
  setWindowTitle(Q("打印"));
  setFixedSize(519, 282);
  QFont f(Q("宋体"));
  f.setPixelSize(12);
  setFont(f);

  auto* printer = new QGroupBox(Q("打印机"), this);
  printer->setGeometry(8, 8, 503, 120);
  const char* captions[] = {"名称：", "状态：", "类型：", "位置：", "备注："};
  for (int32_t i = 0; i < 5; ++i) {
    auto* l = new QLabel(Q(captions[i]), printer);
    l->setGeometry(16, 20 + i * 19, 48, 16);
  }
  ComboPrintName = new QComboBox(printer);
  ComboPrintName->setObjectName(QStringLiteral("ComboPrintName"));
  ComboPrintName->setGeometry(68, 16, 300, 20);
  // Pointers to the four member pointers let one loop create, name and place the status labels,
  // each 19 pixels below the last.
  QLabel** labels[] = {&lbStatus, &lbtype, &lbposition, &lbdetail};
  const char* names[] = {"lbStatus", "lbtype", "lbposition", "lbdetail"};
  for (int32_t i = 0; i < 4; ++i) {
    *labels[i] = new QLabel(printer);
    (*labels[i])->setObjectName(QString::fromLatin1(names[i]));
    (*labels[i])->setGeometry(68, 39 + i * 19, 300, 16);
  }
  btnPrintSet = new QPushButton(Q("打印设置"), printer);
  btnPrintSet->setGeometry(400, 16, 90, 24);
  BtnPrintPreView = new QPushButton(Q("打印预览"), printer);
  BtnPrintPreView->setGeometry(400, 48, 90, 24);

  auto* pages = new QGroupBox(Q("页面范围"), this);
  pages->setGeometry(8, 134, 250, 106);
  RbtnAllPage = new QRadioButton(Q("全部"), pages);
  RbtnAllPage->setObjectName(QStringLiteral("RbtnAllPage"));
  RbtnAllPage->setGeometry(12, 18, 80, 18);
  RbtnAllPage->setChecked(true);
  RbtnCurPage = new QRadioButton(Q("当前页"), pages);
  RbtnCurPage->setObjectName(QStringLiteral("RbtnCurPage"));
  RbtnCurPage->setGeometry(12, 38, 80, 18);
  RbtnSelectPage = new QRadioButton(Q("页码范围"), pages);
  RbtnSelectPage->setObjectName(QStringLiteral("RbtnSelectPage"));
  RbtnSelectPage->setGeometry(12, 58, 80, 18);
  edtPageRange = new QLineEdit(pages);
  edtPageRange->setObjectName(QStringLiteral("edtPageRange"));
  edtPageRange->setGeometry(96, 56, 144, 20);
  edtPageRange->installEventFilter(this);
  auto* hint = new QLabel(Q("请键入页码或用逗号分隔的页码范围（例如：1，3，5-12）"), pages);
  hint->setWordWrap(true);
  hint->setGeometry(12, 78, 230, 26);

  auto* copies = new QGroupBox(Q("副本"), this);
  copies->setGeometry(264, 134, 247, 106);
  auto* count = new QLabel(Q("份数："), copies);
  count->setGeometry(12, 20, 48, 16);
  edtpageNum = new QSpinBox(copies);
  edtpageNum->setObjectName(QStringLiteral("edtpageNum"));
  edtpageNum->setRange(1, 100000);
  edtpageNum->setValue(1);
  edtpageNum->setGeometry(60, 18, 80, 20);
  CheckBox1 = new QCheckBox(Q("逐份打印"), copies);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setGeometry(150, 70, 90, 18);
  CheckBox1->setChecked(true);
  Image1 = new QLabel(copies);
  Image1->setPixmap(CopiesPicture(true));
  Image1->setGeometry(12, 46, 96, 48);
  // Image2 takes the same rectangle as Image1; CollateClick keeps exactly one of the two visible.
  Image2 = new QLabel(copies);
  Image2->setPixmap(CopiesPicture(false));
  Image2->setGeometry(12, 46, 96, 48);

  Button1 = new QPushButton(Q("确定"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(340, 250, 80, 24);
  Button1->setDefault(true);
  Button2 = new QPushButton(Q("取消"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(430, 250, 80, 24);
  // Both buttons end the dialog through the overridden done(), so OK is refused while Confirm
  // fails, and Cancel always closes.
  connect(Button1, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

  // The printers, the current one first; the name asked for when it is there.
  rtl::TStringList printers;
  // SetText splits the newline-separated text into one entry per printer; an empty text leaves the
  // combo empty.
  printers.SetText(GetPrinterListText());
  for (int32_t i = 0; i < printers.Count(); ++i) ComboPrintName->addItem(platform::toQ(printers[i]));
  const int found = ComboPrintName->findText(platform::toQ(printerName), Qt::MatchExactly);
  if (found >= 0) ComboPrintName->setCurrentIndex(found);
  else if (ComboPrintName->count() > 0) ComboPrintName->setCurrentIndex(0);
  else {
    // With no printer listed, the combo becomes editable and shows the requested name, so Confirm
    // still records a printer name.
    ComboPrintName->setEditable(true);
    ComboPrintName->setEditText(platform::toQ(printerName));
  }
  lbStatus->setText(Q("空闲"));
  lbdetail->setText(Q("完好"));
  btnPrintSet->hide();
  BtnPrintPreView->hide();

  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CollateClick(); });
  for (QRadioButton* r : {RbtnAllPage, RbtnCurPage, RbtnSelectPage})
    connect(r, &QRadioButton::toggled, this, [this] { RadioClick(); });
  // The radios were checked before these connections existed, so both handlers run once here to
  // bring the image and the edit in line with the defaults.
  CollateClick();
  RadioClick();
  kit::CenterWidgetOn(this, nullptr);
}

void TFrmPrintSelectPage::CollateClick() {
  Image1->setVisible(CheckBox1->isChecked());
  Image2->setVisible(!CheckBox1->isChecked());
}

void TFrmPrintSelectPage::RadioClick() {
  // A switch toggles two radios, so this runs twice per click. It reads only the current state, so
  // both runs give the same result.
  const bool on = RbtnSelectPage->isChecked();
  edtPageRange->setEnabled(on);
  QPalette p = edtPageRange->palette();
  // A disabled edit takes the dialog's button colour as its background so it looks greyed; an
  // enabled one goes back to white.
  p.setColor(QPalette::Base, on ? QColor(Qt::white) : palette().color(QPalette::Button));
  edtPageRange->setPalette(p);
}

bool TFrmPrintSelectPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtPageRange && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Editing and moving keys stay usable; only typed characters are filtered.
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete || key->text().isEmpty())
      return false;
    // Returning true swallows the key. One refused character blocks the whole keystroke, and each
    // character is tested as its own GBK string.
    for (QChar c : key->text())
      if (!PageRangeKeyAllowed(platform::fromQ(QString(c)))) return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool TFrmPrintSelectPage::Confirm() {
  // A range made only of spaces counts as empty, and the form stays open with a message.
  if (RbtnSelectPage->isChecked() && rtl::Trim(platform::fromQ(edtPageRange->text())).empty()) {
    kit::ShowInfo("请填写页码范围!", kit::HandleOfWidget(this));
    return false;
  }
  TPrintSelectInfo info;
  InitPrintSelectInfo(info);
  info.PrinterName = platform::fromQ(ComboPrintName->currentText());
  info.Copies = edtpageNum->value();
  info.PageMode = RbtnAllPage->isChecked() ? "pageAll" : RbtnCurPage->isChecked() ? "pageCurrent" : "pageRange";
  if (info.PageMode == "pageRange") info.PageRange = NormalizePageRange(platform::fromQ(edtPageRange->text()));
  info.Collate = CheckBox1->isChecked();
  // The form does not know which page a preview shows, so CurrentPage stays 0, and IsPageSelected
  // then takes page 1 for "pageCurrent".
  info.CurrentPage = 0;
  FInfo = info;
  return true;
}

void TFrmPrintSelectPage::done(int result) {
  // Any result other than Accepted closes at once; Accepted closes only once Confirm has stored
  // FInfo.
  if (result == QDialog::Accepted && !Confirm()) return;
  QDialog::done(result);
}

bool SelectPrintPages(const std::string& printerName, TPrintSelectInfo& info) {
  TFrmPrintSelectPage form(printerName);
  if (form.exec() != QDialog::Accepted) return false;
  info = form.Info();
  return true;
}

}  // namespace folium
