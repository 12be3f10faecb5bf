/*
 * Tests of the declaration result objects over the DeclareDb database. They cover replies from the
 * network parsed into result items, and items saving, updating, loading and deleting their
 * B_NET_DECLARE rows together with their B_NETPAYMENT payment records. They also cover list saves
 * that roll back as a whole, and the filing period check. Message boxes shown are collected by the
 * fixture's BoxCloser, and triggers created inside a test make chosen writes fail.
 */
#include "tax/declare/U_DeclareResultObj.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/fs/path.h"
#include "rtl/DateUtils.h"
#include "support/BoxCloser.h"
#include "support/TempDir.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/declare/U_NetCall.h"
#include "tax/declare/U_NetPaymentObject.h"
#include "DeclareDb.h"

namespace fs = std::filesystem;

namespace {

using levyra_test::DeclareDb;
using levyra_test::kDeclareId;

TEST_F(DeclareDb, DeclarationRepliesBecomeItems) {
  struct Case {
    const char* reply;
    bool answer;
    // per item: status / tax id / query id / message, joined by " | "
    const char* items;
    const char* listError;
  };
  // In a QID reply the query id after QID goes only to items still waiting: SZ1, acknowledged,
  // gets none and a message of an earlier success, while SZ2 gets Q77. An item's own QID with a
  // third field takes that field instead, as Q99 shows.
  const Case cases[] = {
      {"ERR:格式错误", true, "3//|2013年5月所属期的申报失败，原因是：格式错误", ""},
      {"ACK:", true, "1//|2013年5月所属期的申报结果：申报成功！", ""},
      {"NOR:暂无", true, "4//|2013年5月所属期的申报失败，原因是：暂无", ""},
      {"QID:Q77:5;SZ1:ACK:1||||SZ2:QID:9||||", true,
       "1/SZ1/|2013年5月所属期SZ1的申报结果：已经申报成功 | 2/SZ2/Q77|2013年5月所属期SZ2的申报结果：请几分钟后查询申报结果！",
       ""},
      {"QID:Q77;SZ2:QID:9", true, "2/SZ2/|2013年5月所属期SZ2的申报结果：请几分钟后查询申报结果！", ""},
      {"QID:Q1;SZ3: QID:1:Q99", true, "2/SZ3/Q99|2013年5月所属期SZ3的申报结果：请几分钟后查询申报结果！", ""},
      {"QID:Q1;SZ4:ERR:拒绝", true, "3/SZ4/|2013年5月所属期SZ4的申报失败，原因是：拒绝", ""},
      {"garbage", false, "255//|", "garbage"},
      {"XYZ:abc", false, "3//|XYZ:abc", "XYZ:abc"},
      // unreadable replies are failures, not successes
      {"QID:Q1", false, "255//|", "解析申报结果异常：QID:Q1"},
      {"QID:Q1;SZ5", false, "255/SZ5/|", "解析申报结果异常：QID:Q1;SZ5"},
  };
  for (const Case& c : cases) {
    tax::TDeclareResultList list;
    list.FDeclareId = kDeclareId;
    list.FPeriod = "201305";
    EXPECT_EQ(list.ReadDirectDeclareResult(c.reply), c.answer) << c.reply;
    std::string items;
    for (size_t i = 0; i < list.Count(); ++i) {
      const tax::TDeclareResultItem& item = *list.GetItem(i);
      items += std::string(i ? " | " : "") + std::to_string(item.FStatus) + "/" + item.FSzId + "/" + item.FQueryId +
               "|" + item.FMessage;
      EXPECT_EQ(item.FDeclareId, kDeclareId);
    }
    EXPECT_EQ(items, c.items) << c.reply;
    EXPECT_EQ(list.FErrorText, c.listError) << c.reply;
  }
  EXPECT_EQ(boxes_.texts_.size(), 2u);  // the two unreadable replies told the user

  tax::TDeclareResultList list;
  // A list with no period set, where SZ1 is done, SZ2 waiting and SZ3 failed, gives a waiting
  // overall status.
  list.ReadDirectDeclareResult("QID:Q77:5;SZ1:ACK:1||||SZ2:QID:9||||SZ3:ERR:x");
  EXPECT_TRUE(list.GetItem(0)->FDeclaredBefore);
  EXPECT_EQ(list.OverallStatus(), tax::kDeclareWaiting);
  EXPECT_EQ(list.FindBySzId("SZ3"), list.GetItem(2));
  EXPECT_EQ(list.FindBySzId(""), nullptr);
  // Messages joins the items' messages with CRLF, so the first separator sits right after the
  // first item's text.
  EXPECT_EQ(list.Messages().find("\r\n"), list.GetItem(0)->FMessage.size());
}

TEST_F(DeclareDb, ResultQueryReplies) {
  struct Case {
    const char* text;
    bool answer;
    const char* expect;  // status / tax id / query id / flags / message
  };
  // Each case starts from a waiting item for SZ1. A reply that names a tax id replaces SZ1 with
  // SZ9, and NOR keeps the item waiting with its flag set. Text with no colon returns false and
  // leaves status, tax id and message as they were, setting only FErrorText.
  const Case cases[] = {
      {"ERR:服务器拒绝", true, "3/SZ1//--/2013年5月所属期SZ1的申报失败，原因是：服务器拒绝"},
      {"NOR:稍后再查", true, "2/SZ1//N-/稍后再查"},
      {"SZ9:ACK:120.5:1000:0.17", true, "1/SZ9//--/2013年5月所属期SZ9的申报结果：申报成功！"},
      {"SZ9:AOP", true,
       "1/SZ9//-P/2013年5月所属期SZ9的申报结果：申报成功，但是无法从征管系统取得当期缴款信息，建议去税务大厅进行缴款操作！"},
      {"SZ9:QID:Q5:x", true, "2/SZ9/Q5/--/2013年5月所属期SZ9的申报结果：请几分钟后查询申报结果！"},
      {"SZ9:ZZZ:y", true, "2/SZ9//--/未知的申报结果反馈前缀信息"},
      {"nocolon", false, "2/SZ1//--/"},
  };
  for (const Case& c : cases) {
    auto item = Item(tax::kDeclareWaiting, "SZ1");
    EXPECT_EQ(item->ParseText(c.text), c.answer) << c.text;
    const std::string got = std::to_string(item->FStatus) + "/" + item->FSzId + "/" + item->FQueryId + "/" +
                            (item->FNoResult ? "N" : "-") + (item->FNoPaymentData ? "P" : "-") + "/" + item->FMessage;
    EXPECT_EQ(got, c.expect) << c.text;
  }
  auto acked = Item(tax::kDeclareWaiting, "SZ1");
  // The fields after ACK are the amount, the tax base and the rate, in that order.
  acked->ParseText("SZ9:ACK:120.5:1000:0.17");
  EXPECT_DOUBLE_EQ(acked->FAmount, 120.5);
  EXPECT_EQ(acked->FTaxBase, "1000");
  EXPECT_EQ(acked->FRate, "0.17");
  EXPECT_TRUE(acked->FRecent);
  auto unreadable = Item(tax::kDeclareWaiting, "SZ1");
  unreadable->ParseText("nocolon");
  EXPECT_EQ(unreadable->FErrorText, "(TDeclareResultItem.ParseText)未找到有效分隔符 Text=nocolon");
}

TEST_F(DeclareDb, RowsSavedUpdatedLoadedAndDeletedWithTheirPaymentRecords) {
  auto paid = Item(tax::kDeclareDone, "ZZS@@增值税", 88.5);
  // A quote, a semicolon and a comment marker that must come back unchanged from FindById and
  // GetQueryIdOfRow below.
  paid->FMessage = "it's; drop table B_NET_DECLARE --";
  paid->FQueryId = "Q'1";
  paid->FTaxBase = "1000";
  ASSERT_EQ(paid->Save(), 1);
  // Save sets FId to the row's new N_ID.
  EXPECT_EQ(paid->FId, std::stoi(Column("select max(N_ID) from B_NET_DECLARE")));
  auto before = Item(tax::kDeclareDone, "SZ2", 5);
  before->FDeclaredBefore = true;
  ASSERT_EQ(before->Save(), 1);
  auto nothing = Item(tax::kDeclareDone, "SZ3");
  ASSERT_EQ(nothing->Save(), 1);
  auto waiting = Item(tax::kDeclareWaiting, "SZ4", 9);
  ASSERT_EQ(waiting->Save(), 1);

  // Declared results get a payment record, to pay or with nothing to pay;
  // one declared earlier or still waiting gets none.
  EXPECT_EQ(Column("select N_BH || '/' || N_Status || '/' || N_SJSE || '/' || C_SZID || '/' || C_PYRSBH || '/' || "
                   "C_SSQ || '/' || C_JSYJ || '/' || D_JKRQ from B_NETPAYMENT order by N_BH"),
            std::to_string(paid->FId) + "/0/88.5/ZZS@@增值税/110101000000000/201305/1000/1899-12-30," +
                std::to_string(nothing->FId) + "/4/0.0/SZ3/110101000000000/201305//1899-12-30");
  EXPECT_TRUE(tax::HasPaymentRecord(paid.get()));
  EXPECT_FALSE(tax::HasPaymentRecord(waiting.get()));
  EXPECT_EQ(tax::GetQueryIdOfRow(paid->FId), "Q'1");
  EXPECT_EQ(tax::GetQueryIdOfRow(-1), "");

  auto loaded = tax::TDeclareResultItem::FindById(paid->FId);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->FMessage, paid->FMessage);
  EXPECT_EQ(loaded->FPeriod, "201305");
  // Neither was set on the saved item: the period matches the declare id and the name is the part
  // of FSzId after "@@".
  EXPECT_EQ(loaded->FTaxName, "增值税");
  EXPECT_DOUBLE_EQ(loaded->FDeclareTime, paid->FDeclareTime);
  EXPECT_FALSE(tax::TDeclareResultItem::FindById(9999));

