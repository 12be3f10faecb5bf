#include "pyr/U_Main.h"

#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "tax/core/U_DataRoot.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <string>

#include "support/DataTemplate.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using platform::fromQ;

namespace {

std::string Stored(const fs::path& p) { return platform::FromNativePath(p) + "\\"; }

// A data root made from the shipped template, with two taxpayers, the second
// one in use.
class PyrMain : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path() / "TaxReport";
    std::string reason;
    ASSERT_TRUE(tax::EnsureDataRoot(levyra_test::DataTemplate(), root_, &reason)) << reason;
    tax::TDBBase db;
    ASSERT_TRUE(db.Open(Stored(root_ / "system"), false));
    tax::TPyrManager pyrs(db);
    pyrs.FProgramDir = Stored(tmp_.path());
    pyrs.FDataRoot = Stored(root_);
    pyrs.Load();
    pyrs.Add("110101000000001", "甲公司");
    pyrs.SetUsed(pyrs.Add("110101000000002", ""));
  }

  levyra_test::TempDir tmp_;
  fs::path root_;
};

std::string Cell(QTreeWidget* list, int row, int column) {
  return fromQ(list->topLevelItem(row)->text(column));
}

TEST_F(PyrMain, ListsTheTaxpayersOfTheDataRoot) {
  pyr::TF_Main form(Stored(tmp_.path()), Stored(root_));
  ASSERT_TRUE(form.Connected());
  form.show();
  form.grab().save("pyr_main_window.png");

  EXPECT_EQ(fromQ(form.windowTitle()), "纳税人管理");
  EXPECT_EQ(form.size(), QSize(560, 277));
  QTreeWidget* list = form.lvwPyr;
  ASSERT_EQ(list->columnCount(), 4);
  EXPECT_EQ(fromQ(list->headerItem()->text(0)), "纳税人识别号");
  EXPECT_EQ(fromQ(list->headerItem()->text(3)), "最后使用");

  ASSERT_EQ(list->topLevelItemCount(), form.Manager().Count());
  const int a = form.Manager().IndexOf("110101000000001");
  const int b = form.Manager().IndexOf("110101000000002");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const struct { int row; const char* id; const char* name; const char* used; } rows[] = {
      {a, "110101000000001", "甲公司", ""},
      {b, "110101000000002", "", "是"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(Cell(list, r.row, 0), r.id);
    EXPECT_EQ(Cell(list, r.row, 1), r.name);
    EXPECT_EQ(Cell(list, r.row, 2), r.id);  // the folder is named after the id
    EXPECT_EQ(Cell(list, r.row, 3), r.used);
  }

  form.btnClose->click();
  EXPECT_FALSE(form.isVisible());
}

TEST_F(PyrMain, ADataRootWithoutSystemDatabaseShowsAnEmptyList) {
  pyr::TF_Main form(Stored(tmp_.path()), Stored(tmp_.path() / "nowhere"));
  EXPECT_FALSE(form.Connected());
  EXPECT_EQ(form.lvwPyr->topLevelItemCount(), 0);
}

}  // namespace
