/*
 * Tests the report settings layer against a taxpayer database built in a temporary folder. It
 * covers the declaration report list and the company-information list loaded from B_REPORT and
 * B_COMP_CFG with properties from a name-keyed property source, the tax-category options with
 * their related options and saving, the tax-code mappings, and the declare-set rules. The
 * TaxpayerDb fixture creates the database, empties the seeded tables so each test inserts its own
 * rows, and answers property lookups from its engine_ map; Categories adds a shared set of
 * category rows on top. The last test loads the seeded database and the sample task through the
 * global parts and checks that they agree.
 */
#include "tax/core/ReportSettings.h"

#include "platform/fs/path.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_Relation.h"
#include "tax/core/U_SZReportMapping.h"
#include "tax/core/U_SZXX.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <map>
#include <string>
#include <vector>

#include "support/DataTemplate.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Ids = std::vector<std::string>;

// A taxpayer database of the schema in a temporary folder.
class TaxpayerDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file is created under DB, while Open is given the temporary folder itself in the stored
    // path form with a trailing backslash.
    tax::CreateDatabaseFile(tmp_.path() / "DB" / "Tax.db", tax::TDatabaseKind::Taxpayer);
    ASSERT_TRUE(db_.Open(platform::FromNativePath(tmp_.path()) + "\\", false));
    // Each case brings its own rows in place of the seeded ones.
    for (const char* table : {"B_REPORT", "B_COMP_CFG", "B_BBDL", "B_SZXM", "B_SZXM_ZX", "B_SZXM_DATA",
                              "B_SZREPORTMAPPING", "B_SZZXMAPPING", "B_XmlTaxIDMapping", "B_BBGL"})
      db_.ExecSQL(std::string("delete from ") + table);
  }
  void TearDown() override { db_.Close(); }

  void Exec(const std::string& sql) { db_.ExecSQL(sql); }
  // The first field of every returned row is joined with commas, so rows B and C'D give "B,C'D"
  // and no rows give "".
  std::string Column(const std::string& sql) {
    auto q = db_.NewQuery();
    q->Open(sql);
    std::string text;
    for (; !q->Eof(); q->Next()) text += (text.empty() ? "" : ",") + q->Fields(0).AsString();
    return text;
  }

  // The engine as a table of properties by report name.
  tax::TReportPropertySource Engine() {
    // The lambda captures this and looks up engine_ at each call by exact name, returning false
    // for a missing name; a test can therefore erase an entry and reload to see the failure.
    return [this](const std::string& name, folium::TFoliumProperty& p) {
      auto it = engine_.find(name);
      if (it == engine_.end()) return false;
      p = it->second;
      return true;
    };
  }

  levyra_test::TempDir tmp_;
  tax::TDBBase db_;
  // Report properties by report name, handed out by Engine().
  std::map<std::string, folium::TFoliumProperty> engine_;
  // Import sections keyed by report id; TRS_NSBBList reads them to fill in the import settings.
  folium::TStringMap importMap_;
};

TEST(ReportImportInfo, ParsesTheSectionOfAReport) {
  struct Case {
    const char* text;
    const char* templ;
    const char* node;
    std::vector<std::string> codes;  // name|file|node
  };
  // The cases show the following. Only the keys report and report.xmlnodepath set FTemplateFile
  // and FNodePath. A report.xmlnodepath line alone leaves both empty. Any other key becomes a code
  // setting whose node path comes from its own name.xmlnodepath line and is empty without one, so
  // GB gives "GB|gb.xml|".
  const Case cases[] = {
      {"", "", "", {}},
      {"report=ZZS.xml\r\nreport.xmlnodepath=a,b", "ZZS.xml", "a,b", {}},
      {"report.xmlnodepath=a", "", "", {}},
      {"HY=hy_$PYRSBH$.xml\r\nreport=R.xml\r\nHY.xmlnodepath=n\r\nGB=gb.xml", "R.xml", "",
       {"HY|hy_$PYRSBH$.xml|n", "GB|gb.xml|"}},
  };
  for (const Case& c : cases) {
    tax::TReportImportInfo info;
    info.Parse(c.text);
    EXPECT_EQ(info.FTemplateFile, c.templ) << c.text;
    EXPECT_EQ(info.FNodePath, c.node) << c.text;
    // HasTemplate is true exactly when the expected template file is non-empty.
    EXPECT_EQ(info.HasTemplate(), *c.templ != 0) << c.text;
    ASSERT_EQ(info.FCodeSettings.Count(), static_cast<int>(c.codes.size())) << c.text;
    for (int i = 0; i < info.FCodeSettings.Count(); ++i) {
      const auto& s = info.FCodeSettings.GetSetting(i);
      EXPECT_EQ(s.FName + "|" + s.FFile + "|" + s.FNodePath, c.codes[i]);
    }
  }
}

