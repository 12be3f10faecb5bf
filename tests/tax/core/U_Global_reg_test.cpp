// The global object's rules: the report-id lists, the registration form's
// cells, the opening-data pairs, the tax-item options and the enabled
// declaration reports.
#include "tax/core/U_Global.h"

#include "folium/facade/uReportComponents.h"
#include "platform/fs/path.h"
#include "rtl/Classes.h"
#include "rtl/exceptions.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/ReportSettings.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_RIPool.h"
#include "tax/core/U_ReportIdLists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/BoxCloser.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Values = std::vector<std::string>;
using Cells = std::map<std::string, Values>;

// --- the report-id lists ---------------------------------------------------------

TEST(ReportIdLists, CountsAndEnds) {
  // A default-built set of lists. Each case below checks one list's length, its first and last id,
  // and that every member is found by IdInList.
  const tax::TReportIdLists l;
  struct Case {
    const char* name;
    // A reference into `l` rather than a copy. `l` is declared first in the same scope, so it
    // outlives the table.
    const tax::TReportIdList& list;
    size_t count;
    const char* first;
    const char* last;
  } cases[] = {
      {"OldVat", l.FOldVatIds, 8, "ZZSZBY", "HKYSQYFSD_YGZ"},
      {"Ygz", l.FYgzIds, 49, "ZZSZBY_YGZ", "ZZSYJSKB"},
      {"XgmMonth", l.FXgmMonthIds, 10, "ZZSXGMSBBY_YGZ", "ZZSYJSKBY"},
      {"XgmQuarter", l.FXgmQuarterIds, 10, "ZZSXGMSBBJ_YGZ", "ZZSYJSKBJ"},
      {"YgzGeneral", l.FYgzGeneralIds, 27, "ZZSZBY_YGZ", "YGZSFFXCSMXB"},
      {"AirTransport", l.FAirTransportIds, 3, "HKYSQYSD_YGZ", "HKYSQYFSD_YGZ"},
      {"FarmProduce", l.FFarmProduceIds, 5, "NCPHDKCZZS2012", "GJNCPBGCHWSTZZS2012"},
      {"IncomeTaxOldAll", l.FIncomeTaxOldAllIds, 23, "QYSDSYNAY", "QYSDSFPN2012"},
      {"IncomeTaxOldPrepay", l.FIncomeTaxOldPrepayIds, 6, "QYSDSYNAY", "QYSDSFPJ"},
      {"IncomeTax2012", l.FIncomeTax2012Ids, 8, "QYSDSYNAY2012", "QYSDSNDB2012"},
      {"IncomeTaxAlloc2013", l.FIncomeTaxAlloc2013Ids, 2, "QYSDSNDAFZ2013", "QYSDSFPN2013"},
      {"IncomeTaxAlloc2014", l.FIncomeTaxAlloc2014Ids, 2, "SDFPN14", "FZSDNA14"},
      {"IncomeTax2014", l.FIncomeTax2014Ids, 8, "SDYB14", "ZJGSDFPN14"},
      {"CultureFee", l.FCultureFeeIds, 5, "WHSYJSF_YGZ", "WHSYJSYSFWKC_2014"},
      {"Finance2005", l.FFinance2005Ids, 19, "LRBY2005", "SYZQYBDBN"},
      {"FinanceYbc", l.FFinanceYbcIds, 12, "LRBYBCY", "SYZQYBDBYBCY"},
      {"FinanceXqyc", l.FFinanceXqycIds, 6, "ZCFZBXQYCY", "XJLLBXQYCN"},
      {"FinanceSyc", l.FFinanceSycIds, 12, "ZCFZBSYCY", "SYZQYBDBSYCY"},
      {"FinanceDbc", l.FFinanceDbcIds, 9, "ZCFZBDBCY", "SYZQYBDBDBCY"},
      {"FinanceZqc", l.FFinanceZqcIds, 12, "ZCFZBZQCY", "SYZQYBDBZQCY"},
      {"FinanceBxc", l.FFinanceBxcIds, 12, "ZCFZBBXCY", "SYZQYBDBBXCY"},
      {"FinanceXqyExtra", l.FFinanceXqyExtraIds, 7, "XQYDQTZPL", "XQYLRFPB"},
      {"FinanceSydw", l.FFinanceSydwIds, 5, "ZCFZBSYDWY14", "CZBZSRZCBSYDWN14"},
      {"IncomeTaxAnnual", l.FIncomeTaxAnnualIds, 44, "QYSDSNDNSB_FM", "SKWGQYXXBSB"},
      {"IncomeTaxAnnualSub", l.FIncomeTaxAnnualSubIds, 39, "YBQYSR", "SDSHZNSFZJGSDSFPB"},
      {"IncomeTaxAnnualOld", l.FIncomeTaxAnnualOldIds, 18, "QYSDSNDSBB", "SDSFB13"},
      {"RefinedOil2009", l.FRefinedOil2009Ids, 10, "CPYXFSY2009", "JFBN1"},
      {"RefinedOil2014", l.FRefinedOil2014Ids, 8, "CPYXFSY2014", "JFBN12014"},
      {"Clearable", l.FClearableIds, 22, "TRCCFHDNCPZZS2012", "ZZSYJSKB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ASSERT_EQ returns from the whole test, so a list with an unexpected length stops every later
    // case too, not just this one.
    ASSERT_EQ(c.list.size(), c.count);
    EXPECT_EQ(c.list.front(), c.first);
    EXPECT_EQ(c.list.back(), c.last);
    for (const std::string& id : c.list) EXPECT_TRUE(tax::IdInList(c.list, id));
  }
  // whole ids, with case
  EXPECT_FALSE(tax::IdInList(l.FOldVatIds, "zzszby"));
  // "ZZS" is a prefix of "ZZSZBY". Matching must be on the whole id, so a prefix is not found.
  EXPECT_FALSE(tax::IdInList(l.FOldVatIds, "ZZS"));
  EXPECT_FALSE(tax::IdInList(l.FOldVatIds, ""));
}

// --- a global object whose cells come from a table ----------------------------------

class GlobalRules : public ::testing::Test {
 protected:
  // The two factories are installed before CreateGlobal, so the object gets a pool manager and an
  // NSBB list built over its own DB() and ImportMap(). TearDown resets GlobalParts.
  void SetUp() override {
    tax::GlobalParts().PoolManager = [](tax::T_Global&) {
      return tax::MakePart(std::make_unique<tax::TPoolManager>());
    };
    tax::GlobalParts().NsbbSettings = [](tax::T_Global& g) {
      return tax::MakePart(std::make_unique<tax::TRS_NSBBList>(g.DB(), g.ImportMap()));
    };
    g_ = &tax::CreateGlobal();
    // Every cell read is answered from reg_ or other_ instead of a report engine. With failing_
    // set, each read throws before anything is recorded in asked_.
    g_->SetCellReader([this](const folium::TFoliumInfo& key, const std::string& cell) {
      if (failing_) throw rtl::Exception("引擎出错");
      // Records the key as Name/Bbq/Group/MultiIndex, for example "SWDJB/200001--/1/1", so tests
      // can see which form and period were asked.
      asked_.push_back(key.Name + "/" + key.Bbq + "/" + std::to_string(key.Group) + "/" +
                       std::to_string(key.MultiIndex));
      // SWDJB in period 200001-- goes to reg_. Any other key goes to other_ under "Name@Bbq", for
      // example "ZZSXGM@201401--". The [] lookup adds an empty entry when the key is new.
      auto& cells = key.Name == "SWDJB" && key.Bbq == "200001--" ? reg_ : other_[key.Name + "@" + key.Bbq];
      auto it = cells.find(cell);
      // A cell that is not in the table reads as no values, which the code under test must treat
      // as empty.
      return it == cells.end() ? Values() : it->second;
    });
  }
  // Resets the report services as well, so an IsOnline stub set by Online() does not carry into
  // the next test.
  void TearDown() override {
    tax::FreeGlobal();
    tax::GlobalParts() = {};
    tax::ReportServices() = {};
  }
  // The stub answers online only when `on` is set and the caller does not ask to ignore the
  // taxpayer.
  static void Online(bool on) {
    tax::ReportServices().IsOnline = [on](bool ignoreTaxpayer) { return on && !ignoreTaxpayer; };
  }
  // Adds a GRSWDJBY company-info form, created with 1, and puts `h1` in its H1 cell in period
  // 200001--. Tests that call this must remove the form again before the next case.
  void PersonalForm(const std::string& h1) {
    g_->PoolManager()->AddCompanyInfo(std::make_unique<tax::TRI_QYXX>("GRSWDJBY", 1));
    other_["GRSWDJBY@200001--"]["H1"] = {h1};
  }

  // Set from CreateGlobal in SetUp. It is invalid after TearDown's FreeGlobal.
  tax::T_Global* g_ = nullptr;
  // Registration-form cells, by cell name. Each cell holds one value per row.
  Cells reg_;
  // Cells of every other report, keyed "Name@Bbq".
  std::map<std::string, Cells> other_;
  // When set, every read made through the installed reader throws rtl::Exception.
  bool failing_ = false;
  // Keys of the reads that did not throw, in call order.
  std::vector<std::string> asked_;
};

// With no cells at all, every rule falls back to its "no" value: an empty text, -1, false, or 253.
TEST_F(GlobalRules, AnEmptyFormAnswersNoEverywhere) {
  EXPECT_EQ(g_->GetRegCell("201401", "B1"), "");
  EXPECT_EQ(g_->GetRegCellInt("D18"), -1);
  EXPECT_FALSE(g_->RegD13IsYes());
  EXPECT_FALSE(g_->RegD14NotGeneral());
  EXPECT_FALSE(g_->RegD15IsYes());
  EXPECT_FALSE(g_->HideTaxAllocationForms());
  EXPECT_FALSE(g_->RegIncomeTaxCheckA("201401", 1));
  EXPECT_FALSE(g_->RegIncomeTaxCheckB("201401", 1));
  Values industry{"old"}, d8, b13, b3;
  // 253 is the code whose RegCodesWarning text, checked further down, asks for the registration
  // type.
  EXPECT_EQ(g_->CheckRegCodes(industry, d8, b13, b3), 253);
  // The output was seeded with "old" and comes back empty, so CheckRegCodes clears its outputs
  // before filling them.
  EXPECT_TRUE(industry.empty());
  // the form is read in its own period, whatever the caller's
  ASSERT_FALSE(asked_.empty());
  // GetRegCell was asked for "201401", yet every read used the form's own key, SWDJB/200001--/1/1.
  for (const std::string& key : asked_) EXPECT_EQ(key, "SWDJB/200001--/1/1");
}

TEST_F(GlobalRules, CellReadingAndYesRules) {
  reg_ = {{"B1", {"示例公司", "第二行"}}, {"D22", {"2014-03-01"}}, {"D18", {"", "abc", "12", "7"}},
          {"D13", {"n", "Y"}},           {"D14", {"", "01", "1"}},      {"B14", {"6151"}},
          {"D16", {"01"}},               {"D15", {"y"}},                {"B16", {"N"}},
          {"B15", {"Y"}}};
  // The first row's value is returned. "第二行" is in row two and is ignored.
  EXPECT_EQ(g_->GetRegCell("", "B1"), "示例公司");
  // The year comes from D22's "2014-03-01" → "2014". The "201501" argument does not change it.
  EXPECT_EQ(g_->GetRegYear("201501"), "2014");
  // D18 holds "", "abc", "12", "7". The empty and non-numeric rows are skipped, so the answer is
  // 12, not 7.
  EXPECT_EQ(g_->GetRegCellInt("D18"), 12) << "the first value that is a number";
  // True even though the first row is "n": the "Y" in row two counts.
  EXPECT_TRUE(g_->RegD13IsYes()) << "compared lower-cased";
  EXPECT_FALSE(g_->RegD14NotGeneral()) << "empty, 01 and 1 are general";
  reg_["D14"] = {"01", "02"};
  // Row two's "02" is neither empty, "01" nor "1", so the payer is not general.
  EXPECT_TRUE(g_->RegD14NotGeneral());

  struct Case {
    bool online;
    const char* b14;
    bool d14Special, d15, b15;
  } cases[] = {
      {false, "6151", true, true, true},   // offline: D14 alone, D15, always B15
      {true, "6151", true, false, true},   // online: B14/D16 too, B16, B15
      {true, "6152", false, false, true},
  };
  // The same cells are read three ways. Offline, D14 alone makes the payer special and D15's "y"
  // counts. Online, B14 (with D16) decides, and B16's "N" turns D15's answer false. B15's "Y" is
  // true in every mode.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.online ? "online " : "offline ") + c.b14);
    Online(c.online);
    // With B14 "6151" the online answer is special; "6152" is not.
    reg_["B14"] = {c.b14};
    EXPECT_EQ(g_->RegD14Special(), c.d14Special);
    EXPECT_EQ(g_->RegD15IsYes(), c.d15);
    EXPECT_EQ(g_->RegB15IsYes(), c.b15);
  }
  reg_["B15"] = {"n"};
  // B15 is compared case-insensitively against y, so "n" gives false.
  EXPECT_FALSE(g_->RegB15IsYes());

  // When the reader throws, each rule swallows the error and gives its empty or negative answer
  // instead.
  failing_ = true;
  EXPECT_EQ(g_->GetRegCell("", "B1"), "");
  EXPECT_EQ(g_->GetRegCellInt("D18"), -1);
  EXPECT_FALSE(g_->RegD13IsYes());
  EXPECT_FALSE(g_->RegD14Special());
  EXPECT_FALSE(g_->RegB15IsYes());
}

