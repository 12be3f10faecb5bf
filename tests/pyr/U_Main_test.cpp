#include "pyr/U_Main.h"

#include "platform/codec/codec.h"
#include "platform/codec/qtext.h"
#include "platform/db/database.h"
#include "platform/fs/folders.h"
#include "platform/fs/tree.h"
#include "pyr/U_Pyrmc.h"
#include "tax/core/RestoreSettle.h"
#include "tax/core/U_PubFunc.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "PyrRoot.h"
#include "support/Programs.h"

namespace fs = std::filesystem;
using levyra_test::Stored;
using platform::fromQ;

namespace {

std::string Cell(QTreeWidget* list, int row, int column) { return fromQ(list->topLevelItem(row)->text(column)); }

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

int RowOf(QTreeWidget* list, const std::string& id) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (Cell(list, i, 0) == id) return i;
  return -1;
}

// The main window with every question answered by the test: boxes take
// the next answer (OK when none is left), the taxpayer dialog gets what the
// user would type, the administrator's login succeeds unless told.
class PyrMain : public levyra_test::PyrRoot {
 protected:
  std::unique_ptr<pyr::TF_Main> Open(std::vector<std::string> params = {}) {
    auto form = std::make_unique<pyr::TF_Main>(ProgramDir(), DataRoot(), std::move(params));
    form->ShowBox = [this](QWidget*, std::string_view text, int kind) {
      boxes_.emplace_back(text);
      if (!answers_.empty()) {
        const int a = answers_.front();
        answers_.pop_front();
        return a;
      }
      return kind == 2 || kind == 3 ? tax::IDYES : tax::IDOK;
    };
    form->ShowPyrmc = [this](pyr::TF_Pyrmc& dialog) {
      dialogs_.push_back({dialog.GetId(), dialog.GetName()});
      if (!typeId_ && !typeName_) return false;  // cancelled
      if (typeId_) {
        dialog.edtPyrsbh->clear();
        QTest::keyClicks(dialog.edtPyrsbh, QString::fromLatin1(typeId_));
      }
      if (typeName_) dialog.SetName(typeName_);
      dialog.ShowBox = [this](QWidget*, std::string_view text, int) {
        boxes_.emplace_back(text);
        return tax::IDOK;
      };
      dialog.btnOK->click();
      return dialog.result() == QDialog::Accepted;
    };
    form->AskAdminLogin = [this](QWidget*) {
      ++adminAsked_;
      return adminGiven_;
    };
    form->StartProgram = [this](const std::string& program, const std::vector<std::string>& args) {
      started_.push_back(program + (args.empty() ? "" : " ..."));
      return true;
    };
    form->TaxEndTimeoutMs = 3000;
    form->show();
    return form;
  }
  void Select(pyr::TF_Main& form, const std::string& id) {
    const int row = RowOf(form.lvwPyr, id);
    ASSERT_GE(row, 0) << id;
    form.lvwPyr->setCurrentItem(form.lvwPyr->topLevelItem(row));
  }

  std::vector<std::string> boxes_;
  std::deque<int> answers_;
  std::vector<std::pair<std::string, std::string>> dialogs_;
  const char* typeId_ = nullptr;
  const char* typeName_ = nullptr;
  int adminAsked_ = 0;
  bool adminGiven_ = true;
  std::vector<std::string> started_;
};

