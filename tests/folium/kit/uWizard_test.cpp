/*
 * Drives TWizard through a subclass that logs each page callback as "Name index" and refuses Next,
 * Cancel or Apply as told. TModalWatcher callbacks press the sheet's buttons once the modal sheet
 * or message box is up. Pages are built from dialog templates registered under fixed ids before
 * each test. The tests check, in wizard mode, the order in which pages are created, activated and
 * destroyed; that a Next that throws is shown and keeps its page; that property-sheet mode applies
 * each created page; and the page limit and template checks.
 */
#include "folium/kit/uWizard.h"

#include "ModalWatcher.h"
#include "platform/codec/qtext.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include <string>
#include <vector>

namespace folium::kit {
namespace {

using test::TModalWatcher;

// Three templates, each with a label and a button with id 1001, the id PageCommand logs when that
// button is clicked.
void RegisterPages() {
  for (int32_t id : {59101, 59102, 59103}) {
    TDlgTemplate t;
    t.Caption = "页";
    t.Cx = 160;
    t.Cy = 60;
    t.Items = {{TDlgItemKind::Static, 1000, "第" + std::to_string(id - 59100) + "页", 7, 7, 100, 10},
               {TDlgItemKind::Button, 1001, "选项", 7, 30, 50, 14}};
    RegisterDialogResource(id, t);
  }
}

// Logs every operation as "Name index"; vetoes as told.
class TLogWizard : public TWizard {
 public:
  std::vector<std::string> Log;
  int VetoNext = 0;     // refuse the next n Next presses
  // Makes the next WizNext throw once, with the message the failing-Next test expects to see
  // shown.
  bool ThrowNext = false;
  // Number of Cancel presses to refuse.
  int VetoCancel = 0;
  int VetoApplyOn = -1;  // page index whose Apply says no (once)
  // When set, activating the last page changes the buttons so that Finish shows instead of Next.
  bool FinishOnLast = true;

  LRESULT InitPage(TWzdPage& p) override { return Note("Init", p); }
  LRESULT DestroyPage(TWzdPage& p) override { return Note("Destroy", p); }
  LRESULT PageActivated(TWzdPage& p) override {
    Note("Active", p);
    if (FinishOnLast && p.Index == PageCount() - 1) SetWizardButtons(true, false, true, false, true);
    return 0;
  }
  LRESULT WizNext(TWzdPage& p, bool& allow) override {
    Note("Next", p);
    if (ThrowNext) {
      ThrowNext = false;
      throw rtl::Exception("请先填写单位代码");
    }
    if (VetoNext > 0) {
      --VetoNext;
      allow = false;
    }
    return 0;
  }
  LRESULT WizBack(TWzdPage& p) override { return Note("Back", p); }
  LRESULT WizFinish(TWzdPage& p) override { return Note("Finish", p); }
  LRESULT Apply(TWzdPage& p, bool& allow) override {
    Note("Apply", p);
    if (p.Index == VetoApplyOn) {
      VetoApplyOn = -1;
      allow = false;
    }
    return 0;
  }
  LRESULT QueryCancel(TWzdPage& p, bool& allow) override {
    Note("Cancel", p);
    if (VetoCancel > 0) {
      --VetoCancel;
      allow = false;
    }
    return 0;
  }
  LRESULT PageCommand(TWzdPage& p, int32_t id) override {
    Log.push_back("Command " + std::to_string(p.Index) + " " + std::to_string(id));
    return 0;
  }

