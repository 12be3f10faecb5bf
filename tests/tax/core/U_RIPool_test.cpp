/*
 * Tests the report instance pool. TPoolManager keeps instances in a tree of period, group and
 * instance, and its lookups, numbering, collectors and deletions are checked first in memory
 * through PoolInMemory. They are then checked against a seeded taxpayer database and the sample
 * report task through PoolWithTask. PoolWithTask builds the global object with installed parts, a
 * failing network call, and an open task and settings. Its TearDown frees the global and resets
 * the part and service hooks, so one test's replacements do not reach the next. Tests replace
 * ReportServices entries to observe imports and exports, BoxCloser collects the texts of the boxes
 * shown, and the rows in B_SB_Report, B_LOG and B_COMP_CFG are compared with the instances.
 */
#include "tax/core/U_RIPool.h"

#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "rtl/DateUtils.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_NetCallIntf.h"
#include "tax/core/U_TaxPeriod.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/BoxCloser.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Ids = std::vector<std::string>;

// Lists instances as id/multi-index in list order, comma-separated, so a change of order also
// fails the comparison.
std::string IdsOf(const tax::TReportInfoList& list) {
  std::string text;
  for (const tax::TReportInfo* r : list)
    text += (text.empty() ? "" : ",") + r->FReportId + "/" + std::to_string(r->FMultiIndex);
  return text;
}

// --- the tree, in memory ---------------------------------------------------------

// Instances with settings of their own; no database or engine is touched.
class PoolInMemory : public ::testing::Test {
 protected:
  // Each id gets one TRS_NSBB in settings_, shared by all its instances. Map entries keep their
  // addresses, so FSetting stays valid as more ids are added. The pool takes ownership, and the
  // raw pointer is returned for later removal.
  tax::TRI_Nsbb* Add(const std::string& id, const std::string& period, int group, int multi, int state = 0) {
    auto report = std::make_unique<tax::TRI_Nsbb>(id, multi, group, period);
    tax::TRS_NSBB& setting = settings_[id];
    setting.FId = id;
    report->FSetting = &setting;
    report->FState = state;
    tax::TRI_Nsbb* raw = report.get();
    pool_.AddReport(std::move(report));
    return raw;
  }

  // Declared before pool_, so it is destroyed after the instances that point into it.
  std::map<std::string, tax::TRS_NSBB> settings_;
  tax::TPoolManager pool_;
};

TEST_F(PoolInMemory, PeriodGroupInstanceTreeCollapsesWhenEmptied) {
  tax::TRI_Nsbb* first = Add("A", "201305", 1, 1);
  Add("A", "201305", 1, 2);
  tax::TRI_Nsbb* lone = Add("B", "201305", 3, 1);
  tax::TRI_Nsbb* june = Add("A", "201306", 1, 1);
  Add("HG", "20130517", 1, 1);
  pool_.UpdateLatestPeriod();

  // 201306 is greater than 201305 and also wins a plain text comparison with 20130517. The later
  // case, after june is removed, is what shows daily periods being left out.
  EXPECT_EQ(pool_.FLatestPeriod, "201306");
  std::string daily;
  pool_.GetLatestDailyPeriod(daily);
  EXPECT_EQ(daily, "20130517");
  Ids periods;
  pool_.GetPeriodTexts(periods);
  // Period texts come back sorted, the daily one included.
  EXPECT_EQ(periods, (Ids{"201305", "201306", "20130517"}));
  std::vector<int64_t> groups;
  pool_.GetGroupKeys("201305", groups);
  EXPECT_EQ(groups, (std::vector<int64_t>{1, 3}));
  // The next group is one past the highest (3 gives 4), and 1 for a period not in the pool.
  // Multi-indexes follow the same rule per id within a group, so B in group 1 starts at 1.
  EXPECT_EQ(pool_.NextGroupNumber("201305"), 4);
  EXPECT_EQ(pool_.NextGroupNumber("201307"), 1);
  EXPECT_EQ(pool_.NextMultiIndex("201305", 1, "A"), 3);
  EXPECT_EQ(pool_.NextMultiIndex("201305", 1, "B"), 1);
  // A monthly period is padded with two dashes in the key.
  EXPECT_EQ(first->FKey.Bbq, "201305--");

  pool_.RemoveReport(first);
  // Removing index 1 leaves 2 as the highest, so the next is still 3.
  EXPECT_EQ(pool_.NextMultiIndex("201305", 1, "A"), 3) << "numbers are not reused";

  pool_.RemoveReport(lone);
  // Removing the last instance of a group removes the group node too.
  EXPECT_EQ(pool_.FindGroupPool("201305", 3), nullptr);
  groups.clear();
  pool_.GetGroupKeys("201305", groups);
  EXPECT_EQ(groups, (std::vector<int64_t>{1}));

  pool_.RemoveReport(june);
  pool_.UpdateLatestPeriod();
  EXPECT_FALSE(pool_.PeriodExists("201306"));
  // 20130517 remains but is not taken as the latest, so eight-digit periods are left out of
  // FLatestPeriod.
  EXPECT_EQ(pool_.FLatestPeriod, "201305");

  // A pool takes only what fits its kind.
  EXPECT_EQ(pool_.FPeriods.Add(std::make_unique<tax::TRI_Nsbb>("A", 1, 1, "201301")), -1);
  EXPECT_EQ(pool_.FCompanyInfos.Add(std::make_unique<tax::TRIPool>(1, 1)), -1);
}