TEST_F(TaxpayerDb, DeclarationSettingsCompletedFromTheEngineAndTheImportMap) {
  // ZZSXGM is enabled, multi, with two opening XMLs and L_CANIMPORT 0. QJFYMXB is disabled and
  // marked out of date.
  Exec("insert into B_REPORT (C_ID, N_DLXH, N_SSQLX, L_CANIMPORT, L_QYSY, C_QCSXML_JS, L_OUTDATE, L_IsMulti) values "
       "('ZZSXGM', 1, 1, 0, 1, 'QC1,QC2', 0, 1), ('QJFYMXB', 5, 4, 0, 0, '', 1, 0)");
  // ZZSXGM has an empty caption field, while QJFYMXB has a caption of its own; the checks below
  // show how each comes out.
  engine_["ZZSXGM"] = {"ZZSXGM", 1, 1, "增值税", "", false};
  engine_["QJFYMXB"] = {"QJFYMXB", 2, 1, "费用", "期间费用明细表", false};
  // Only ZZSXGM gets an import section, and its report= line is what turns FCanImport on despite
  // L_CANIMPORT 0.
  importMap_.setValue("ZZSXGM", "report=ZZS.xml");
  tax::TRS_NSBBList list(db_, importMap_);
  list.SetPropertySource(Engine());
  ASSERT_TRUE(list.Load());
  ASSERT_EQ(list.Count(), 2);
  const tax::TRS_NSBB* zzs = list.FindById("ZZSXGM");
  ASSERT_TRUE(zzs);
  EXPECT_EQ(zzs->FCaption, "增值税");  // empty caption: the alias
  EXPECT_TRUE(zzs->FCanImport);        // forced by the import template
  EXPECT_TRUE(zzs->FDirectImport);
  EXPECT_TRUE(zzs->FIsMulti);
  // The comma list in C_QCSXML_JS is split into separate ids.
  EXPECT_EQ(zzs->FOpeningXmls, (Ids{"QC1", "QC2"}));
  const tax::TRS_NSBB* fy = list.GetItem(1);
  EXPECT_EQ(fy->FCaption, "期间费用明细表");
  EXPECT_FALSE(fy->FCanImport);
  EXPECT_FALSE(fy->FDirectImport);  // planar
  EXPECT_TRUE(fy->FOpeningXmls.empty());
  EXPECT_TRUE(fy->FOutDate);
  // Lookup by id is case-sensitive, so the lower-case id finds nothing.
  EXPECT_EQ(list.FindById("zzsxgm"), nullptr);

  Ids enabled;
  // Only rows whose L_QYSY was set come back as enabled.
  list.GetEnabledIds(enabled);
  EXPECT_EQ(enabled, (Ids{"ZZSXGM"}));

  // A B_REPORT row the engine cannot describe makes Load throw an rtl::Exception whose message
  // names that report.
  engine_.erase("QJFYMXB");
  try {
    list.Load();
    FAIL() << "a report the engine lacks must end loading";
  } catch (const rtl::Exception& e) {
    EXPECT_NE(e.Message().find("获取报表QJFYMXB属性"), std::string::npos) << e.Message();
  }
}

