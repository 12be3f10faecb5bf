/*
 * Tests the taxML declaration export, partly against golden files and partly on in-memory
 * documents. The TaxMLExport fixture opens a sample taxpayer with the shipped templates in a
 * temporary folder and pins the export clock, so control-file names and the declaration-time
 * parameters are stable. TearDown undoes every global it or the tests touched: clock, online flag,
 * globals, parts and report services. That reset keeps one test's state from reaching the next.
 * Tests run SamplePeriod or CreateReports first, then GenerateDeclarationFiles or its helpers,
 * then compare file names, bytes and messages. Tests after the engine-free marker drive the detail
 * split and merge, document cleanup and the group properties directly.
 */
#include "tax/declare/U_TaxMLExport.h"

#include "platform/fs/path.h"
#include "platform/xml/XmlDocument.h"
#include "rtl/DateUtils.h"
#include "rtl/exceptions.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_RIPool.h"
#include "tax/core/U_TaxPeriod.h"
#include "tax/declare/U_GroupProp.h"
#include "vennex/VennexLoader.h"

#include <gtest/gtest.h>


#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/BoxCloser.h"
#include "support/DataTemplate.h"
#include "support/Files.h"
#include "support/SampleTaxpayer.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace fs = std::filesystem;

namespace {

using levyra_test::ReadBytes;
using levyra_test::WriteBytes;

// Expected export files; setting LEVYRA_WRITE_GOLDEN makes the first test rewrite them from the
// current output.
const fs::path kGolden = fs::path(LEVYRA_TEST_DATA) / "tax" / "declare" / "export";
const std::string kId = "350100000000001";

// Comma-joined base names, cut after the last "/" or "\"; with neither present find_last_of
// returns npos, and npos + 1 wraps to 0, so the whole string is kept.
std::string Names(const std::vector<std::string>& files) {
  std::string text;
  for (const std::string& f : files) text += (text.empty() ? "" : ",") + f.substr(f.find_last_of("\\/") + 1);
  return text;
}

// Stored paths use the program's form, so they are resolved to a native path before xmllint checks
// well-formedness; an exit code of 0 means it parsed.
bool WellFormed(const std::string& stored) {
  return levyra_test::ToolExitCode("xmllint", {"--noout", QString::fromStdString(platform::ResolveStoredPath(stored).native())}) == 0;
}

// A taxpayer with the sample task and the shipped declaration templates.
class TaxMLExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(levyra_test::OpenSampleTaxpayer(tmp_.path(), LEVYRA_SAMPLE_TASK, levyra_test::DataTemplate(),
                                                VENNEX_LIB_DIR));
    fs::create_directories(tmp_.path() / "out");
    // A fixed export time, so the control-file name and the SBRQ parameters are the same on every
    // run.
    tax::SetExportClock([] { return rtl::EncodeDate(2013, 6, 10) + rtl::EncodeTime(9, 8, 7, 0); });
    pool_ = tax::G_PoolManager;
    // The output folder in stored form with a trailing "\", so export names are appended directly,
    // as the check files[i] == folder_ + expected[i] relies on.
    folder_ = platform::FromNativePath(tmp_.path() / "out") + "\\";
  }
  // Each reset undoes something SetUp or a test set; skipping one would leak that state into the
  // next test.
  void TearDown() override {
    tax::SetExportClock({});
    tax::SetOnlineDeclare(false);
    tax::FreeGlobal();
    tax::GlobalParts() = {};
    tax::ReportServices() = {};
  }

  // Looks up the report in the period's group pool and casts it; `multi` selects the instance when
  // a report is created more than once.
  tax::TRI_Nsbb* Report(const std::string& period, const char* id, int multi = 1) {
    return static_cast<tax::TRI_Nsbb*>(pool_->FindGroupPool(period, 1)->FindReport(id, multi));
  }
  void Registration(const std::string& name) {
    tax::TRI_QYXX reg("SWDJB", 1);
    // Without a setting the form has no cells to fill, so it is looked up before any value is set.
    reg.FSetting = tax::G_Global->QyxxSettings()->FindById("SWDJB");
    // its unit in the engine, as the program's loading of the forms makes it
    tax::G_ReportTask->SelectReportUser(reg.FKey, true);
    // B1 holds the name that later fills the taxpayer-name parameter and the registration export's
    // "mc" element.
    ASSERT_TRUE(reg.SetCellValue("B1", name, -1));
    ASSERT_TRUE(reg.SaveData(false));
  }
  // The sample period: the VAT return with a few amounts and the expense
  // schedule with two rows.
  std::vector<tax::TRI_Nsbb*> SamplePeriod() {
    Registration("甲公司");
    EXPECT_TRUE(pool_->CreateReports("201305", 1, nullptr, {"ZZSXGM", "QJFYMXB"}));
    tax::TRI_Nsbb* vat = Report("201305", "ZZSXGM");
    vat->SetCellValue("C5", "12000", -1);
    vat->SetCellValue("C11", "360", -1);
    vat->SetCellValue("D5", "30000.5", -1);
    vat->SaveData(false);
    tax::TRI_Nsbb* expense = Report("201305", "QJFYMXB");
    const std::vector<std::vector<std::string>> rows = {{"0101", "销售费用", "800", "2400", "含运费"},
                                                        {"0301", "财务费用", "-15.5", "-40", ""}};
    // The row index r goes in as the last argument of SetCellValue, so both rows fill A4..E4 as
    // separate detail rows.
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
      for (int c = 0; c < 5; ++c)
        expense->SetCellValue(std::string(1, char('A' + c)) + "4", rows[r][c], r);
    expense->SaveData(false);
    // Fill dates are set after saving; they feed the TBRQ parameters, which differ per report.
    vat->SetFillDate(rtl::EncodeDate(2013, 6, 5));
    expense->SetFillDate(rtl::EncodeDate(2013, 6, 6));
    return {vat, expense};
  }

  levyra_test::TempDir tmp_;
  tax::TPoolManager* pool_ = nullptr;
  std::string folder_;
};