// Per group, an instance is declarable when it is audited or declared and
// its category has an audited instance in that group that passes the filter.
TEST_F(PoolInMemory, AuditedCollectorsWorkPerGroupAndCategory) {
  struct Row {
    const char* id;
    const char* period;
    int group, category, state;
    bool customs;
  } rows[] = {
      {"ZZS", "201305", 1, 1, 2, false},     {"ZZSFB", "201305", 1, 1, 3, false},
      {"SDS", "201305", 1, 2, 3, false},     // declared, no audited sibling
      {"ZZS", "201305", 2, 1, 1, false},     {"FB5YGZ", "201305", 2, 1, 2, false},
      {"GZ", "201305", 2, 3, 2, false},      {"HGJKS", "201306", 1, 4, 2, true},
      {"FYB", "201306", 1, 5, 2, false},
  };
  for (const Row& r : rows) {
    Add(r.id, r.period, r.group, 1, r.state);
    settings_[r.id].FKind = r.category;
    settings_[r.id].FHaikwan = r.customs;
  }
  tax::TPoolManager::TPeriodReports found;
  // Worked through 201305, where state 2 is audited and 3 is declared. In group 1, ZZS is audited,
  // so ZZSFB of the same category joins, while SDS is alone in category 2 and is left out. In
  // group 2, ZZS at state 1 is out, while FB5YGZ and GZ are in.
  pool_.GetAuditedByPeriod(found, nullptr);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].first, "201305");
  EXPECT_EQ(IdsOf(found[0].second), "ZZS/1,ZZSFB/1,FB5YGZ/1,GZ/1");
  EXPECT_EQ(IdsOf(found[1].second), "HGJKS/1,FYB/1");

  found.clear();
  pool_.GetAuditedOrdinary(found);
  ASSERT_EQ(found.size(), 2u);
  // HGJKS is missing from 201306 here because its setting is marked customs.
  EXPECT_EQ(IdsOf(found[0].second), "ZZS/1,ZZSFB/1,GZ/1") << "invoice reports are left out, a part of their ids is not";
  EXPECT_EQ(IdsOf(found[1].second), "FYB/1");

  found.clear();
  // Only the customs instance is collected, so only its period appears.
  pool_.GetAuditedCustoms(found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first, "201306");
  EXPECT_TRUE(pool_.HasAuditedCustoms());
  EXPECT_FALSE(pool_.HasAuditedTransport());
  // GZ passes and SDS does not, matching the collectors above.
  EXPECT_TRUE(pool_.HasAuditedWith([](const tax::TReportInfo& r) { return r.FReportId == "GZ"; }));
  EXPECT_FALSE(pool_.HasAuditedWith([](const tax::TReportInfo& r) { return r.FReportId == "SDS"; }));

  std::vector<int32_t> categories;
  // Categories of a period come back distinct and sorted; ZZS and ZZSFB share category 1.
  pool_.GetPeriodCategories("201305", categories);
  EXPECT_EQ(categories, (std::vector<int32_t>{1, 2, 3}));
  tax::TReportInfoList reports;
  // Group 2, category 1 gives ZZS at state 1 as well, so this lookup does not filter by state.
  pool_.GetGroupCategoryReports("201305", 2, 1, reports);
  EXPECT_EQ(IdsOf(reports), "ZZS/1,FB5YGZ/1");
}

TEST(ReportInfo, StatesEditingAndPeriodDays) {
  tax::TRI_Nsbb report("A", 1, 1, "201202");
  // States 0, 1 and 4 are editable, and only state 0 counts as new.
  const bool editable[] = {true, true, false, false, true, false};
  for (int state = 0; state < 6; ++state) {
    report.FState = state;
    EXPECT_EQ(report.CanEdit(), editable[state]) << state;
    EXPECT_EQ(report.IsNew(), state == 0) << state;
  }
  // 2012 is a leap year, so 201202 ends on the 29th, while 201302 ends on the 28th.
  EXPECT_EQ(report.GetPeriodFirstDay(), "20120201");
  EXPECT_EQ(report.GetPeriodLastDay(), "20120229");
  tax::TRI_Nsbb plain("A", 1, 1, "201302");
  EXPECT_EQ(plain.GetPeriodLastDay(), "20130228");
  // A company-info instance gets period 200001-- and group 1 regardless of its id.
  tax::TRI_QYXX company("SWDJB", 1);
  EXPECT_EQ(company.FKey.Bbq, "200001--");
  EXPECT_EQ(company.FGroup, 1);
}