  waiting->FStatus = tax::kDeclareDone;
  waiting->FMessage = "完成";
  // Updating a waiting row to done adds the payment record it lacked.
  ASSERT_TRUE(waiting->Update());
  EXPECT_EQ(Column("select N_STATUS || C_ERRORINFO from B_NET_DECLARE where N_ID=" + std::to_string(waiting->FId)),
            "1完成");
  EXPECT_TRUE(tax::HasPaymentRecord(waiting.get()));

  // An update whose payment record cannot be written leaves the row as it was.
  tax::G_DBBase->ExecSQL(
      "create trigger no_pay before update on B_NETPAYMENT begin select raise(abort, 'refused'); end");
  waiting->FStatus = tax::kDeclareDone;
  waiting->FMessage = "不应保存";
  // The refused payment write makes Update fail, with FErrorText under a fixed prefix.
  EXPECT_FALSE(waiting->Update());
  EXPECT_EQ(waiting->FErrorText.rfind("保存申报结果时出现异常 ", 0), 0u) << waiting->FErrorText;
  EXPECT_EQ(Column("select C_ERRORINFO from B_NET_DECLARE where N_ID=" + std::to_string(waiting->FId)), "完成");

  // The default list leaves out price-fund, surcharge and "@@" rows.
  for (const char* szId : {"ZZSJTJJ", "FJS_CJS", "@@", "FJSX"}) ASSERT_EQ(Item(1, szId)->Save(), 1);
  tax::TDeclareResultList list;
  list.LoadDefault();
  std::set<std::string> ids;
  for (size_t i = 0; i < list.Count(); ++i) ids.insert(list.GetItem(i)->FSzId);
  // FJSX stays in the list while FJS_CJS is dropped.
  EXPECT_EQ(ids, (std::set<std::string>{"ZZS@@增值税", "SZ2", "SZ3", "SZ4", "FJSX"}));