TEST_F(TaxMLExport, APeriodGivesItsFilesCrcFilesAndControlFileAsTheGoldenOnes) {
  std::vector<std::string> files;
  const std::vector<tax::TRI_Nsbb*> reports = SamplePeriod();
  tax::GenerateDeclarationFiles(reports, folder_, files);

  // One data file and its CRC file per report, in the order given, then one control file for the
  // whole run.
  const std::vector<std::string> expected = {
      "taxML_ZZSXGM_20130501_20130531_350100000000001_V10.xml", "taxML_ZZSXGM_20130501_20130531_350100000000001_CRC.xml",
      "taxML_QJFYMXB_20130401_20130630_350100000000001_V10.xml",
      "taxML_QJFYMXB_20130401_20130630_350100000000001_CRC.xml", "Control_350100000000001_20130610090807_V10.xml"};
  // Names first, for a readable failure; the loop then checks full paths, bytes and
  // well-formedness.
  ASSERT_EQ(Names(files), Names(expected));
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i], folder_ + expected[i]);
    const std::string bytes = ReadBytes(platform::ResolveStoredPath(files[i]));
    // Rewriting before comparing lets a regeneration run pass while refreshing the golden files.
    if (getenv("LEVYRA_WRITE_GOLDEN")) WriteBytes(kGolden / expected[i], bytes);
    EXPECT_EQ(bytes, ReadBytes(kGolden / expected[i])) << expected[i];
    EXPECT_TRUE(WellFormed(files[i])) << expected[i];
  }
  // Each instance keeps the CRC of its file; the check file holds it.
  EXPECT_EQ(reports[0]->FCrcCode, tax::FileCrc32(files[0]));
  EXPECT_NE(ReadBytes(platform::ResolveStoredPath(files[1])).find(reports[0]->FCrcCode), std::string::npos);
  // The templates in CONFIG are left as they were.
  EXPECT_EQ(ReadBytes(tmp_.path() / "CONFIG" / "XML_REPORT" / "taxML_ZZSXGM_$SSQ_Q$_$SSQ_Z$_$PYRSBH$_V10.xml"),
            ReadBytes(levyra_test::DataTemplate() / "base" / "state" / "CONFIG" / "XML_REPORT" /
                      "taxML_ZZSXGM_$SSQ_Q$_$SSQ_Z$_$PYRSBH$_V10.xml"));
  // The run leaves no registration cells and no current report behind for later callbacks.
  EXPECT_TRUE(tax::RegistrationCells().empty());
  EXPECT_EQ(tax::ExportReportInfo(), nullptr);
}

TEST_F(TaxMLExport, GroupsFollowTemplateAndSingleMultiAndRefuseNamesThatCollide) {
  Registration("甲公司");
  // Two instances of the same report in one period, reached below as multi 1 and 2.
  ASSERT_TRUE(pool_->CreateReports("201305", 1, nullptr, {"ZZSXGM", "ZZSXGM"}));
  std::vector<tax::TRI_Nsbb*> two = {Report("201305", "ZZSXGM", 1), Report("201305", "ZZSXGM", 2)};
  tax::TRS_NSBB& setting = *tax::G_Global->NsbbSettings()->FindById("ZZSXGM");

  // Without single-multi each instance opens its own file group; the same
  // expanded name would overwrite the first file, so nothing is written.
  EXPECT_EQ(tax::GroupInstancesByTemplate(two).size(), 2u);
  std::vector<std::string> files;
  try {
    tax::GenerateDeclarationFiles(two, folder_, files);
    // Reached only if nothing was thrown; the catch checks that the message names the colliding
    // file.
    FAIL() << "colliding names must be refused";
  } catch (const rtl::Exception& e) {
    EXPECT_NE(e.Message().find("taxML_ZZSXGM_20130501_20130531_350100000000001_V10.xml"), std::string::npos);
  }
  // Refusal happens before any write: neither the list nor the output folder holds anything.
  EXPECT_TRUE(files.empty());
  EXPECT_TRUE(fs::is_empty(tmp_.path() / "out"));

  // A name that holds the multi index tells them apart.
  setting.FXmlFile = "taxML_ZZSXGM_$SN$_$SSQ_Q$_$SSQ_Z$_$PYRSBH$_V10.xml";
  std::vector<tax::TDeclFileGroup> groups = tax::GroupInstancesByTemplate(two);
  ASSERT_EQ(groups.size(), 2u);
  // Several instances of the report share one file when single-multi is set.
  setting.FSingleMulti = true;
  groups = tax::GroupInstancesByTemplate(two);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].FMembers.size(), 2u);
}