// --- with the seeded taxpayer database and the sample task --------------------

class FailingNet : public tax::INetCall {
 public:
  void BeforeUse() override {}
  // Fails every call after setting the error text that later shows up in the thrown message and in
  // B_LOG.
  bool DownQCS(tax::TRI_Nsbb&) override {
    SetErrorMsg("网络不通");
    return false;
  }
};

using levyra_test::BoxCloser;

class PoolWithTask : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database file and the task copy are created first, and the parts and hooks are
    // installed, before CreateGlobal builds the global object. FDataPath ends in a backslash like
    // the other stored folders.
    tax::CreateDatabaseFile(tmp_.path() / "DB" / "Tax.db", tax::TDatabaseKind::Taxpayer);
    fs::copy(fs::path(LEVYRA_SAMPLE_TASK), tmp_.path() / "task", fs::copy_options::recursive);
    tax::InstallReportSettingParts();
    tax::InstallPoolPart();
    tax::GlobalParts().ReportTask = [](tax::T_Global&) {
      return tax::MakePart(std::make_unique<folium::TFoliumTask>());
    };
    tax::GlobalParts().NetCall = [](tax::T_Global&) { return std::make_unique<FailingNet>(); };
    tax::T_Global& g = tax::CreateGlobal();
    g.FDataPath = platform::FromNativePath(tmp_.path()) + "\\";
    g.FTaxpayerId = "350100000000001";
    ASSERT_TRUE(g.DB().Open(g.FDataPath, false));
    ASSERT_TRUE(tax::G_ReportTask->OpenTask(platform::FromNativePath(tmp_.path() / "task"),
                                            folium::TFoliumTask::omAll, true));
    ASSERT_TRUE(g.QyxxSettings()->Load());
    ASSERT_TRUE(g.NsbbSettings()->Load());
    // B_LOG is emptied, so tests count only the entries they cause.
    g.DB().ExecSQL("delete from B_LOG");
    pool_ = g.PoolManager();
  }
  void TearDown() override {
    // Frees the global and resets the part and service hooks, so one test's replacements do not
    // reach the next.
    tax::FreeGlobal();
    tax::GlobalParts() = {};
    tax::ReportServices() = {};
  }

  // Joins the first column of every row with commas; an empty result means there were no rows.
  std::string Column(const std::string& sql) {
    auto q = tax::G_DBBase->NewQuery();
    q->Open(sql);
    std::string text;
    for (; !q->Eof(); q->Next()) text += (text.empty() ? "" : ",") + q->Fields(0).AsString();
    return text;
  }
  tax::TRS_NSBB& Setting(const char* id) { return *tax::G_Global->NsbbSettings()->FindById(id); }
  // Both hooks are needed for the online paths the tests reach: the opening-figure download and
  // the N_OnlineCreate flag.
  static void Online() {
    tax::ReportServices().IsOnline = [](bool) { return true; };
    tax::ReportServices().IsCurrentFilingPeriod = [](int, const std::string&, const std::string&) { return true; };
  }

  levyra_test::TempDir tmp_;
  tax::TPoolManager* pool_ = nullptr;
};