  ASSERT_TRUE(paid->Delete());
  EXPECT_FALSE(tax::TDeclareResultItem::FindById(paid->FId));
}

TEST_F(DeclareDb, SavingAListIsAllOrNothing) {
  // Only the second of the three items is refused.
  tax::G_DBBase->ExecSQL(
      "create trigger no_bad before insert on B_NET_DECLARE when new.C_SZId = 'BAD' begin select raise(abort, "
      "'refused'); end");
  tax::TDeclareResultList list;
  list.Add(Item(tax::kDeclareDone, "SZ1", 10));
  list.Add(Item(tax::kDeclareDone, "BAD"));
  list.Add(Item(tax::kDeclareDone, "SZ3"));
  EXPECT_FALSE(list.SaveAll());
  EXPECT_EQ(Column("select count(*) from B_NET_DECLARE"), "0");
  EXPECT_EQ(Column("select count(*) from B_NETPAYMENT"), "0");
  // Nothing of the first item remains either: it has no row and its FId is back at 0.
  EXPECT_EQ(list.GetItem(0)->FId, 0);
  EXPECT_NE(list.FErrorText.find("refused"), std::string::npos) << list.FErrorText;
  ASSERT_EQ(boxes_.texts_.size(), 1u);
  EXPECT_EQ(boxes_.texts_[0], "新增申报记录到数据库时发生错误！");

  list.GetItem(1)->FSzId = "SZ2";
  // With the refused tax id changed, the same list saves all three items in order.
  EXPECT_TRUE(list.SaveAll());
  EXPECT_EQ(Column("select C_SZId from B_NET_DECLARE order by N_ID"), "SZ1,SZ2,SZ3");
  // An empty list saves with success.
  EXPECT_TRUE(tax::TDeclareResultList().SaveAll());
}

