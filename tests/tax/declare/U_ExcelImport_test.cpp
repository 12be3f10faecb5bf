#include "tax/declare/U_ExcelImport.h"

#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "platform/zip/archive.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_RIPool.h"

#include "rtl/exceptions.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/BoxCloser.h"
#include "support/DataTemplate.h"
#include "support/Files.h"
#include "support/SampleTaxpayer.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using levyra_test::ReadBytes;
using levyra_test::WriteBytes;

std::string Utf8(const std::string& gbk) { return platform::toQ(gbk).toUtf8().toStdString(); }

void Put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  WriteBytes(file, bytes);
}

// An .xlsx of our own: the sheet "明细" after an empty first sheet; texts as
// shared strings, inline strings and numbers.
fs::path WriteWorkbook(const fs::path& dir, const std::string& firstDay, const std::string& lastDay,
                       const std::string& taxpayer = "350100000000001") {
  const fs::path parts = dir / "parts";
  fs::remove_all(parts);
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  const std::string ns = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const std::string sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  Put(parts / "[Content_Types].xml",
      head + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + sml + "sheet.main+xml\"/>"
             "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + sml + "worksheet+xml\"/>"
             "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" + sml + "worksheet+xml\"/>"
             "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + sml + "sharedStrings+xml\"/></Types>");
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  Put(parts / "_rels" / ".rels",
      head + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  Put(parts / "xl" / "workbook.xml",
             head + "<workbook" + ns +
                 " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                 "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"" +
                 Utf8("明细") + "\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>");
  Put(parts / "xl" / "_rels" / "workbook.xml.rels",
             head + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                    "<Relationship Id=\"rId2\" Type=\"" + rel + "worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
                    "<Relationship Id=\"rId3\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
                    "</Relationships>");
  Put(parts / "xl" / "sharedStrings.xml",
             head + "<sst" + ns + "><si><t>0101</t></si><si><r><t>03</t></r><r><t>01</t></r></si><si><t>" +
                 Utf8("含运费") + "</t></si></sst>");
  Put(parts / "xl" / "worksheets" / "sheet1.xml", head + "<worksheet" + ns + "><sheetData/></worksheet>");
  auto inl = [](const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  auto num = [](const std::string& ref, const std::string& v) { return "<c r=\"" + ref + "\"><v>" + v + "</v></c>"; };
  auto shared = [](const std::string& ref, int i) {
    return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(i) + "</v></c>";
  };
  Put(parts / "xl" / "worksheets" / "sheet2.xml",
             head + "<worksheet" + ns + "><sheetData>" + "<row r=\"1\">" + inl("B1", taxpayer) + "</row>" +
                 "<row r=\"2\">" + inl("B2", firstDay) + "</row><row r=\"3\">" + inl("B3", lastDay) + "</row>" +
                 "<row r=\"5\">" + shared("A5", 0) + num("C5", "100") + num("AB5", "1") + shared("E5", 2) +
                 "</row><row r=\"6\">" + shared("A6", 1) + num("C6", "200") + num("AB6", "2") + "</row>" +
                 "<row r=\"7\">" + inl("A7", "0401") + num("C7", "300.5") + num("AB7", "3") + "</row>" +
                 "<row r=\"9\">" + inl("A9", "0501") + "</row></sheetData></worksheet>");
  const fs::path book = dir / "book.xlsx";
  fs::remove(book);
  std::string reason;
  EXPECT_TRUE(platform::ZipFolder(book, parts, &reason)) << reason;
  return book;
}

TEST(ExcelImport, CellReferencesAndReportIds) {
  struct Case {
    const char* ref;
    int column, row;
  };
  for (const Case& c : std::vector<Case>{{"A1", 0, 0},
                                         {"z10", 25, 9},
                                         {"AA3", 26, 2},
                                         {"ab7", 27, 6},
                                         {"B123456", 1, 1233},
                                         {"12", -1, -1},
                                         {"ABC1", -1, -1},
                                         {"A", -1, -1}}) {
    int32_t column, row;
    tax::ParseExcelCellRef(c.ref, column, row);
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(c.column, c.row)) << c.ref;
  }
  EXPECT_TRUE(tax::IsFpmxImportReport("ZZSFBY2_CKTS"));
  EXPECT_TRUE(tax::IsFpmxImportReport("FBY2_JK"));
  EXPECT_FALSE(tax::IsFpmxImportReport("ZZSXGM"));
}

TEST(ExcelImport, WorkbookSheetsAreReadByNameOrFirst) {
  levyra_test::TempDir tmp;
  const fs::path book = WriteWorkbook(tmp.path(), "20130501", "20130531");
  const tax::TWorkSheet sheet = tax::ReadWorkSheet(book, "明细");
  EXPECT_EQ(sheet.CellText("A5"), "0101");
  EXPECT_EQ(sheet.CellText("A6"), "0301");
  EXPECT_EQ(sheet.CellText("E5"), "含运费");
  EXPECT_EQ(sheet.CellText("ab7"), "3");
  EXPECT_EQ(sheet.CellText("C7"), "300.5");
  EXPECT_TRUE(tax::ReadWorkSheet(book, "none").FCells.empty());
  WriteBytes(tmp.path() / "not.xls", "not a workbook");
  EXPECT_THROW(tax::ReadWorkSheet(tmp.path() / "not.xls", ""), rtl::Exception);
}

TEST(ExcelImport, AnXlsMadeByLibreOfficeReadsAsItsXlsx) {
  if (QStandardPaths::findExecutable("soffice").isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
  levyra_test::TempDir tmp;
  const fs::path book = WriteWorkbook(tmp.path(), "20130501", "20130531");
  QProcess p;
  p.start("soffice", {"--headless", "--convert-to", "xls", "--outdir", QString::fromStdString(tmp.path().native()),
                      QString::fromStdString(book.native())});
  ASSERT_TRUE(p.waitForFinished(120000));
  const tax::TWorkSheet xls = tax::ReadWorkSheet(tmp.path() / "book.xls", "明细");
  EXPECT_EQ(xls.FCells, tax::ReadWorkSheet(book, "明细").FCells);
}

TEST(ExcelImport, XmlTextsFollowAnElementPath) {
  levyra_test::TempDir tmp;
  const std::string file = platform::FromNativePath(tmp.path() / "d.xml");
  WriteBytes(tmp.path() / "d.xml",
             "<?xml version=\"1.0\" encoding=\"GBK\"?><taxML><head><nsrsbh>3501</nsrsbh><mc>甲</mc></head></taxML>");
  EXPECT_EQ(tax::ReadXmlFileAsGbk(file, "head,nsrsbh"), "3501");
  EXPECT_EQ(tax::ReadXmlFileAsGbk(file, "head,mc"), "甲");
  EXPECT_EQ(tax::ReadXmlFileAsGbk(file, "head,none"), "");
  EXPECT_EQ(tax::ReadXmlFileAsGbk(file + "x", "head"), "");
}

class ExcelRows : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }
  // A fresh unit with the period's expense schedule.
  void Open() {
    if (tax::G_Global) TearDown();
    tmpHolder_ = std::make_unique<levyra_test::TempDir>();
    ASSERT_TRUE(levyra_test::OpenSampleTaxpayer(tmpHolder_->path(), LEVYRA_SAMPLE_TASK, levyra_test::DataTemplate(),
                                                VENNEX_LIB_DIR));
    ASSERT_TRUE(tax::G_PoolManager->CreateReports("201305", 1, nullptr, {"QJFYMXB"}));
    report_ = tax::G_PoolManager->FindGroupPool("201305", 1)->FindReport("QJFYMXB", 1);
  }
  void TearDown() override {
    tax::FreeGlobal();
    tax::GlobalParts() = {};
  }
  tax::TExcelImportConfig Config(const std::string& mapSection) {
    const std::string ini = platform::FromNativePath(tmpHolder_->path() / "ImpExcelCfg_QJFYMXB.ini");
    WriteBytes(tmpHolder_->path() / "ImpExcelCfg_QJFYMXB.ini",
               "[ImportFileInfo]\r\nFileFilter=Excel|*.xlsx\r\nSheetName=明细\r\n[ReortInfo]\r\nPYRSBH=B1\r\n"
               "BBQQ=b2\r\nBBQZ=B3\r\n[Report2CellMap]\r\n" +
                   mapSection);
    return tax::ReadExcelImportConfig(ini);
  }
  // The key and amount columns of the report's rows, "key/amount/rate/remark;".
  std::string Rows() {
    std::string text;
    for (int r = 0;; ++r) {
      std::string key, amount, rate, remark;
      report_->GetCellValue("A4", r, key);
      if (key.empty()) return text;
      report_->GetCellValue("C4", r, amount);
      report_->GetCellValue("D4", r, rate);
      report_->GetCellValue("E4", r, remark);
      text += key + "/" + amount + "/" + rate + "/" + remark + ";";
    }
  }

  std::unique_ptr<levyra_test::TempDir> tmpHolder_;
  tax::TReportInfo* report_ = nullptr;
};