TEST_F(TaxMLExport, OnlineRenamesNameTheFileButLeaveTemplatesAndSettingsAlone) {
  ASSERT_TRUE(pool_->CreateReports("201305", 1, nullptr, {"ZZSXGM"}));
  tax::TRI_Nsbb* vat = Report("201305", "ZZSXGM");
  tax::TRS_NSBB& setting = *tax::G_Global->NsbbSettings()->FindById("ZZSXGM");
  // A second template whose name holds only the end of the period, copied from the shipped one.
  const std::string shortName = "taxML_ZZSXGM_$SSQ_Z$_$PYRSBH$_V10.xml";
  fs::copy_file(tmp_.path() / "CONFIG" / "XML_REPORT" / "taxML_ZZSXGM_$SSQ_Q$_$SSQ_Z$_$PYRSBH$_V10.xml",
                tmp_.path() / "CONFIG" / "XML_REPORT" / shortName);
  setting.FXmlFile = shortName;

  struct Case {
    bool online;
    const char* file;
  } cases[] = {{false, "taxML_ZZSXGM_20130531_350100000000001_V10.xml"},
               {true, "taxML_ZZSXGM_20130501_20130531_350100000000001_V10.xml"}};
  for (const Case& c : cases) {
    tax::SetOnlineDeclare(c.online);
    // Emptied before each case, so files of the other case cannot count toward the names checked.
    fs::remove_all(tmp_.path() / "out");
    fs::create_directories(tmp_.path() / "out");
    std::vector<std::string> files;
    tax::GenerateDeclarationFiles({vat}, folder_, files);
    // Only the first name, the data file; its CRC and control files follow.
    EXPECT_EQ(Names(files).substr(0, Names(files).find(',')), c.file);
  }
  // The rename touches neither the setting nor the template folder: exactly the two templates are
  // still there.
  EXPECT_EQ(setting.FXmlFile, shortName);
  std::vector<std::string> templates;
  for (const auto& e : fs::directory_iterator(tmp_.path() / "CONFIG" / "XML_REPORT"))
    if (e.path().filename().string().rfind("taxML_ZZSXGM", 0) == 0) templates.push_back(e.path().filename().string());
  EXPECT_EQ(templates.size(), 2u);
}

TEST_F(TaxMLExport, DtdFilesFollowTheControlFileOutsideItsPairs) {
  tax::TRS_NSBB setting;
  setting.FId = "DKZYFPY";
  setting.FPeriodKind = tax::kPeriodMonthly;
  setting.FXmlFile = "taxML_DKZYFP_$SSQ_Q$_$PYRSBH$_V10.xml";
  WriteBytes(tmp_.path() / "CONFIG" / "XML_REPORT" / setting.FXmlFile,
             "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<taxML><nsrsbh>$PYRSBH$</nsrsbh></taxML>\n");
  // A report with a hand-made setting, so no engine cells are needed; the template holds only the
  // id macro.
  tax::TRI_Nsbb report("DKZYFPY", 1, 1, "201305");
  report.FSetting = &setting;
  std::vector<std::string> files;
  tax::GenerateDeclarationFiles({&report}, folder_, files);
  // The DTD is listed after the control file and outside the data/CRC pairs.
  EXPECT_EQ(Names(files), "taxML_DKZYFP_20130501_350100000000001_V10.xml,taxML_DKZYFP_20130501_350100000000001_CRC.xml,"
                          "Control_350100000000001_20130610090807_V10.xml,DKZZSZYFPDKLJK.dtd");
  // The DTD path lies in the template folder, not the output folder.
  EXPECT_EQ(files.back(), tax::XmlReportPath("DKZZSZYFPDKLJK.dtd"));
  // files[2] is the control file; COUNT="1" counts the one data file, not the DTD.
  EXPECT_NE(ReadBytes(platform::ResolveStoredPath(files[2])).find("COUNT=\"1\""), std::string::npos);
}

TEST_F(TaxMLExport, TheInstancesHookFillsTheRegistrationExport) {
  Registration("甲公司");
  // Installs the hook that ExportFile uses; without it the registration form would not write
  // through the taxML export.
  tax::InstallTaxMLExport();
  tax::TRI_QYXX reg("SWDJB", 1);
  reg.FSetting = tax::G_Global->QyxxSettings()->FindById("SWDJB");
  reg.FFillDate = rtl::EncodeDate(2013, 6, 5);
  WriteBytes(tmp_.path() / "CONFIG" / "XML_REPORT" / "$PYRSBH$_SWDJB.xml",
             "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<SWDJB><mc>B1</mc><tbrq>$TBRQ$</tbrq></SWDJB>\n");
  std::vector<std::string> files;
  ASSERT_TRUE(reg.ExportFile(folder_, false, &files));
  ASSERT_EQ(files.size(), 2u);
  platform::XmlDocument doc;
  doc.LoadFromFile(files[0]);
  // The "B1" text in the template became the value of cell B1, and $TBRQ$ became the fill date as
  // eight digits.
  EXPECT_EQ(doc.DocumentElement().FirstChildElement("mc").Text(), "甲公司");
  EXPECT_EQ(doc.DocumentElement().FirstChildElement("tbrq").Text(), "20130605");
}

