// The report selection dialog over the sample task: the tree by kind, ticks
// passed down, the labels menu and what OK answers.

#include "folium/facade/uSelectRptDlg.h"

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include "PrintUiTask.h"
#include "folium/kit/ModalWatcher.h"
#include "folium/model/uRpTaskPub.h"
#include <QLabel>
#include "platform/codec/qtext.h"

namespace folium {
namespace {

using kit::test::TModalWatcher;

// Converts a Qt string through the platform codec for comparison with UTF-8 literals.
std::string Text(const QString& s) { return platform::fromQ(s); }

class SelectRptDlgTest : public test::PrintUiTask {};

// Gives null for a null window; otherwise it returns the first tree found under the window.
QTreeWidget* TreeOf(QWidget* w) { return w ? w->findChild<QTreeWidget*>() : nullptr; }

// Returns the first push button with this caption, or null when there is none.
QPushButton* ButtonOf(QWidget* w, const char* caption) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (Text(b->text()) == caption) return b;
  return nullptr;
}

// chosen already holds one entry, and OK appends the ticked names after it in tree order, giving
// three entries.
TEST_F(SelectRptDlgTest, TreeByKindTicksAndAnswersNames) {
  rtl::TStringList chosen;
  chosen.Add("已有");
  std::vector<std::string> kinds, firstLabels, shortLabels;
  std::string told, caption, prompt;
  std::vector<bool> expanded;
  {
    // Closes the message box that OK raises when nothing is ticked, so the dialog stays open.
    TModalWatcher boxes([&](QWidget* w) {
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        told = Text(box->text());
        box->close();
      }
    });
    TModalWatcher dialogs([&](QWidget* w) {
      QTreeWidget* tree = TreeOf(w);
      if (!tree) return;
      caption = Text(w->windowTitle());
      prompt = Text(w->findChild<QLabel*>(QStringLiteral("prompt"))->text());
      for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        kinds.push_back(Text(tree->topLevelItem(i)->text(0)));
        expanded.push_back(tree->topLevelItem(i)->isExpanded());
      }
      QTreeWidgetItem* basic = tree->topLevelItem(1);
      for (int i = 0; i < basic->childCount(); ++i) firstLabels.push_back(Text(basic->child(i)->text(0)));
      QPushButton* ok = ButtonOf(w, "确定");
      ok->click();  // nothing ticked: the message, the dialog stays
      // Ticking the kind ticks its reports.
      basic->setCheckState(0, Qt::Checked);
      EXPECT_EQ(basic->child(1)->checkState(0), Qt::Checked);
      basic->child(0)->setCheckState(0, Qt::Unchecked);
      tree->topLevelItem(2)->child(0)->setCheckState(0, Qt::Checked);
      // The short names shown; OK still answers the names.
      QMenu* menu = w->findChild<QMenu*>();
      // Menu action 1 switches the labels to short names and unchecks action 2, as the checks
      // below show.
      menu->actions()[1]->trigger();
      for (int i = 0; i < basic->childCount(); ++i) shortLabels.push_back(Text(basic->child(i)->text(0)));
      EXPECT_TRUE(menu->actions()[1]->isChecked());
      EXPECT_FALSE(menu->actions()[2]->isChecked());
      ok->click();
    });
    ASSERT_TRUE(SelectReports(*Task(), chosen, {}, "请选择报表", "应用打印设置"));
  }
  EXPECT_EQ(caption, "应用打印设置");
  EXPECT_EQ(prompt, "请选择报表：");
  EXPECT_EQ(told, "请选择报表!");
  // Kinds without reports are left out.
  EXPECT_EQ(kinds, (std::vector<std::string>{GetReportTypeName("xxb"), GetReportTypeName("basic"),
                                             GetReportTypeName("planar")}));
  // The first two kinds start expanded and the third collapsed.
  EXPECT_EQ(expanded, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(firstLabels, (std::vector<std::string>{"税务登记表", "增值税纳税申报表（小规模纳税人适用）"}));
  EXPECT_EQ(shortLabels, (std::vector<std::string>{"税务登记表", "增值税小规模申报表"}));
  ASSERT_EQ(chosen.Count(), 3);
  EXPECT_EQ(chosen[1], "ZZSXGM");
  EXPECT_EQ(chosen[2], "QJFYMXB");
}

// Kind names match whatever their case; a kind with no reports listed leaves OK disabled. Cancel
// returns false and leaves chosen empty.
TEST_F(SelectRptDlgTest, KindsMatchOrdinaryReportsInAnyCase) {
  struct {
    std::vector<std::string> kinds;
    int reports;  // report nodes listed
  } cases[] = {
      {{"BASIC"}, 2},
      {{"Planar", "xxb"}, 2},
      {{"RpType_View"}, 0},  // nothing to choose: OK disabled
  };
  for (const auto& c : cases) {
    int listed = -1;
    bool okEnabled = true;
    rtl::TStringList chosen;
    TModalWatcher dialogs([&](QWidget* w) {
      QTreeWidget* tree = TreeOf(w);
      if (!tree) return;
      listed = 0;
      for (int i = 0; i < tree->topLevelItemCount(); ++i) listed += tree->topLevelItem(i)->childCount();
      okEnabled = ButtonOf(w, "确定")->isEnabled();
      ButtonOf(w, "取消")->click();
    });
    EXPECT_FALSE(SelectReports(*Task(), chosen, c.kinds, "", ""));
    EXPECT_EQ(listed, c.reports) << c.kinds[0];
    EXPECT_EQ(okEnabled, c.reports > 0) << c.kinds[0];
    EXPECT_EQ(chosen.Count(), 0);
  }
}

}  // namespace
}  // namespace folium
