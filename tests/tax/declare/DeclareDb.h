/*
 * Fixture that gives each test an empty taxpayer database: SetUp clears the global parts, creates
 * DB/Tax.db in a fresh temporary folder, builds the global object and opens that folder as its
 * database, with the folder as its data path, and TearDown undoes it in reverse. Tests then read
 * the database through Column and make result items with Item.
 */
#pragma once
// A global object over a fresh taxpayer database in a work folder, for the
// tests of the result tables.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/fs/path.h"
#include "rtl/DateUtils.h"
#include "support/BoxCloser.h"
#include "support/TempDir.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/declare/U_DeclareResultObj.h"
#include "tax/declare/U_NetPaymentObject.h"

namespace levyra_test {

inline const std::string kDeclareId = "201305_110101000000000";

class DeclareDb : public ::testing::Test {
 protected:
  void SetUp() override {
    tax::GlobalParts() = {};
    tax::CreateDatabaseFile(tmp_.path() / "DB" / "Tax.db", tax::TDatabaseKind::Taxpayer);
    tax::T_Global& g = tax::CreateGlobal();
    ASSERT_TRUE(g.DB().Open(platform::FromNativePath(tmp_.path()), false));
    g.FDataPath = platform::FromNativePath(tmp_.path()) + "\\";
  }
  void TearDown() override {
    // Cleared before the global is freed, because a test may point it at a payment list on its own
    // stack.
    tax::G_NetPaymentList = nullptr;
    tax::FreeGlobal();
    tax::GlobalParts() = {};
  }
  static std::string Column(const std::string& sql) {
    auto q = tax::G_DBBase->NewQuery();
    q->Open(sql);
    std::string text;
    // Joins the first field of each row with commas; a query with no rows gives an empty string.
    for (; !q->Eof(); q->Next()) text += (text.empty() ? "" : ",") + q->Fields(0).AsString();
    return text;
  }
  static std::unique_ptr<tax::TDeclareResultItem> Item(uint8_t status, const std::string& szId, double amount = 0) {
    auto item = std::make_unique<tax::TDeclareResultItem>();
    item->SetDeclareId(kDeclareId);
    item->FStatus = status;
    item->FSzId = szId;
    item->FAmount = amount;
    item->FDeclareTime = item->FFeedbackTime = rtl::EncodeDateTime(2013, 6, 3, 10, 0, 0, 0);
    return item;
  }

  levyra_test::TempDir tmp_;
  levyra_test::BoxCloser boxes_;
};

}  // namespace levyra_test