// The registration form's id cell may come from an imported file or the
// server: an id that would lead a file name out of the chosen folder is
// refused with a message, and nothing is written anywhere.
TEST_F(TaxMLExport, AHostileTaxpayerIdWritesNoFileOutsideTheFolder) {
  const std::vector<tax::TRI_Nsbb*> reports = SamplePeriod();
  tax::InstallTaxMLExport();
  WriteBytes(tmp_.path() / "CONFIG" / "XML_REPORT" / "$PYRSBH$_SWDJB.xml",
             "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<SWDJB><mc>B1</mc></SWDJB>\n");
  fs::create_directories(tmp_.path() / "escaped");
  const std::string kept = tax::G_Global->FTaxpayerId;
  // Two path-escaping forms with either separator, and an id ending in a line break.
  for (const std::string id : {"..\\escaped\\PWN", "../escaped/PWN", "PWN\r\n"}) {
    SCOPED_TRACE(id);
    tax::TRI_QYXX reg("SWDJB", 1);
    reg.FSetting = tax::G_Global->QyxxSettings()->FindById("SWDJB");
    // The id goes into the cell the registration setting names as the taxpayer id cell, the route
    // an imported value would take.
    ASSERT_TRUE(reg.SetCellValue(reg.GetQyxxSetting()->FTaxpayerIdCell, id, -1));
    std::vector<std::string> files;
    {
      // Collects the message boxes shown in this scope, so exactly one refusal message can be
      // checked.
      levyra_test::BoxCloser boxes;
      EXPECT_FALSE(reg.ExportFile(folder_, false, &files));
      ASSERT_EQ(boxes.texts_.size(), 1u);
      EXPECT_EQ(boxes.texts_[0], tax::BadFileNameText(id + "_SWDJB.xml"));
    }

    // The declaration files take the id from the global, so it is replaced for this run and
    // restored right after.
    tax::G_Global->FTaxpayerId = id;
    try {
      tax::GenerateDeclarationFiles(reports, folder_, files);
      ADD_FAILURE() << "a hostile id must be refused";
    } catch (const rtl::Exception& e) {
      EXPECT_NE(e.Message().find("无效"), std::string::npos) << e.Message();
    }
    // Restored before the checks, so a failed ASSERT below cannot leave the hostile id for the
    // next iteration.
    tax::G_Global->FTaxpayerId = kept;
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(fs::is_empty(tmp_.path() / "out"));
    EXPECT_TRUE(fs::is_empty(tmp_.path() / "escaped"));
  }
}

TEST_F(TaxMLExport, OrderChecksRefuseCombinationsOnlineAndAttachmentsAlways) {
  struct Case {
    std::vector<const char*> ids;
    bool online;
    // An empty start means the check must pass; otherwise the message must begin with it.
    const char* start;  // of the message; empty: accepted
  } cases[] = {
      {{"SKWGQYXXBSB", "QYNDNSSBB"}, true, "请先申报《中华人民共和国企业所得税年度纳税申报表（A类）》"},
      {{"SKWGQYXXBSB", "QYNDNSSBB"}, false, ""},
      {{"GDZCJSZJYJQKTJBJ", "SDJA14"}, true, "请先申报《2014版企业所得税季度预缴纳税申报表(A类)》"},
      {{"GDZCJSZJYJQKTJB", "SDJA14"}, true, ""},
      {{"ZWCZBGB"}, false, "“附件1 企业重组所得税特殊性税务处理报告表”中“重组交易类型”为“02债务重组”时"},
  };
  // The checks run with the taxpayer marked ready.
  tax::G_Global->FTaxpayerReady = true;
  for (const Case& c : cases) {
    // Captures this iteration's case by reference, so the check sees the case's online flag.
    tax::ReportServices().IsOnline = [&](bool) { return c.online; };
    std::vector<std::unique_ptr<tax::TRI_Nsbb>> owned;
    std::vector<tax::TRI_Nsbb*> reports;
    // `owned` keeps the instances alive while `reports` passes raw pointers, as CheckDeclareOrder
    // takes them.
    for (const char* id : c.ids) reports.push_back(owned.emplace_back(std::make_unique<tax::TRI_Nsbb>(id, 1, 1, "201305")).get());
    std::string message;
    try {
      tax::CheckDeclareOrder(reports);
    } catch (const rtl::Exception& e) {
      message = e.Message();
    }
    // With an empty start, substr(0, 0) is empty and always matches; the next line then requires
    // that no message was thrown.
    EXPECT_EQ(message.substr(0, std::string(c.start).size()), c.start) << c.ids.front();
    EXPECT_EQ(message.empty(), std::string(c.start).empty()) << c.ids.front();
  }
}