TEST_F(ExcelRows, RowsFillAfterTheReportsOwnAsTheMapSays) {
  const std::string map = "A4=A\r\nRowTo=x\r\nC4=C\r\nD4=ab\r\nE4=E\r\n";
  struct Case {
    const char* what;
    std::string rows, first, last;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"up to the first empty key", "RowFrom=5\r\n", "2013-05-01", "2013/05/31",
       "0101/100/1/含运费;0301/200/2/;0401/300.5/3/;"},
      {"one row", "RowFrom=6\r\nRowTo=6\r\n", "2013 05 01", "20130531", "0301/200/2/;"},
      {"no first row", "", "20130501", "20130531", ""},
  };
  for (const Case& c : cases) {
    Open();
    const fs::path book = WriteWorkbook(tmpHolder_->path(), c.first, c.last);
    const tax::TExcelImportConfig config = Config(c.rows + map);
    ASSERT_EQ(config.FCellMap.size(), 4u) << c.what << config.FTaxpayerRef << config.FSheetName;
    ASSERT_EQ(config.FCellMap.front().first, "A4") << c.what;
    EXPECT_TRUE(tax::ImportExcelRows(*report_, tax::ReadWorkSheet(book, config.FSheetName), config,
                                     "350100000000001"))
        << c.what;
    EXPECT_EQ(Rows(), c.expected) << c.what;
  }
}