TEST_F(TaxpayerDb, SetEnabledEnablesExactlyTheListedReports) {
  // The SQL literal 'C''D' stores the id C'D, so SetEnabled has to cope with a quote inside an id.
  Exec("insert into B_REPORT (C_ID, L_QYSY, L_OUTDATE) values ('A', 1, 0), ('B', 0, 0), ('OLD', 0, 1), "
       "('C''D', 0, 0)");
  engine_ = {{"A", {}}, {"B", {}}, {"OLD", {}}, {"C'D", {}}};
  tax::TRS_NSBBList list(db_, importMap_);
  list.SetPropertySource(Engine());
  list.Load();
  // An empty list is refused with false and changes nothing, so A stays enabled.
  EXPECT_FALSE(list.SetEnabled({}));
  EXPECT_TRUE(list.FindById("A")->FEnabled);

  // OLD is out of date: it is enabled in memory, but the table keeps only B and C'D, and the
  // reload below reads OLD as disabled again.
  ASSERT_TRUE(list.SetEnabled({"B", "OLD", "C'D"}));
  EXPECT_FALSE(list.FindById("A")->FEnabled);
  EXPECT_TRUE(list.FindById("OLD")->FEnabled);  // in memory only
  EXPECT_EQ(Column("select C_ID from B_REPORT where L_QYSY<>0 order by C_ID"), "B,C'D");
  list.Load();
  EXPECT_FALSE(list.FindById("OLD")->FEnabled);
}

TEST_F(TaxpayerDb, CompanyInformationKeepsOneRegistrationForm) {
  // SWDJB and SWDJB2 share N_LX 1; JCXX has N_LX 2.
  Exec("insert into B_COMP_CFG (C_ID, N_LX, L_QYSY) values ('SWDJB', 1, 1), ('SWDJB2', 1, 0), ('JCXX', 2, 0)");
  engine_["SWDJB"] = {"SWDJB", 1, 1, "登记", "", false};
  engine_["SWDJB2"] = {};
  engine_["JCXX"] = {};
  tax::TRS_QYXXList list(db_);
  list.SetPropertySource(Engine());
  list.Load();
  // Unlike the declaration list, an empty caption stays empty here.
  EXPECT_EQ(list.FindById("SWDJB")->FCaption, "");  // no alias fallback
  EXPECT_TRUE(list.FindById("SWDJB")->FCanImport);
  EXPECT_TRUE(list.FindById("SWDJB")->FCanExport);

  // Asking for both N_LX 1 rows at once is refused, and neither memory nor the table changes.
  EXPECT_FALSE(list.SetEnabled({"SWDJB2", "SWDJB"}));
  EXPECT_TRUE(list.FindById("SWDJB")->FEnabled);
  EXPECT_EQ(Column("select C_ID from B_COMP_CFG where L_QYSY<>0"), "SWDJB");

  // The unknown id NONE is skipped, and the call still succeeds for the other two.
  EXPECT_TRUE(list.SetEnabled({"JCXX", "NONE", "SWDJB"}));
  EXPECT_EQ(Column("select C_ID from B_COMP_CFG where L_QYSY<>0 order by C_ID"), "JCXX,SWDJB");

  // SelectRegForm moves the enabled flag from one N_LX 1 row to the other and leaves JCXX enabled,
  // both in memory and in the table.
  EXPECT_TRUE(list.SelectRegForm("SWDJB2"));
  EXPECT_FALSE(list.FindById("SWDJB")->FEnabled);
  EXPECT_TRUE(list.FindById("SWDJB2")->FEnabled);
  EXPECT_TRUE(list.FindById("JCXX")->FEnabled);
  EXPECT_EQ(Column("select C_ID from B_COMP_CFG where L_QYSY<>0 order by C_ID"), "JCXX,SWDJB2");
}

