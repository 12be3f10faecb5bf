// The print set-up sheet over the sample task's reports, driven as a user
// would: pages opened, controls changed, OK, Apply and the copying of
// settings to other reports.

#include "folium/facade/uRpPrintSet.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "PrintUiTask.h"
#include "folium/kit/ModalWatcher.h"
#include "folium/kit/printfunc.h"
#include "folium/kit/winfunc.h"
#include "platform/codec/qtext.h"

namespace folium {
namespace {

using kit::test::TModalWatcher;

// Converts a Qt string through the platform codec so captions and tab texts compare against the
// UTF-8 literals in these tests.
std::string Text(const QString& s) { return platform::fromQ(s); }

// Fixture over the sample task's reports, where Seed gives a report a known option record before a
// test drives the sheet.
class PrintSetTest : public test::PrintUiTask {
 protected:
  // A report with every field set apart from the defaults.
  TrpfPrintOption Seed(const char* name) {
    // Stores the chosen values and returns them as the report reads them back, so later
    // comparisons use what is really kept; for example, PrintRate 0.8 is what the page tab's rate
    // box shows as 80.
    IntfPtr<IReport> r = Report(name);
    TrpfPrintOption o = r->getPrintOption();
    o.MarginLeft = 11, o.MarginTop = 12, o.MarginRight = 13, o.MarginBottom = 14;
    o.PrintMode = 0;
    o.PrintRate = 0.8L;
    o.MultiPage = 0;
    o.FixRowCount = 3;
    o.PrintZero = true;
    o.NeedPageNum = false;
    o.HeaderFontSizeRate = 1.2L;
    o.CellFontSizeRate = 0.9L;
    o.NoPrintRow.clear();
    o.PageTail = "第&p页";
    r->setPrintOption(o);
    return r->getPrintOption();
  }
};

// Finds a control on a page by its numeric id through the kit's handle lookup; the dynamic_cast
// yields null when the control found is of another type.
template <class T>
T* On(QWidget* page, int32_t id) {
  return dynamic_cast<T*>(kit::GetDlgItem(kit::HandleOfWidget(page), id));
}

// setCurrentIndex alone does not emit activated, which Qt raises only for a user's choice, so it
// is emitted by hand to run the sheet's handler as a click would.
void Choose(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// Goes through ShowPrintSetup, so the sheet is built and run by the facade; the watcher checks the
// page tab, changes only the print mode and presses OK.
TEST_F(PrintSetTest, OkOnThePageTabChangesOnlyThatPagesFields) {
  const TrpfPrintOption before = Seed("ZZSXGM");
  int applied = 0;
  std::vector<std::string> tabs;
  TModalWatcher sheets([&](QWidget* w) {
    auto* sheet = dynamic_cast<kit::TWizardSheet*>(w);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Text(sheet->windowTitle()), "打印设置");
    for (int i = 0; i < sheet->Tabs()->count(); ++i) tabs.push_back(Text(sheet->Tabs()->tabText(i)));
    // Nothing has changed yet, so Apply starts disabled; changing the mode below enables it.
    EXPECT_FALSE(sheet->Button("apply")->isEnabled());
    QWidget* page = sheet->PageWidget(0);
    // The seeded rate 0.8 is shown as a percentage: 0.8 × 100 = 80.
    EXPECT_EQ(On<QSpinBox>(page, 1206)->value(), 80);
    auto* mode = On<QComboBox>(page, 1204);
    EXPECT_EQ(mode->count(), 3);
    EXPECT_EQ(Text(mode->itemText(2)), "自适应纸张大小");
    EXPECT_TRUE(On<QAbstractButton>(page, 1201)->isChecked());
    EXPECT_GT(On<QComboBox>(page, 1210)->count(), 5);
    // "应用到所有表" sits on the sheet, below the pages.
    QPushButton* all = nullptr;
    for (QPushButton* b : sheet->findChildren<QPushButton*>())
      if (Text(b->text()) == "应用到所有表") all = b;
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->parentWidget(), sheet);
    // Mode index 1 disables the rate box, since the rate only applies in the other modes.
    Choose(mode, 1);
    EXPECT_FALSE(On<QSpinBox>(page, 1206)->isEnabled());
    EXPECT_TRUE(sheet->Button("apply")->isEnabled());
    sheet->PressOk();
  });
  // The callback counts how many times settings were applied; OK applies once.
  ShowPrintSetup(Report("ZZSXGM"), Task(), [&] { ++applied; });
  EXPECT_EQ(tabs, (std::vector<std::string>{"页面", "页边距", "分页设置", "其他"}));
  EXPECT_EQ(applied, 1);
  TrpfPrintOption after = Report("ZZSXGM")->getPrintOption();
  EXPECT_EQ(after.PrintMode, 1);
  // OK also stores the current printer's name even though no printer was chosen.
  EXPECT_EQ(after.PrinterName, kit::GetCurrentPrinterName());
  // Nothing of the pages never opened moved.
  after.PrintMode = before.PrintMode;
  after.PrintRate = before.PrintRate;
  after.Orient = before.Orient;
  after.PageType = before.PageType;
  after.PageSizeWidth = before.PageSizeWidth;
  after.PageSizeHeight = before.PageSizeHeight;
  after.PrinterName = before.PrinterName;
  after.ColorPrint = before.ColorPrint;
  EXPECT_EQ(after, before);
}

// Each tab is opened and edited, then Apply and Cancel are pressed: Apply stores everything read
// back, and the Cancel that follows undoes none of it.
TEST_F(PrintSetTest, EveryPageIsReadBackOnApply) {
  Seed("QJFYMXB");
  int applied = 0;
  // Built directly, not through ShowPrintSetup, so the test can reach controls by page name
  // through Control.
  TRpPrintSet set(Report("QJFYMXB"), Task(), [&] { ++applied; });
  set.AddPages();
  TModalWatcher sheets([&](QWidget* w) {
    auto* sheet = dynamic_cast<kit::TWizardSheet*>(w);
    ASSERT_NE(sheet, nullptr);
    sheet->Tabs()->setCurrentIndex(1);
    // The seeded left margin is 11; the loop then writes 5, 6, 7, 8 to ids 902, 906, 910, 914,
    // which land as top 5, bottom 6, left 7, right 8.
    EXPECT_EQ(dynamic_cast<QSpinBox*>(set.Control("margin", 910))->value(), 11);
    int32_t v = 5;
    for (int32_t id : {902, 906, 910, 914}) dynamic_cast<QSpinBox*>(set.Control("margin", id))->setValue(v++);
    // This box becomes VCenter.
    dynamic_cast<QAbstractButton*>(set.Control("margin", 920))->click();

    sheet->Tabs()->setCurrentIndex(2);
    // The variable-pagination choice is enabled here; the fixed report in the next test has it
    // disabled.
    EXPECT_TRUE(set.Control("pagination", 1119)->isEnabled()) << "a variable-length report";
    EXPECT_FALSE(set.Control("pagination", 1104)->isEnabled());
    // Choosing this pagination enables the fixed-row box 1104 and disables 1002; 1104 is then
    // stored as FixRowCount 4, 1113 as FloatColCount 2, and MultiPage becomes 1.
    dynamic_cast<QAbstractButton*>(set.Control("pagination", 1118))->click();
    EXPECT_TRUE(set.Control("pagination", 1104)->isEnabled());
    EXPECT_FALSE(set.Control("pagination", 1002)->isEnabled());
    EXPECT_TRUE(set.Control("pagination", 1006)->isEnabled());
    auto* rows = dynamic_cast<QSpinBox*>(set.Control("pagination", 1110));
    rows->setValue(0);
    // The spin box clamps to its minimum, so 0 becomes 1 and FloatRowCount is stored as 1.
    EXPECT_EQ(rows->value(), 1) << "at least one row a page";
    dynamic_cast<QSpinBox*>(set.Control("pagination", 1113))->setValue(2);
    dynamic_cast<QSpinBox*>(set.Control("pagination", 1104))->setValue(4);

    sheet->Tabs()->setCurrentIndex(3);
    EXPECT_FALSE(set.Control("other", 1308)->isVisibleTo(sheet)) << "no script handles it";
    EXPECT_FALSE(set.Control("other", 1312)->isEnabled());
    // These two clicks flip the seeded PrintZero true and NeedPageNum false, as the checks after
    // the sheet show.
    dynamic_cast<QAbstractButton*>(set.Control("other", 1309))->click();
    EXPECT_TRUE(set.Control("other", 1312)->isEnabled());
    dynamic_cast<QAbstractButton*>(set.Control("other", 1301))->click();
    auto* rowsEdit = dynamic_cast<QLineEdit*>(set.Control("other", 1310));
    // setText does not emit textEdited, so it is emitted by hand; the full-width commas typed are
    // stored as ASCII commas, giving "1,3,5".
    rowsEdit->setText(platform::toQ("1，3，5"));
    emit rowsEdit->textEdited(rowsEdit->text());
    // The seeded header font rate 1.2 is shown as 120.
    EXPECT_EQ(dynamic_cast<QSpinBox*>(set.Control("other", 1304))->value(), 120);

    // Apply stores the changes and disables itself again until the next edit.
    sheet->PressApply();
    EXPECT_FALSE(sheet->Button("apply")->isEnabled());
    sheet->PressCancel();
  });
  // ExecutePropertySheet returns 0 when the sheet is closed with Cancel.
  EXPECT_EQ(set.ExecutePropertySheet(), 0);
  EXPECT_EQ(applied, 1);
  const TrpfPrintOption o = Report("QJFYMXB")->getPrintOption();
  EXPECT_EQ(o.MarginTop, 5);
  EXPECT_EQ(o.MarginBottom, 6);
  EXPECT_EQ(o.MarginLeft, 7);
  EXPECT_EQ(o.MarginRight, 8);
  EXPECT_TRUE(o.VCenter);
  EXPECT_EQ(o.MultiPage, 1);
  EXPECT_EQ(o.FixRowCount, 4);
  EXPECT_EQ(o.FloatRowCount, 1);
  EXPECT_EQ(o.FloatColCount, 2);
  EXPECT_FALSE(o.PrintZero);
  EXPECT_TRUE(o.NeedPageNum);
  EXPECT_EQ(o.NoPrintRow, "1,3,5");
  // Fields that no tab edited keep their seeded values.
  EXPECT_NEAR(static_cast<double>(o.HeaderFontSizeRate), 1.2, 1e-9);
  EXPECT_NEAR(static_cast<double>(o.PrintRate), 0.8, 1e-9);
}

// This report's variable-pagination choice stays disabled, so the watcher only reads it and
// cancels.
TEST_F(PrintSetTest, FixedReportCannotChooseVariablePagination) {
  TRpPrintSet set(Report("ZZSXGM"), Task(), nullptr);
  set.AddPages();
  bool enabled = true;
  TModalWatcher sheets([&](QWidget* w) {
    auto* sheet = dynamic_cast<kit::TWizardSheet*>(w);
    ASSERT_NE(sheet, nullptr);
    sheet->Tabs()->setCurrentIndex(2);
    enabled = set.Control("pagination", 1119)->isEnabled();
    sheet->PressCancel();
  });
  set.ExecutePropertySheet();
  EXPECT_FALSE(enabled);
}

// The printer set-up dialog stands in for the system's: it turns the paper.
class TTurningPrintSet : public TRpPrintSet {
 public:
  using TRpPrintSet::TRpPrintSet;
  // What the overridden set-up returns: true acts as the user accepting the printer dialog, false
  // as cancelling it.
  bool Accept = true;
  // Turns the shared printer to landscape before answering, whether it accepts or not, so the
  // sheet has to undo a declined set-up itself.
  bool RunPrinterSetupDialog() override {
    kit::Printer().setPageOrientation(QPageLayout::Landscape);
    return Accept;
  }
};

// When the set-up is accepted, the landscape choice is shown, kept and applied at once, even
// though the sheet is then cancelled; when it is declined, the printer goes back to portrait and
// nothing is applied.
TEST_F(PrintSetTest, PrinterSetupTurnsThePageAndCancelStillShowsIt) {
  Seed("ZZSXGM");
  struct {
    bool accept;
    bool landscapeShown;
    int applied;  // after Cancel
  } cases[] = {{true, true, 1}, {false, false, 0}};
  for (const auto& c : cases) {
    // kit::Printer() is shared across cases and tests, so each case starts from portrait, and the
    // line after the loop restores it.
    kit::Printer().setPageOrientation(QPageLayout::Portrait);
    int applied = 0;
    TTurningPrintSet set(Report("ZZSXGM"), Task(), [&] { ++applied; });
    set.Accept = c.accept;
    set.AddPages();
    bool landscape = false;
    // Starts as landscape so that a watcher that never ran fails the declined case.
    QPageLayout::Orientation after = QPageLayout::Landscape;
    TModalWatcher sheets([&](QWidget* w) {
      auto* sheet = dynamic_cast<kit::TWizardSheet*>(w);
      if (!sheet) return;
      dynamic_cast<QAbstractButton*>(set.Control("page", 1231))->click();
      landscape = dynamic_cast<QAbstractButton*>(set.Control("page", 1202))->isChecked();
      after = kit::Printer().pageLayout().orientation();
      sheet->PressCancel();
    });
    set.ExecutePropertySheet();
    EXPECT_EQ(landscape, c.landscapeShown) << c.accept;
    EXPECT_EQ(after == QPageLayout::Landscape, c.accept) << "a cancelled set-up puts the page back";
    EXPECT_EQ(applied, c.applied) << c.accept;
  }
  kit::Printer().setPageOrientation(QPageLayout::Portrait);
}

// Settings are copied through the apply menu: cmd_page copies only the current tab's fields, and
// cmd_zerovalue copies only the zero setting.
TEST_F(PrintSetTest, SettingsCopiedToOtherReportsByPage) {
  const TrpfPrintOption other = Seed("SWDJB");
  Seed("ZZSXGM");
  int applied = 0;
  TRpPrintSet set(Report("ZZSXGM"), Task(), [&] { ++applied; });
  set.AddPages();
  std::vector<bool> zeroShown;
  std::vector<std::string> pick;  // report names the selection dialog ticks
  // Answers the report selection dialog: it ticks each report whose caption matches a name in
  // pick, then presses OK; other modal windows are ignored.
  TModalWatcher dialogs([&](QWidget* w) {
    auto* tree = w->findChild<QTreeWidget*>();
    if (!tree) return;
    for (int k = 0; k < tree->topLevelItemCount(); ++k)
      for (int i = 0; i < tree->topLevelItem(k)->childCount(); ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(k)->child(i);
        for (const std::string& name : pick)
          if (Text(node->text(0)) == Report(name.c_str())->getCaption()) node->setCheckState(0, Qt::Checked);
      }
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (Text(b->text()) == "确定") b->click();
  });
  // Triggers an apply-menu action by its object name, as choosing it from the menu would.
  auto run = [&](const char* command) {
    for (QAction* a : set.ApplyMenu()->actions())
      if (a->objectName() == QLatin1String(command)) a->trigger();
  };
  TModalWatcher sheets([&](QWidget* w) {
    auto* sheet = dynamic_cast<kit::TWizardSheet*>(w);
    if (!sheet) return;
    // A page-tab change that must not reach SWDJB, because the copy below is made from the margin
    // tab.
    Choose(dynamic_cast<QComboBox*>(set.Control("page", 1204)), 2);
    // The fourth menu action, the zero-value copy, is hidden on the page tab and shown on the
    // other tab, giving {false, true}.
    zeroShown.push_back(set.ApplyMenu()->actions()[3]->isVisible());
    sheet->Tabs()->setCurrentIndex(1);
    // Id 902 is the top margin, so SWDJB gets 21; 919 becomes HCenter.
    dynamic_cast<QSpinBox*>(set.Control("margin", 902))->setValue(21);
    dynamic_cast<QAbstractButton*>(set.Control("margin", 919))->click();
    pick = {"SWDJB"};
    run("cmd_page");  // the margin page: margins and centring only

    sheet->Tabs()->setCurrentIndex(3);
    zeroShown.push_back(set.ApplyMenu()->actions()[3]->isVisible());
    dynamic_cast<QAbstractButton*>(set.Control("other", 1301))->click();
    // The cell font rate is changed too, but SWDJB keeps its 0.9 because only the zero setting is
    // copied.
    dynamic_cast<QSpinBox*>(set.Control("other", 1305))->setValue(150);
    // The report being set up is ticked as well; it stores the zero setting, so applied reaches 1
    // even though the sheet is cancelled.
    pick = {"SWDJB", "ZZSXGM"};
    run("cmd_zerovalue");
    sheet->PressCancel();
  });
  set.ExecutePropertySheet();
  EXPECT_EQ(zeroShown, (std::vector<bool>{false, true}));
  TrpfPrintOption o = Report("SWDJB")->getPrintOption();
  EXPECT_EQ(o.MarginTop, 21);
  EXPECT_TRUE(o.HCenter);
  EXPECT_EQ(o.PrintMode, other.PrintMode) << "another page's field was copied";
  EXPECT_FALSE(o.PrintZero);
  EXPECT_NEAR(static_cast<double>(o.CellFontSizeRate), 0.9, 1e-9) << "only the zero setting";
  // The report being set up stores the zero setting and is shown again.
  EXPECT_FALSE(Report("ZZSXGM")->getPrintOption().PrintZero);
  EXPECT_EQ(applied, 1);
}

}  // namespace
}  // namespace folium