// From the cases: D18 of 1 or 2 with D19 of 1 to 3 shows the forms. Empty or non-numeric values
// also show them ("x"/"2"). A number outside those ranges hides them, for example "3"/"1", "1"/"4"
// or "0"/"0".
TEST_F(GlobalRules, TaxAllocationFormsHideOutsideTheKnownKinds) {
  struct Case {
    const char* d18;
    const char* d19;
    bool hidden;
  } cases[] = {
      {"1", "1", false}, {"2", "3", false}, {"", "", false}, {"x", "2", false},
      {"3", "1", true},  {"1", "4", true},  {"5", "", true},  {"0", "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.d18) + "/" + c.d19);
    // Each case replaces the single row of D18 and D19.
    reg_["D18"] = {c.d18};
    reg_["D19"] = {c.d19};
    EXPECT_EQ(g_->HideTaxAllocationForms(), c.hidden);
  }
}

TEST_F(GlobalRules, IncomeTaxChecksLookAtEachRow) {
  struct Case {
    Values b21, d21, d18;
    const char* d22;
    bool a, b;
  } cases[] = {
      {{"Y"}, {""}, {"5"}, "2013", true, true},
      {{"Y"}, {"N"}, {"1"}, "2013", true, true},
      {{"Y"}, {"Y"}, {"1"}, "2013", false, false},
      {{""}, {""}, {"1"}, "2014", true, true},   // an empty B21 counts in 2014
      {{""}, {""}, {"1"}, "2013", false, true},
      {{"y"}, {""}, {"1"}, "2013", false, false},  // exact "Y"
      {{"Y"}, {""}, {"3"}, "2013", false, true},
      {{"N", "Y"}, {"", ""}, {"5", "5"}, "2013", true, true},  // the second row holds
      {{"N", "Y"}, {"", "Y"}, {"5", "5"}, "2013", false, false},
  };
  for (const Case& c : cases) {
    // The whole form is replaced per case. D22 supplies the year, which matters: an empty B21
    // passes check A in 2014 but not in 2013.
    reg_ = {{"B21", c.b21}, {"D21", c.d21}, {"D18", c.d18}, {"D22", {c.d22}}};
    // Kinds 1 and 2 must give the same answers. Any other kind is checked below.
    for (int kind : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.b21.back() << "/" << c.d21.back() << "/" << c.d18.back() << "/" << c.d22
                                      << " kind " << kind);
      // With several rows, a row that satisfies the check is enough ("N","Y" passes), unless that
      // row's D21 is "Y".
      EXPECT_EQ(g_->RegIncomeTaxCheckA("", kind), c.a);
      EXPECT_EQ(g_->RegIncomeTaxCheckB("", kind), c.b);
    }
  }
  // Cells that would pass for kinds 1 and 2. Kinds 3 and 0 still answer false.
  reg_ = {{"B21", {"Y"}}, {"D21", {""}}, {"D18", {"5"}}};
  EXPECT_FALSE(g_->RegIncomeTaxCheckA("", 3));
  EXPECT_FALSE(g_->RegIncomeTaxCheckB("", 0));
}