// VAT (1) with a payer-kind list item 11 whose option 2 puts item 12 in
// use and enables ZZSXGM, a check box 12 with a related parameter; income
// tax (3) disabled, with a stored choice of its own.
class Categories : public TaxpayerDb {
 protected:
  void SetUp() override {
    TaxpayerDb::SetUp();
    Exec("insert into B_BBDL (N_DLXH, C_DLMC, L_QYSY) values (1, '增值税', 1), (3, '所得税', 0)");
    Exec("insert into B_SZXM (N_DLXH, N_XH, C_Name, N_Type, N_Default, C_RelateParam, N_XSSX) values "
         "(1, 11, '纳税人类型', 1, 1, '', 1), (1, 12, '出口', 2, 0, '2:CK', 2), (3, 31, '方式', 3, 0, '', 1)");
    Exec("insert into B_SZXM_ZX (N_XMXH, N_XH, C_Text, C_RelateOption, C_RelateBBXH, C_RelateValue) values "
         "(11, 1, '一般', '', 'ZZSYBNSR', ''), (11, 2, '小规模', '12', 'ZZSXGM', ''), "
         "(12, 0, '否', '', '', 'N'), (12, 1, '是', '', 'CKTS', 'Y'), (31, 1, '查账', '', '', '')");
    // The rows read as category, item and option, as the select in the save test shows. Item 31 of
    // category 3 stores option 1, VAT item 12 stores option 1, and category 99 has no B_BBDL row.
    Exec("insert into B_SZXM_DATA values (3, 31, 1), (1, 12, 1), (99, 1, 5)");
    // Only ZZSYBNSR starts enabled, so the save test can watch the set change.
    Exec("insert into B_REPORT (C_ID, L_QYSY) values ('ZZSYBNSR', 1), ('ZZSXGM', 0), ('CKTS', 0)");
  }
};

TEST_F(Categories, LoadTakesStoredChoicesOrDefaults) {
  // A null report list means the category options are used without touching report settings.
  tax::TSzxxList list(db_, nullptr);
  list.Load();
  // The disabled category 3 still loads, and the choice stored under 99 creates no category.
  ASSERT_EQ(list.Count(), 2);
  tax::TSzxx* vat = list.FindByNo(1);
  ASSERT_EQ(vat->OptionCount(), 2);
  // Item 11 has no stored choice, so FSelected comes from its N_Default of 1.
  EXPECT_EQ(vat->FindOption(11)->FSelected, 1);  // default
  EXPECT_EQ(vat->FindOption(11)->ValueCount(), 2);
  EXPECT_TRUE(vat->FindOption(12)->IsChecked());
  EXPECT_EQ(list.GetCategoryName(3), "所得税");
  // Category 7 has a name here, but the fresh, unloaded list below gives "" for it, so the name is
  // only available after Load.
  EXPECT_EQ(list.GetCategoryName(7), "海关专用缴款书");
  EXPECT_EQ(list.GetCategoryName(8), "");
  EXPECT_EQ(tax::TSzxxList(db_, nullptr).GetCategoryName(7), "");
  list.Load();
  EXPECT_EQ(list.Count(), 2) << "a second load replaces the first";
  EXPECT_EQ(list.FindByNo(1)->OptionCount(), 2);

  // An item whose category 5 has no B_BBDL row makes Load throw, with the missing number in the
  // message.
  Exec("insert into B_SZXM (N_DLXH, N_XH) values (5, 51)");
  tax::TSzxxList broken(db_, nullptr);
  try {
    broken.Load();
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "找不到序号5对应的税种");
  }
}

TEST_F(Categories, RelatedOptionsSwitchItemsInAndOutOfUse) {
  tax::TSzxxList list(db_, nullptr);
  list.Load();
  tax::TSZOption* kind = list.FindByNo(1)->FindOption(11);
  tax::TSZOption* exportItem = list.FindByNo(1)->FindOption(12);
  struct Step {
    int option;
    bool inUse;
  };
  // Option 2 of item 11 lists 12 in C_RelateOption, so choosing it puts item 12 in use. Going back
  // to option 1, or choosing the unknown option 9, takes item 12 out again.
  for (const Step& s : {Step{1, false}, Step{2, true}, Step{1, false}, Step{9, false}}) {
    kind->SetSelected(s.option);
    EXPECT_EQ(exportItem->FEnabled, s.inUse) << s.option;
  }
}