TEST_F(PoolWithTask, CreatedReportsKeepTheirRowsInStep) {
  int steps = 0;
  // The callback runs once per created report.
  ASSERT_TRUE(pool_->CreateReports("201305", 1, [&] { ++steps; }, {"ZZSXGM", "QJFYMXB"}));
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(Column("select C_ID || '/' || C_SSQX || '/' || N_Group || '/' || N_MultiXH || '/' || N_BBTXZT || '/' || "
                   "N_OnlineCreate from B_SB_Report order by C_ID"),
            "QJFYMXB/201305/1/1/0/0,ZZSXGM/201305/1/1/0/0");
  EXPECT_EQ(pool_->FLatestPeriod, "201305");
  auto* report = static_cast<tax::TRI_Nsbb*>(pool_->FindGroupPool("201305", 1)->FindReport("ZZSXGM", 1));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->FKey.Bbq, "201305--");

  // Cells through the instance.
  ASSERT_TRUE(report->SetCellValue("C5", "1000", -1));
  std::string value;
  report->GetCellValue("C5", -1, value);
  // The engine formats the value, so 1000 reads back as 1000.00.
  EXPECT_EQ(value, "1000.00");
  ASSERT_TRUE(report->SaveData(true));
  // Saving moves a new instance to not-audited, which is 1 in the row.
  EXPECT_EQ(report->FState, tax::kStateNotAudited);

  // A setter writes only a change; the CRC is written every time.
  const std::string row = " from B_SB_Report where C_ID='ZZSXGM'";
  EXPECT_EQ(Column("select N_BBTXZT" + row), "1");
  // The row is changed behind the instance, so the next calls show which setters write. SetState
  // with the unchanged state leaves the 9, while SetCrcCode writes AB12 although it equals
  // FCrcCode.
  tax::G_DBBase->ExecSQL("update B_SB_Report set N_BBTXZT=9, C_CRCCode='OLD' where C_ID='ZZSXGM'");
  report->SetState(tax::kStateNotAudited);
  report->FCrcCode = "AB12";
  report->SetCrcCode("AB12");
  EXPECT_EQ(Column("select N_BBTXZT || C_CRCCode" + row), "9AB12");
  report->MarkAudited();
  EXPECT_EQ(Column("select N_BBTXZT || '/' || C_CRCCode" + row), "2/AB12");
  // CancelAudit returns the row to 1 and clears the CRC in both the row and the instance.
  report->CancelAudit();
  EXPECT_EQ(Column("select N_BBTXZT || '/' || C_CRCCode" + row), "1/");
  EXPECT_EQ(report->FCrcCode, "");
  report->SetTimeStamp("20130601120000");
  EXPECT_EQ(Column("select C_TimeStamp" + row), "20130601120000");

  // Multi-instance captions.
  tax::TRS_NSBB& setting = Setting("ZZSXGM");
  EXPECT_EQ(report->GetDisplayName(), setting.FCaption);
  // Multi-instance captions are prefixed with the index. With FMultiCell set, the caption reads
  // (...) while that cell is empty and shows the formatted value once set.
  setting.FIsMulti = true;
  EXPECT_EQ(report->GetDisplayName(), "(1)" + setting.FCaption);
  setting.FMultiCell = "C8";
  EXPECT_EQ(report->GetMultiCaption(), "(...)");
  report->SetCellValue("C8", "7", -1);
  EXPECT_EQ(report->GetMultiCaption(), "(7.00)");

  // Deleting the period removes its rows and its node and leaves no latest period.
  ASSERT_TRUE(pool_->DeletePeriod("201305"));
  EXPECT_EQ(Column("select count(*) from B_SB_Report"), "0");
  EXPECT_FALSE(pool_->PeriodExists("201305"));
  EXPECT_EQ(pool_->FLatestPeriod, "");
}

TEST_F(PoolWithTask, DeletionsByReportCategoryAndYear) {
  // Six rows in all; the two ZZSXGM in 201305 group 1 get multi-indexes 1 and 2.
  ASSERT_TRUE(pool_->CreateReports("201305", 1, nullptr, {"ZZSXGM", "ZZSXGM", "QJFYMXB"}));
  ASSERT_TRUE(pool_->CreateReports("201305", 2, nullptr, {"ZZSXGM"}));
  ASSERT_TRUE(pool_->CreateReports("201306", 1, nullptr, {"QJFYMXB"}));
  ASSERT_TRUE(pool_->CreateReports("201401", 1, nullptr, {"QJFYMXB"}));
  EXPECT_EQ(Column("select count(*) from B_SB_Report"), "6");

  EXPECT_TRUE(pool_->DeleteReportMulti("201305", 1, "ZZSXGM", 1));
  // With index 1 deleted the highest left is 2, so the next is 3.
  EXPECT_EQ(pool_->NextMultiIndex("201305", 1, "ZZSXGM"), 3);
  EXPECT_TRUE(pool_->DeleteCategoryReports("201305", 1, Setting("QJFYMXB").FKind));
  // This removes the last instance of group 1, so the group node goes; deleting group 2 then
  // empties the period.
  EXPECT_TRUE(pool_->DeleteReportInstances("201305", 1, "ZZSXGM"));
  EXPECT_EQ(pool_->FindGroupPool("201305", 1), nullptr);
  EXPECT_TRUE(pool_->DeleteGroup("201305", 2));
  EXPECT_FALSE(pool_->PeriodExists("201305"));
  // Deleting the same group again reports false.
  EXPECT_FALSE(pool_->DeleteGroup("201305", 2));

  // No period of 2012 exists, so the call gives false. 2013 removes 201306, leaving 201401 as the
  // only row and the latest period.
  EXPECT_FALSE(pool_->DeleteYearPeriods("2012"));
  EXPECT_TRUE(pool_->DeleteYearPeriods("2013"));
  EXPECT_EQ(pool_->FLatestPeriod, "201401");
  EXPECT_EQ(Column("select C_SSQX from B_SB_Report"), "201401");
}

