/*
 * Checks the customs payment-book audit code: reading replies into THgBook lists for each dialect
 * and category, building the audit, receipt and export texts, and running the monthly query
 * window, notice download and query, and the upload-results form against a loopback declaration
 * server. The server fixture swaps in a result-window runner and a message hook that record what
 * would be shown, and restores both in TearDown. BoxCloser's texts_ holds the message-box texts.
 * Database triggers that abort updates stand in for a failing store, so the tests can check that
 * an older stored reply survives and is not shown as new.
 */
#include "tax/special/HGJHNewResult.h"

#include <QAction>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "peers/declare_server.h"
#include "peers/test_ca.h"
#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "platform/xml/XmlDocument.h"
#include "rtl/DateUtils.h"
#include "support/BoxCloser.h"
#include "support/Env.h"
#include "support/OnlineTaxpayer.h"
#include "support/SharedTemp.h"
#include "support/TempDir.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/declare/U_NetCall.h"
#include "tax/declare/U_NetOption.h"
#include "tax/declare/U_NetPack.h"
#include "tax/special/U_HGDeclareResult.h"
#include "tax/ui/U_DeclareResult.h"
#include "tax/ui/uShowMessage.h"

namespace {

namespace fs = std::filesystem;
using tax::THgBook;
using tax::THgDialect;

// The node belongs to doc, so the caller keeps doc alive for as long as it uses the returned
// element.
platform::XmlNode Root(platform::XmlDocument& doc, const std::string& text) {
  doc.LoadFromText(text);
  return doc.DocumentElement();
}

// Flattens each book to "Index:Number/Date/Amount/Result/Reason;" so that a single string
// comparison covers the whole list. An empty list gives "".
std::string BooksText(const std::vector<THgBook>& books) {
  std::string text;
  for (const THgBook& b : books)
    text += std::to_string(b.Index) + ":" + b.Number + "/" + b.Date + "/" + b.Amount + "/" + b.Result + "/" +
            b.Reason + ";";
  return text;
}

// --- replies read into the lists and the notices ---------------------------------------

TEST(HgReplies, ListsOfEachDialectAndTheirBooks) {
  // category is passed to FillHgCategory to pick the list, present is its expected return, and
  // books is the expected BooksText.
  struct Case {
    const char* rule;
    THgDialect dialect;
    const char* reply;
    int category;
    bool present;
    const char* books;
  } cases[] = {
      {"upload: a reason text, positions count every child", THgDialect::Upload,
       "<R><WTG><X/><B><Jkshm>A1</Jkshm><Tfrq>20130501</Tfrq><Skje>10.5</Skje><YclxSm>日期不符</YclxSm></B></WTG></R>",
       1, true, "1:A1/20130501/10.5/数据校验未通过/日期不符;"},
      {"monthly: code 1", THgDialect::Monthly,
       "<R><YCMXSJ><B><JKSHM>M</JKSHM><BFLXDM>1</BFLXDM></B></YCMXSJ></R>", 1, true, "0:M///数据校验未通过/税款金额不符;"},
      {"notice: a code that is no number counts as 0", THgDialect::Notice,
       "<R><HG_YCMX><B><Jkshm>N</Jkshm><BflxDm>x</BflxDm></B></HG_YCMX></R>", 1, true,
       "0:N///数据校验未通过/非不符（稽核结果为非不符）;"},
      {"code 5 leaves the reason empty", THgDialect::Notice,
       "<R><HG_YCMX><B><Jkshm>N</Jkshm><BflxDm>5</BflxDm></B></HG_YCMX></R>", 1, true, "0:N///数据校验未通过/;"},
      {"a missing code element leaves it empty", THgDialect::Monthly,
       "<R><YCMXSJ><B><JKSHM>M</JKSHM></B></YCMXSJ></R>", 1, true, "0:M///数据校验未通过/;"},
      {"only category 1 has a reason", THgDialect::Upload,
       "<R><CF><B><Jkshm>C</Jkshm><YclxSm>x</YclxSm></B></CF></R>", 2, true, "0:C///数据重复报送/;"},
      {"an empty list is there", THgDialect::Upload, "<R><YQ/></R>", 3, true, ""},
      {"a missing list is not", THgDialect::Upload, "<R><XF/></R>", 3, false, ""},
      {"texts are cut to 20 bytes, never inside a character", THgDialect::Monthly,
       "<R><XFMXSJ><B><JKSHM>1234567890123456789海关</JKSHM></B></XFMXSJ></R>", 0, true,
       "0:1234567890123456789///数据校验通过/;"},
  };
  // In the first case the empty <X/> comes before <B>, so the book gets Index 1. In the last case
  // 19 ASCII digits are followed by a multi-byte character, and a 20-byte cut would split that
  // character, so only the 19 digits remain.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // A new document each time keeps the node from Root valid for this case only.
    platform::XmlDocument doc;
    std::vector<THgBook> books;
    EXPECT_EQ(tax::FillHgCategory(Root(doc, c.reply), c.dialect, c.category, books), c.present);
    EXPECT_EQ(BooksText(books), c.books);
  }
}