TEST_F(Categories, SaveKeepsTheChoicesOfOtherCategoriesAndEnablesReports) {
  // Every report in B_REPORT must be known to the engine, or the report list's Load throws.
  engine_ = {{"ZZSYBNSR", {}}, {"ZZSXGM", {}}, {"CKTS", {}}};
  tax::TRS_NSBBList reports(db_, importMap_);
  reports.SetPropertySource(Engine());
  reports.Load();
  // The global has to exist before Save, because Save writes the related parameter there, as the
  // check on CK shows.
  tax::CreateGlobal();
  tax::TSzxxList list(db_, &reports);
  list.Load();
  // Option 2 names ZZSXGM and relates item 12, whose stored option 1 names CKTS.
  list.FindByNo(1)->FindOption(11)->SetSelected(2);
  ASSERT_TRUE(list.Save(true));
  // Category 1's rows are rewritten as item 11 to 2 and item 12 to 1, while the rows of 3 and 99
  // are untouched.
  EXPECT_EQ(Column("select N_SZ||'/'||N_XMXH||'/'||N_XZXH from B_SZXM_DATA order by N_SZ, N_XMXH"),
            "1/11/2,1/12/1,3/31/1,99/1/5");
  // The enabled reports follow the chosen options, so ZZSYBNSR, chosen by nothing now, is switched
  // off.
  EXPECT_EQ(Column("select C_ID from B_REPORT where L_QYSY<>0 order by C_ID"), "CKTS,ZZSXGM");
  // Category 3 stays disabled in B_BBDL, so only category 1 is listed.
  EXPECT_EQ(Column("select N_DLXH from B_BBDL where L_QYSY<>0"), "1");
  // Item 12's chosen option carries the value Y, which ends up under the name given in its
  // C_RelateParam.
  EXPECT_EQ(tax::G_Global->GetValue("CK"), "Y");

  // The general payer takes the export item out of use: not stored.
  list.FindByNo(1)->FindOption(11)->SetSelected(1);
  list.Save(true);
  // Item 12 is out of use, so only item 11's row is stored for category 1, and CKTS drops out with
  // ZZSXGM.
  EXPECT_EQ(Column("select N_XMXH from B_SZXM_DATA where N_SZ=1"), "11");
  EXPECT_EQ(Column("select C_ID from B_REPORT where L_QYSY<>0 order by C_ID"), "ZZSYBNSR");

  // A failing statement leaves every stored choice as it was.
  Exec("create trigger no_insert before insert on B_SZXM_DATA begin select raise(abort, 'no'); end");
  list.FindByNo(1)->FindOption(11)->SetSelected(2);
  // The trigger aborts every insert into B_SZXM_DATA. The failed save leaves the table exactly as
  // the previous save left it, so its deletes do not persist on their own.
  EXPECT_ANY_THROW(list.Save(true));
  EXPECT_EQ(Column("select N_SZ||'/'||N_XMXH||'/'||N_XZXH from B_SZXM_DATA order by N_SZ, N_XMXH"),
            "1/11/1,3/31/1,99/1/5");
  EXPECT_EQ(Column("select C_ID from B_REPORT where L_QYSY<>0 order by C_ID"), "ZZSYBNSR");
  // The global created above is freed so later tests start without it.
  tax::FreeGlobal();
}

TEST_F(Categories, SetItemOptionWritesOneRow) {
  tax::TSzxxList list(db_, nullptr);
  // No Load is needed; the second call replaces the first, and only one row remains for the pair.
  EXPECT_TRUE(list.SetItemOption(1, 11, 2));
  EXPECT_TRUE(list.SetItemOption(1, 11, 1));
  EXPECT_EQ(Column("select N_XZXH from B_SZXM_DATA where N_SZ=1 and N_XMXH=11"), "1");
  // Item 11 option 1 names ZZSYBNSR and item 12 option 1 names CKTS, while item 31's option names
  // no report.
  EXPECT_TRUE(list.ClearReportBoundItemData());
  // Both VAT choices name reports; the others stay.
  EXPECT_EQ(Column("select N_XMXH from B_SZXM_DATA order by N_SZ"), "31,1");
}