TEST_F(PyrMain, ListsTheTaxpayersOfTheDataRoot) {
  auto form = Open();
  ASSERT_TRUE(form->Connected());
  form->grab().save("pyr_main_window.png");

  EXPECT_EQ(fromQ(form->windowTitle()), "纳税人管理");
  EXPECT_EQ(form->size(), QSize(560, 277));
  QTreeWidget* list = form->lvwPyr;
  ASSERT_EQ(list->columnCount(), 4);
  EXPECT_EQ(fromQ(list->headerItem()->text(0)), "纳税人识别号");
  EXPECT_EQ(fromQ(list->headerItem()->text(3)), "最后使用");

  ASSERT_EQ(list->topLevelItemCount(), form->Manager().Count());
  const struct { const char* id; const char* name; const char* used; } rows[] = {
      {kFirst, "甲公司", ""},
      {kInUse, "", "是"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    const int row = RowOf(list, r.id);
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(list, row, 1), r.name);
    EXPECT_EQ(Cell(list, row, 2), r.id);  // the folder is named after the id
    EXPECT_EQ(Cell(list, row, 3), r.used);
  }

  form->btnClose->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(started_.empty());  // started without parameters: nothing to start
}

TEST_F(PyrMain, ADataRootWithoutSystemDatabaseShowsAnEmptyList) {
  pyr::TF_Main form(ProgramDir(), Stored(tmp_.path() / "nowhere"));
  EXPECT_FALSE(form.Connected());
  EXPECT_EQ(form.lvwPyr->topLevelItemCount(), 0);
}

TEST_F(PyrMain, AddsChangesAndDeletesTaxpayers) {
  auto form = Open();
  QTreeWidget* list = form->lvwPyr;

  // add: typed in lower case, kept upper case
  typeId_ = "11010100000000a";
  typeName_ = "丙公司";
  form->btnAdd->click();
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0], std::make_pair(std::string(), std::string()));  // an empty dialog
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  const std::string added = "11010100000000A";
  const int row = RowOf(list, added);
  ASSERT_GE(row, 0);
  EXPECT_EQ(Cell(list, row, 1), "丙公司");
  EXPECT_EQ(Cell(list, row, 2), added);
  EXPECT_TRUE(FolderExists(added));
  EXPECT_EQ(Row(added), added + "|丙公司|" + added);
  EXPECT_EQ(pyr::PyrWaitMessage(), "");  // the wait window is gone
  form->grab().save("pyr_main_window_added.png");

  // change the id: the folder moves with it
  Select(*form, added);
  typeId_ = "110101000000003";
  typeName_ = "丙公司二";
  form->btnModify->click();
  ASSERT_EQ(dialogs_.size(), 2u);
  EXPECT_EQ(dialogs_[1], std::make_pair(added, std::string("丙公司")));
  EXPECT_EQ(Cell(list, row, 0), "110101000000003");
  EXPECT_EQ(Cell(list, row, 1), "丙公司二");
  EXPECT_EQ(Cell(list, row, 2), "110101000000003");
  EXPECT_FALSE(FolderExists(added));
  EXPECT_TRUE(FolderExists("110101000000003"));
  EXPECT_EQ(Row(added), "");
  EXPECT_EQ(Row("110101000000003"), "110101000000003|丙公司二|110101000000003");

  // delete: the administrator, then the question
  form->btnDelete->click();
  EXPECT_EQ(adminAsked_, 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0],
            "您要删除的纳税人为“110101000000003（丙公司二）”，删除后此纳税人的数据将无法恢复。\r\n\r\n"
            "确定要删除此纳税人吗？");
  EXPECT_EQ(RowOf(list, "110101000000003"), -1);
  EXPECT_FALSE(FolderExists("110101000000003"));
  EXPECT_EQ(Row("110101000000003"), "");
  EXPECT_EQ(list->topLevelItemCount(), 2);
}