TEST(HgReplies, AuditNoticeCountsAndTheSentenceOnRepeatedNumbers) {
  const std::string counts =
      "<HgFpsl>5</HgFpsl><HgSqzlSl>2</HgSqzlSl><HgJhxfSl>4</HgJhxfSl><HgZlsl>3</HgZlsl><HgJhxfSe>100</HgJhxfSe>"
      "<HgJhycSl>1</HgJhycSl><HgJhycSe>7</HgJhycSe>";
  const rtl::TDateTime today = rtl::EncodeDate(2013, 7, 3);
  platform::XmlDocument doc;
  // With HgFpsl 5 and HgSqzlSl 2 the total sentence reads 7 copies. HgXfchSl 0 must leave out the
  // sentence on repeated numbers.
  std::string text = tax::HgAuditNotice(Root(doc, "<Y>" + counts + "<HgXfchSl>0</HgXfchSl></Y>"), "201306", today);
  EXPECT_NE(text.find(" 你单位于2013年06月报送的海关缴款书5份，以前月份报送留待继续比对的海关缴款书2份，合计7份。"),
            std::string::npos);
  EXPECT_NE(text.find("比对相符的海关缴款书4份，税额100元；比对异常的海关缴款书1份，税额7元，2份海关缴款书留待继续比对"),
            std::string::npos);
  EXPECT_NE(text.find("你单位应于2013年07月申报期结束前"), std::string::npos);
  EXPECT_EQ(text.find("重号"), std::string::npos);
  text = tax::HgAuditNotice(Root(doc, "<Y>" + counts + "<HgXfchSl>3</HgXfchSl><HgXfchSe>9</HgXfchSe></Y>"),
                            "201306", today);
  EXPECT_NE(text.find("本月比对结果为重号的海关缴款书3份，税额9元；2份"), std::string::npos);
  // missing numbers read 0; a text that is no number adds nothing
  text = tax::HgAuditNotice(Root(doc, "<Y><HgJhxfSl>x</HgJhxfSl></Y>"), "201306", today);
  EXPECT_NE(text.find("海关缴款书0份，以前月份报送留待继续比对的海关缴款书0份，合计0份。"), std::string::npos);

  text = tax::HgReceiptNotice(Root(doc, "<HEAD><Pyrmc>某公司</Pyrmc><Jsrq>20130512</Jsrq><Sum>3</Sum></HEAD>"));
  // rfind with position 0 returning 0 checks that the text starts with the expected string.
  EXPECT_EQ(text.rfind("海关进口增值税专用缴款书数据接收结果通知书\r\n企业名称：某公司\r\n       你单位于2013年05月报送的"
                       "海关进口增值税专用缴款书数据3条。经稽核系统数据校验，校验通过数据0条",
                       0),
            0u);
}

// --- against the loopback declaration server -----------------------------------------------

const std::string kTaxpayer = "110101000000000";