TEST_F(PoolWithTask, AFailedBatchLeavesNeitherRowsNorInstancesAndKeepsItsLogEntry) {
  Online();
  // Giving QJFYMXB an opening file makes its creation download figures, which FailingNet refuses.
  Setting("QJFYMXB").FOpeningXmlZC = "QC.xml";
  try {
    pool_->CreateReports("201305", 1, nullptr, {"ZZSXGM", "QJFYMXB"});
    FAIL() << "the download failure must reach the caller";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "取期初数失败：网络不通");
  }
  // The whole batch is undone, including the ZZSXGM created before it: no rows, no period, no
  // latest period. The type-2 log entry remains.
  EXPECT_EQ(Column("select count(*) from B_SB_Report"), "0");
  EXPECT_FALSE(pool_->PeriodExists("201305"));
  EXPECT_EQ(pool_->FLatestPeriod, "");
  EXPECT_EQ(Column("select N_TYPE || ':' || C_CONTENT from B_LOG where N_TYPE=2"), "2:取期初数失败：网络不通");

  // CreateReportTx reports the same failure as nullptr instead of throwing, and adds a second log
  // entry. An unknown id also returns nullptr and leaves no period behind.
  EXPECT_EQ(pool_->CreateReportTx("201305", 1, true, -1, "QJFYMXB"), nullptr);
  EXPECT_EQ(Column("select count(*) from B_LOG where N_TYPE=2"), "2");
  EXPECT_FALSE(pool_->PeriodExists("201305"));
  EXPECT_EQ(pool_->CreateReportTx("201305", 1, true, -1, "NOSUCH"), nullptr);
  EXPECT_FALSE(pool_->PeriodExists("201305"));
}

TEST_F(PoolWithTask, OnlineCreationIsMarkedOnlyForTheMonthOfCreation) {
  // The flag is 1 only when online and the given month is the current one; an old month, or being
  // offline, gives 0.
  const std::string thisMonth = rtl::FormatDateTime("yyyymm", rtl::Now());
  struct Case {
    bool online;
    std::string month;
    const char* flag;
  } cases[] = {{true, thisMonth, "1"}, {true, "200001", "0"}, {false, thisMonth, "0"}};
  int group = 1;
  for (const Case& c : cases) {
    tax::ReportServices() = {};
    if (c.online) Online();
    tax::TRI_Nsbb* report = pool_->CreateReport("201305", group++, c.month, false, -1, "ZZSXGM");
    ASSERT_TRUE(report);
    EXPECT_EQ(Column("select N_OnlineCreate from B_SB_Report where N_Group=" + std::to_string(report->FGroup)), c.flag)
        << c.online << " " << c.month;
  }
  Online();
  // CreateReportTx takes no month, and the row it writes has 0 even when online.
  tax::TRI_Nsbb* report = pool_->CreateReportTx("201305", group, false, -1, "ZZSXGM");
  ASSERT_TRUE(report);
  EXPECT_EQ(Column("select N_OnlineCreate from B_SB_Report where N_Group=" + std::to_string(group)), "0");
}

TEST_F(PoolWithTask, LoadingSkipsRowsOfUnconfiguredReports) {
  // Three rows: a configured report, an id with no setting, and a row in another period and group.
  tax::G_DBBase->ExecSQL(
      "insert into B_SB_Report (C_ID, C_SSQX, N_Group, N_MultiXH, N_BBTXZT, C_CRCCode, C_TimeStamp) values "
      "('ZZSXGM', '201305', 1, 1, 2, 'C1', 'T1'), ('NOSUCH', '201305', 1, 1, 0, '', ''), "
      "('QJFYMXB', '201212', 2, 1, 3, '', '')");
  ASSERT_TRUE(pool_->Load(false));
  tax::TReportInfoList reports;
  pool_->GetPeriodReports("201305", reports);
  // Only the configured row becomes an instance in 201305, with its state, CRC and timestamp taken
  // from the row.
  EXPECT_EQ(IdsOf(reports), "ZZSXGM/1");
  auto* report = static_cast<tax::TRI_Nsbb*>(reports.at(0));
  EXPECT_EQ(report->FState, 2);
  EXPECT_EQ(report->FCrcCode, "C1");
  EXPECT_EQ(report->FTimeStamp, "T1");
  EXPECT_FALSE(report->FLoading);
  EXPECT_EQ(pool_->FLatestPeriod, "201305");
  // The unknown id is written to the log as a type-1 entry.
  EXPECT_NE(Column("select C_CONTENT from B_LOG where N_TYPE=1").find("NOSUCH"), std::string::npos);
  EXPECT_EQ(Column("select count(*) from B_SB_Report"), "3") << "the row itself stays";

  // Company-info forms are loaded too, and the SWDJB form is the one FindRegistrationForm returns.
  tax::TRI_QYXX* swdjb = pool_->FindCompanyInfo("SWDJB", 1);
  ASSERT_TRUE(swdjb);
  EXPECT_EQ(pool_->FindRegistrationForm(), swdjb);
  // On a company form, SetState writes N_State in B_COMP_CFG; audited is 2.
  swdjb->SetState(tax::kStateAudited);
  EXPECT_EQ(Column("select N_State from B_COMP_CFG where C_ID='SWDJB'"), "2");
}