// Both failures must come back as exceptions whose text starts with the fixed prefixes.
TEST_F(TaxMLExport, FailuresOfTemplateOrFillingReachTheCaller) {
  ASSERT_TRUE(pool_->CreateReports("201305", 1, nullptr, {"ZZSXGM"}));
  tax::TRI_Nsbb* vat = Report("201305", "ZZSXGM");
  tax::TRS_NSBB& setting = *tax::G_Global->NsbbSettings()->FindById("ZZSXGM");
  auto failure = [&] {
    std::vector<std::string> files;
    try {
      tax::GenerateDeclarationFiles({vat}, folder_, files);
    } catch (const rtl::Exception& e) {
      return e.Message();
    }
    return std::string();
  };
  const std::string shipped = setting.FXmlFile;
  // A template name with no file behind it in the template folder.
  setting.FXmlFile = "taxML_NOSUCH_$SSQ_Q$_V10.xml";
  EXPECT_EQ(failure().rfind("XML文件不存在：", 0), 0u);
  setting.FXmlFile = shipped;
  // Without the engine library the template is found but filling fails, a different message.
  tax::G_Global->SetVennexLib(nullptr);
  EXPECT_EQ(failure().rfind("申报数据写入Xml文件时发生错误：", 0), 0u);
  // Even after a failure no current report is left set.
  EXPECT_EQ(tax::ExportReportInfo(), nullptr);
}

TEST_F(TaxMLExport, AnInvoiceDetailFileIsListedPartByPartWithItsCrcFiles) {
  tax::TRS_NSBB setting;
  setting.FId = "FPMX";
  setting.FPeriodKind = tax::kPeriodMonthly;
  setting.FXmlFile = tax::kInvoiceDetailTemplate;
  std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<taxML><bqFpmxxx><body><zzsFpmxxx>";
  // 60 records, more than one part of 50 holds, so the export splits them into two parts.
  for (int i = 0; i < 60; ++i) xml += "<mxxx><je>" + std::to_string(i) + ".5</je></mxxx>";
  WriteBytes(tmp_.path() / "CONFIG" / "XML_REPORT" / setting.FXmlFile, xml + "</zzsFpmxxx></body></bqFpmxxx></taxML>\n");
  tax::TRI_Nsbb report("FPMX", 1, 1, "201305");
  report.FSetting = &setting;
  std::vector<std::string> files;
  tax::GenerateDeclarationFiles({&report}, folder_, files);
  // Two parts, 50 and 10 records, named _2_1_ and _2_2_ (part count, part number), each followed
  // by its CRC file.
  EXPECT_EQ(Names(files),
            "taxML_YBPYRFPMXXX_2_1_20130501_20130531_350100000000001_V10.xml,"
            "taxML_YBPYRFPMXXX_2_1_20130501_20130531_350100000000001_CRC.xml,"
            "taxML_YBPYRFPMXXX_2_2_20130501_20130531_350100000000001_V10.xml,"
            "taxML_YBPYRFPMXXX_2_2_20130501_20130531_350100000000001_CRC.xml,"
            "Control_350100000000001_20130610090807_V10.xml");
  // files[2] is the second part, so the instance keeps the CRC of the last part written.
  EXPECT_EQ(report.FCrcCode, tax::FileCrc32(files[2]));
  // The unsplit _1_1_ file is gone once the parts exist.
  EXPECT_FALSE(fs::exists(tmp_.path() / "out" / "taxML_YBPYRFPMXXX_1_1_20130501_20130531_350100000000001_V10.xml"));
}

TEST_F(TaxMLExport, CallbacksAnswerFromTheInstanceAndTheRegistrationCells) {
  Registration("甲公司");
  ASSERT_TRUE(pool_->CreateReports("201305", 1, nullptr, {"ZZSXGM"}));
  tax::TRI_Nsbb* vat = Report("201305", "ZZSXGM");
  vat->SetCellValue("C5", "12", -1);
  tax::SetExportReportInfo(vat);
  // Cell values come back formatted with two decimals, "12" giving "12.00".
  EXPECT_EQ(tax::ExportCellValue("C5", -1), "12.00");

  // Registration cells exist only between loading and clearing.
  EXPECT_EQ(tax::ExportRegCellValue("B1", 0), "");
  tax::LoadRegistrationCells();
  struct Case {
    const char* cell;
    int row;
    const char* value;
  } cases[] = {{"B1", 0, "甲公司"}, {"b1", 0, ""}, {"B1", 1, ""}, {"B1", -1, ""}, {"NOSUCH", 0, ""}, {"L:B1", 0, "$L:B1$"}};
  for (const Case& c : cases) EXPECT_EQ(tax::ExportRegCellValue(c.cell, c.row), c.value) << c.cell << c.row;
  tax::ClearRegistrationCells();
  EXPECT_EQ(tax::ExportRegCellValue("B1", 0), "");
  tax::SetExportReportInfo(nullptr);
}