class HgAuditServer : public ::testing::Test, protected levyra_test::OnlineTaxpayer {
 protected:
  // StartOnline is wrapped so that a fatal failure inside it stops SetUp.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartOnline(kTaxpayer));
    saved_ = tax::HgResultRunner();
    // The window is never shown; the runner records "title|notice" and keeps the captions so the
    // tests can inspect them after the form is gone.
    tax::HgResultRunner() = [this](tax::THFJHResultForm& form) {
      shown_.push_back(platform::fromQ(form.windowTitle()) + "|" + form.FNotice);
      captions_ = form.FCaptions;
    };
    oldHook_ = tax::SetShowMessageHook([this](const std::string& text) { messages_.push_back(text); });
  }
  // Undoes SetUp in reverse order, then clears the net-call imports and the global so that the
  // next test starts empty.
  void TearDown() override {
    tax::SetShowMessageHook(oldHook_);
    tax::HgResultRunner() = saved_;
    tax::NetCallImports() = {};
    tax::FreeGlobal();
    tax::GlobalParts() = {};
  }
  // Joins the first column of every row with commas and returns "" when no row matches.
  std::string Column(const std::string& sql) {
    tax::TDBQuery q(tax::G_DBBase->Connection());
    q.Open(sql);
    std::string text;
    for (; !q.Eof(); q.Next()) text += (text.empty() ? "" : ",") + q.Fields(0).AsString();
    return text;
  }
  // Counts only the recorded requests of the given type whose JHYF parameter is the month the
  // tests query.
  size_t Requests(int type) {
    size_t n = 0;
    for (const auto& r : server_.Requests())
      if (r.Type == type && r.Param("JHYF") == "201306") ++n;
    return n;
  }

  levyra_test::BoxCloser boxes_{QMessageBox::Yes};
  std::function<void(tax::THFJHResultForm&)> saved_;
  tax::TShowMessageHook oldHook_;
  std::vector<std::string> shown_;
  std::vector<std::string> messages_;
  std::array<std::string, 4> captions_;
};

// The apostrophe in JKSHM checks that the reply is stored verbatim even with a quote character.
const char* kMonthly =
    "<R><RESULT>1</RESULT><XFMXSJ><B><JKSHM>it's</JKSHM></B></XFMXSJ><YCMXSJ/><CHMXSJ/></R>";

TEST_F(HgAuditServer, MonthlyQueryStoresOneRowPerMonthAndFillsTheWindow) {
  server_.SetPackage(232, kMonthly);
  tax::THFJHResultForm form;
  form.ChooseMonth = [] { return std::string("201306"); };
  // Two searches send two requests but leave one row, so a later reply for the same month replaces
  // the earlier one.
  form.Search();
  form.Search();
  EXPECT_EQ(Requests(232), 2u);
  EXPECT_EQ(Column("select count(*) from B_HGAUTHMONTH"), "1");
  EXPECT_EQ(Column("select C_JHRESULT from B_HGAUTHMONTH where C_SSQ='201306'"), kMonthly)
      << "the reply is kept as it came, quote and all";
  EXPECT_EQ(form.FCaptions[0], "稽核校验通过数据");
  EXPECT_EQ(form.FCaptions[3], "null");
  ASSERT_EQ(form.FBooks[0].size(), 1u);
  EXPECT_EQ(form.FBooks[0][0].Number, "it's");
  form.RefreshView();
  EXPECT_TRUE(form.pcData->isTabVisible(0));
  EXPECT_FALSE(form.pcData->isTabVisible(2)) << "the overdue tab shows category 3, which is missing";
  EXPECT_TRUE(form.pcData->isTabVisible(3));

  // A refused query names the server's reason.
  server_.SetPackage(232, "<R><RESULT>0</RESULT><MESSAGE>无数据</MESSAGE></R>");
  form.Search();
  ASSERT_FALSE(boxes_.texts_.empty());
  EXPECT_EQ(boxes_.texts_.back(), "查询稽核结果时出错：无数据");
  EXPECT_EQ(form.FCaptions[0], "null");
}

TEST_F(HgAuditServer, AFailedStoreNeverShowsTheOlderReplyAsNew) {
  server_.SetPackage(232, kMonthly);
  tax::THFJHResultForm form;
  form.ChooseMonth = [] { return std::string("201306"); };
  form.Search();
  ASSERT_EQ(form.FBooks[0].size(), 1u);
  // The row already exists, so the second search must update it. The trigger makes that update
  // fail, and the window is then cleared instead of showing the older books.
  tax::G_DBBase->ExecSQL(
      "create trigger refuse before update on B_HGAUTHMONTH begin select raise(abort, 'disk full'); end");
  server_.SetPackage(232, "<R><RESULT>1</RESULT><XFMXSJ/></R>");
  form.Search();
  EXPECT_TRUE(form.FBooks[0].empty());
  EXPECT_EQ(form.FCaptions[0], "null");
  ASSERT_FALSE(boxes_.texts_.empty());
  EXPECT_EQ(boxes_.texts_.back().rfind("保存稽核结果明细时发生数据库错误！", 0), 0u);
  EXPECT_EQ(Column("select C_JHRESULT from B_HGAUTHMONTH"), kMonthly) << "the stored row stays";
}