TEST_F(PoolWithTask, ImportFileNamesMustCarryTheTaxpayerAndThePeriod) {
  // A monthly report of 201305. ExpandFileMacros at the end shows the values the name checks
  // compare against.
  tax::TRI_Nsbb report("ZZSXGM", 1, 1, "201305");  // monthly
  const std::string ids = "_" + tax::G_Global->FTaxpayerId;
  const std::string both = "$PYRSBH$_ZZSXGM_$SSQ_Q$_$SSQ_Z$.xml";
  struct Case {
    std::string name, templ;
    bool ok;
    const char* message;  // start of the box's text, empty: none
  } cases[] = {
      {"A" + ids + "_ZZSXGM_20130501_20130531.xml", "A_" + both, true, ""},
      {"A" + ids + "_ZZSXGM_20130401_20130531.xml", "A_" + both, false, "文件中的数据与报表的所属期不匹配"},
      {"A" + ids + "_ZZSXGM_20130501_20130630.xml", "A_" + both, false, "文件中的数据与报表的所属期不匹配"},
      {"A_999_ZZSXGM_20130501_20130531.xml", "A_" + both, false, "文件中的数据与当前的纳税人识别号不匹配"},
      {"350100000000001_ZZSXGM_20130501_20130531.xml", both, true, ""},
      {"3501000000000019_ZZSXGM_20130501_20130531.xml", both, false, "文件中的数据与当前的纳税人识别号不匹配"},
      {"X_ZZSXGM_20130401" + ids + ".xml", "X_ZZSXGM_$SSQ_Q$_$PYRSBH$.xml", true, ""},
      {"Y_201305" + ids + ".xml", "Y_$SSQ$_$PYRSBH$.xml", true, ""},
      {"Y_201304" + ids + ".xml", "Y_$SSQ$_$PYRSBH$.xml", false, "文件中的数据与报表的所属期不匹配"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh BoxCloser per case, so texts_ holds only this call's boxes.
    BoxCloser boxes;
    EXPECT_EQ(report.CheckImportFileName(c.name, c.templ), c.ok);
    if (*c.message) {
      ASSERT_EQ(boxes.texts_.size(), 1u);
      // rfind from position 0 returns 0 only when the text starts with the expected message.
      EXPECT_EQ(boxes.texts_[0].rfind(c.message, 0), 0u) << boxes.texts_[0];
    } else {
      EXPECT_TRUE(boxes.texts_.empty());
    }
  }
  EXPECT_EQ(report.ExpandFileMacros(both), "350100000000001_ZZSXGM_20130501_20130531.xml");
}

TEST_F(PoolWithTask, RegistrationImportKeepsTheUsersFileInTheWorkFolder) {
  // The setting is added first, so the instance constructed below finds it by id.
  tax::TRS_QYXX& setting = tax::G_Global->QyxxSettings()->AddSetting();
  setting.FId = "DWSWDJBY";
  setting.FXmlFile = "$PYRSBH$_DWSWDJBY.xml";
  setting.FXmlNode = "DWSWDJBY";
  const fs::path file = tmp_.path() / "350100000000001_DWSWDJBY.xml";
  std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"GBK\"?><taxML><pyrjbxx><nsrmc>A</nsrmc>"
                         "<hydm>01</hydm></pyrjbxx></taxML>";
  std::string imported;
  bool sourceExisted = false;
  // Records the path it is handed and whether that file exists during the call. The checks after
  // it show that an existing file was imported, the chosen file was kept, and it is the only file
  // left at the top of the folder.
  tax::ReportServices().CallImportData = [&](tax::TReportInfo&, const std::string& source, const std::string&,
                                             const std::string&) {
    imported = source;
    sourceExisted = fs::exists(platform::ResolveStoredPath(source));
    return true;
  };
  tax::TRI_QYXX report("DWSWDJBY", 1);
  ASSERT_EQ(report.FSetting, &setting);
  ASSERT_TRUE(report.ImportChosenFile(platform::FromNativePath(file)));
  EXPECT_TRUE(sourceExisted);
  EXPECT_TRUE(fs::exists(file)) << "the chosen file stays";
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(tmp_.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u) << "no normalised copy is left behind";
}

TEST_F(PoolWithTask, SavingARegistrationFormResetsTheOtherOnes) {
  // Load brings in the SWDJB form from the database, and an audited DWSWDJBY form of kind 1 is
  // added directly.
  ASSERT_TRUE(pool_->Load(false));
  tax::TRS_QYXX& other = tax::G_Global->QyxxSettings()->AddSetting();
  other.FId = "DWSWDJBY";
  other.FKind = 1;
  auto form = std::make_unique<tax::TRI_QYXX>("DWSWDJBY", 1);
  form->FState = tax::kStateAudited;
  tax::TRI_QYXX* otherForm = form.get();
  pool_->AddCompanyInfo(std::move(form));
  tax::TRI_QYXX* swdjb = pool_->FindCompanyInfo("SWDJB", 1);
  ASSERT_TRUE(swdjb);
  // The form's key is made current in the engine before its cells are set.
  ASSERT_TRUE(tax::G_ReportTask->SelectReportUser(swdjb->FKey, true));
  ASSERT_TRUE(swdjb->SetCellValue("B1", "示例公司", -1));
  ASSERT_TRUE(swdjb->SaveData(true));
  // Saving moves SWDJB to not-audited, writes state 1 and a fill date, and returns the other form
  // to new.
  EXPECT_EQ(swdjb->FState, tax::kStateNotAudited);
  EXPECT_EQ(Column("select N_State from B_COMP_CFG where C_ID='SWDJB'"), "1");
  EXPECT_NE(Column("select D_TBRQ from B_COMP_CFG where C_ID='SWDJB'"), "");
  EXPECT_EQ(otherForm->FState, tax::kStateNew);
}

// The registration rules read the engine's data of the form; clearing the
// form's data leaves the rules nothing to read.
TEST_F(PoolWithTask, RegistrationCellsComeFromTheEngine) {
  ASSERT_TRUE(pool_->Load(false));
  tax::TRI_QYXX* swdjb = pool_->FindCompanyInfo("SWDJB", 1);
  ASSERT_TRUE(swdjb);
  ASSERT_TRUE(tax::G_ReportTask->SelectReportUser(swdjb->FKey, true));
  ASSERT_TRUE(swdjb->SetCellValue("B1", "示例公司", -1));
  ASSERT_TRUE(swdjb->SetCellValue("B3", "410", -1));
  ASSERT_TRUE(swdjb->SaveData(true));
  tax::T_Global& g = *tax::G_Global;
  // After saving, the engine gives back B1, and CheckRegCodes returns 0 with the B3 value in its
  // last list.
  EXPECT_EQ(g.GetRegCell("201401", "B1"), "示例公司");
  std::vector<std::string> industry, d8, b13, b3;
  EXPECT_EQ(g.CheckRegCodes(industry, d8, b13, b3), 0);
  EXPECT_EQ(b3, std::vector<std::string>{"410"});

  // ClearRegData drops the saved values of both cells, while an id with no instance gives false.
  EXPECT_TRUE(g.ClearRegData("SWDJB"));
  EXPECT_NE(g.GetRegCell("", "B1"), "示例公司") << "back to the cell's default";
  EXPECT_NE(g.GetRegCell("", "B3"), "410");
  EXPECT_FALSE(g.ClearRegData("GRSWDJBY")) << "no such instance";
}

// Binary read into a string; a file that cannot be opened reads as empty.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PoolWithTask, DataFileImportChecksTheFileBeforeImporting) {
  struct Call {
    std::string kind, file, templ, node;
  };
  std::vector<Call> calls;
  auto& services = tax::ReportServices();
  std::string chosen;
  // SelectImportXmlFile returns whatever chosen holds, in place of a file dialog. The two import
  // hooks record which path was used, file or document, with its template and node.
  services.SelectImportXmlFile = [&](tax::TReportInfo&, std::string& file) {
    file = chosen;
    return true;
  };
  services.CallImportData = [&](tax::TReportInfo&, const std::string& file, const std::string& templ,
                                const std::string& node) {
    calls.push_back({"file", file, templ, node});
    return true;
  };
  services.ImportReportXml = [&](tax::TReportInfo&, platform::XmlDocument&, const std::string& templ,
                                 const std::string& node) {
    calls.push_back({"doc", "", templ, node});
    return true;
  };
  // The code-table hooks are stubbed: no writer, and a success result.
  services.NewCodeTable = [](const std::string&) -> std::unique_ptr<tax::ICodeWriter> { return nullptr; };
  services.CallImportCodeXml = [](tax::TReportInfo&, const std::string&, const std::string&, const std::string&) {
    return true;
  };
  const std::string folder = platform::FromNativePath(tmp_.path()) + "\\";
  for (const char* name :
       {"350100000000001_ZZSXGM_20130501_20130531.xml", "350100000000001_ZZSXGM_20130401_20130430.xml"})
    std::ofstream(tmp_.path() / name) << "<?xml version=\"1.0\" encoding=\"GBK\"?><a/>";

  tax::TRI_Nsbb report("ZZSXGM", 1, 1, "201305");
  tax::TRS_NSBB& setting = Setting("ZZSXGM");
  setting.FXmlFile = "$PYRSBH$_ZZSXGM_$SSQ_Q$_$SSQ_Z$.xml";  // a template that starts with the id
  BoxCloser boxes;
  // The April file fails the period check of this May report, giving one box and no import call.
  chosen = folder + "350100000000001_ZZSXGM_20130401_20130430.xml";
  EXPECT_FALSE(report.ImportFile());
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(boxes.texts_.size(), 1u);

  chosen = folder + "350100000000001_ZZSXGM_20130501_20130531.xml";
  ASSERT_TRUE(report.ImportFile());
  ASSERT_EQ(calls.size(), 1u);
  // Without an import template, the chosen file goes straight to CallImportData, with the
  // setting's template and the report id as node.
  EXPECT_EQ(calls[0].kind + "|" + calls[0].templ + "|" + calls[0].node, "file|" + setting.FXmlFile + "|ZZSXGM");

  // With an import template the file goes through the document import.
  setting.FImportInfo.Parse("report=$PYRSBH$_ZZSXGM_$SSQ_Q$_$SSQ_Z$.xml\r\nreport.xmlnodepath=a,b");
  setting.FDirectImport = false;
  calls.clear();
  ASSERT_TRUE(report.ImportFile());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind + "|" + calls[0].node, "doc|a,b");
  // The box count is still 1, so the passing imports raised no box.
  EXPECT_EQ(boxes.texts_.size(), 1u);
}