TEST_F(TaxpayerDb, TaxMappings) {
  // Rows 1 and 2 share the same code, number and text; row 3 has an empty text and an empty report
  // list.
  Exec("insert into B_SZREPORTMAPPING values (1, '10101', 1, '一般', 'A,B'), (2, '10101', 1, '一般', 'C,'), "
       "(3, '10102', 2, '', '')");
  // Map 1 gets two mapping items and map 2 one.
  Exec("insert into B_SZZXMAPPING values (1, 1, 11, 1), (1, 1, 12, 1), (2, 1, 11, 2)");
  Exec("insert into B_XmlTaxIDMapping (C_SZBM, C_SZMC) values ('10101', '增值税')");
  tax::TSZReportMapList maps;
  tax::LoadSZReportMaps(db_, maps);
  ASSERT_EQ(maps.FItems.size(), 3u);
  // When two rows match the code, number and text, the one with the higher FNo is returned.
  const tax::TSZReportMapItem* found = tax::FindSZReportMap(maps, "10101", 1, "一般");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->FNo, 2);  // the later one
  // The trailing comma in 'C,' yields no empty id.
  EXPECT_EQ(found->ReportIds(), (Ids{"C"}));
  EXPECT_EQ(tax::FindSZReportMapByNo(maps, 1)->FItems.size(), 2u);
  const tax::TSZReportMapItem* bare = tax::FindSZReportMapByNo(maps, 3);
  EXPECT_FALSE(bare->HasReports());
  ASSERT_EQ(bare->FItems.size(), 1u);
  EXPECT_FALSE(bare->FItems[0]->IsComplete());
  // Changing only the number finds no map.
  EXPECT_EQ(tax::FindSZReportMap(maps, "10101", 2, "一般"), nullptr);

  tax::TXmlTaxIDMapList names;
  tax::LoadXmlTaxIdMaps(db_, names);
  EXPECT_EQ(tax::GetXmlTaxName(names, "10101"), "增值税");
  // An unknown code comes back as the code itself.
  EXPECT_EQ(tax::GetXmlTaxName(names, "30216"), "30216");
}

