// The page selection form: its start, the page-list key filter, OK's check
// and the record it answers.

#include "folium/facade/uPrintSelectPage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "folium/kit/ModalWatcher.h"
#include "folium/kit/printfunc.h"
#include "platform/codec/qtext.h"

namespace folium {
namespace {

using kit::test::TModalWatcher;

// Converts a form string to std::string so the checks below can compare it with plain string
// literals.
std::string Text(const QString& s) { return platform::fromQ(s); }

// NormalizePageRange turns every full-width comma, ASCII full stop and full-width full stop into
// an ASCII comma. The key filter is stricter: an ASCII full stop is refused as a typed key, even
// though normalizing accepts it in text. Space, tab, letters and other CJK characters are refused
// too.
TEST(PrintSelectPage, PageListsAndTypedCharacters) {
  struct {
    const char* typed;
    const char* stored;
  } lists[] = {
      {"1，3.5-7", "1,3,5-7"},       // full-width comma and a full stop
      {"1，2，3", "1,2,3"},          // every one, not only the first
      {"2．4", "2,4"},               // full-width full stop
      {"5-12", "5-12"},
  };
  for (const auto& c : lists) EXPECT_EQ(NormalizePageRange(c.typed), c.stored) << c.typed;
  struct {
    const char* key;
    bool allowed;
  } keys[] = {{"7", true}, {",", true}, {"-", true}, {"，", true}, {"．", true},
              {"a", false}, {" ", false}, {".", false}, {"\t", false}, {"中", false}};
  for (const auto& c : keys) EXPECT_EQ(PageRangeKeyAllowed(c.key), c.allowed) << c.key;
}

// The form is built for the PDF printer alone, so the combo shows that name. The status labels
// read idle and intact, the type label is empty, and the page range stays disabled until the range
// radio button is picked.
TEST(PrintSelectPage, StartsWithThePrinterAndAllPages) {
  TFrmPrintSelectPage form(kit::kPdfPrinterName);
  EXPECT_EQ(Text(form.windowTitle()), "打印");
  EXPECT_EQ(form.size(), QSize(519, 282));
  EXPECT_EQ(Text(form.ComboPrintName->currentText()), kit::kPdfPrinterName);
  EXPECT_EQ(Text(form.lbStatus->text()), "空闲");
  EXPECT_EQ(Text(form.lbdetail->text()), "完好");
  EXPECT_TRUE(form.lbtype->text().isEmpty());
  EXPECT_TRUE(form.RbtnAllPage->isChecked());
  EXPECT_FALSE(form.edtPageRange->isEnabled());
  EXPECT_FALSE(form.btnPrintSet->isVisibleTo(&form));
  EXPECT_FALSE(form.BtnPrintPreView->isVisibleTo(&form));
  EXPECT_EQ(form.edtpageNum->value(), 1);
  EXPECT_EQ(form.edtpageNum->maximum(), 100000);
  EXPECT_TRUE(form.Image1->isVisibleTo(&form));
  EXPECT_FALSE(form.Image2->isVisibleTo(&form));
  // Clicking CheckBox1 swaps which of the two images is visible; the test checks only the swap,
  // not what each image shows.
  form.CheckBox1->click();
  EXPECT_FALSE(form.Image1->isVisibleTo(&form));
  EXPECT_TRUE(form.Image2->isVisibleTo(&form));

  // An unknown printer: the first of the list.
  TFrmPrintSelectPage other("没有这台打印机");
  // A name missing from the printer list leaves the combo on its first entry rather than on no
  // entry.
  EXPECT_EQ(other.ComboPrintName->currentIndex(), 0);
  EXPECT_GT(other.ComboPrintName->count(), 0);
}

TEST(PrintSelectPage, PageListTakesOnlyPageCharacters) {
  TFrmPrintSelectPage form(kit::kPdfPrinterName);
  form.show();
  form.RbtnSelectPage->click();
  ASSERT_TRUE(form.edtPageRange->isEnabled());
  // The filter drops the letters and the space as they are typed, so "1a,3 5-x7" arrives as
  // "1,35-7".
  QTest::keyClicks(form.edtPageRange, QStringLiteral("1a,3 5-x7"));
  EXPECT_EQ(Text(form.edtPageRange->text()), "1,35-7");
  // Backspace is not filtered, so it removes the last character as usual.
  QTest::keyClick(form.edtPageRange, Qt::Key_Backspace);
  EXPECT_EQ(Text(form.edtPageRange->text()), "1,35-");
  form.RbtnAllPage->click();
  EXPECT_FALSE(form.edtPageRange->isEnabled());
}

// Each TModalWatcher runs its callback on a modal widget as it opens. While the form is open,
// pressing OK with blank text raises a message box inside the form callback; the boxes watcher
// records its text and closes it, and the form callback then carries on.
TEST(PrintSelectPage, OkChecksThePageListAndFillsTheRecord) {
  TPrintSelectInfo info;
  info.PageMode = "untouched";
  std::string told;
  bool stayedOpen = false;
  {
  TModalWatcher boxes([&](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      told = Text(box->text());
      box->close();
    }
  });
  TModalWatcher forms([&](QWidget* w) {
    auto* form = dynamic_cast<TFrmPrintSelectPage*>(w);
    if (!form) return;
    form->RbtnSelectPage->click();
    form->edtPageRange->setText(QStringLiteral("   "));
    form->Button1->click();  // only spaces: the message, the form stays
    stayedOpen = form->isVisible();
    // The full-width comma typed here comes back in the record as an ASCII comma, "2,4-5".
    form->edtPageRange->setText(platform::toQ("2，4-5"));
    form->edtpageNum->setValue(3);
    form->CheckBox1->setChecked(false);
    form->Button1->click();
  });
  ASSERT_TRUE(SelectPrintPages(kit::kPdfPrinterName, info));
  }
  EXPECT_EQ(told, "请填写页码范围!");
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(info.PageMode, "pageRange");
  EXPECT_EQ(info.PageRange, "2,4-5");
  EXPECT_EQ(info.Copies, 3);
  EXPECT_FALSE(info.Collate);
  EXPECT_EQ(info.PrinterName, kit::kPdfPrinterName);
  // OK does not set a current page, so it stays at the record's zero.
  EXPECT_EQ(info.CurrentPage, 0);

  // Cancel leaves the record alone.
  TPrintSelectInfo kept;
  kept.PageMode = "pageCurrent";
  TModalWatcher cancel([&](QWidget* w) {
    if (auto* form = dynamic_cast<TFrmPrintSelectPage*>(w)) form->Button2->click();
  });
  // Cancel makes SelectPrintPages return false and leaves the record's fields as they were.
  EXPECT_FALSE(SelectPrintPages(kit::kPdfPrinterName, kept));
  EXPECT_EQ(kept.PageMode, "pageCurrent");
}

}  // namespace
}  // namespace folium