TEST_F(PyrMain, ChangingOnlyTheNameKeepsTheFolder) {
  auto form = Open();
  typeName_ = "甲公司新名";
  dialogs_.clear();
  form->ShowPyrmc = [&](pyr::TF_Pyrmc& dialog) {
    dialog.SetName(typeName_);
    dialog.btnOK->click();
    return dialog.result() == QDialog::Accepted;
  };
  // a double-click on the row changes it as "修改" does
  const int row = RowOf(form->lvwPyr, kFirst);
  ASSERT_GE(row, 0);
  const QPoint at = form->lvwPyr->visualItemRect(form->lvwPyr->topLevelItem(row)).center();
  QTest::mouseClick(form->lvwPyr->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(form->lvwPyr->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(Cell(form->lvwPyr, row, 1), "甲公司新名");
  EXPECT_EQ(Cell(form->lvwPyr, row, 2), kFirst);
  EXPECT_TRUE(FolderExists(kFirst));
  EXPECT_EQ(Row(kFirst), std::string(kFirst) + "|甲公司新名|" + kFirst);
}

TEST_F(PyrMain, ActionsThatStopChangeNothing) {
  auto form = Open();
  const struct {
    const char* what;
    QPushButton* pyr::TF_Main::*button;
    const char* select;  // nullptr: no row selected
    bool admin;
    std::deque<int> answers;
    std::vector<std::string> boxes;
    int adminAsked;
  } cases[] = {
      {"delete without selection", &pyr::TF_Main::btnDelete, nullptr, true, {}, {"请选择要删除的纳税人！"}, 0},
      {"change without selection", &pyr::TF_Main::btnModify, nullptr, true, {}, {"请选择要修改的纳税人！"}, 0},
      // the question is not even asked of someone who is not the administrator
      {"delete refused login", &pyr::TF_Main::btnDelete, kFirst, false, {}, {}, 1},
      {"delete cancelled", &pyr::TF_Main::btnDelete, kFirst, true, {tax::IDCANCEL}, {"*"}, 1},
      {"change cancelled", &pyr::TF_Main::btnModify, kFirst, true, {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    adminAsked_ = 0;
    adminGiven_ = c.admin;
    answers_ = c.answers;
    typeId_ = typeName_ = nullptr;
    form->lvwPyr->clearSelection();
    if (c.select) Select(*form, c.select);
    ((*form).*(c.button))->click();
    ASSERT_EQ(boxes_.size(), c.boxes.size());
    for (size_t i = 0; i < c.boxes.size(); ++i)
      if (c.boxes[i] != "*") {
        EXPECT_EQ(boxes_[i], c.boxes[i]);
      }
    EXPECT_EQ(adminAsked_, c.adminAsked);
    EXPECT_EQ(form->lvwPyr->topLevelItemCount(), 2);
    EXPECT_TRUE(FolderExists(kFirst));
    EXPECT_EQ(Row(kFirst), std::string(kFirst) + "|甲公司|" + kFirst);
  }
}

TEST_F(PyrMain, AFailedAddIsShownAndLeavesTheList) {
  auto form = Open();
  // a file where the new taxpayer's folder would go
  std::ofstream(root_ / "110101000000009") << "x";
  typeId_ = "110101000000009";
  typeName_ = "丁公司";
  form->btnAdd->click();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "复制配置文件时发生错误！");
  EXPECT_EQ(RowOf(form->lvwPyr, "110101000000009"), -1);
  EXPECT_EQ(form->lvwPyr->topLevelItemCount(), 2);
  EXPECT_EQ(Row("110101000000009"), "");
  EXPECT_EQ(pyr::PyrWaitMessage(), "");
}

// A row of the system database that cannot be written: held by another
// program past the wait for it, or refused by the database itself. An add
// leaves no folder and no row, a deletion the folder with its row, and the
// user reads the system's words, never the database's. Once the database
// takes rows again, the same add and deletion go through.
TEST_F(PyrMain, ARowTheDatabaseWillNotTakeLeavesTheTaxpayersAsTheyWere) {
  const struct {
    const char* what;
    const char* fault;  // on another connection
    const char* cleared;
  } cases[] = {
      {"held by another program", "BEGIN IMMEDIATE", "ROLLBACK"},
      {"refused by the database",
       "create trigger no_add before insert on B_Pyr begin select raise(abort, 'no rows now'); end;"
       "create trigger no_delete before delete on B_Pyr begin select raise(abort, 'no rows now'); end;",
       "drop trigger no_add; drop trigger no_delete;"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeRoot("case" + std::to_string(++n));
    auto form = Open();
    const std::vector<std::string> before = NamesIn(root_);
    platform::DbConnection other(root_ / "system" / "DB" / "Tax.db");
    other.ExecScript(c.fault);
    boxes_.clear();
    typeId_ = "110101000000007";
    typeName_ = "丙公司";
    form->btnAdd->click();
    Select(*form, kFirst);
    form->btnDelete->click();
    other.ExecScript(c.cleared);
    ASSERT_EQ(boxes_.size(), 3u);
    EXPECT_EQ(boxes_[0], "保存新增的纳税人信息到数据库时发生错误。");
    EXPECT_EQ(boxes_[2], "从数据库中删除纳税人信息时发生错误。");
    EXPECT_FALSE(fs::exists(root_ / typeId_));
    EXPECT_EQ(Row(typeId_), "");
    EXPECT_EQ(RowOf(form->lvwPyr, typeId_), -1);
    EXPECT_TRUE(FolderExists(kFirst));
    EXPECT_TRUE(fs::exists(root_ / kFirst / "state" / "DB" / "Tax.db"));
    EXPECT_EQ(Row(kFirst), std::string(kFirst) + "|甲公司|" + kFirst);
    EXPECT_GE(RowOf(form->lvwPyr, kFirst), 0);
    EXPECT_EQ(NamesIn(root_), before);  // nothing of the add, nor beside

    boxes_.clear();
    form->btnAdd->click();
    Select(*form, kFirst);
    form->btnDelete->click();
    EXPECT_EQ(boxes_.size(), 1u);  // the question
    EXPECT_EQ(Row(typeId_), std::string(typeId_) + "|丙公司|" + typeId_);
    EXPECT_TRUE(FolderExists(typeId_));
    EXPECT_EQ(Row(kFirst), "");
    EXPECT_FALSE(FolderExists(kFirst));
  }
}

// --- hand-over with Tax --------------------------------------------------------

TEST_F(PyrMain, TaxIsClosedBeforeTheTaxpayerItUsesIsRenamed) {
  std::atomic<bool> folderThereAtMessage{false};
  levyra_test::FakeTax tax(root_, true, [&] { folderThereAtMessage = FolderExists(kInUse); });
  ASSERT_TRUE(tax.Held());
  auto form = Open({"MainForm", "17"});
  form->TaxInstanceName = tax.Name();
  Select(*form, kInUse);
  typeId_ = "110101000000005";
  typeName_ = "乙公司";
  form->btnModify->click();
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(tax.Messages(), 1);
  EXPECT_TRUE(folderThereAtMessage);
  EXPECT_FALSE(FolderExists(kInUse));
  EXPECT_TRUE(FolderExists("110101000000005"));

  form->close();
  EXPECT_TRUE(started_.empty());  // started from Tax's main window: Tax is not started again
}

TEST_F(PyrMain, TaxIsAskedToCloseOnlyForTheTaxpayerInUseAndOnlyOnceSure) {
  const struct {
    const char* what;
    std::vector<std::string> params;
    const char* select;
    std::deque<int> answers;
    int messages;
    bool deleted;
  } cases[] = {
      {"cancelled question", {"MainForm", "17"}, kInUse, {tax::IDCANCEL}, 0, false},
      {"another taxpayer", {"MainForm", "17"}, kFirst, {tax::IDOK}, 0, true},
      {"in use", {"MainForm", "17"}, kInUse, {tax::IDOK}, 1, true},
      // not started by Tax: the taxpayers Tax does not hold are Pyr's
      {"another taxpayer, started without parameters", {}, kFirst, {tax::IDOK}, 0, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeRoot("case" + std::to_string(++n));
    levyra_test::FakeTax tax(root_, true);
    auto form = Open(c.params);
    form->TaxInstanceName = tax.Name();
    Select(*form, c.select);
    boxes_.clear();
    answers_ = c.answers;
    form->btnDelete->click();
    EXPECT_EQ(tax.Messages(), c.messages);
    EXPECT_EQ(!FolderExists(c.select), c.deleted);
    EXPECT_EQ(Row(c.select).empty(), c.deleted);
    EXPECT_EQ(RowOf(form->lvwPyr, c.select) < 0, c.deleted);
  }
}

// Pyr started on its own (or from the login) has no say over a running Tax:
// the taxpayer Tax works on is neither deleted nor renamed, and Tax is not
// asked to close. Once Tax has ended, the same action goes through.
TEST_F(PyrMain, TaxpayerHeldByARunningTaxIsRefused) {
  const std::string refusal = "Levyra正在使用此纳税人的数据，不能删除或修改。请先退出Levyra再试。";
  const struct {
    const char* what;
    std::vector<std::string> params;
    QPushButton* pyr::TF_Main::*button;
  } cases[] = {
      {"delete, started without parameters", {}, &pyr::TF_Main::btnDelete},
      {"change, started without parameters", {}, &pyr::TF_Main::btnModify},
      {"delete, started from the login", {"Login"}, &pyr::TF_Main::btnDelete},
      // the parameters are compared exactly
      {"change, mainform in lower case", {"mainform", "17"}, &pyr::TF_Main::btnModify},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeRoot("held" + std::to_string(++n));
    auto tax = std::make_unique<levyra_test::FakeTax>(root_, true);
    ASSERT_TRUE(tax->Held());
    auto form = Open(c.params);
    form->TaxInstanceName = tax->Name();
    Select(*form, kInUse);
    boxes_.clear();
    adminAsked_ = 0;
    dialogs_.clear();
    typeId_ = "110101000000005";
    typeName_ = "乙公司";
    ((*form).*(c.button))->click();
    EXPECT_EQ(boxes_, std::vector<std::string>{refusal});
    EXPECT_EQ(adminAsked_, 0);
    EXPECT_TRUE(dialogs_.empty());
    EXPECT_EQ(tax->Messages(), 0);
    EXPECT_TRUE(FolderExists(kInUse));
    EXPECT_FALSE(Row(kInUse).empty());
    EXPECT_GE(RowOf(form->lvwPyr, kInUse), 0);

    // Tax has ended: nothing holds the taxpayer any more.
    tax.reset();
    boxes_.clear();
    ((*form).*(c.button))->click();
    EXPECT_EQ(std::count(boxes_.begin(), boxes_.end(), refusal), 0);
    EXPECT_FALSE(FolderExists(kInUse));
  }
}

// The mark is read when the action runs: a Tax that switched to another
// taxpayer since the list was filled holds that one, not the one shown.
TEST_F(PyrMain, TheTaxpayerInUseIsReadWhenTheActionRuns) {
  levyra_test::FakeTax tax(root_, true);
  auto form = Open();
  form->TaxInstanceName = tax.Name();
  {
    tax::TDBBase db;
    ASSERT_TRUE(db.Open(Stored(root_ / "system"), false));
    tax::TPyrManager pyrs(db);
    pyrs.Load();
    pyrs.SetUsed(pyrs.Find(kFirst));
  }
  Select(*form, kFirst);
  form->btnDelete->click();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].substr(0, 6), "Levyra");
  EXPECT_TRUE(FolderExists(kFirst));
  Select(*form, kInUse);
  boxes_.clear();
  form->btnDelete->click();
  EXPECT_FALSE(FolderExists(kInUse));
  EXPECT_EQ(tax.Messages(), 0);
}

TEST_F(PyrMain, ATaxThatDoesNotEndKeepsItsTaxpayer) {
  levyra_test::FakeTax tax(root_, false);
  auto form = Open({"MainForm", "17"});
  form->TaxInstanceName = tax.Name();
  form->TaxEndTimeoutMs = 100;
  Select(*form, kInUse);
  form->btnDelete->click();
  EXPECT_EQ(tax.Messages(), 1);
  ASSERT_EQ(boxes_.size(), 2u);  // the question, then why nothing happened
  EXPECT_EQ(boxes_[1], "Levyra没有退出，此纳税人的数据仍在使用中。请先退出Levyra再试。");
  EXPECT_TRUE(FolderExists(kInUse));
  EXPECT_FALSE(Row(kInUse).empty());
}

TEST_F(PyrMain, AHandleThatIsNoNumberStopsTheChange) {
  levyra_test::FakeTax tax(root_, true);
  auto form = Open({"MainForm", "17a"});
  form->TaxInstanceName = tax.Name();
  Select(*form, kInUse);
  typeId_ = "110101000000005";
  typeName_ = "乙公司";
  form->btnModify->click();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("17a"), std::string::npos) << boxes_[0];
  EXPECT_EQ(tax.Messages(), 0);
  EXPECT_TRUE(FolderExists(kInUse));
  EXPECT_FALSE(FolderExists("110101000000005"));
}

TEST_F(PyrMain, ClosingStartsTaxOnlyWhenStartedFromTheLogin) {
  const struct { std::vector<std::string> params; size_t started; } cases[] = {
      {{"Login"}, 1}, {{"login"}, 0}, {{"MainForm", "17"}, 0}, {{}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.empty() ? "" : c.params[0]);
    started_.clear();
    auto form = Open(c.params);
    form->btnClose->click();
    form->close();  // a second close starts nothing more
    ASSERT_EQ(started_.size(), c.started);
    if (c.started) {
      EXPECT_EQ(started_[0], ProgramDir() + "tax");
    }
  }
}

// --- beside Tax on one data root ----------------------------------------------

// The manager open under the test's runtime folder on restored data whose
// old data waits beside it for Tax's start to decide the whole restore: Tax
// started from a terminal without a login session does not decide it under
// the manager (nor drop the data the manager has open), says who has the
// data open and ends; the taxpayer the manager adds then is listed with its
// folder.
TEST_F(PyrMain, TaxStartedElsewhereLeavesAWaitingRestoreToAnOpenManager) {
  platform::DataRootLock manager(root_);
  ASSERT_EQ(tax::ManagerStartOn(levyra_test::DataTemplate(), root_, manager).Text, "");
  auto form = Open();
  const fs::path kept = platform::KeptOldFolder(root_);
  ASSERT_TRUE(platform::CopyTree(root_, kept, false));
  fs::remove_all(kept / platform::kProgramDataName);
  ASSERT_TRUE(platform::OldFolderWaits(root_));
  const levyra_test::TempDir place;
  const levyra_test::TProgramRun refused = levyra_test::RunBuiltProgram(
      LEVYRA_TAX, levyra_test::ProgramEnvironment(root_, place.path(), false, place.path() / "times"));
  ASSERT_TRUE(refused.finished) << refused.errors;
  EXPECT_EQ(refused.exitCode, 1) << refused.errors;
  EXPECT_NE(refused.errors.find(platform::GbkToUtf8(
                "上次的数据恢复尚未确定：纳税人管理程序正在使用数据，请关闭纳税人管理程序后重新启动系统。")),
            std::string::npos)
      << refused.errors;
  EXPECT_TRUE(platform::OldFolderWaits(root_));

  typeId_ = "110101000000007";
  typeName_ = "丙公司";
  form->btnAdd->click();
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  form->FillList();
  EXPECT_GE(RowOf(form->lvwPyr, typeId_), 0);
  EXPECT_EQ(Row(typeId_), std::string(typeId_) + "|丙公司|" + typeId_);
  EXPECT_TRUE(FolderExists(typeId_));
}

}  // namespace