TEST_F(TaxpayerDb, DeclareSetChecks) {
  // Each rule names a set, a main report and the reports it requires, as the message for SDS below
  // shows.
  Exec("insert into B_BBGL values ('增值税一般纳税人', 'ZZSZB', 'ZZSFB1'), ('增值税一般纳税人营改增', 'ZZSZBY', "
       "'ZZSFB1Y'), ('所得税', 'SDS', 'SDSFB,ZCFZB')");
  Exec("insert into B_REPORT (C_ID) values ('ZZSZBY'), ('ZCFZB')");
  // Captions from the settings replace ids in messages; SDSFB has no settings row, so it stays an
  // id.
  engine_ = {{"ZZSZBY", {"", 1, 1, "", "营改增主表", false}}, {"ZCFZB", {"", 1, 1, "", "资产负债表", false}}};
  tax::TRS_NSBBList settings(db_, importMap_);
  settings.SetPropertySource(Engine());
  settings.Load();
  tax::TRelations rules;
  rules.Load(db_);
  ASSERT_EQ(rules.Count(), 3);
  // Report lookup in the rules is case-sensitive, yet the "sds" case below still triggers the
  // rule, so CheckDeclareSet matches chosen ids without regard to case.
  EXPECT_EQ(rules.FindByReport("SDS"), rules.GetItem(2));
  EXPECT_EQ(rules.FindByReport("sds"), nullptr);

  const tax::TVatReformState reform{true, {"ZZSZB"}, {"ZZSZBY"}};
  const tax::TVatReformState old{false, {"ZZSZB"}, {"ZZSZBY"}};
  struct Case {
    const char* name;
    const char* period;
    Ids chosen;
    const tax::TVatReformState* vat;
    bool ok;
    Ids messageStarts;
  };
  // The tobacco cases need no B_BBGL rows. YLXFSSYPF fails from 201205 on (201204 passes) unless
  // jypfqyxsxx is chosen too. YLXFSY fails in December 2013 but passes in November 2013 and in
  // December 2011.
  const Case cases[] = {
      {"nothing to check", "201301", {"ZZSZB", "ZZSFB1"}, &old, true, {}},
      {"rule in other case", "201301", {"sds", "ZCFZB"}, &old, false, {"选择“所得税”"}},
      {"reform report for old user", "201301", {"ZZSZBY"}, &old, false, {"非营改增用户营改增类报表不能同时出现"}},
      {"reform user rules", "201301", {"ZZSZBY"}, &reform, false, {"选择“增值税一般纳税人营改增”"}},
      {"wholesale tobacco in May 2012", "201205", {"YLXFSSYPF"}, &old, false, {"选择“消费税烟类（批发环节）”"}},
      {"wholesale tobacco before May 2012", "201204", {"YLXFSSYPF"}, &old, true, {}},
      {"wholesale tobacco in January 2013", "201301", {"YLXFSSYPF"}, &old, false, {"选择“消费税烟类（批发环节）”"}},
      {"wholesale tobacco satisfied", "201506", {"YLXFSSYPF", "jypfqyxsxx"}, &old, true, {}},
      {"industrial tobacco in December", "201312", {"YLXFSY"}, &old, false, {"选择“消费税烟类（工业环节）”"}},
      {"industrial tobacco in November", "201311", {"YLXFSY"}, &old, true, {}},
      {"industrial tobacco in December 2011", "201112", {"YLXFSY"}, &old, true, {}},
  };
  for (const Case& c : cases) {
    Ids messages;
    // The verb passed in, here "选择", starts each rule message, as both the prefixes and the full
    // messages below show.
    EXPECT_EQ(rules.CheckDeclareSet(c.period, c.chosen, "选择", messages, *c.vat, &settings), c.ok) << c.name;
    ASSERT_EQ(messages.size(), c.messageStarts.size()) << c.name;
    for (size_t i = 0; i < messages.size(); ++i)
      EXPECT_EQ(messages[i].rfind(c.messageStarts[i], 0), 0u) << c.name << ": " << messages[i];
  }

  Ids messages;
  rules.CheckDeclareSet("201301", {"ZZSZB"}, "申报", messages, reform, &settings);
  ASSERT_EQ(messages.size(), 1u);
  // A reform user choosing a non-reform report gets one message, which names the wrong report
  // after a CRLF.
  EXPECT_EQ(messages[0], "营改增用户非营改增类报表不能同时出现\r\n错误报表ZZSZB");
  messages.clear();
  rules.CheckDeclareSet("201301", {"SDS"}, "申报", messages, old, &settings);
  // Each missing required report is listed on its own indented line, by caption where the settings
  // have one.
  EXPECT_EQ(messages, (Ids{"申报“所得税”一类报表时必须包含以下报表：\r\n    SDSFB\r\n    资产负债表"}));
}