TEST_F(TaxMLExport, ParametersFollowThePeriodKindAndNameTheFile) {
  ASSERT_TRUE(pool_->CreateReports("201305", 1, nullptr, {"QJFYMXB"}));
  tax::TRI_Nsbb* expense = Report("201305", "QJFYMXB");
  expense->SetFillDate(rtl::EncodeDate(2013, 6, 6));
  std::vector<std::string> list;
  // The list holds "name=value" lines, split below at the first "=".
  tax::FillExportParams(list, *expense);
  std::map<std::string, std::string> values;
  std::string order;
  for (const std::string& line : list) {
    values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    order += line.substr(0, line.find('=')) + ",";
  }
  EXPECT_EQ(order,
            "version,pyrmc,PYRSBH,SSSQ,SSQ,SSQy,SSQm,SSND,SSQ_Q,SSQ_Qcn,SSQ_Z,SSQ_Zcn,SSQ_Q6,SSQ_Z6,SSQLX,TBRQ,TBRQTEN,"
            "SBRQ,SBRQTEN,SBRQ14,SBRQcn,PC,SN,");
  // QJFYMXB is quarterly, so a monthly period gives the quarter's first and last day, its first
  // month in six digits and SSQLX 2.
  EXPECT_EQ(values["SSQ_Q"] + "|" + values["SSQ_Z"] + "|" + values["SSQ_Q6"] + "|" + values["SSQLX"],
            "20130401|20130630|201304|2");
  // SBRQ14 and SBRQcn come from the pinned clock; TBRQTEN comes from the report's fill date.
  EXPECT_EQ(values["SBRQ14"] + "|" + values["SBRQcn"] + "|" + values["TBRQTEN"], "20130610090807|2013年06月10日|2013-06-06");
  // Longer names first would not matter: macros are whole "$name$" texts.
  EXPECT_EQ(tax::ReplaceParamMacros("$SSQ$_$SSQ_Q$_$SN$_$NOSUCH$", list), "201305_20130401_1_$NOSUCH$");
}

// --- files without the engine -------------------------------------------------------

std::string DetailFile(int records, bool withCk) {
  // Builds a detail file with `records` numbered records and, if asked, an extra "CK" list of two.
  std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<taxML><bqFpmxxx><body><zzsFpmxxx>";
  for (int i = 0; i < records; ++i) xml += "<mxxx><xh>" + std::to_string(i) + "</xh></mxxx>";
  xml += "</zzsFpmxxx>";
  if (withCk) xml += "<zzsFpmxxxCK><mxxx><xh>ck1</xh></mxxx><mxxx><xh>ck2</xh></mxxx></zzsFpmxxxCK>";
  return xml + "</body></bqFpmxxx></taxML>\n";
}

// The "xh" text of every child of the detail list, in document order.
std::vector<std::string> Records(const std::string& file) {
  platform::XmlDocument doc;
  doc.LoadFromFile(file);
  std::vector<std::string> xh;
  platform::XmlNode list = doc.DocumentElement().FirstChildElement("bqFpmxxx").FirstChildElement("body").FirstChildElement(
      "zzsFpmxxx");
  for (platform::XmlNode n = list.FirstChild(); n; n = n.NextSibling()) xh.push_back(n.FirstChildElement("xh").Text());
  return xh;
}

TEST(TaxMLDetail, InvoiceDetailsAreMergedAndSplitIntoPartsOfFifty) {
  levyra_test::TempDir tmp;
  // The base name carries _1_1_, so part names must replace those counts.
  const std::string base = platform::FromNativePath(tmp.path()) + "\\taxML_YBPYRFPMXXX_1_1_20130501_20130531_1_V10.xml";
  struct Case {
    int records;
    std::vector<std::string> parts;
    std::vector<size_t> sizes;
  } cases[] = {
      {120, {"_3_1_", "_3_2_", "_3_3_"}, {50, 50, 20}},
      {50, {"_1_1_"}, {50}},
      {100, {"_2_1_", "_2_2_"}, {50, 50}},
  };
  for (const Case& c : cases) {
    WriteBytes(platform::ResolveStoredPath(base), DetailFile(c.records, false));
    const std::vector<std::string> parts = tax::SplitDetailXmlFile(base);
    ASSERT_EQ(parts.size(), c.parts.size()) << c.records;
    int next = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      EXPECT_NE(parts[i].find(c.parts[i]), std::string::npos) << parts[i];
      const std::vector<std::string> xh = Records(parts[i]);
      ASSERT_EQ(xh.size(), c.sizes[i]);
      // Each part starts where the previous ended, so records keep their order across parts.
      EXPECT_EQ(xh.front(), std::to_string(next));
      next += static_cast<int>(xh.size());
      EXPECT_TRUE(WellFormed(parts[i]));
    }
    // With 50 or fewer records the single part keeps the base name, so the base file survives only
    // then.
    EXPECT_EQ(fs::exists(platform::ResolveStoredPath(base)), c.records <= 50);
    // Cleared between cases, so leftover parts cannot be counted.
    for (const auto& e : fs::directory_iterator(tmp.path())) fs::remove(e.path());
  }

  // The "CK" records go after the others, in their order.
  WriteBytes(platform::ResolveStoredPath(base), DetailFile(2, true));
  // Appends the CK records to the main list and removes the CK list itself.
  tax::MergeDetailRecords(base);
  EXPECT_EQ(Records(base), (std::vector<std::string>{"0", "1", "ck1", "ck2"}));
  EXPECT_EQ(ReadBytes(platform::ResolveStoredPath(base)).find("zzsFpmxxxCK"), std::string::npos);
  // Without a record list nothing is listed.
  WriteBytes(platform::ResolveStoredPath(base), "<?xml version=\"1.0\" encoding=\"GBK\"?><taxML/>");
  // A document without the detail list gives no parts.
  EXPECT_TRUE(tax::SplitDetailXmlFile(base).empty());
}