TEST_F(PoolWithTask, RegistrationExportAsksBeforeReplacingAFile) {
  const fs::path templates = tmp_.path() / "CONFIG" / "XML_REPORT";
  fs::create_directories(templates);
  // An export template, named with its macro, is placed under CONFIG/XML_REPORT in the data
  // folder.
  std::ofstream(templates / "$PYRSBH$_SWDJB.xml") << "<?xml version=\"1.0\" encoding=\"GBK\"?><SWDJB/>";
  int built = 0;
  tax::ReportServices().BuildReportXml = [&](tax::TReportInfo&, platform::XmlDocument&,
                                             const std::vector<std::string>& params) {
    ++built;
    EXPECT_EQ(params.size(), 1u);
    // BuildReportXml must receive exactly one parameter, starting with TBRQ=.
    EXPECT_EQ(params.at(0).rfind("TBRQ=", 0), 0u);
    return true;
  };
  ASSERT_TRUE(pool_->Load(false));
  tax::TRI_QYXX* swdjb = pool_->FindCompanyInfo("SWDJB", 1);
  ASSERT_TRUE(swdjb);
  // The taxpayer id cell supplies the id in the exported name, giving 350100000000001_SWDJB.xml.
  swdjb->GetQyxxSetting()->FTaxpayerIdCell = "B1";
  ASSERT_TRUE(swdjb->SetCellValue("B1", "350100000000001", -1));
  const fs::path out = tmp_.path() / "out";
  fs::create_directories(out);
  const std::string folder = platform::FromNativePath(out);
  BoxCloser boxes;
  // A folder that does not exist shows one box and builds nothing.
  EXPECT_FALSE(swdjb->ExportFile(folder + "\\missing", false, nullptr));
  EXPECT_EQ(boxes.texts_.size(), 1u);
  EXPECT_EQ(built, 0);

  std::vector<std::string> files;
  // Two paths come back: the XML first, then a second file that also exists.
  ASSERT_TRUE(swdjb->ExportFile(folder, false, &files));
  ASSERT_EQ(files.size(), 2u);
  const fs::path xml = out / "350100000000001_SWDJB.xml";
  EXPECT_EQ(platform::ResolveStoredPath(files[0]), xml);
  EXPECT_TRUE(fs::exists(platform::ResolveStoredPath(files[1])));

  // A file already at the XML's name makes the export ask first. Declining keeps the old content,
  // and the second file, removed just before, is not written again.
  std::ofstream(xml, std::ios::trunc) << "old";
  fs::remove(platform::ResolveStoredPath(files[1]));
  EXPECT_FALSE(swdjb->ExportFile(folder, false, nullptr));  // answered No
  EXPECT_EQ(ReadFile(xml), "old");
  EXPECT_FALSE(fs::exists(platform::ResolveStoredPath(files[1])));
}

}  // namespace