// The seeded taxpayer database of the data-root template with the sample
// task open in the engine: every seeded report is known to the engine, and
// the tax categories, mappings and rules agree with the seeded reports.
TEST(SeededTaxpayer, RegistryMatchesTheSampleTask) {
  levyra_test::TempDir tmp;
  tax::CreateDatabaseFile(tmp.path() / "DB" / "Tax.db", tax::TDatabaseKind::Taxpayer);
  fs::copy(fs::path(LEVYRA_SAMPLE_TASK), tmp.path() / "task", fs::copy_options::recursive);
  const fs::path ini = levyra_test::DataTemplate() / "base" / "state" /
                       "CONFIG" / "XML_CONTROL" / "ReportDataImport.ini";
  ASSERT_TRUE(fs::exists(ini));

  // The parts are installed before CreateGlobal so the global builds these lists; ReportTask
  // supplies the global's report task.
  tax::InstallReportSettingParts();
  tax::InstallSzxxPart();
  tax::InstallTaxMappingParts();
  tax::InstallRelationsPart();
  // The ReportTask part returns a new report task, which G_ReportTask then opens on the copied
  // sample.
  tax::GlobalParts().ReportTask = [](tax::T_Global&) {
    return tax::MakePart(std::make_unique<folium::TFoliumTask>());
  };
  tax::T_Global& g = tax::CreateGlobal();
  ASSERT_TRUE(g.DB().Open(platform::FromNativePath(tmp.path()) + "\\", false));
  ASSERT_TRUE(tax::G_ReportTask->OpenTask(platform::FromNativePath(tmp.path() / "task"), folium::TFoliumTask::omAll,
                                          true));
  // The ini is read in binary so the CRLF line ends stay as written.
  std::ifstream in(ini, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  rtl::TStringList lines;
  lines.SetText(text.str());
  ASSERT_EQ(lines[0], "[ZZSXGM]");
  std::string section;
  for (int i = 1; i < lines.Count(); ++i) section += lines[i] + "\r\n";
  // Everything after the first line becomes ZZSXGM's import section, rejoined with CRLF as
  // TReportImportInfo parses it.
  g.ImportMap().setValue("ZZSXGM", section);

  ASSERT_TRUE(g.QyxxSettings()->Load());
  ASSERT_TRUE(g.NsbbSettings()->Load());
  const tax::TRS_QYXX* swdjb = g.QyxxSettings()->FindById("SWDJB");
  ASSERT_TRUE(swdjb);
  EXPECT_TRUE(swdjb->IsRegistrationForm());
  EXPECT_EQ(swdjb->FCaption, "税务登记表");
  const tax::TRS_NSBB* zzs = g.NsbbSettings()->FindById("ZZSXGM");
  ASSERT_TRUE(zzs);
  EXPECT_EQ(zzs->FCaption, "增值税纳税申报表（小规模纳税人适用）");
  EXPECT_EQ(zzs->FAlias, "增值税小规模申报表");
  EXPECT_TRUE(zzs->FCanImport);
  EXPECT_TRUE(zzs->FDirectImport);
  EXPECT_FALSE(g.NsbbSettings()->FindById("QJFYMXB")->FDirectImport);

  g.SzxxList()->Load();
  // With nothing changed yet, the seeded choice for option 1 of category 1 is 2.
  EXPECT_EQ(g.SzxxList()->FindByNo(1)->FindOption(1)->FSelected, 2);
  // Category 5 is enabled and its option 2 set to 1 before the save; after the save, QJFYMXB is
  // enabled next to ZZSXGM.
  g.SzxxList()->FindByNo(5)->FEnabled = true;
  g.SzxxList()->FindByNo(5)->FindOption(2)->SetSelected(1);
  ASSERT_TRUE(g.SzxxList()->Save(true));
  Ids enabled;
  g.NsbbSettings()->GetEnabledIds(enabled);
  EXPECT_EQ(enabled, (Ids{"ZZSXGM", "QJFYMXB"}));

  tax::LoadSZReportMaps(g.DB(), *g.SZReportMaps());
  const tax::TSZReportMapItem* map = tax::FindSZReportMap(*g.SZReportMaps(), "10101", 1, "小规模纳税人");
  ASSERT_TRUE(map);
  EXPECT_TRUE(map->FItems.at(0)->IsComplete());
  g.Relations()->Load(g.DB());
  Ids messages;
  // A default TVatReformState is passed. QJFYMXB alone fails its seeded rule, which requires
  // ZZSXGM, named in the message by its caption.
  EXPECT_FALSE(g.Relations()->CheckDeclareSet("201301", {"QJFYMXB"}, "选择", messages, {}, g.NsbbSettings()));
  EXPECT_EQ(messages, (Ids{"选择“期间费用明细表”一类报表时必须包含以下报表：\r\n    增值税纳税申报表（小规模纳税人适用）"}));

  tax::FreeGlobal();
  // The installed parts are reset so later tests in the run do not build these lists.
  tax::GlobalParts() = {};
}

}  // namespace