TEST(TaxMLCleanup, UnfilledStatementsAndEmptyListsLeaveTheDocument) {
  struct Case {
    const char* report;
    const char* templ;
    const char* in;
    const char* out;
  } cases[] = {
      // A statement whose fill mark still holds its cell id (any case) goes.
      {"X", "taxML_2013CWBBYBQY_$SSQ_Z$_$PYRSBH$_V10.xml",
       "<r><cwbbybqysbxx><body><YbqyCwbbxx><zcfzb><zcfzb_tbxx><zcfzb_tblc>b2</zcfzb_tblc></zcfzb_tbxx></zcfzb>"
       "<lrb><lrb_tbxx><lrb_tblc>1</lrb_tblc></lrb_tbxx></lrb></YbqyCwbbxx></body></cwbbybqysbxx></r>",
       "<r><cwbbybqysbxx><body><YbqyCwbbxx><lrb><lrb_tbxx><lrb_tblc>1</lrb_tblc></lrb_tbxx></lrb></YbqyCwbbxx></body>"
       "</cwbbybqysbxx></r>"},
      {"ZZSZBY_YGZ", "",
       "<r><JMSMXB><x/></JMSMXB><SB_FB_DKDJPZDJ><SB_FB_DKDJPZDJ_SBXX/></SB_FB_DKDJPZDJ><SB_FB_YSFWJCXMQD/>"
       "<SB_FLZLS><SB_FLZLS_BTXX><SB_FLZLS_PYRMC>B1</SB_FLZLS_PYRMC></SB_FLZLS_BTXX></SB_FLZLS></r>",
       "<r><SB_FB_DKDJPZDJ><SB_FB_DKDJPZDJ_SBXX/></SB_FB_DKDJPZDJ></r>"},
      {"FQDQDZCP2012", "",
       "<r><sbbFqdqdzcpcljj><body><sb_fqdqdzcpcljj><sbbfqdqdzcpcljjxx><zspm_dm/></sbbfqdqdzcpcljjxx>"
       "<sbbfqdqdzcpcljjxx><zspm_dm>1</zspm_dm></sbbfqdqdzcpcljjxx><sbbfqdqdzcpcljjxx><zspm_dm></zspm_dm>"
       "</sbbfqdqdzcpcljjxx></sb_fqdqdzcpcljj></body></sbbFqdqdzcpcljj></r>",
       "<r><sbbFqdqdzcpcljj><body><sb_fqdqdzcpcljj><sbbfqdqdzcpcljjxx><zspm_dm>1</zspm_dm></sbbfqdqdzcpcljjxx>"
       "</sb_fqdqdzcpcljj></body></sbbFqdqdzcpcljj></r>"},
      // A wine schedule without quantity goes; otherwise brand quotes turn full-width.
      {"YLXFSSYPF", "",
       "<r><x><body><sbbXfs2008YlxfsSypfBody><sbbXfs2008YlxfsSypfFb1><fb1Hjxx><xssl>0</xssl></fb1Hjxx>"
       "</sbbXfs2008YlxfsSypfFb1></sbbXfs2008YlxfsSypfBody></body></x></r>",
       "<r><x><body><sbbXfs2008YlxfsSypfBody/></body></x></r>"},
      {"YLXFSSYPF", "",
       "<r><x><body><sbbXfs2008YlxfsSypfBody><sbbXfs2008YlxfsSypfFb1><fb1Hjxx><xssl>2</xssl></fb1Hjxx>"
       "<fb1Mxxx><jyphgg>\"红\"牌</jyphgg></fb1Mxxx></sbbXfs2008YlxfsSypfFb1></sbbXfs2008YlxfsSypfBody></body></x></r>",
       "<r><x><body><sbbXfs2008YlxfsSypfBody><sbbXfs2008YlxfsSypfFb1><fb1Hjxx><xssl>2</xssl></fb1Hjxx>"
       "<fb1Mxxx><jyphgg>”红”牌</jyphgg></fb1Mxxx></sbbXfs2008YlxfsSypfFb1></sbbXfs2008YlxfsSypfBody></body></x></r>"},
      // Farm produce: the head takes the summary's name and the parameters.
      {"NCPHDKCZZS2012", "",
       "<r><slSbbtjNcpZzsjxsedk><head><publicHead><pyrsbh/><pyrmc/><tbrq/><sssq><rqQ/><rqZ/></sssq></publicHead></head>"
       "<body><hzb><mc>甲</mc></hzb><trcc/><cb><CbMxxx/></cb></body></slSbbtjNcpZzsjxsedk><headAffix><sbrq/></headAffix></r>",
       "<r><slSbbtjNcpZzsjxsedk><head><publicHead><pyrsbh>350100000000001</pyrsbh><pyrmc>甲</pyrmc><tbrq>20130605</tbrq>"
       "<sssq><rqQ>20130401</rqQ><rqZ>20130630</rqZ></sssq></publicHead></head><body><hzb/><cb><CbMxxx/></cb></body>"
       "</slSbbtjNcpZzsjxsedk><headAffix><sbrq>20130610</sbrq></headAffix></r>"},
      // Equity acquisitions: each transferor's records go to its item, in order.
      {"X", "taxML_QYCZCLBGB_$SSQ_Q$_$SSQ_Z$_$PYRSBH$_V10.xml",
       "<QyczsdsTsxswclBgb><sbQyczGqsg><sbQyczGqsgZb1><item><gqzrfPyrsbh>A</gqzrfPyrsbh></item>"
       "<item><gqzrfPyrsbh>B</gqzrfPyrsbh></item></sbQyczGqsgZb1><sbQyczGqsgZb1_MyAdd><sbQyczGqsgZb11>"
       "<m><gqzrfPyrsbh>A</gqzrfPyrsbh><n>1</n></m><m><gqzrfPyrsbh>C</gqzrfPyrsbh></m>"
       "<m><gqzrfPyrsbh>A</gqzrfPyrsbh><n>2</n></m></sbQyczGqsgZb11></sbQyczGqsgZb1_MyAdd></sbQyczGqsg></QyczsdsTsxswclBgb>",
       "<QyczsdsTsxswclBgb><sbQyczGqsg><sbQyczGqsgZb1><item><gqzrfPyrsbh>A</gqzrfPyrsbh><sbQyczGqsgZb11>"
       "<m><gqzrfPyrsbh>A</gqzrfPyrsbh><n>1</n></m><m><gqzrfPyrsbh>A</gqzrfPyrsbh><n>2</n></m></sbQyczGqsgZb11></item>"
       "<item><gqzrfPyrsbh>B</gqzrfPyrsbh></item></sbQyczGqsgZb1></sbQyczGqsg></QyczsdsTsxswclBgb>"},
      // A path that is not there changes nothing.
      {"ZZSZBY_YGZ", "", "<r><other/></r>", "<r><other/></r>"},
  };
  // Parameters the farm-produce case writes into its head; the other cases ignore them.
  const std::vector<std::string> list = {"PYRSBH=350100000000001", "SSQ_Q=20130401", "SSQ_Z=20130630", "TBRQ=20130605",
                                         "SBRQ=20130610"};
  for (const Case& c : cases) {
    platform::XmlDocument doc, want;
    doc.LoadFromText(c.in);
    want.LoadFromText(c.out);
    // The report id or the template name selects which cleanup rules run, depending on the case.
    tax::CleanDeclDocument(doc, c.report, c.templ, list);
    // Both sides pass through load and save, so formatting differences cannot cause a mismatch.
    EXPECT_EQ(doc.SaveToText(), want.SaveToText()) << c.report << c.templ;
  }
}