TEST_F(DeclareDb, InvoiceIndexFinancialStatementsAndRecentResults) {
  auto first = Item(tax::kDeclareWaiting, "FP01@@发票");
  first->FQueryId = "Q1";
  tax::G_DBBase->ExecSQL("drop table B_ZZSFPMXINDEX");
  ASSERT_EQ(first->Save(), 1);  // no index table: nothing else is touched
  tax::G_DBBase->ExecSQL(
      "create table B_ZZSFPMXINDEX (QueryID text, REPORTCODE text, SSQYEAR text, SSQMONTH text)");
  // Two index rows of report FP01, the part of the tax id before "@@", for May and June 2013.
  tax::G_DBBase->ExecSQL("insert into B_ZZSFPMXINDEX values ('', 'FP01', '2013', '05'), ('', 'FP01', '2013', '06')");
  auto second = Item(tax::kDeclareWaiting, "FP01@@发票");
  second->FQueryId = "Q'2";
  ASSERT_EQ(second->Save(), 1);
  // Only the row of the item's period, 201305, takes the query id, with its quote kept.
  EXPECT_EQ(Column("select SSQMONTH || '=' || QueryID from B_ZZSFPMXINDEX order by SSQMONTH"), "05=Q'2,06=");

  const fs::path config = tmp_.path() / "CONFIG" / "XML_CONTROL";
  fs::create_directories(config);
  std::ofstream(config / "SZInfo.ini") << "[CWBB]\r\nCWBB=CWBB01@@cwbb02\r\n";
  auto statement = Item(tax::kDeclareDone, "CWBB02@@财务报表", 50);
  // CWBB02 is listed as cwbb02 in SZInfo.ini, so the match ignores case; CWBB03 is not listed.
  EXPECT_TRUE(statement->IsFinancialStatement());
  EXPECT_FALSE(Item(tax::kDeclareDone, "CWBB03")->IsFinancialStatement());
  ASSERT_EQ(statement->Save(), 1);
  // A financial statement gets no payment record, although it is declared done with an amount.
  EXPECT_FALSE(tax::HasPaymentRecord(statement.get()));

  // Feedback from 10 days ago still counts as recent; feedback from 11 days ago does not.
  for (const auto& [days, recent] : {std::pair{10, true}, std::pair{11, false}}) {
    tax::TDeclareResultItem item;
    item.SetFeedbackTime(rtl::Now() - days);
    EXPECT_EQ(item.FRecent, recent) << days;
  }
}