// Result codes, as the cases show: 0 when complete, 253 for a missing or withdrawn registration
// type, 254 for a missing accounting system or industry code, and 255 when reading fails.
TEST_F(GlobalRules, RegistrationCodeCheck) {
  struct Case {
    const char* name;
    Cells cells;
    const char* personal;  // H1 of GRSWDJBY; null: no such form
    int result;
  } cases[] = {
      {"type missing", {{"D8", {"1"}}}, nullptr, 253},
      {"first type empty", {{"B3", {"", "171"}}}, nullptr, 253},
      {"410 needs nothing more", {{"B3", {"410"}}}, nullptr, 0},
      {"420 needs nothing more", {{"B3", {"420"}}, {"D8", {""}}}, nullptr, 0},
      {"175 is gone", {{"B3", {"175"}}, {"D8", {"1"}}, {"B8", {"6512"}}}, nullptr, 253},
      {"175 with personal data", {{"B3", {"175"}}}, "张三", 0},
      {"175 with an empty personal form", {{"B3", {"175"}}}, "", 253},
      {"no accounting system", {{"B3", {"171"}}, {"B8", {"6512"}}}, nullptr, 254},
      {"no industry code", {{"B3", {"171"}}, {"D8", {"1"}}, {"B8", {""}}}, nullptr, 254},
      {"complete", {{"B3", {"171"}}, {"D8", {"1"}}, {"D12", {"", "7010"}}}, nullptr, 0},
      {"a later type overrides", {{"B3", {"171", "175"}}, {"D8", {"1"}}, {"B8", {"65"}}}, nullptr, 253},
      {"a later type overrides back", {{"B3", {"175", "171"}}, {"D8", {"1"}}, {"B8", {"65"}}}, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reg_ = c.cells;
    // The personal form is added only for its case. Type 175 passes only when that form's H1 is
    // non-empty.
    if (c.personal) PersonalForm(c.personal);
    Values industry, d8, b13, b3;
    EXPECT_EQ(g_->CheckRegCodes(industry, d8, b13, b3), c.result);
    // Removes the personal form again, so the next case runs without GRSWDJBY.
    if (c.personal) g_->PoolManager()->RemoveReport(g_->PoolManager()->FindCompanyInfo("GRSWDJBY", 1));
  }

  // the outputs: industry prefixes once each, in cell order
  reg_ = {{"B3", {"171"}}, {"D8", {"1", "2"}}, {"B13", {"x"}}, {"B8", {"6512"}},
          {"D10", {"6599", ""}}, {"D11", {"7"}}, {"D12", {"7010"}}};
  Values industry, d8, b13, b3;
  // The industry prefixes are at most two characters: B8 "6512" → "65", D11 "7" → "7", D12 "7010"
  // → "70". D10's "6599" is dropped because "65" is already there, and its empty row is skipped.
  EXPECT_EQ(g_->CheckRegCodes(industry, d8, b13, b3), 0);
  EXPECT_EQ(industry, (Values{"65", "7", "70"}));
  // D8, B13 and B3 are returned with every row, as read.
  EXPECT_EQ(d8, (Values{"1", "2"}));
  EXPECT_EQ(b13, (Values{"x"}));
  EXPECT_EQ(b3, (Values{"171"}));

  failing_ = true;
  // The reader now throws, so the check answers 255 rather than propagating the exception.
  EXPECT_EQ(g_->CheckRegCodes(industry, d8, b13, b3), 255);
}

TEST_F(GlobalRules, RegistrationCodeWarnings) {
  struct Case {
    Cells cells;
    bool fails;
    bool ok;
    const char* firstLine;
  } cases[] = {
      {{{"B3", {"410"}}}, false, true, nullptr},
      {{{"B3", {"175"}}}, false, false, "1083版开始Levyra需求新增了登记注册类型判断,为了保存这部分纳税人基本信息"},
      {{{"B3", {"171"}}}, false, false, "1083版开始Levyra需求新增了适用会计制度和国标代码判断,为了保存这部分纳税人基本信息"},
      {{}, true, false, "获取纳税人信息异常"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine ? c.firstLine : "no warning");
    reg_ = c.cells;
    failing_ = c.fails;
    // boxes.texts_ collects the text of each message box shown during this case.
    levyra_test::BoxCloser boxes;
    Values industry, d8, b13, b3;
    // True only for result 0. Every other code shows exactly one box with that code's warning.
    EXPECT_EQ(tax::CheckRegistrationCodes(industry, d8, b13, b3), c.ok);
    if (!c.firstLine) {
      EXPECT_TRUE(boxes.texts_.empty());
      continue;
    }
    ASSERT_EQ(boxes.texts_.size(), 1u);
    // Only the first line of the box is compared, cut at the first "\r\n".
    EXPECT_EQ(boxes.texts_[0].substr(0, boxes.texts_[0].find("\r\n")), c.firstLine);
  }
  EXPECT_EQ(tax::RegCodesWarning(253),
            "1083版开始Levyra需求新增了登记注册类型判断,为了保存这部分纳税人基本信息\r\n"
            "请在税务登记表登记信息表中重选择登记注册类型\r\n"
            "同时\"个人独资企业\"类型及代码已被取消,登记注册类型为\"个人独资企业\"的纳税人，"
            "升级后请将纳税人基础信息表中的登记注册类型置换为\"171私营独资企业\"");
  EXPECT_EQ(tax::RegCodesWarning(254),
            "1083版开始Levyra需求新增了适用会计制度和国标代码判断,为了保存这部分纳税人基本信息\r\n"
            "请在税务登记表登记信息表中重新选择适用会计制度和国标代码并保存");
  EXPECT_EQ(tax::RegCodesWarning(255), "获取纳税人信息异常\r\n请重新导入或者下载纳税人基本信息并保存");
  // A code without a warning gives an empty text.
  EXPECT_EQ(tax::RegCodesWarning(7), "");
}

// The period is completed to the engine's form: "201401" → "201401--", and "" → "200001--". The
// first row's value is returned.
TEST_F(GlobalRules, ReportCellsCompleteThePeriod) {
  other_["ZZSXGM@201401--"]["C5"] = {"1000", "2000"};
  other_["XXB@200001--"]["B2"] = {"x"};
  EXPECT_EQ(g_->GetReportCell("201401", "ZZSXGM", "C5"), "1000");
  EXPECT_EQ(g_->GetReportCell("201401--", "ZZSXGM", "C5"), "1000");
  EXPECT_EQ(g_->GetReportCell("", "XXB", "B2"), "x");
  EXPECT_EQ(g_->GetReportCell("201401", "ZZSXGM", "C6"), "");
  failing_ = true;
  EXPECT_EQ(g_->GetReportCell("201401", "ZZSXGM", "C5"), "");
}

TEST_F(GlobalRules, OpeningDataPairs) {
  // A reference into other_, kept so that the replacement reader below can serve the same cells.
  Cells& q = other_["QCJCSJCPY@201401--"];
  q = {{"A2", {"101"}}, {"B2", {"汽油"}},   {"C2", {" .5 "}},
       {"A3", {"101"}}, {"B3", {"汽油二"}}, {"C3", {"12"}},
       {"A4", {"102"}}, {"B4", {"柴油"}},   {"C4", {"3"}},
       {"A5", {"101"}}, {"B5", {"汽油三"}}, {"C5", {"4"}},
       {"A6", {"103"}}, {"B6", {"煤油"}},   {"C6", {" "}},  // an empty value ends the block
       {"A7", {"104"}}, {"B7", {"不读"}},   {"C7", {"9"}},
       {"B41", {"201-航空煤油-甲"}}, {"C41", {"7"}},
       {"B42", {"202-石脑油"}},       {"C42", {"8.25"}},
       {"B43", {"  "}},               {"C43", {"1"}}};
  rtl::TStringList values, names;
  // The "stale" entry must vanish: loading clears both lists first.
  values.Add("stale");
  // The `true` mode reads A/B/C from row 2 until C is blank after trimming (row 6's " "), so row 7
  // is never read. Code 101 appears three times and gets _1, _2, _3 in order of appearance, while
  // 102 stays bare. " .5 " becomes "0.5".
  g_->LoadQcjcsjCpyValues("201401", true, values, names);
  EXPECT_EQ(names.Text(), "101_1=汽油\r\n101_2=汽油二\r\n102=柴油\r\n101_3=汽油三\r\n");
  EXPECT_EQ(values.Text(), "101_1=0.5\r\n101_2=12\r\n102=3\r\n101_3=4\r\n");

  // The `false` mode reads B/C from row 41 and splits B at its first '-': "201-航空煤油-甲" → 201 and
  // "航空煤油-甲". A blank B43 ends the block.
  g_->LoadQcjcsjCpyValues("201401--", false, values, names);
  EXPECT_EQ(names.Text(), "201=航空煤油-甲\r\n202=石脑油\r\n");
  EXPECT_EQ(values.Text(), "201=7\r\n202=8.25\r\n");

  // an error keeps what was read before it
  int reads = 0;
  // This reader throws from the fifth read onward.
  g_->SetCellReader([&](const folium::TFoliumInfo& key, const std::string& cell) {
    if (++reads > 4) throw rtl::Exception("引擎出错");
    auto it = q.find(cell);
    return key.Name == "QCJCSJCPY" && it != q.end() ? it->second : Values();
  });
  g_->LoadQcjcsjCpyValues("201401", true, values, names);
  // Reads A2, B2, C2 and A3 succeed, and B3 throws. Only row 2 is kept, and it keeps its bare code
  // 101 because no duplicate was seen.
  EXPECT_EQ(names.Text(), "101=汽油\r\n");
}

TEST_F(GlobalRules, LockedInvoiceReports) {
  struct Case {
    const char* id;
    bool debug;
    bool locked;
  } cases[] = {
      {"FB5YGZ", false, true}, {"fb5ygz", false, true}, {"FPYXGM", false, true},
      {"fb5ygz", true, false}, {"FB5", false, false},   {"ZZSZBY_YGZ", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Matching ignores case but needs the whole id: "FB5" is not locked. Debug mode unlocks
    // "fb5ygz".
    EXPECT_EQ(tax::T_Global::IsLockedInvoiceReportIn(c.id, c.debug), c.locked);
  }
}

// --- enabled declaration reports ---------------------------------------------------

TEST_F(GlobalRules, EnabledReportSets) {
  tax::TRS_NSBBList& settings = *g_->NsbbSettings();
  // Replaces every setting with the given rows, in the given order.
  auto set = [&](const std::vector<std::pair<const char*, bool>>& rows) {
    settings.Clear();
    for (const auto& [id, on] : rows) {
      tax::TRS_NSBB& s = settings.AddSetting();
      s.FId = id;
      s.FEnabled = on;
    }
  };
  set({{"ZZSZBY_YGZ", false}, {"ZZSZBY", true}, {"WHSYJSF_2014", true}, {"ZCFZBZQCY", true}});
  // ZZSZBY_YGZ is present but disabled, so only enabled settings count.
  EXPECT_EQ(g_->IsVatReformUser(), 0) << "a disabled report does not count";
  // ZZSZBY opens the old-VAT list. WHSYJSF_2014 and ZCFZBZQCY make the culture-fee and
  // industry-finance answers true.
  EXPECT_TRUE(g_->AnyOldVatEnabled());
  EXPECT_TRUE(g_->AnyCultureFeeEnabled());
  EXPECT_TRUE(g_->AnyIndustryFinanceEnabled());
  EXPECT_FALSE(g_->AnyTaxAllocationEnabled());
  EXPECT_FALSE(g_->AnyXqycFinanceEnabled());
  set({{"SDFPN14", true}, {"LRBXQYCN", true}, {"FB5YGZ", true}});
  EXPECT_EQ(g_->IsVatReformUser(), 1);
  // SDFPN14 opens the 2014 allocation list.
  EXPECT_TRUE(g_->AnyTaxAllocationEnabled());
  EXPECT_TRUE(g_->AnyXqycFinanceEnabled());
  EXPECT_FALSE(g_->AnyOldVatEnabled());
  EXPECT_FALSE(g_->AnyIndustryFinanceEnabled());
}

TEST_F(GlobalRules, ConflictingVatReportsAreSwitchedOff) {
  tax::TRS_NSBBList& settings = *g_->NsbbSettings();
  // Settings are added in this order, and the order matters: the first of ZZSNSJ2005, ZZSZBY and
  // ZZSNSY2005 that is enabled decides which reports are switched off.
  const std::vector<const char*> ids{"ZZSNSJ2005", "ZZSZBY",         "ZZSNSY2005",     "ZZSFBY1",
                                     "ZZSZBY_YGZ", "ZZSXGMSBBY_YGZ", "ZZSXGMSBBJ_YGZ", "HKYSQYSD_YGZ",
                                     "WHSYJSF_YGZ"};
  struct Case {
    const char* name;
    std::vector<const char*> enabled;
    std::vector<const char*> left;  // enabled afterwards, in setting order
  } cases[] = {
      {"ZZSZBY: old set and small-scale go, itself too",
       {"ZZSZBY", "ZZSFBY1", "ZZSZBY_YGZ", "ZZSXGMSBBY_YGZ", "ZZSXGMSBBJ_YGZ", "HKYSQYSD_YGZ", "WHSYJSF_YGZ"},
       {"ZZSZBY_YGZ", "HKYSQYSD_YGZ", "WHSYJSF_YGZ"}},
      {"ZZSNSY2005: old set, general and quarterly small-scale go",
       {"ZZSNSY2005", "ZZSZBY_YGZ", "ZZSXGMSBBY_YGZ", "ZZSXGMSBBJ_YGZ"},
       {"ZZSXGMSBBY_YGZ"}},
      {"the first in setting order decides",
       {"ZZSNSJ2005", "ZZSZBY", "ZZSZBY_YGZ", "ZZSXGMSBBY_YGZ", "ZZSXGMSBBJ_YGZ"},
       {"ZZSXGMSBBJ_YGZ"}},
      {"none of the three: nothing changes",
       {"ZZSFBY1", "ZZSZBY_YGZ", "ZZSXGMSBBY_YGZ"},
       {"ZZSFBY1", "ZZSZBY_YGZ", "ZZSXGMSBBY_YGZ"}},
      {"no reform report enabled: nothing to switch off",
       {"ZZSZBY", "ZZSFBY1", "WHSYJSF_YGZ"},
       {"ZZSZBY", "ZZSFBY1", "WHSYJSF_YGZ"}},
  };
  // Example: with ZZSZBY enabled, ZZSZBY, ZZSFBY1 and both small-scale reports go. The reform
  // general report, HKYSQYSD_YGZ and WHSYJSF_YGZ stay.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.Clear();
    for (const char* id : ids) {
      tax::TRS_NSBB& s = settings.AddSetting();
      s.FId = id;
      s.FEnabled = std::find_if(c.enabled.begin(), c.enabled.end(),
                                [&](const char* e) { return std::string(e) == id; }) != c.enabled.end();
    }
    // Only settings already enabled are switched off. With no reform report enabled, nothing
    // changes.
    g_->DisableConflictingVat();
    std::vector<std::string> left;
    for (int32_t i = 0; i < settings.Count(); ++i)
      if (settings.GetItem(i)->FEnabled) left.push_back(settings.GetItem(i)->FId);
    EXPECT_EQ(left, std::vector<std::string>(c.left.begin(), c.left.end()));
  }
  // the rule changes memory only
  EXPECT_FALSE(g_->DB().Connected());
}

// --- the taxpayer database ----------------------------------------------------------

class GlobalRulesWithDB : public GlobalRules {
 protected:
  // Creates a taxpayer database at tmp/DB/Tax.db. Open takes the folder, in FromNativePath form
  // with a trailing backslash, not the file.
  void SetUp() override {
    GlobalRules::SetUp();
    tax::CreateDatabaseFile(tmp_.path() / "DB" / "Tax.db", tax::TDatabaseKind::Taxpayer);
    ASSERT_TRUE(g_->DB().Open(platform::FromNativePath(tmp_.path()) + "\\", false));
  }
  // Lists the rows as "N_SZ/N_XMXH/N_XZXH " ordered by item, then tax, for example "1/35/0 ".
  std::string Options() {
    auto q = g_->DB().NewQuery();
    q->Open("select N_SZ, N_XMXH, N_XZXH from B_SZXM_DATA order by N_XMXH, N_SZ");
    std::string text;
    for (; !q->Eof(); q->Next())
      text += q->Fields(0).AsString() + "/" + q->Fields(1).AsString() + "/" + q->Fields(2).AsString() + " ";
    return text;
  }
  // TearDown's FreeGlobal runs before this folder is removed with the fixture.
  levyra_test::TempDir tmp_;
};

TEST_F(GlobalRulesWithDB, TaxItemOptions) {
  // the seed makes a small-scale VAT payer
  EXPECT_TRUE(g_->HasVatPayerKind());
  EXPECT_TRUE(g_->IsSmallScaleVatPayer());
  EXPECT_FALSE(g_->IsGeneralVatPayer());
  // Setting option 0 for tax 1, item 1 makes the payer general as well as small-scale.
  g_->DB().ExecSQL("update B_SZXM_DATA set N_XZXH=0 where N_SZ=1 and N_XMXH=1");
  EXPECT_TRUE(g_->IsGeneralVatPayer());
  const std::string before = Options();

  struct Case {
    const char* number;
    bool saved;
    const char* row;  // the item-35 row afterwards
  } cases[] = {
      {"4", false, nullptr}, {"0", false, nullptr}, {"x", false, nullptr},
      {"1", true, "1/35/0 "}, {"3", true, "1/35/2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // "4", "0" and "x" are refused and add no row. "1" is stored as 0 and "3" as 2. A second save
    // replaces the item-35 row rather than adding one.
    EXPECT_EQ(g_->SaveItem35Option(c.number), c.saved);
    if (c.row) EXPECT_EQ(Options(), before + c.row);
    else EXPECT_EQ(Options().find("/35/"), std::string::npos);
  }
  // Item 36 is stored under tax 65: "Y" and "n" become 1 and 0, matched case-insensitively, and
  // each save replaces the previous row.
  EXPECT_TRUE(g_->SaveItem36Option("Y"));
  EXPECT_NE(Options().find("1/35/2 65/36/1 "), std::string::npos);
  EXPECT_TRUE(g_->SaveItem36Option("n"));
  EXPECT_NE(Options().find("1/35/2 65/36/0 "), std::string::npos);
  EXPECT_EQ(Options().find("65/36/1"), std::string::npos);

  // a failed insert keeps the option that was there
  g_->DB().ExecSQL("create trigger refuse before insert on B_SZXM_DATA when new.N_XMXH=36 "
                   "begin select raise(abort, 'refused'); end");
  // The trigger makes the insert fail, so the save reports false, and the earlier "65/36/0" row is
  // still there.
  EXPECT_FALSE(g_->SaveItem36Option("y"));
  EXPECT_NE(Options().find("65/36/0 "), std::string::npos);
}

TEST_F(GlobalRulesWithDB, OnlineCreatedReports) {
  g_->DB().ExecSQL("insert into B_SB_Report(C_ID, C_SSQX, N_Group, N_MultiXH, N_OnlineCreate) values "
                   "('ZZSXGM', '201401', 1, 1, '0'), ('ZZSXGM', '201402', 1, 1, '1'), "
                   "('ZZSXGM', '201403', 1, 1, '')");
  struct Case {
    const char* period;
    const char* value;
    bool created;
  } cases[] = {{"201401", "0", false}, {"201402", "1", true}, {"201403", "", true}, {"201404", "", true}};
  // The column is text: "0" means not created. "1", an empty value and a missing row for the
  // period all count as created.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    EXPECT_EQ(g_->GetOnlineCreate(c.period, "ZZSXGM"), c.value);
    EXPECT_EQ(g_->IsOnlineCreated(c.period, "ZZSXGM"), c.created);
  }
  // the id is a value, never part of the statement
  EXPECT_EQ(g_->GetOnlineCreate("201401", "x' or '1'='1"), "");
}

TEST_F(GlobalRulesWithDB, TextFilesEndInALineBreak) {
  const fs::path file = tmp_.path() / "out.txt";
  std::ofstream(file) << "old content that is longer";
  // Overwrites the longer old content completely and adds "\r\n" at the end.
  tax::T_Global::WriteTextFile(platform::FromNativePath(file), "纳税人");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "纳税人\r\n");
  // A missing directory raises rtl::Exception rather than failing silently.
  EXPECT_THROW(tax::T_Global::WriteTextFile(platform::FromNativePath(tmp_.path() / "no" / "dir" / "x.txt"), "x"),
               rtl::Exception);
}

}  // namespace