TEST(TaxMLGroupProp, PeriodPartsCaptionsAndSetBackRules) {
  tax::TGroupProp group;
  EXPECT_EQ(group.GetPeriodText(), "");
  group.SetPeriod("2013051");
  // A seven-character period is stored as given, but year and month stay 0.
  EXPECT_EQ(group.Period() + "|" + std::to_string(group.Year()) + "|" + std::to_string(group.Month()), "2013051|0|0");
  group.SetYear(2013);
  group.SetMonth(3);
  // Setting year and month rebuilds the period as six digits.
  EXPECT_EQ(group.Period(), "201303");
  group.FBatch = 2;
  const char* texts[] = {"2013年", "2013年3月", "", "2013年3月批次2"};
  // Kind 2 is skipped: its text is not checked.
  for (int kind = 0; kind < 4; ++kind) {
    group.FTextKind = kind;
    if (kind != 2) {
      EXPECT_EQ(group.GetPeriodText().substr(0, std::string(texts[kind]).size()), texts[kind]) << kind;
    }
  }
  EXPECT_EQ(tax::ReportStateCaption(4), "预申报");
  EXPECT_EQ(tax::ReportStateCaption(6), "未知");
  EXPECT_EQ(tax::ReportStateCaption(7), "");
  EXPECT_EQ(tax::ReportGroupCaption(2) + tax::ReportGroupCaption(3), "季报");
  std::string unaudited;
  for (int s = 0; s <= 6; ++s) unaudited += tax::CanSetUnaudited(s) ? '1' : '0';
  // Only states 2, 3 and 5 allow setting a report back to unaudited.
  EXPECT_EQ(unaudited, "0011010");
  tax::TRI_Nsbb report("X", 1, 1, "201305");
  report.FState = tax::kStateNotAudited;
  // Setting a not-audited report back to unsaved depends on the flag; an audited one is refused
  // even with it.
  EXPECT_TRUE(tax::CanSetUnsavedIn(report, true));
  EXPECT_FALSE(tax::CanSetUnsavedIn(report, false));
  report.FState = tax::kStateAudited;
  EXPECT_FALSE(tax::CanSetUnsavedIn(report, true));
}

}  // namespace