TEST_F(HgAuditServer, NoticeDownloadAndNoticeQuery) {
  server_.SetPackage(503, "<R><RESULT>1</RESULT><MSG>下载成功</MSG></R>");
  // Called without an owner window, which is enough for the boxes and the stored row.
  tax::HgDownloadNotice(nullptr, "201306");
  EXPECT_EQ(Requests(503), 1u);
  EXPECT_EQ(boxes_.texts_.back(), "下载成功");
  EXPECT_EQ(Column("select C_SSQ from B_HGNoticeMONTH"), "201306");
  // a second download that cannot be kept does not report the first one again
  tax::G_DBBase->ExecSQL(
      "create trigger refuse before update on B_HGNoticeMONTH begin select raise(abort, 'disk full'); end");
  server_.SetPackage(503, "<R><RESULT>0</RESULT><MSG>已下载</MSG></R>");
  tax::HgDownloadNotice(nullptr, "201306");
  EXPECT_EQ(boxes_.texts_.back().rfind("保存稽核结果通知书时发生数据库错误！", 0), 0u);

  server_.SetPackage(502,
                     "<R><RESULT>1</RESULT><HG_XFMX><B><Jkshm>1</Jkshm></B></HG_XFMX>"
                     "<HGJH_YTJ><HgFpsl>1</HgFpsl></HGJH_YTJ></R>");
  tax::HgQueryNotice(nullptr, "201306");
  EXPECT_EQ(Requests(502), 1u);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].rfind("稽核结果通知书查询|海关进口增值税专用缴款书稽核结果通知书", 0), 0u);
  EXPECT_EQ(captions_[0], "稽核相符数据");
  EXPECT_EQ(captions_[1], "null");

  // After one successful query and this refused one, B_HGNoticeQuery holds a single row.
  server_.SetPackage(502, "<R><RESULT>0</RESULT><MSG>未生成</MSG></R>");
  tax::HgQueryNotice(nullptr, "201306");
  EXPECT_EQ(shown_.size(), 1u) << "a refused query shows no window";
  EXPECT_EQ(boxes_.texts_.back(), "查询201306稽核通知书结果异常! 未生成");
  EXPECT_EQ(Column("select count(*) from B_HGNoticeQuery"), "1");
}

// --- the upload results ------------------------------------------------------------------