 private:
  LRESULT Note(const char* what, TWzdPage& p) {
    Log.push_back(std::string(what) + " " + std::to_string(p.Index));
    return 0;
  }
};

TEST(Wizard, PageStateMachine) {
  RegisterPages();
  TLogWizard w;
  w.SetCaption("新建任务向导");
  // AddPage returns a non-negative index on success.
  for (int32_t id : {59101, 59102, 59103}) EXPECT_GE(w.AddPage("页" + std::to_string(id), id), 0);
  w.VetoNext = 1;
  w.VetoCancel = 1;
  std::vector<bool> backEnabled;
  std::string title;
  TModalWatcher watcher([&](QWidget* widget) {
    auto* sheet = dynamic_cast<TWizardSheet*>(widget);
    ASSERT_NE(sheet, nullptr);
    title = platform::fromQ(sheet->windowTitle());
    backEnabled.push_back(sheet->Button("back")->isEnabled());
    sheet->PressNext();  // vetoed: stays
    EXPECT_EQ(sheet->CurrentIndex(), 0);
    sheet->PressNext();
    backEnabled.push_back(sheet->Button("back")->isEnabled());
    // Clicks each button on page 1, logged as "Command 1 1001".
    for (QPushButton* b : sheet->PageWidget(1)->findChildren<QPushButton*>()) b->click();  // page command 1001
    sheet->PressNext();
    backEnabled.push_back(sheet->Button("back")->isEnabled());
    EXPECT_TRUE(sheet->Button("finish")->isVisible());
    EXPECT_FALSE(sheet->Button("next")->isVisible());
    sheet->PressBack();
    EXPECT_EQ(sheet->CurrentIndex(), 1);
    // Pressing Back leaves NextPressed false.
    EXPECT_FALSE(w.NextPressed());
    sheet->PressCancel();  // vetoed: stays open
    EXPECT_TRUE(sheet->isVisible());
    sheet->PressNext();
    sheet->PressFinish();
  });
  // Execute returns 1 once Finish is pressed.
  EXPECT_EQ(w.Execute(), 1);
  EXPECT_EQ(title, "新建任务向导");
  // Back is disabled on the first page only.
  EXPECT_EQ(backEnabled, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(w.Log, (std::vector<std::string>{
                       "Init 0", "Active 0",               //
                       "Next 0",                           // vetoed
                       "Next 0", "Init 1", "Active 1",     //
                       "Command 1 1001",                   //
                       "Next 1", "Init 2", "Active 2",     //
                       "Back 2", "Active 1",               // made once, activated again
                       "Cancel 1",                         // vetoed
                       "Next 1", "Active 2", "Finish 2",   //
                       "Destroy 0", "Destroy 1", "Destroy 2"}));
  // The sheet no longer exists once Execute returns.
  EXPECT_EQ(w.Sheet(), nullptr);
}

TEST(Wizard, FailingNextIsShownAndKeepsThePage) {
  RegisterPages();
  TLogWizard w;
  w.AddPage("a", 59101);
  w.AddPage("b", 59102);
  w.ThrowNext = true;
  std::string shown;
  int stayedOn = -1;
  // Two watchers are running: one closes the message box, the other drives the sheet, and each
  // ignores the other kind of widget.
  TModalWatcher boxes([&](QWidget* widget) {
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
      shown = platform::fromQ(box->text());
      box->close();
    }
  });
  TModalWatcher sheets([&](QWidget* widget) {
    auto* sheet = dynamic_cast<TWizardSheet*>(widget);
    if (!sheet) return;
    sheet->PressNext();
    stayedOn = sheet->CurrentIndex();
    sheet->PressCancel();
  });
  // Pressing Cancel makes Execute return 0.
  EXPECT_EQ(w.Execute(), 0);
  EXPECT_EQ(shown, "请先填写单位代码");
  EXPECT_EQ(stayedOn, 0);
}

TEST(Wizard, PropertySheetAppliesEveryMadePage) {
  RegisterPages();
  TLogWizard w;
  // Keeps PageActivated from setting wizard buttons in this sheet.
  w.FinishOnLast = false;
  w.AddPage("打印机", 59101);
  w.AddPage("页面", 59102);
  w.AddPage("页眉", 59103);
  w.VetoApplyOn = 0;
  TModalWatcher watcher([&](QWidget* widget) {
    auto* sheet = dynamic_cast<TWizardSheet*>(widget);
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->Tabs(), nullptr);
    EXPECT_EQ(sheet->Tabs()->count(), 3);
    EXPECT_EQ(platform::fromQ(sheet->Tabs()->tabText(1)), "页面");
    EXPECT_EQ(sheet->Button("next"), nullptr);
    EXPECT_NE(sheet->Button("ok"), nullptr);
    EXPECT_NE(sheet->Button("apply"), nullptr);
    // In a plain sheet SetWizardButtons has no effect, so Cancel stays enabled.
    w.SetWizardButtons(false, false, false, false, false);  // nothing in a plain sheet
    EXPECT_TRUE(sheet->Button("cancel")->isEnabled());
    sheet->Tabs()->setCurrentIndex(1);
    sheet->PressOk();  // page 0 says no: it comes to the front, the sheet stays
    EXPECT_EQ(sheet->CurrentIndex(), 0);
    EXPECT_TRUE(sheet->isVisible());
    sheet->PressOk();
  });
  EXPECT_EQ(w.ExecutePropertySheet(), 1);
  EXPECT_FALSE(w.WizardMode());
  // Page 2 is never shown, so it is never created, applied or destroyed. The first OK stops at the
  // refused "Apply 0" and brings page 0 forward ("Active 0"); the second OK applies pages 0 and 1.
  EXPECT_EQ(w.Log, (std::vector<std::string>{"Init 0", "Active 0", "Init 1", "Active 1", "Apply 0", "Active 0",
                                             "Apply 0", "Apply 1", "Destroy 0", "Destroy 1"}));
}

TEST(Wizard, PagesAreLimitedAndTemplatesChecked) {
  TWizard w;
  // Indexes run from 0 to MaxPages - 1; one page more returns -1.
  for (int i = 0; i < TWizard::MaxPages; ++i) EXPECT_EQ(w.AddPage("p", 59101), i);
  EXPECT_EQ(w.AddPage("one too many", 59101), -1);
  TWizard missing;
  missing.AddPage("x", 59999);
  // Execute returns -1 when a page's template id was never registered, and also when there are no
  // pages.
  EXPECT_EQ(missing.Execute(), -1);
  TWizard empty;
  EXPECT_EQ(empty.Execute(), -1);
}

}  // namespace
}  // namespace folium::kit