TEST_F(ExcelRows, ImportedRowsFollowTheRowsThereAndAForeignSheetChangesNothing) {
  report_->SetCellValue("A4", "0001", 0);
  const tax::TExcelImportConfig config = Config("RowFrom=7\r\nA4=A\r\nC4=C\r\n");
  const tax::TWorkSheet sheet = tax::ReadWorkSheet(WriteWorkbook(tmpHolder_->path(), "20130501", "20130531"), "明细");
  ASSERT_TRUE(tax::ImportExcelRows(*report_, sheet, config, "350100000000001"));
  EXPECT_EQ(Rows(), "0001///;0401/300.5//;");

  for (auto [taxpayer, first] : {std::pair{"350100000000002", "20130501"}, std::pair{"350100000000001", "20130401"}}) {
    levyra_test::BoxCloser boxes;
    EXPECT_FALSE(tax::ImportExcelRows(*report_, tax::ReadWorkSheet(WriteWorkbook(tmpHolder_->path(), first, "20130531", taxpayer), "明细"), config, "350100000000001"));
    EXPECT_EQ(boxes.texts_, std::vector<std::string>{"要导入的数据和当前报表的纳税人识别号或报表期信息不符！"});
    EXPECT_EQ(Rows(), "0001///;0401/300.5//;");
  }
}

}  // namespace