TEST_F(DeclareDb, PaymentRecordsFollowTheOpenPaymentList) {
  tax::TNetPaymentItem record;
  record.FRowNo = 7;
  record.FSzId = "ZZS@@增值税";
  ASSERT_TRUE(record.Save());
  // An unset payment date is stored as 1899-12-30.
  EXPECT_EQ(Column("select D_JKRQ || '' from B_NETPAYMENT"), "1899-12-30");
  record.FAmount = 12.345;
  record.FStatus = tax::kPayProcessing;
  ASSERT_TRUE(record.Save());
  // The second Save updates the same row, and the amount is kept to two decimals: 12.345 becomes
  // 12.35.
  EXPECT_EQ(Column("select count(*) || '/' || N_SJSE || '/' || N_Status from B_NETPAYMENT"), "1/12.35/2");
  // The code and the name are the parts of FSzId before and after "@@".
  EXPECT_EQ(record.GetTaxCode(), "ZZS");
  EXPECT_EQ(record.GetTaxName(), "增值税");
  EXPECT_EQ(tax::PaymentStatusText(record.FStatus), "处理中(请点击“查询结果按扭”)");

  tax::TNetPaymentList open;
  open.LoadAll();
  ASSERT_EQ(open.Count(), 1u);
  // TearDown clears this pointer to the local list.
  tax::G_NetPaymentList = &open;
  auto item = Item(tax::kDeclareDone, "ZZS@@增值税", 30);
  // FId 7 is the FRowNo of the saved record, which ties the result to that payment record.
  item->FId = 7;
  ASSERT_TRUE(item->Update());
  // The record shown by the window is the one that changed.
  EXPECT_EQ(open.GetItem(0)->FStatus, tax::kPayToPay);
  EXPECT_DOUBLE_EQ(open.GetItem(0)->FAmount, 30);
  std::unique_ptr<tax::TNetPaymentItem> owned;
  EXPECT_EQ(tax::TNetPaymentItem::Find(7, owned), open.GetItem(0));
  // When the open list holds the record, Find returns the list's item and leaves owned empty.
  EXPECT_FALSE(owned);
  EXPECT_EQ(Column("select N_SJSE || '' from B_NETPAYMENT"), "30.0");
}

TEST(FilingPeriod, DueMonthByKind) {
  struct Case {
    int kind;
    const char* period;
    const char* month;
    bool due;
  };
  // Kind 1 is due only in the month right after its period, with 201312 rolling over into 201401.
  // For kind 2, periods 201306 and 201312 are due the month after, and 201305 is not. Kind 3 is
  // not due in these cases.
  const Case cases[] = {
      {1, "201305", "201306", true},  {1, "201305", "201307", false}, {1, "201312", "201401", true},
      {2, "201306", "201307", true},  {2, "201305", "201306", false},
      {2, "201312", "201401", true},  {4, "201212", "201305", true},  {4, "201303", "201311", true},
      {4, "201307", "201307", false}, {3, "201305", "201306", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tax::IsCurrentFilingPeriod(c.kind, c.period, c.month), c.due) << c.kind << " " << c.period;
}

}  // namespace