TEST_F(HgAuditServer, UploadResultsButtonsDetailDeleteAndExport) {
  const char* insert =
      "insert into B_HGDECLARERESULT (C_SSQ, N_PC, N_STATUS, C_ERRORINFO, D_DECLARETIME, D_FEEDBACKTIME) "
      "values (?, ?, ?, ?, ?, ?)";
  const rtl::TDateTime at = rtl::EncodeDate(2013, 6, 5) + rtl::EncodeTime(8, 9, 10, 0);
  // The feedback times are 2, 1 and 0 days after the declaration time, because a TDateTime counts
  // in days. The statuses 8, 2 and 7 drive both the list text and the buttons.
  tax::G_DBBase->ExecParams(insert, {"20130601", 1, 8, "", rtl::VarFromDateTime(at), rtl::VarFromDateTime(at + 2)});
  tax::G_DBBase->ExecParams(insert, {"20130602", 2, 2, "", rtl::VarFromDateTime(at), rtl::VarFromDateTime(at + 1)});
  tax::G_DBBase->ExecParams(insert, {"20130603", 3, 7, "等待", rtl::VarFromDateTime(at), rtl::VarFromDateTime(at)});
  // Only the first period has a stored audit reply, which is what QueryResult reads for row 0.
  tax::G_DBBase->ExecParams("insert into B_HGAUTHRESULT (C_SSQ, pc, C_JHRESULT) values (?, ?, ?)",
                            {"20130601", "1", "<R><RESULT>1</RESULT><XF/><HEAD><Sum>1</Sum></HEAD></R>"});

  tax::TF_HGDeclareResult form;
  form.LoadRows();
  ASSERT_EQ(form.lvwResult->topLevelItemCount(), 3);
  EXPECT_EQ(platform::fromQ(form.lvwResult->topLevelItem(0)->text(3)), "已经稽核");
  EXPECT_EQ(platform::fromQ(form.lvwResult->topLevelItem(0)->text(2)), "2013-06-05 08:09:10");
  struct Row {
    int row;
    bool query;
  } rows[] = {{0, true}, {1, false}, {2, true}};
  // Query is disabled only for the status-2 row, while Delete stays enabled on every row.
  for (const Row& r : rows) {
    form.lvwResult->setCurrentItem(form.lvwResult->topLevelItem(r.row));
    EXPECT_EQ(form.btnQuery->isEnabled(), r.query) << r.row;
    EXPECT_TRUE(form.btnDelete->isEnabled());
  }

  form.lvwResult->setCurrentItem(form.lvwResult->topLevelItem(0));
  form.QueryResult();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].rfind("上传稽核结果查询|海关进口增值税专用缴款书数据接收结果通知书", 0), 0u);
  EXPECT_EQ(captions_[0], "稽核校验通过数据");
  // With the reply gone, QueryResult reports through the message hook and opens no window.
  tax::G_DBBase->ExecSQL("delete from B_HGAUTHRESULT");
  form.QueryResult();
  EXPECT_EQ(shown_.size(), 1u);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "无法找到20130601相应的申报海关专用缴款书申报返回明细");

  // export before delete: the waiting row cannot go
  const fs::path out = tmp_.path() / "out";
  fs::create_directories(out);
  form.ChooseFolder = [&] { return platform::FromNativePath(out); };
  form.Export();
  EXPECT_EQ(boxes_.texts_.back(), "海关票申报结果导出成功！");
  std::ifstream in(platform::ResolveStoredPath(platform::FromNativePath(out) + "\\申报结果.txt"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The export writes month and day without leading zeros, unlike the list column. The first block
  // ends at the run of 44 dashes.
  EXPECT_EQ(text.str().substr(0, text.str().find(std::string(44, '-'))),
            "序号：1\r\n所属期：20130601\r\n批次：1\r\n申报状态：已经稽核\r\n申报时间：2013-6-5 08:09:10\r\n"
            "查询时间：2013-6-7 08:09:10\r\n错误信息：\r\n");
  // No run of 45 dashes shows that each separator is exactly 44 long.
  EXPECT_EQ(text.str().find(std::string(45, '-')), std::string::npos);

  // Into a folder others can write, whatever someone put at the name: the
  // export takes the name, never writing through a link nor into their file.
  const std::string name = platform::ToNativePath("C:\\申报结果.txt").filename().string();
  // Each pass puts the export name at a different one of three slots in the shared folder. Every
  // pass must produce the same bytes as the plain export, and Followed() must stay empty.
  for (size_t kind = 0; kind < 3; ++kind) {
    std::vector<std::string> names{"a.txt", "b.txt", "c.txt"};
    names[kind] = name;
    levyra_test::SharedTempFolder shared(names);
    SCOPED_TRACE(kind);
    form.ChooseFolder = [&] { return platform::FromNativePath(shared.Path()); };
    form.Export();
    EXPECT_EQ(boxes_.texts_.back(), "海关票申报结果导出成功！");
    EXPECT_EQ(levyra_test::ReadBytes(shared.Path() / name), text.str());
    EXPECT_EQ(shared.Followed(), "");
  }

  // Row 1 has status 2, so deleting it is refused. Row 2 has status 7, so it goes, and both the
  // table and the list lose it.
  form.lvwResult->setCurrentItem(form.lvwResult->topLevelItem(1));
  form.DeleteRow();
  EXPECT_EQ(boxes_.texts_.back(), "状态为等待查询的申报结果不能删除！");
  form.lvwResult->setCurrentItem(form.lvwResult->topLevelItem(2));
  form.DeleteRow();
  EXPECT_EQ(Column("select C_SSQ from B_HGDECLARERESULT order by C_SSQ"), "20130601,20130602");
  EXPECT_EQ(form.lvwResult->topLevelItemCount(), 2);
}

// The customs export names no status it does not know, unlike the declaration
// result window; the two units' texts must not stand in for each other.
TEST(HgExport, AStatusOutsideTheKnownOnesHasNoText) {
  tax::THGDeclareResultItem item;
  // The values 0, 9 and 255 all fall outside the statuses the export knows, so each must leave the
  // status line empty.
  for (const int status : {0, 9, 255}) {
    item.FStatus = static_cast<uint8_t>(status);
    EXPECT_NE(tax::HgExportBlock(item).find("申报状态：\r\n"), std::string::npos) << status;
  }
  item.FStatus = 1;
  EXPECT_NE(tax::HgExportBlock(item).find("申报状态：" + tax::DeclareStatusText(1) + "\r\n"), std::string::npos);
  // DeclareStatusText does have a text for 9, so an empty export line shows the export is not
  // falling back to it.
  EXPECT_EQ(tax::DeclareStatusText(9), "异常申报结果");
}

}  // namespace
