#include "tax/declare/U_ExcelImport.h"

#include "platform/codec/codec.h"
#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "platform/zip/archive.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_RIPool.h"
#include "tax/declare/U_ExcelImport_read.h"
#include "folium/facade/uReportComponents.h"

#include "rtl/AnsiText.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <QStandardPaths>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/BoxCloser.h"
#include "support/ChildRun.h"
#include "support/DataTemplate.h"
#include "support/Files.h"
#include "support/SampleTaxpayer.h"
#include "support/StoredZip.h"
#include "support/TempDir.h"
#include "support/Tools.h"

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
                                         {"B123456", 1, 123455},
                                         {"A10000", 0, 9999},
                                         {"A50004", 0, 50003},
                                         {"A1048576", 0, 1048575},
                                         {"A1048577", -1, -1},
                                         {"A0", -1, -1},
                                         {"A99999999999", -1, -1},
                                         {"12", -1, -1},
                                         {"ABC1", -1, -1},
                                         {"A", -1, -1}}) {
    int32_t column, row;
    tax::ParseExcelCellRef(c.ref, column, row);
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(c.column, c.row)) << c.ref;
    if (c.row >= 0) {
      EXPECT_EQ(tax::ExcelCellRef(column, row), rtl::UpperCase(c.ref));
    }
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
  try {
    tax::ReadWorkSheet(book, "汇总");
    ADD_FAILURE() << "a missing sheet was read";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Excel文件中找不到工作表汇总：" + platform::Utf8ToGbk(book.string()));
  }
  WriteBytes(tmp.path() / "not.xls", "not a workbook");
  EXPECT_THROW(tax::ReadWorkSheet(tmp.path() / "not.xls", ""), rtl::Exception);
}

TEST(ExcelImport, AnXlsMadeByLibreOfficeReadsAsItsXlsx) {
  if (QStandardPaths::findExecutable("soffice").isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
  levyra_test::TempDir tmp;
  const fs::path book = WriteWorkbook(tmp.path(), "20130501", "20130531");
  // a profile of its own: the user's would be written to, and one in use by
  // another conversion makes this one wait or do nothing
  levyra_test::Tool("soffice", {"-env:UserInstallation=file://" + QString::fromStdString((tmp.path() / "profile").native()),
                                "--headless", "--convert-to", "xls", "--outdir", QString::fromStdString(tmp.path().native()),
                                QString::fromStdString(book.native())});
  ASSERT_TRUE(fs::exists(tmp.path() / "book.xls")) << "LibreOffice made no .xls";
  const tax::TWorkSheet xls = tax::ReadWorkSheet(tmp.path() / "book.xls", "明细");
  EXPECT_EQ(xls.FCells, tax::ReadWorkSheet(book, "明细").FCells);
}

const fs::path kBooks = fs::path(LEVYRA_TEST_DATA) / "tax" / "declare" / "excel";

// Every cell of a sheet: its text, or "!" and why it cannot be imported.
std::map<std::string, std::string> SheetCells(const fs::path& book, const std::string& sheet) {
  const tax::TWorkSheet read = tax::ReadWorkSheet(book, sheet);
  std::map<std::string, std::string> cells;
  for (const auto& [key, text] : read.FCells) cells[tax::ExcelCellRef(key.first, key.second)] = text;
  for (const auto& [key, why] : read.FProblems) cells[tax::ExcelCellRef(key.first, key.second)] += "!" + why;
  return cells;
}

// The workbooks of tests/data/tax/declare/excel (make.sh): what openpyxl
// wrote, and what LibreOffice saved of it after calculating it, as .xlsx
// and as .xls. openpyxl saves formulas without results and its workbook
// part without an XML declaration.
TEST(ExcelImport, WorkbooksOfOtherProgramsReadAsTheyWereWritten) {
  const std::string noResult = "!公式没有保存计算结果";
  struct Cell {
    const char* sheet;
    const char* ref;
    std::string libreOffice, openpyxl;
  };
  const std::vector<Cell> table = {
      {"明细", "A1", "纳税人识别号", "纳税人识别号"},
      {"明细", "B1", "350100000000001", "350100000000001"},
      {"明细", "A2", "所属期起", "所属期起"},
      {"明细", "B2", "2013-05-01", "2013-05-01"},
      {"明细", "A3", "所属期止", "所属期止"},
      {"明细", "B3", "2013-05-31", "2013-05-31"},
      {"明细", "A4", "代码", "代码"},
      {"明细", "C4", "金额", "金额"},
      {"明细", "D4", "加倍", "加倍"},
      {"明细", "E4", "已开票", "已开票"},
      {"明细", "F4", "开票时间", "开票时间"},
      {"明细", "G4", "备注", "备注"},
      {"明细", "A5", "0301", "0301"},
      {"明细", "C5", "300", "300"},
      {"明细", "D5", "600", noResult},
      {"明细", "E5", "TRUE", "TRUE"},
      {"明细", "F5", "2013-05-02 09:30:00", "2013-05-02 09:30:00"},
      {"明细", "G5", "含运费", "含运费"},
      {"明细", "A6", "0101", "0101"},
      {"明细", "C6", "100", "100"},
      {"明细", "D6", "200", noResult},
      {"明细", "E6", "FALSE", "FALSE"},
      {"明细", "F6", "2013-05-03 14:00:05", "2013-05-03 14:00:05"},
      {"明细", "G6", "办公用品", "办公用品"},
      {"明细", "A7", "0201", "0201"},
      {"明细", "C7", "200.5", "200.5"},
      {"明细", "D7", "401", noResult},
      {"明细", "E7", "TRUE", "TRUE"},
      {"明细", "F7", "2013-05-31 00:00:00", "2013-05-31 00:00:00"},
      {"问题", "A1", "!错误值#DIV/0!", noResult},
      {"问题", "A2", "!错误值#N/A", "!错误值#N/A"},
      {"问题", "A3", "!含有GBK字符集以外的字符", "!含有GBK字符集以外的字符"},
      {"问题", "A4", "abcx", noResult},
      {"问题", "A5", "abc", "abc"},
      {"问题", "A6", "12:30:00", "12:30:00"},
  };
  for (const char* file : {"libreoffice.xlsx", "libreoffice.xls", "openpyxl.xlsx"})
    for (const char* sheet : {"明细", "问题"}) {
      std::map<std::string, std::string> expected;
      for (const Cell& c : table)
        if (std::string(c.sheet) == sheet)
          expected[c.ref] = std::string(file).find("openpyxl") == 0 ? c.openpyxl : c.libreOffice;
      EXPECT_EQ(SheetCells(kBooks / file, sheet), expected) << file << " " << sheet;
    }
  EXPECT_TRUE(SheetCells(kBooks / "libreoffice.xls", "").empty()) << "the first sheet is empty";
}

// Damaged workbooks: cut short or with bytes changed, each is read or
// refused with a reason, never crashed or hung on.
TEST(ExcelImport, DamagedWorkbooksAreRefusedWithAReason) {
  levyra_test::TempDir tmp;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  auto tryRead = [&](const fs::path& file) {
    try {
      tax::ReadWorkSheet(file, "明细");
    } catch (const rtl::Exception& e) {
      EXPECT_FALSE(e.Message().empty());
    }
  };
  const std::string xls = ReadBytes(kBooks / "libreoffice.xls");
  for (size_t cut = 0; cut < xls.size(); cut += 97) {
    WriteBytes(tmp.path() / "cut.xls", xls.substr(0, cut));
    tryRead(tmp.path() / "cut.xls");
  }
  for (int i = 0; i < 400; ++i) {
    std::string bent = xls;
    for (int k = 0; k < 4; ++k) bent[next() % bent.size()] = static_cast<char>(next() >> 16);
    WriteBytes(tmp.path() / "bent.xls", bent);
    tryRead(tmp.path() / "bent.xls");
  }
  // A sheet part cut short anywhere.
  const fs::path book = WriteWorkbook(tmp.path(), "20130501", "20130531");
  std::string sheet;
  ASSERT_TRUE(platform::ReadZipEntry(book, "xl/worksheets/sheet2.xml", sheet));
  for (size_t cut = 0; cut < sheet.size(); cut += 23) {
    WriteBytes(tmp.path() / "parts" / "xl" / "worksheets" / "sheet2.xml", sheet.substr(0, cut));
    fs::remove(tmp.path() / "cut.xlsx");
    ASSERT_TRUE(platform::ZipFolder(tmp.path() / "cut.xlsx", tmp.path() / "parts"));
    tryRead(tmp.path() / "cut.xlsx");
  }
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

  // Every row as "key/amount/rate/remark", sorted: read in one pass.
  std::vector<std::string> SortedRows() {
    folium::TFoliumVarCellDatas data;
    tax::G_ReportTask->GetReportData(report_->FKey, data, -1);
    std::vector<std::string> rows;
    for (const auto& cells : data) {
      std::map<std::string, std::string> byName;
      for (const auto& c : cells) byName[c.Name] = c.Value;
      rows.push_back(byName["A4"] + "/" + byName["C4"] + "/" + byName["D4"] + "/" + byName["E4"]);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  bool Import(const std::string& book, const tax::TExcelImportConfig& config) {
    return tax::ImportExcelRows(*report_, tax::ReadImportSheet(kBooks / book, config), config, "350100000000001");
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
    EXPECT_FALSE(tax::ImportExcelRows(
        *report_, tax::ReadWorkSheet(WriteWorkbook(tmpHolder_->path(), first, "20130531", taxpayer), "明细"), config,
        "350100000000001"));
    EXPECT_EQ(boxes.texts_, std::vector<std::string>{"要导入的数据和当前报表的纳税人识别号或报表期信息不符！"});
    EXPECT_EQ(Rows(), "0001///;0401/300.5//;");
  }
}

}  // namespace

namespace {

TEST_F(ExcelRows, RowsOfOtherProgramsWorkbooksLandWholeWhateverTheOrderOfTheirCodes) {
  const std::string map = "RowFrom=5\r\nA4=A\r\nC4=C\r\nD4=D\r\nE4=G\r\n";
  for (const char* book : {"libreoffice.xlsx", "libreoffice.xls"}) {
    Open();
    // The first day there is a date cell, the last a text.
    ASSERT_TRUE(Import(book, Config(map))) << book;
    EXPECT_EQ(SortedRows(),
              (std::vector<std::string>{"0101/100/200/办公用品", "0201/200.5/401/", "0301/300/600/含运费"}))
        << book;
  }
  Open();
  levyra_test::BoxCloser boxes;
  EXPECT_FALSE(Import("openpyxl.xlsx", Config(map)));
  EXPECT_EQ(boxes.texts_, std::vector<std::string>{"以下单元格的内容无法导入，请在Excel中改正后重新导入：\r\n"
                                                   "D5：公式没有保存计算结果\r\nD6：公式没有保存计算结果\r\n"
                                                   "D7：公式没有保存计算结果"});
  EXPECT_TRUE(SortedRows().empty());
}

// rows12000.xlsx: row r (5 to 12004) holds the code r * 7919 mod 100000 in
// five digits and the amount r.
TEST_F(ExcelRows, LongSheetsAreReadAtTheirOwnRowsAndEndWithTheirLastRow) {
  auto row = [](int r) {
    char code[8];
    std::snprintf(code, sizeof code, "%05d", r * 7919 % 100000);
    return std::string(code) + "/" + std::to_string(r) + "//";
  };
  ASSERT_TRUE(Import("rows12000.xlsx", Config("RowFrom=10000\r\nRowTo=10002\r\nA4=A\r\nC4=C\r\n")));
  std::vector<std::string> expected = {row(10000), row(10001), row(10002)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedRows(), expected);

  Open();
  ASSERT_TRUE(Import("rows12000.xlsx", Config("RowFrom=5\r\nRowTo=2147483647\r\nA4=A\r\nC4=C\r\n")));
  expected.clear();
  for (int r = 5; r <= 12004; ++r) expected.push_back(row(r));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedRows(), expected);
}

}  // namespace

// The .xls reader: compound files and records made here, bent as damage
// bends them.
namespace {

std::string Repeat(const std::string& item, size_t times) {
  std::string out;
  out.reserve(item.size() * times);
  for (size_t i = 0; i < times; ++i) out += item;
  return out;
}

std::string Le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v) + Le16(v >> 16); }
void Put32(std::string& bytes, size_t at, uint32_t v) {
  // A table the builder outgrows (one FAT sector) fails the test rather than growing.
  if (at + 4 > bytes.size()) throw std::out_of_range("past the sector");
  bytes.replace(at, 4, Le32(v));
}

constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;

std::string Record(uint16_t type, const std::string& body) {
  return Le16(type) + Le16(static_cast<uint32_t>(body.size())) + body;
}
std::string CellHead() { return Le16(0) + Le16(0) + Le16(0); }  // A1, cell format 0
std::string Text8(const std::string& text) { return Le16(static_cast<uint32_t>(text.size())) + '\0' + text; }

// The BOF of the globals (5) or of a worksheet (0x10).
std::string Bof(uint16_t kind) { return Record(0x0809, Le16(0x0600) + Le16(kind) + std::string(12, '\0')); }
// The record of a worksheet whose substream begins at `at`.
std::string SheetRecord(uint64_t at, const std::string& name = "S") {
  return Record(0x0085, Le32(static_cast<uint32_t>(at)) + std::string("\0\0", 2) + static_cast<char>(name.size()) +
                            '\0' + name);
}
const std::string kEof = Record(0x000A, "");
// The WSBOOL of a dialog sheet, and of a worksheet.
const std::string kDialog = Record(0x0081, Le16(0x0411)), kNotDialog = Record(0x0081, Le16(0x04C1));

// The workbook stream of the sheets given, each a record of a worksheet
// (type 0) in the globals and a substream of its records after its BOF.
std::string SheetsStream(const std::vector<std::pair<std::string, std::string>>& sheets) {
  std::string head = Bof(0x0005), tail;
  size_t at = head.size() + kEof.size();
  for (const auto& [name, records] : sheets) at += SheetRecord(0, name).size();
  for (const auto& [name, records] : sheets) {
    head += SheetRecord(at + tail.size(), name);
    tail += Bof(0x0010) + records + kEof;
  }
  return head + kEof + tail;
}

// The workbook stream: the globals' records, then one sheet of those cells
// (its offset as the sheet's record gives it, unless `sheetAt` is given).
std::string BiffStream(const std::string& globals, const std::string& cells, int64_t sheetAt = -1) {
  const std::string head = Bof(0x0005) + globals;
  const size_t at = head.size() + SheetRecord(0).size() + kEof.size();
  return head + SheetRecord(sheetAt < 0 ? at : static_cast<size_t>(sheetAt)) + kEof + Bof(0x0010) + cells + kEof;
}

// A compound file of the one stream "Workbook": the FAT in sector 0, the
// directory in 1, then the stream or, below 4096 bytes, the mini stream
// and the mini FAT after it. Cases bend it before taking its bytes.
struct TCompound {
  size_t Size;
  std::string Header;
  std::vector<std::string> Sectors;
  uint32_t First = 2, Count = 0, MiniFat = kEnd;

  explicit TCompound(const std::string& stream, uint16_t shift = 9) : Size(size_t{1} << shift) {
    const bool mini = stream.size() < 4096;
    std::string data = stream;
    data.resize((data.size() + Size - 1) / Size * Size, '\0');
    Count = static_cast<uint32_t>(data.size() / Size);
    Sectors.assign(2, std::string(Size, '\xFF'));
    SetFat(0, 0xFFFFFFFD);
    SetFat(1, kEnd);
    for (uint32_t i = 0; i < Count; ++i) {
      Sectors.push_back(data.substr(i * Size, Size));
      SetFat(First + i, i + 1 < Count ? First + i + 1 : kEnd);
    }
    if (mini) {
      MiniFat = Add(std::string(Size, '\xFF'));
      const uint32_t blocks = static_cast<uint32_t>((stream.size() + 63) / 64);
      for (uint32_t i = 0; i < blocks; ++i) Put32(Sectors[MiniFat], 4 * i, i + 1 < blocks ? i + 1 : kEnd);
    }
    Sectors[1] = Entry(u"Root Entry", 5, mini ? First : kEnd, mini ? Count * Size : 0, 1) +
                 Entry(u"Workbook", 2, mini ? 0 : First, stream.size(), kFree);
    Sectors[1].resize(Size, '\0');
    Header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + Le16(0x3E) + Le16(shift == 9 ? 3 : 4) +
             Le16(0xFFFE) + Le16(shift) + Le16(6) + std::string(6, '\0') + Le32(shift == 9 ? 0 : 1) + Le32(1) +
             Le32(1) + Le32(0) + Le32(4096) + Le32(MiniFat) + Le32(mini ? 1 : 0) + Le32(kEnd) + Le32(0) + Le32(0);
    for (int i = 1; i < 109; ++i) Header += Le32(kFree);
    Header.resize(Size, '\0');
  }
  static std::string Entry(const std::u16string& name, char type, uint32_t first, size_t size, uint32_t child) {
    std::string e;
    for (char16_t c : name) e += Le16(c);
    e.resize(64, '\0');
    e += Le16(static_cast<uint32_t>(name.size() + 1) * 2) + type + '\1' + Le32(kFree) + Le32(kFree) + Le32(child);
    e.resize(0x74, '\0');
    return e + Le32(first) + Le32(static_cast<uint32_t>(size)) + Le32(0);
  }
  uint32_t Add(std::string sector) {
    Sectors.push_back(std::move(sector));
    const auto n = static_cast<uint32_t>(Sectors.size() - 1);
    SetFat(n, kEnd);
    return n;
  }
  void SetFat(uint32_t n, uint32_t next) { Put32(Sectors[0], 4 * n, next); }
  std::string Bytes() const {
    std::string bytes = Header;
    for (const std::string& s : Sectors) bytes += s;
    return bytes;
  }
};

const std::string kLabel = CellHead() + Text8("abc");
const std::string kSst = Le32(1) + Le32(1) + Text8("abc");
const std::string kLabelSst = Record(0x00FD, CellHead() + Le32(0));
// A formula whose result, a text, follows in a STRING record.
const std::string kTextFormula =
    Record(0x0006, CellHead() + std::string(6, '\0') + Le16(0xFFFF) + Le16(0) + Le32(0) + Le16(0));
const std::string kString = Text8("abcde");

struct XlsCase {
  std::string name;  // also of its file among the regression inputs
  std::string bytes;
  // The texts read of A1, or the refusal ("<file>" for the file's name);
  // empty: refused as damaged.
  std::string a1;
  uint64_t size = 0;  // past the bytes, the file goes on in zeros to this size (a hole: no disk)
};

const std::string kTooLarge = "Excel文件解压后过大，无法读取：<file>";

// A message with "<file>" where it names the file.
std::string Naming(std::string message, const fs::path& file) {
  if (const size_t at = message.find("<file>"); at != std::string::npos)
    message.replace(at, 6, platform::Utf8ToGbk(file.string()));
  return message;
}

// A long text as its start and its length.
std::string Shown(const std::string& text) {
  return text.size() > 64 ? text.substr(0, 8) + "..." + std::to_string(text.size()) : text;
}

std::vector<XlsCase> XlsCases() {
  std::vector<XlsCase> cases = {
      {"stream", TCompound(BiffStream("", Record(0x0204, kLabel)) + std::string(4096, '\0')).Bytes(), "abc"},
      {"mini_stream", TCompound(BiffStream(Record(0x00FC, kSst), kLabelSst)).Bytes(), "abc"},
      {"string_after_formula", TCompound(BiffStream("", kTextFormula + Record(0x0207, kString))).Bytes(), "abcde"},
      // A string whose characters go on in a CONTINUE, which starts with their width.
      {"sst_string_continued",
       TCompound(BiffStream(Record(0x00FC, Le32(1) + Le32(1) + Le16(4) + '\0' + "ab") +
                                Record(0x003C, std::string("\1c\0d\0", 5)),
                            kLabelSst))
           .Bytes(),
       "abcd"},
      // Empty continuations, after a record or between a string's parts,
      // hold nothing and cost nothing.
      {"sst_string_continued_past_empty_continues",
       TCompound(BiffStream(Record(0x00FC, Le32(1) + Le32(1) + Le16(4) + '\0' + "ab") + Repeat(Record(0x003C, ""), 3) +
                                Record(0x003C, std::string("\1c\0d\0", 5)),
                            kLabelSst))
           .Bytes(),
       "abcd"},
      {"sst_followed_by_empty_continues",
       TCompound(BiffStream(Record(0x00FC, kSst) + Repeat(Record(0x003C, ""), 10000), kLabelSst), 12).Bytes(), "abc"},
      {"sheet_bof_followed_by_empty_continues",
       TCompound(BiffStream(Record(0x00FC, kSst), Repeat(Record(0x003C, ""), 10000) + kLabelSst), 12).Bytes(), "abc"},
      {"sst_string_past_its_continues",
       TCompound(BiffStream(Record(0x00FC, Le32(1) + Le32(1) + Le16(9) + '\0' + "ab") + Record(0x003C, "\1c"),
                            kLabelSst))
           .Bytes(),
       ""},
      {"sst_count_past_its_strings",
       TCompound(BiffStream(Record(0x00FC, Le32(5) + Le32(5) + Text8("abc") + Text8("d")), kLabelSst)).Bytes(), ""},
      {"labelsst_index_past_the_sst",
       TCompound(BiffStream(Record(0x00FC, kSst), Record(0x00FD, CellHead() + Le32(1)))).Bytes(), ""},
  };
  for (size_t n = 0; n < 8; ++n) {
    const std::string size = "_body_" + std::to_string(n) + "_bytes";
    cases.push_back({"label" + size, TCompound(BiffStream("", Record(0x0204, kLabel.substr(0, n)))).Bytes(), ""});
    cases.push_back({"rstring" + size, TCompound(BiffStream("", Record(0x00D6, kLabel.substr(0, n)))).Bytes(), ""});
    cases.push_back({"sst" + size, TCompound(BiffStream(Record(0x00FC, kSst.substr(0, n)), kLabelSst)).Bytes(), ""});
    cases.push_back({"string_after_formula" + size,
                     TCompound(BiffStream("", kTextFormula + Record(0x0207, kString.substr(0, n)))).Bytes(), ""});
  }

  // Each slot of the header and of a DIFAT chain names FAT sector 0, whose
  // entries would be taken once a slot: a thousand times the file.
  TCompound sameFat(BiffStream(Record(0x00FC, kSst), kLabelSst), 12);
  for (size_t i = 0; i < 109; ++i) Put32(sameFat.Header, 0x4C + 4 * i, 0);
  const uint32_t firstDifat = static_cast<uint32_t>(sameFat.Sectors.size());
  for (uint32_t k = 0; k < 16; ++k) {
    std::string difat(sameFat.Size, '\0');
    Put32(difat, sameFat.Size - 4, k < 15 ? firstDifat + k + 1 : kEnd);
    sameFat.SetFat(sameFat.Add(difat), 0xFFFFFFFC);
  }
  Put32(sameFat.Header, 0x44, firstDifat);
  Put32(sameFat.Header, 0x48, 16);
  cases.push_back({"difat_slots_all_naming_fat_sector_0", sameFat.Bytes(), ""});

  const std::string small = BiffStream("", Record(0x0204, kLabel)), large = small + std::string(4096, '\0');
  TCompound difatLoop(small);
  const uint32_t difat = difatLoop.Add(std::string(difatLoop.Size, '\xFF'));
  Put32(difatLoop.Sectors[difat], difatLoop.Size - 4, difat);
  Put32(difatLoop.Header, 0x44, difat);
  Put32(difatLoop.Header, 0x48, 1);
  cases.push_back({"difat_loop", difatLoop.Bytes(), ""});

  TCompound streamLoop(large);
  streamLoop.SetFat(streamLoop.First + streamLoop.Count - 1, streamLoop.First);
  cases.push_back({"stream_chain_loop", streamLoop.Bytes(), ""});
  TCompound directoryLoop(large);
  directoryLoop.SetFat(1, 1);
  cases.push_back({"directory_chain_loop", directoryLoop.Bytes(), ""});
  TCompound miniLoop(small);
  Put32(miniLoop.Sectors[miniLoop.MiniFat], 4, 0);
  cases.push_back({"mini_fat_chain_loop", miniLoop.Bytes(), ""});
  // A sheet's offset naming the globals (or a chart's substream) is no
  // worksheet, whatever records follow.
  cases.push_back({"sheet_offset_naming_the_globals", TCompound(BiffStream("", Record(0x0204, kLabel), 0)).Bytes(), ""});
  {
    std::string chart = BiffStream("", Record(0x0204, kLabel));
    const size_t bofAt = chart.rfind(Le16(0x0809) + Le16(16) + Le16(0x0600) + Le16(0x0010));
    chart.replace(bofAt + 6, 2, Le16(0x0020));
    cases.push_back({"sheet_offset_naming_a_chart", TCompound(chart).Bytes(), ""});
  }
  TCompound miniFatLoop(small);
  miniFatLoop.SetFat(miniFatLoop.MiniFat, miniFatLoop.MiniFat);
  cases.push_back({"mini_fat_sectors_loop", miniFatLoop.Bytes(), ""});

  // One long shared string named by every cell: each cell would copy it.
  std::string everyCell;
  for (uint32_t row = 0; row < 2000; ++row) everyCell += Record(0x00FD, Le16(row) + Le16(0) + Le16(0) + Le32(0));
  cases.push_back({"one_long_string_in_every_cell",
                   TCompound(BiffStream(Record(0x00FC, Le32(2000) + Le32(1) + Text8(std::string(8000, 'x'))),
                                        everyCell))
                       .Bytes(),
                   "xxxxxxxx...8000 " + kTooLarge});
  // Long files refused before they are read: no workbook at all, one whose
  // header names more FAT sectors than the file holds, and one whose header
  // fits but which holds more than a reading may.
  cases.push_back({"zeros", "", "", uint64_t{200} << 20});
  TCompound fatPastTheFile(small);
  Put32(fatPastTheFile.Header, 0x2C, 1u << 22);
  cases.push_back({"fat_sectors_past_the_file", fatPastTheFile.Bytes(), "", uint64_t{200} << 20});
  cases.push_back({"header_of_a_file_past_the_limit", TCompound(small).Bytes(), "Excel文件过大，无法读取：<file>",
                   uint64_t{700} << 20});
  // Cells of a run past the last column (IV): the columns would wrap past
  // 65,535 onto A1.
  const std::string sst = Record(0x00FC, Le32(1) + Le32(1) + Text8("0101"));
  const auto run = [](uint16_t type, uint16_t first, uint16_t cells) {
    std::string body = Le16(0) + Le16(first);
    for (uint16_t i = 0; i < cells; ++i) body += type == 0x00BD ? Le16(0) + Le32(7 << 2 | 2) : Le16(0);
    return Record(type, body + Le16((first + cells - 1u) & 0xFFFF));
  };
  const std::string pastIv = "Excel文件格式错误：<file>，单元格IW1超出工作表的最后一列";
  cases.push_back({"mulrk_wrapping_onto_a1", TCompound(BiffStream(sst, kLabelSst + run(0x00BD, 60000, 10900)), 12).Bytes(),
                   "0101 Excel文件格式错误：<file>，单元格CJSS1超出工作表的最后一列"});
  cases.push_back({"mulrk_past_the_last_column", TCompound(BiffStream(sst, kLabelSst + run(0x00BD, 250, 7))).Bytes(),
                   "0101 " + pastIv});
  cases.push_back({"mulblank_past_the_last_column",
                   TCompound(BiffStream(sst, kLabelSst + run(0x00BE, 250, 7))).Bytes(), "0101 " + pastIv});
  cases.push_back({"mulrk_to_the_last_column", TCompound(BiffStream(sst, kLabelSst + run(0x00BD, 250, 6))).Bytes(),
                   "0101"});
  // Dialog sheets: their records call them worksheets, their WSBOOL does not.
  const std::string seven = Record(0x027E, CellHead() + Le32(7 << 2 | 2)),
                    hundredOne = Record(0x027E, CellHead() + Le32(101 << 2 | 2));
  cases.push_back({"dialog_sheet_before_the_worksheet",
                   TCompound(SheetsStream({{"D", kDialog + seven}, {"S", kNotDialog + hundredOne}})).Bytes(), "101"});
  cases.push_back({"worksheet_of_no_wsbool_after_a_dialog_sheet",
                   TCompound(SheetsStream({{"D", kDialog + seven}, {"S", hundredOne}})).Bytes(), "101"});
  cases.push_back({"dialog_sheets_only",
                   TCompound(SheetsStream({{"D", kDialog + seven}, {"E", kDialog + seven}})).Bytes(),
                   "Excel文件中没有工作表：<file>"});
  {
    // Sheet records by the thousand naming one dialog sheet whose WSBOOL
    // comes after many records: each walk that meets what an earlier one
    // walked ends there.
    const std::string dialog = Bof(0x0010) + Repeat(Record(0x0225, Le32(0)), 5000) + kDialog + kEof;
    const size_t named = 2000, at = Bof(0x0005).size() + (named + 1) * SheetRecord(0, "D").size() + kEof.size();
    const std::string stream = Bof(0x0005) + Repeat(SheetRecord(at, "D"), named) +
                               SheetRecord(at + dialog.size(), "S") + kEof + dialog + Bof(0x0010) + hundredOne + kEof;
    cases.push_back({"sheet_records_by_the_thousand_naming_one_dialog_sheet", TCompound(stream, 12).Bytes(), "101"});
  }
  cases.push_back({"label_past_the_last_column",
                   TCompound(BiffStream("", Record(0x0204, Le16(0) + Le16(256) + Le16(0) + Text8("x")))).Bytes(),
                   pastIv});
  return cases;
}

// Each workbook is read or refused as damaged, naming the file, within a
// few megabytes and a small multiple of its size; the time bound only stops
// a hang.
TEST(ExcelImport, XlsDamageIsRefusedWithinABoundOfTheFilesSize) {
  levyra_test::TempDir tmp;
  // A child that does nothing shows what forking costs; the pages of the
  // test's libraries count only once touched, so this can be below zero.
  const int64_t idle = levyra_test::RunInChild([] { return 0; }, levyra_test::kChildBound).peakGrowth;
  for (const XlsCase& c : XlsCases()) {
    SCOPED_TRACE(c.name);
    const fs::path file = tmp.path() / (c.name + ".xls"), outcome = tmp.path() / "outcome";
    WriteBytes(file, c.bytes);
    if (c.size > c.bytes.size()) fs::resize_file(file, c.size);
    fs::remove(outcome);
    const levyra_test::TChildRun run = levyra_test::RunInChild(
        [&] {
          // Each text A1 takes, then the refusal.
          std::string read;
          const auto note = [&read](const std::string& text) { read += (read.empty() ? "" : " ") + text; };
          try {
            tax::excel::ReadXlsCells(file, "", {.Wants = {}, .Take = [&](const tax::excel::TCell& cell) {
                                       if (cell.Row == 0 && cell.Column == 0) note(Shown(std::string(cell.Text)));
                                     }});
          } catch (const rtl::Exception& e) {
            note(e.Message());
          } catch (const std::exception& e) {
            note(std::string("library text: ") + e.what());
          }
          WriteBytes(outcome, read.empty() ? "(no A1)" : read);
          return 0;
        },
        levyra_test::kChildBound);
    EXPECT_TRUE(run.finished) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadBytes(outcome), Naming(c.a1.empty() ? "Excel文件格式错误：<file>" : c.a1, file));
    EXPECT_LT(run.peakGrowth - idle, (int64_t{16} << 20) + 8 * static_cast<int64_t>(c.bytes.size()));
    fs::remove(file);
  }
}

// Reads the sheet of that name of a workbook in a child of its own: the
// text of A1, or the refusal, is `outcome` ("<file>" for the file's name),
// and the reading adds less than twice its limit (the time bound only ends
// a reading that would not end).
void ExpectReadWithinTwiceTheLimit(const fs::path& file, const std::string& sheet, const std::string& outcome,
                                   int64_t idle, int64_t own = 8 << 20) {
  const fs::path read = file.parent_path() / "read";
  malloc_trim(0);
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        try {
          WriteBytes(read, tax::ReadWorkSheet(file, sheet).CellText("A1"));
        } catch (const rtl::Exception& e) {
          WriteBytes(read, e.Message());
        }
        return 0;
      },
      levyra_test::kChildBound);
  ASSERT_TRUE(run.finished) << "ended by signal " << run.signal;
  EXPECT_EQ(ReadBytes(read), Naming(outcome, file));
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(run.peakGrowth - idle, 2 * static_cast<int64_t>(tax::excel::TInflation(file).Limit()) + own);
#endif
  fs::remove(read);
}

// A compound file of `size` bytes (512-byte sectors) whose sectors are all
// FAT sectors but for the DIFAT sectors that list them, every FAT entry
// naming the sector after it, the directory starting at sector 0: tables
// and chains as long as the file, the chain running past the file's end.
// Written a sector at a time.
void WriteFatSectorsFile(const fs::path& file, uint64_t size) {
  const auto sectors = static_cast<uint32_t>((size - 1) >> 9);
  uint32_t difat = 0;
  while (109 + 127 * uint64_t{difat} < sectors - difat) ++difat;
  const uint32_t fat = sectors - difat;
  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + Le16(0x3E) + Le16(3) +
                       Le16(0xFFFE) + Le16(9) + Le16(6) + std::string(10, '\0') + Le32(fat) + Le32(0) + Le32(0) +
                       Le32(4096) + Le32(kEnd) + Le32(0) + Le32(difat ? fat : kEnd) + Le32(difat);
  for (uint32_t i = 0; i < 109; ++i) header += Le32(i < fat ? i : kFree);
  header.resize(512, '\0');
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << header;
  std::string sector;
  for (uint32_t n = 0; n < sectors; ++n) {
    sector.clear();
    if (n < fat) {
      for (uint32_t e = 0; e < 128; ++e) sector += Le32(n * 128 + e + 1);
    } else {
      const uint32_t k = n - fat;
      for (uint32_t j = 0; j < 127; ++j) {
        const uint64_t listed = 109 + uint64_t{k} * 127 + j;
        sector += Le32(listed < fat ? static_cast<uint32_t>(listed) : kFree);
      }
      sector += Le32(k + 1 < difat ? n + 1 : kEnd);
    }
    out << sector;
  }
  out.close();
  fs::resize_file(file, size);
}

// A file of 250 MiB of FAT sectors: the tables, the chains and the
// directory built of them are as long as the file, and count against the
// reading's limit with the file's own bytes; a chain is no longer than the
// file has sectors. Refused as damaged within twice the limit.
TEST(ExcelImport, AnXlsOfFatSectorsCostsNoMoreThanItsLimit) {
  levyra_test::TempDir tmp;
  const fs::path file = tmp.path() / "fat.xls";
  WriteFatSectorsFile(file, uint64_t{250} << 20);
  const int64_t idle = levyra_test::RunInChild([] { return 0; }, levyra_test::kChildBound).peakGrowth;
  ExpectReadWithinTwiceTheLimit(file, "", "Excel文件格式错误：<file>", idle, 16 << 20);
}

// A compound file of 4096-byte sectors whose one stream "Workbook" is
// `head`, then `unit` `count` times, then `tail`: the FAT sectors first, the
// directory, then the stream, written a piece at a time.
void WriteLongXls(const fs::path& file, const std::string& head, const std::string& unit, uint64_t count,
                  const std::string& tail) {
  constexpr size_t kSector = 4096;
  const uint64_t size = head.size() + unit.size() * count + tail.size();
  const auto streamSectors = static_cast<uint32_t>((size + kSector - 1) / kSector);
  uint32_t fat = 1;
  while (uint64_t{fat} * (kSector / 4) < fat + 1 + uint64_t{streamSectors}) ++fat;
  ASSERT_LE(fat, 109u);
  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + Le16(0x3E) + Le16(4) +
                       Le16(0xFFFE) + Le16(12) + Le16(6) + std::string(6, '\0') + Le32(1) + Le32(fat) + Le32(fat) +
                       Le32(0) + Le32(4096) + Le32(kEnd) + Le32(0) + Le32(kEnd) + Le32(0);
  for (uint32_t i = 0; i < 109; ++i) header += Le32(i < fat ? i : kFree);
  header.resize(kSector, '\0');
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << header;
  std::string sector;
  for (uint32_t n = 0; n < fat * (kSector / 4); ++n) {
    const uint32_t last = fat + streamSectors;
    sector += Le32(n < fat ? 0xFFFFFFFD : n == fat || n == last ? kEnd : n < last ? n + 1 : kFree);
    if (sector.size() == kSector) {
      out << sector;
      sector.clear();
    }
  }
  std::string directory = TCompound::Entry(u"Root Entry", 5, kEnd, 0, 1) +
                          TCompound::Entry(u"Workbook", 2, fat + 1, static_cast<size_t>(size), kFree);
  directory.resize(kSector, '\0');
  out << directory << head;
  const std::string block = Repeat(unit, std::max<size_t>(1, (64 << 10) / unit.size()));
  for (uint64_t left = count; left > 0;) {
    const uint64_t take = std::min<uint64_t>(left, block.size() / unit.size());
    out.write(block.data(), static_cast<std::streamsize>(take * unit.size()));
    left -= take;
  }
  out << tail << std::string(streamSectors * uint64_t{kSector} - size, '\0');
}

// An .xls whose SST, or whose sheet's BOF, is followed by 120 MiB of empty
// CONTINUE records: each continuation is a view of the stream, never kept
// one by one, so the file reads within twice its limit (the file's bytes
// and its stream's). The time bound only ends a reading that would not end.
TEST(ExcelImport, AnXlsOfEmptyContinuationsCostsNoMoreThanItsLimit) {
  levyra_test::TempDir tmp;
  const fs::path file = tmp.path() / "continued.xls";
  const std::string continuation = Record(0x003C, ""), sst = Record(0x00FC, kSst);
  const uint64_t count = (uint64_t{120} << 20) / continuation.size();
  const int64_t idle = levyra_test::RunInChild([] { return 0; }, levyra_test::kChildBound).peakGrowth;
  for (const bool inSheet : {false, true}) {
    SCOPED_TRACE(inSheet ? "after the sheet's BOF" : "after the SST");
    const uint64_t globals = Bof(0x0005).size() + sst.size() + SheetRecord(0).size() + kEof.size();
    const uint64_t sheetAt = inSheet ? globals : globals + continuation.size() * count;
    const std::string sheetHead = SheetRecord(sheetAt) + kEof + Bof(0x0010);
    WriteLongXls(file, Bof(0x0005) + sst + (inSheet ? sheetHead : ""), continuation, count,
                 (inSheet ? "" : sheetHead) + kLabelSst + kEof);
    ExpectReadWithinTwiceTheLimit(file, "", "abc", idle);
    fs::remove(file);
  }
}

}  // namespace

// The .xlsx reader against workbooks made to cost more than their size.
namespace {

// A part too long to hold: head, then unit count times, then tail, made
// as it is deflated.
struct TRepeated {
  std::string head, unit;
  size_t count = 0;
  std::string tail;
};

// libzip's source of a repeated part.
class TRepeatedSource {
 public:
  explicit TRepeatedSource(const TRepeated& part) : FPart(part) {
    zip_error_init(&FError);
    while (FBlock.size() < (64 << 10)) FBlock += part.unit;
  }
  ~TRepeatedSource() { zip_error_fini(&FError); }
  static zip_int64_t Call(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<TRepeatedSource*>(self)->Do(static_cast<char*>(data), len, cmd);
  }

 private:
  uint64_t Size() const { return FPart.head.size() + FPart.unit.size() * FPart.count + FPart.tail.size(); }
  zip_int64_t Do(char* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN: FAt = 0; return 0;
      case ZIP_SOURCE_READ: return Read(data, len);
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE: return 0;
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = reinterpret_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = Size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&FError, data, len);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default: zip_error_set(&FError, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }
  zip_int64_t Read(char* data, zip_uint64_t len) {
    const uint64_t middle = FPart.unit.size() * FPart.count, end = Size();
    uint64_t n = 0;
    while (n < len && FAt < end) {
      std::string_view from;
      if (FAt < FPart.head.size()) {
        from = std::string_view(FPart.head).substr(FAt);
      } else if (FAt - FPart.head.size() < middle) {
        const uint64_t into = FAt - FPart.head.size();
        from = std::string_view(FBlock).substr(into % FPart.unit.size(), middle - into);
      } else {
        from = std::string_view(FPart.tail).substr(FAt - FPart.head.size() - middle);
      }
      const size_t take = static_cast<size_t>(std::min<uint64_t>(from.size(), len - n));
      std::memcpy(data + n, from.data(), take);
      n += take;
      FAt += take;
    }
    return static_cast<zip_int64_t>(n);
  }

  const TRepeated& FPart;
  std::string FBlock;  // the unit over and over
  uint64_t FAt = 0;
  zip_error_t FError;
};

// The parts of a workbook of the one sheet "明细" whose A1 and A2 name
// shared string and style 0.
std::map<std::string, std::string> SmallBookParts() {
  const std::string ns = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  return {
      {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"xl/workbook.xml", "<workbook" + ns + " xmlns:r=\"" + rel + "\"><sheets><sheet name=\"" + Utf8("明细") +
                              "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
       "Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/sharedStrings.xml", "<sst" + ns + "><si><t>0101</t></si></sst>"},
      {"xl/worksheets/sheet1.xml", "<worksheet" + ns + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                   "</row><row r=\"2\"><c r=\"A2\"><v>41395</v></c></row></sheetData></worksheet>"}};
}

// A workbook of SmallBookParts, the parts given put over the plain ones;
// the repeated parts made as they are deflated, so a part of hundreds of
// megabytes costs neither memory nor disk; "xl/media/image1.png" is stored
// as it is.
fs::path WriteSmallBook(const fs::path& dir, const std::map<std::string, std::string>& parts,
                        const std::map<std::string, TRepeated>& repeated = {}) {
  std::map<std::string, std::string> all = SmallBookParts();
  for (const auto& [name, bytes] : parts) all[name] = bytes;
  for (const auto& [name, part] : repeated) all.erase(name);
  const fs::path book = dir / "small.xlsx";
  fs::remove(book);
  int err = 0;
  zip_t* z = zip_open(book.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_TRUE(z) << err;
  if (!z) return book;
  std::vector<std::unique_ptr<TRepeatedSource>> sources;
  const auto add = [&](const std::string& name, zip_source_t* source, zip_int32_t method, zip_uint32_t level) {
    const zip_int64_t at = zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(at, 0) << name;
    if (at >= 0) zip_set_file_compression(z, static_cast<zip_uint64_t>(at), method, level);
  };
  for (const auto& [name, bytes] : all)
    add(name, zip_source_buffer(z, bytes.data(), bytes.size(), 0),
        name == "xl/media/image1.png" ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  for (const auto& [name, part] : repeated) {
    sources.push_back(std::make_unique<TRepeatedSource>(part));
    // The fastest deflate: these parts are runs of one unit.
    add(name, zip_source_function(z, &TRepeatedSource::Call, sources.back().get()), ZIP_CM_DEFLATE, 1);
  }
  if (zip_close(z) != 0) {
    ADD_FAILURE() << zip_strerror(z);
    zip_discard(z);
  }
  return book;
}

// Each workbook is read in a child of its own: the memory it added is
// weighed, and the time bound only ends a reading that would not end. The
// cases are many and each costs seconds, so each test takes a share of
// them, and the binary's shards run the shares side by side.
constexpr int kXlsxCostShares = 6;
class XlsxCost : public testing::TestWithParam<int> {};

TEST_P(XlsxCost, XlsxPartsAreReadAtACostInProportionToTheFile) {
  levyra_test::TempDir tmp;
  const std::string ns = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const std::string sheetPart = "xl/worksheets/sheet1.xml";
  const auto sheetOf = [&](const std::string& rows) {
    return "<worksheet" + ns + "><sheetData>" + rows + "</sheetData></worksheet>";
  };
  // Styles: many formats, every cell format naming one of them; the last
  // one a date. A1 and A2 then take the last style and the first.
  // Codes that hardly compress: a part this long comes from a file as long.
  const int formats = 300000, cellFormats = 2 * formats;
  uint32_t seed = 7;
  std::string styles = "<styleSheet" + ns + "><numFmts>";
  for (int i = 0; i < formats; ++i) {
    seed = seed * 1103515245u + 12345u;
    styles += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"" +
              (i == formats - 1 ? std::string("yyyy-mm-dd") : "0." + std::to_string(seed)) + "\"/>";
  }
  styles += "</numFmts><cellXfs count=\"" + std::to_string(cellFormats) + "\">";
  for (int i = 0; i < cellFormats; ++i) styles += "<xf numFmtId=\"" + std::to_string(164 + i % formats) + "\"/>";
  styles += "</cellXfs></styleSheet>";
  const std::string styledCells = sheetOf("<row r=\"1\"><c r=\"A1\" s=\"" + std::to_string(cellFormats - 1) +
                                          "\"><v>41395</v></c><c r=\"A2\" s=\"0\"><v>41395</v></c></row>");
  // Pictures that do not compress, so the file is one a long part may come
  // from; the large one lifts what a part may inflate to up to the cap.
  const auto noise = [&seed](size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
  };
  const std::string picture = noise(256 << 10);
  const std::string largePicture = noise(tax::excel::TInflation::kCap / tax::excel::TInflation::kRatio + (64 << 10));
  const std::string picturePart = "xl/media/image1.png";

  // Number formats whose ids a table keyed by the id would put in one
  // bucket (of 42043, where 40,000 ids take that many), the first of them a
  // date's, and ten times as many cell formats all naming it.
  std::string sameBucket = "<styleSheet" + ns + "><numFmts>";
  for (int64_t i = 1; i <= 40000; ++i)
    sameBucket += "<numFmt numFmtId=\"" + std::to_string(i * 42043) + "\" formatCode=\"" +
                  (i == 1 ? "yyyy-mm-dd" : "0." + std::to_string(i)) + "\"/>";
  sameBucket += "</numFmts><cellXfs>" + Repeat("<xf numFmtId=\"42043\"/>", 400000) + "</cellXfs></styleSheet>";

  // Texts that overrun what a cell holds, in every place a cell's text is
  // read from; 250 MiB each, beside the large picture.
  const size_t long250 = size_t{250} << 20, long120 = size_t{120} << 20;
  const std::string head = "<worksheet" + ns + "><sheetData><row r=\"1\">";
  const std::string tail = "</row></sheetData></worksheet>";

  const std::string tooLarge = "Excel文件解压后过大，无法读取：<file>";
  const std::string tooLongA1 = "Excel文件格式错误：<file>，单元格A1的内容超过32767个字符";
  const std::string damaged = "Excel文件格式错误：<file>";
  const int64_t MB = 1 << 20;
  const int64_t twiceTheLimit = -1;  // what the reading holds, and as much again while a buffer grows
  const int64_t theLimit = -2;       // what the reading holds, no copy of a long value beside it
  const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  const std::string workbookHead = "<workbook" + ns + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/"
                                   "2006/relationships\"><sheets>";
  const std::string chosenSheet = "<sheet name=\"" + Utf8("明细") + "\" r:id=\"rId1\"/>";
  const size_t long200 = size_t{200} << 20, long60 = size_t{60} << 20;
  std::string declarations;
  for (int i = 0; i < 100000; ++i) declarations += " xmlns:p" + std::to_string(i) + "=\"urn:example:" + std::to_string(i) + "\"";
  // More parts than a workbook holds, none of them read.
  std::map<std::string, std::string> manyParts;
  for (int i = 0; i < 65536; ++i) manyParts["xl/media/p" + std::to_string(i)] = "";
  struct Case {
    const char* what;
    std::map<std::string, std::string> parts;
    std::map<std::string, TRepeated> repeated;
    std::string outcome;  // "A1=text" when read, the message when refused
    int64_t memory;       // what the reading may add
    bool everyCell = false;  // read as a whole sheet kept, not as the import's few cells
  };
  const std::vector<Case> cases = {
      {"eight hundred thousand empty shared strings, then one",
       {{"xl/sharedStrings.xml", "<sst" + ns + ">" + Repeat("<si/>", 800000) + "<si><t>0401</t></si></sst>"},
        {sheetPart, sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>800000</v></c></row>")}},
       {},
       "A1=0401",
       20 * MB},
      {"a shared-strings count that claims more than its part holds",
       {{"xl/sharedStrings.xml", "<sst" + ns + " count=\"4000000000\" uniqueCount=\"4000000000\"><si><t>0401</t>"
                                 "</si></sst>"}},
       {},
       "A1=0401 A2=41395",
       8 * MB},
      {"shared strings that inflate past the limit",
       {{"xl/sharedStrings.xml", "<sst" + ns + ">" + Repeat("<si/>", 2000000) + "</sst>"}},
       {},
       tooLarge,
       16 * MB},
      {"a sheet that inflates far past its archive's size",
       {{sheetPart, sheetOf(std::string(12 * MB, ' ') + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}},
       {},
       tooLarge,
       16 * MB},
      // A cell not kept costs nothing of the string it names.
      {"a string as long as a cell holds named by every cell",
       {{"xl/sharedStrings.xml", "<sst" + ns + "><si><t>" + std::string(32767, 'x') + "</t></si></sst>"},
        {sheetPart, sheetOf(Repeat("<row><c t=\"s\"><v>0</v></c></row>", 100000))}},
       {},
       "A1=xxxxxxxx...32767 A2=xxxxxxxx...32767",
       16 * MB},
      // ... and a cell kept costs what it keeps.
      {"a string as long as a cell holds named by every cell, all kept",
       {{"xl/sharedStrings.xml", "<sst" + ns + "><si><t>" + std::string(32767, 'x') + "</t></si></sst>"},
        {sheetPart, sheetOf(Repeat("<row><c t=\"s\"><v>0</v></c></row>", 100000))}},
       {},
       tooLarge,
       twiceTheLimit,
       true},
      {"a relationship's target of as many steps back as a part name holds",
       {{"xl/_rels/workbook.xml.rels",
         rels + "<Relationship Id=\"rId1\" Target=\"" + Repeat("a/../", 13000) +
             "worksheets/sheet1.xml\"/></Relationships>"},
        {picturePart, picture}},
       {},
       "A1=0101 A2=41395",
       16 * MB},
      {"a relationship's target of three million slashes",
       {{"xl/_rels/workbook.xml.rels",
         rels + "<Relationship Id=\"rId1\" Target=\"a" + std::string(3000000, '/') +
             "worksheets/sheet1.xml\"/></Relationships>"},
        {picturePart, picture}},
       {},
       damaged,
       32 * MB},
      // Targets are references relative to the workbook's part.
      {"a relationship's target from the workbook's folder itself",
       {{"xl/_rels/workbook.xml.rels",
         rels + "<Relationship Id=\"rId1\" Target=\"./worksheets/sheet1.xml\"/></Relationships>"}},
       {},
       "A1=0101 A2=41395",
       8 * MB},
      {"a relationship's target from the package's root, out and back",
       {{"xl/_rels/workbook.xml.rels",
         rels + "<Relationship Id=\"rId1\" Target=\"/xl/../xl/./worksheets/sheet1.xml\"/></Relationships>"}},
       {},
       "A1=0101 A2=41395",
       8 * MB},
      {"a relationship's target climbing past the package's root",
       {{"xl/_rels/workbook.xml.rels",
         rels + "<Relationship Id=\"rId1\" Target=\"../../../xl/worksheets/sheet1.xml\"/></Relationships>"}},
       {},
       "A1=0101 A2=41395",
       8 * MB},
      // A ">" in a quoted value or a comment of the document type ends
      // nothing: what follows it up to the real end is no markup.
      {"a document type whose entity value holds markup",
       {{sheetPart, "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY e \"a>b<row r='2'><c r='A2'><v>9</v>"
                    "</c></row>\"><!-- ]> <row r='2'><c r='A2'><v>8</v></c></row> --><!ENTITY f 'x>'>]>" +
                        sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")}},
       {},
       "A1=0101",
       8 * MB},
      {"a processing instruction holding markup",
       {{sheetPart, "<?xml version=\"1.0\"?><?note a> <row r='2'><c r='A2'><v>8</v></c></row> ?>" +
                        sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")}},
       {},
       "A1=0101",
       8 * MB},
      {"a document type cut short", {{sheetPart, "<!DOCTYPE worksheet [<!ENTITY e \"<c r='A1'>"}}, {}, damaged, 8 * MB},
      // Nothing nests in a document type: read front to back, no deeper.
      {"a document type of five million nested brackets beside a picture",
       {{picturePart, picture},
        {sheetPart, "<!DOCTYPE worksheet " + std::string(5000000, '[') + std::string(5000000, ']') + ">" +
                        sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")}},
       {},
       damaged,
       32 * MB},
      {"a workbook of no sheet", {{"xl/workbook.xml", workbookHead + "</sheets></workbook>"}}, {},
       "Excel文件中没有工作表：<file>", 8 * MB},
      {"more parts than a workbook holds", manyParts, {}, "Excel文件过大，无法读取：<file>", 64 * MB},
      // Each part within the limit, together past it.
      {"five parts of 60 MiB beside a large picture",
       {{picturePart, largePicture}},
       {{"xl/workbook.xml", {workbookHead + chosenSheet + "</sheets>", " ", long60, "</workbook>"}},
        {"xl/_rels/workbook.xml.rels",
         {rels + "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>", " ", long60, "</Relationships>"}},
        {"xl/styles.xml", {"<styleSheet" + ns + ">", " ", long60, "</styleSheet>"}},
        {"xl/sharedStrings.xml", {"<sst" + ns + "><si><t>0101</t></si>", " ", long60, "</sst>"}},
        {sheetPart, {head + "<c r=\"A1\"><v>7</v></c>", " ", long60, tail}}},
       tooLarge,
       twiceTheLimit},
      // Values the format bounds, 200 MiB long: the parser holds a tag
      // whole, so such a value is refused as more than the reading may
      // still spend, beside the part, never copied.
      {"a number format's code of 200 MiB beside a large picture",
       {{picturePart, largePicture}},
       {{"xl/styles.xml",
         {"<styleSheet" + ns + "><numFmts><numFmt numFmtId=\"164\" formatCode=\"", "0", long200,
          "\"/></numFmts></styleSheet>"}}},
       tooLarge,
       theLimit},
      {"the name of a sheet not chosen of 200 MiB beside a large picture",
       {{picturePart, largePicture}},
       {{"xl/workbook.xml",
         {workbookHead + "<sheet name=\"", "x", long200, "\" r:id=\"rId2\"/>" + chosenSheet + "</sheets></workbook>"}}},
       tooLarge,
       theLimit},
      {"a cell's type of 200 MiB beside a large picture",
       {{picturePart, largePicture}},
       {{sheetPart, {head + "<c r=\"A1\" t=\"", "x", long200, "\"><v>7</v></c>" + tail}}},
       tooLarge,
       theLimit},
      {"an encoding of 200 MiB beside a large picture",
       {{picturePart, largePicture}},
       {{sheetPart, {"<?xml version=\"1.0\" encoding=\"", "u", long200, "\"?>" + head + tail}}},
       tooLarge,
       theLimit},
      {"25 million empty number formats beside a large picture",
       {{picturePart, largePicture}},
       {{"xl/styles.xml", {"<styleSheet" + ns + "><numFmts>", "<numFmt/>", 25000000, "</numFmts></styleSheet>"}}},
       tooLarge,
       twiceTheLimit},
      {"six hundred thousand cell formats over half as many number formats",
       {{"xl/styles.xml", styles}, {sheetPart, styledCells}},
       {},
       "A1=2013-05-01 A2=41395",
       128 * MB},
      {"number formats whose ids would share one bucket of a table",
       {{"xl/styles.xml", sameBucket},
        {sheetPart, sheetOf("<row r=\"1\"><c r=\"A1\" s=\"399999\"><v>41395</v></c></row>")}},
       {},
       "A1=2013-05-01",
       twiceTheLimit},
      // An attribute given twice is damage, however many times.
      {"two million empty attributes of one name on a cell",
       {{sheetPart, sheetOf("<row r=\"1\"><c r=\"A1\"" + Repeat("a=\"\"", 2000000) + "><v>7</v></c></row>")}},
       {},
       damaged,
       twiceTheLimit},
      {"two million empty attributes of one name on a sheet of the workbook",
       {{"xl/workbook.xml", "<workbook" + ns + "><sheets><sheet name=\"" + Utf8("明细") + "\" r:id=\"rId1\"" +
                                Repeat("a=\"\"", 2000000) + "/></sheets></workbook>"}},
       {},
       damaged,
       twiceTheLimit},
      {"sixty million empty attributes of one name on a cell beside a large picture",
       {{picturePart, largePicture}},
       {{sheetPart, {head + "<c r=\"A1\"", "a=\"\"", 60000000, "><v>7</v></c>" + tail}}},
       damaged,
       twiceTheLimit},
      {"an inline string of 250 MiB beside a large picture",
       {{picturePart, largePicture}},
       {{sheetPart, {head + "<c r=\"A1\" t=\"inlineStr\"><is><t>", "x", long250, "</t></is></c>" + tail}}},
       tooLongA1,
       twiceTheLimit},
      {"a formula's text result of 250 MiB beside a large picture",
       {{picturePart, largePicture}},
       {{sheetPart, {head + "<c r=\"A1\" t=\"str\"><f>B1</f><v>", "x", long250, "</v></c>" + tail}}},
       tooLongA1,
       twiceTheLimit},
      {"a shared string of 250 MiB beside a large picture",
       {{picturePart, largePicture}},
       {{"xl/sharedStrings.xml", {"<sst" + ns + "><si><t>", "x", long250, "</t></si></sst>"}}},
       tooLongA1,
       twiceTheLimit},
      // The part and what is kept of it count together.
      {"250 MiB of empty shared strings, then one, beside a large picture",
       {{picturePart, largePicture},
        {sheetPart, sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>" + std::to_string(long250 / 5) + "</v></c></row>")}},
       {{"xl/sharedStrings.xml", {"<sst" + ns + ">", "<si/>", long250 / 5, "<si><t>0401</t></si></sst>"}}},
       tooLarge,
       twiceTheLimit},
      {"250 MiB of cell formats, then a date's, beside a large picture",
       {{picturePart, largePicture},
        {sheetPart, sheetOf("<row r=\"1\"><c r=\"A1\" s=\"" + std::to_string(long250 / 5) +
                            "\"><v>41395</v></c></row>")}},
       {{"xl/styles.xml",
         {"<styleSheet" + ns + "><cellXfs>", "<xf/>", long250 / 5, "<xf numFmtId=\"14\"/></cellXfs></styleSheet>"}}},
       tooLarge,
       twiceTheLimit},
      {"120 MiB of empty shared strings, then one, beside a large picture",
       {{picturePart, largePicture},
        {sheetPart, sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>" + std::to_string(long120 / 5) + "</v></c></row>")}},
       {{"xl/sharedStrings.xml", {"<sst" + ns + ">", "<si/>", long120 / 5, "<si><t>0401</t></si></sst>"}}},
       "A1=0401",
       twiceTheLimit},
      // An element's namespace is found at a cost no number of
      // declarations makes larger.
      {"a sheet declaring a hundred thousand prefixes, then half a million elements under the first",
       {{picturePart, picture},
        {sheetPart, "<worksheet" + ns + declarations + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                    "</row>" + Repeat("<p0:c/>", 500000) + "</sheetData></worksheet>"}},
       {},
       "A1=0101",
       theLimit},
      {"a sheet's elements nested a hundred thousand deep, each declaring a prefix again",
       {{picturePart, picture},
        {sheetPart, sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>" +
                            Repeat("<p:x xmlns:p=\"urn:example:p\">", 100000) + Repeat("</p:x>", 100000))}},
       {},
       "A1=0101",
       32 * MB},
  };
  // The import's reading keeps A1 to A3 only: every other cell costs its
  // reading and no more.
  tax::TExcelImportConfig config;
  config.FSheetName = "明细";
  config.FTaxpayerRef = "A1";
  config.FFirstDayRef = "A2";
  config.FLastDayRef = "A3";
  // What a child that reads nothing shows: the libraries' pages it touches.
  const int64_t idle = levyra_test::RunInChild([] { return 0; }, levyra_test::kChildBound).peakGrowth;
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < cases.size(); i += kXlsxCostShares) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const fs::path book = WriteSmallBook(tmp.path(), c.parts, c.repeated);
    const fs::path outcome = tmp.path() / "outcome";
    fs::remove(outcome);
    // Free heap the child could reuse without a page of its own would hide
    // what the reading takes.
    malloc_trim(0);
    const levyra_test::TChildRun run = levyra_test::RunInChild(
        [&] {
          std::string text;
          try {
            const tax::TWorkSheet sheet =
                c.everyCell ? tax::ReadWorkSheet(book, "明细") : tax::ReadImportSheet(book, config);
            text = "A1=" + Shown(sheet.CellText("A1"));
            if (!sheet.CellText("A2").empty()) text += " A2=" + Shown(sheet.CellText("A2"));
          } catch (const rtl::Exception& e) {
            text = e.Message();
          } catch (const std::exception& e) {
            text = std::string("library text: ") + e.what();
          }
          WriteBytes(outcome, text);
          return 0;
        },
        levyra_test::kChildBound);
    if (!run.finished) {
      ADD_FAILURE() << "ended by signal " << run.signal;
      continue;
    }
    EXPECT_EQ(ReadBytes(outcome), Naming(c.outcome, book));
    const int64_t limit = static_cast<int64_t>(tax::excel::TInflation(book).Limit());
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's own books would be weighed too
    const int64_t bound = c.memory == twiceTheLimit ? 2 * limit + 8 * MB : c.memory == theLimit ? limit + 16 * MB : c.memory;
    EXPECT_LT(run.peakGrowth - idle, bound);
#endif
  }
}

INSTANTIATE_TEST_SUITE_P(ExcelImport, XlsxCost, testing::Range(0, kXlsxCostShares));

// Part names that libzip's name table puts in one bucket, as many as a
// workbook may hold and twice that: the archive is opened once, at a cost
// in proportion to its entries (the benchmark weighs it against ordinary
// names), and one of more parts than a workbook holds is refused unread.
// The time bound only ends a reading that would not end.
TEST(ExcelImport, PartNamesInOneBucketCostTheirEntriesOnly) {
  levyra_test::TempDir tmp;
  const auto book = levyra_test::OneCellWorkbook("S", "0101");
  const int64_t idle = levyra_test::RunInChild([] { return 0; }, levyra_test::kChildBound).peakGrowth;
  for (const auto& [entries, outcome] : {std::pair<uint64_t, std::string>{tax::excel::kMaxParts, "0101"},
                                         {2 * tax::excel::kMaxParts + 2, "Excel文件过大，无法读取：<file>"}}) {
    SCOPED_TRACE(entries);
    std::vector<std::pair<std::string, std::string>> parts = book;
    for (uint64_t i = 0; parts.size() < entries; ++i)
      parts.emplace_back("xl/media/" + levyra_test::CollidingName(i, 17), "");
    const fs::path file = tmp.path() / "book.xlsx";
    levyra_test::WriteStoredZip(file, parts);
    parts = {};
    ExpectReadWithinTwiceTheLimit(file, "S", outcome, idle);
  }
}

// A workbook of a few kilobytes on disk whose end record declares a
// directory of 1 GiB (the rest of the file a hole): the directory counts
// against the reading's limit before any of it is read, or is refused as
// larger than its entries can fill.
TEST(ExcelImport, AWorkbooksDeclaredDirectoryCountsAgainstItsLimit) {
  levyra_test::TempDir tmp;
  constexpr uint64_t GiB = uint64_t{1} << 30;
  const int64_t idle = levyra_test::RunInChild([] { return 0; }, levyra_test::kChildBound).peakGrowth;
  for (const auto& [count, outcome] : {std::pair<uint64_t, std::string>{tax::excel::kMaxParts, "Excel文件过大，无法读取：<file>"},
                                       {1, "Excel文件格式错误：<file>"}}) {
    SCOPED_TRACE(count);
    const fs::path file = tmp.path() / "book.xlsx";
    levyra_test::WriteStoredZip(file, levyra_test::OneCellWorkbook("S", "0101"));
    levyra_test::WriteDeclaredDirectory(file, GiB + 22, count, GiB, false);
    ExpectReadWithinTwiceTheLimit(file, "S", outcome, idle);
    fs::remove(file);
  }
}

// A workbook whose directory holds 3,200 names of 65,535 bytes above ASCII
// (210 MB), read in the old DOS code page: each name counts what it takes
// once read, two or three bytes for each of its own, so the names pass the
// reading's limit as they are read and the workbook is refused as too
// large within twice its limit, never read whole.
TEST(ExcelImport, AWorkbooksNamesCountAsTheyAreHeldOnceRead) {
  levyra_test::TempDir tmp;
  const fs::path file = tmp.path() / "book.xlsx";
  levyra_test::WriteStoredZipWithNames(file, levyra_test::OneCellWorkbook("S", "0101"), 3200,
                                       [](uint64_t i) { return levyra_test::HighBytesName(i, 65535); });
  const int64_t idle = levyra_test::RunInChild([] { return 0; }, levyra_test::kChildBound).peakGrowth;
  ExpectReadWithinTwiceTheLimit(file, "S", "Excel文件过大，无法读取：<file>", idle);
}

// "A1=" and the text of A1 of the sheet of that name (empty: the first
// worksheet), or the refusal.
std::string SheetA1(const fs::path& book, const std::string& sheet = "明细") {
  try {
    return "A1=" + tax::ReadWorkSheet(book, sheet).CellText("A1");
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
}

// A sheet's relationship leads to a worksheet: so the content types say
// (the part's own, else its extension's), or, where they give the part
// none of its own, it lies where worksheets lie. The workbook's own part,
// its relationships, the content types or another part are no sheet: the
// workbook is damaged.
TEST(ExcelImport, ASheetsRelationshipMustLeadToAWorksheet) {
  levyra_test::TempDir tmp;
  const std::string ns = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const std::string sheet = "<worksheet" + ns + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                            "</sheetData></worksheet>";
  const std::string sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  const auto types = [](const std::string& entries) {
    return "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" + entries + "</Types>";
  };
  const auto override = [](const std::string& part, const std::string& type) {
    return "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
  };
  const std::string ownTypes =
      types(override("/xl/workbook.xml", sml + "sheet.main+xml") +
            override("/xl/worksheets/sheet1.xml", sml + "worksheet+xml") +
            override("/xl/sharedStrings.xml", sml + "sharedStrings+xml") +
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>");
  const std::string damaged = "Excel文件格式错误：<file>";
  struct Case {
    const char* what;
    std::string target, contentTypes;
    std::string outcome;  // "A1=text" when read
  };
  const std::vector<Case> cases = {
      {"a sheet where sheets lie", "worksheets/sheet1.xml", ownTypes, "A1=0101"},
      {"a sheet where sheets lie, no content types of its own", "worksheets/sheet1.xml", types(""), "A1=0101"},
      {"a sheet elsewhere, its content type a sheet's", "sheets/s.xml",
       types(override("/XL/Sheets/S.XML", sml + "worksheet+xml")), "A1=0101"},
      {"a sheet elsewhere, its extension's content type a sheet's", "sheets/s.sheet",
       types("<Default Extension=\"SHEET\" ContentType=\"" + sml + "worksheet+xml\"/>"), "A1=0101"},
      {"the workbook's part", "workbook.xml", ownTypes, damaged},
      {"the workbook's part, no content types of its own", "/xl/workbook.xml", types(""), damaged},
      {"the workbook's relationships", "_rels/workbook.xml.rels", ownTypes, damaged},
      {"the content types", "../[Content_Types].xml", ownTypes, damaged},
      {"the shared strings", "sharedStrings.xml", ownTypes, damaged},
      {"a part elsewhere of no content type of its own", "sheets/s.xml", types(""), damaged},
      {"a part where sheets lie whose content type is another's", "worksheets/sheet1.xml",
       types(override("/xl/worksheets/sheet1.xml", sml + "sharedStrings+xml")), damaged},
      {"a part below where sheets lie", "worksheets/_rels/sheet1.xml.rels", types(""), damaged},
      // The parts that hold the package together are no sheets, whatever
      // the content types say.
      {"the workbook's part, its own content type a sheet's", "workbook.xml",
       types(override("/xl/workbook.xml", sml + "worksheet+xml")), damaged},
      {"the workbook's part, its extension's content type a sheet's", "workbook.xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
       "ContentType=\"" + sml + "worksheet+xml\"/></Types>",
       damaged},
      {"the workbook's relationships, their extension's content type a sheet's", "_rels/workbook.xml.rels",
       types("<Default Extension=\"rels\" ContentType=\"" + sml + "worksheet+xml\"/>"), damaged},
      {"the content types, their own content type a sheet's", "../[Content_Types].xml",
       types(override("/[Content_Types].xml", sml + "worksheet+xml")), damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path book = WriteSmallBook(
        tmp.path(),
        {{"[Content_Types].xml", c.contentTypes},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
          "Id=\"rId1\" Target=\"" + c.target + "\"/></Relationships>"},
         {"xl/sheets/s.xml", sheet},
         {"xl/sheets/s.sheet", sheet},
         {"xl/worksheets/_rels/sheet1.xml.rels", sheet}});
    EXPECT_EQ(SheetA1(book), Naming(c.outcome, book));
  }
}

const std::string kDamaged = "Excel文件格式错误：<file>";
const std::string kNs = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
const std::string kSheetPart = "xl/worksheets/sheet1.xml";

// The extension lists Excel writes as the last child of the workbook part:
// from Excel 2013 on in nearly every book, and in every Strict book of
// Excel 16. Neither names a date base.
const std::string kX15Extension =
    "<ext uri=\"{140A7094-0E35-4892-8432-C4D2E57EDEB5}\" xmlns:x15=\"http://schemas.microsoft.com/office/"
    "spreadsheetml/2010/11/main\"><x15:workbookPr chartTrackingRefBase=\"1\"/></ext>";
const std::string kX14Extension =
    "<ext uri=\"{79F54976-1DA5-4618-B147-4CDE4B953A38}\" xmlns:x14=\"http://schemas.microsoft.com/office/"
    "spreadsheetml/2009/9/main\"><x14:workbookPr/></ext>";
const std::string kExcelExtensions = "<extLst>" + kX15Extension + "</extLst>";
const std::string kExcelStrictExtensions = "<extLst>" + kX14Extension + kX15Extension + "</extLst>";
// None, and each that Excel writes.
const std::vector<std::string> kExtensionLists = {"", "<extLst>" + kX14Extension + "</extLst>", kExcelExtensions,
                                                  kExcelStrictExtensions};

// Workbooks whose first sheets are a chart sheet, a dialog sheet or a
// macro sheet: with no sheet name given the first worksheet is read; asked
// for by name, a sheet that is not a worksheet is refused saying so. What
// such a sheet's part holds is never read as cells. A sheet's kind is told
// by its relationship's type, else by its content type, else by where it
// lies.
TEST(ExcelImport, OnlyWorksheetsAreReadAsCells) {
  for (const char* name : {"openpyxl-chartsheet.xlsx", "xlsxwriter-chartsheet.xlsx"}) {
    SCOPED_TRACE(name);
    const fs::path book = kBooks / name;
    const tax::TWorkSheet sheet = tax::ReadWorkSheet(book, "");
    EXPECT_EQ(sheet.FCells.at({0, 0}), "0101");
    EXPECT_EQ(SheetA1(book, "图表"), Naming("Excel文件中的图表不是工作表：<file>", book));
  }
  levyra_test::TempDir tmp;
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  struct Kind {
    std::string name, place, type, contentType;
  };
  const std::vector<Kind> kinds = {
      {"图表1", "chartsheets/sheet1.xml", rel + "/chartsheet", sml + "chartsheet+xml"},
      {"对话框1", "dialogsheets/sheet1.xml", rel + "/dialogsheet", sml + "dialogsheet+xml"},
      {"宏1", "macrosheets/sheet1.xml", "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet",
       "application/vnd.ms-excel.macrosheet+xml"}};
  enum Told { ByRelationship, ByContentType, ByPlace };
  for (const Told told : {ByRelationship, ByContentType, ByPlace}) {
    SCOPED_TRACE(told);
    std::string workbook = "<workbook" + kNs + " xmlns:r=\"" + rel + "\"><sheets>",
                rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">",
                overrides;
    std::map<std::string, std::string> parts;
    for (size_t i = 0; i < kinds.size(); ++i) {
      const Kind& k = kinds[i];
      const std::string id = "rId" + std::to_string(i + 2), part = told == ByPlace ? k.place : "other/" + k.place;
      workbook += "<sheet name=\"" + Utf8(k.name) + "\" r:id=\"" + id + "\"/>";
      rels += "<Relationship Id=\"" + id + "\" Target=\"" + part + "\"" +
              (told == ByRelationship ? " Type=\"" + k.type + "\"" : "") + "/>";
      if (told == ByContentType) overrides += "<Override PartName=\"/xl/" + part + "\" ContentType=\"" + k.contentType + "\"/>";
      parts["xl/" + part] = "<worksheet" + kNs + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>HIDDEN"
                            "</t></is></c></row></sheetData></worksheet>";
    }
    parts["xl/workbook.xml"] = workbook + "<sheet name=\"" + Utf8("明细") + "\" r:id=\"rId1\"/></sheets></workbook>";
    parts["xl/_rels/workbook.xml.rels"] =
        rels + "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    parts["[Content_Types].xml"] =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" + overrides + "</Types>";
    const fs::path book = WriteSmallBook(tmp.path(), parts);
    EXPECT_EQ(SheetA1(book, ""), "A1=0101");
    for (const Kind& k : kinds)
      EXPECT_EQ(SheetA1(book, k.name), Naming("Excel文件中的" + k.name + "不是工作表：<file>", book));
    // a workbook of no worksheet at all
    parts["xl/workbook.xml"] = workbook + "</sheets></workbook>";
    const fs::path noWorksheet = WriteSmallBook(tmp.path(), parts);
    EXPECT_EQ(SheetA1(noWorksheet, ""), Naming("Excel文件中没有工作表：<file>", noWorksheet));
  }
  // The same of an .xls: a chart "C" before the worksheet "S".
  const fs::path xls = tmp.path() / "chart.xls";
  WriteBytes(xls, TCompound(BiffStream(Record(0x0085, Le32(0) + std::string("\0\2\1\0C", 5)), Record(0x0204, kLabel))).Bytes());
  EXPECT_EQ(SheetA1(xls, ""), "A1=abc");
  EXPECT_EQ(SheetA1(xls, "C"), Naming("Excel文件中的C不是工作表：<file>", xls));
  EXPECT_EQ(SheetA1(xls, "D"), Naming("Excel文件中找不到工作表D：<file>", xls));
  // A dialog sheet "D" before the worksheet "S": its record calls it a
  // worksheet, its WSBOOL a dialog sheet.
  const fs::path dialog = tmp.path() / "dialog.xls";
  WriteBytes(dialog, TCompound(SheetsStream({{"D", kDialog + Record(0x027E, CellHead() + Le32(7 << 2 | 2))},
                                             {"S", kNotDialog + Record(0x027E, CellHead() + Le32(101 << 2 | 2))}}))
                         .Bytes());
  EXPECT_EQ(SheetA1(dialog, ""), "A1=101");
  EXPECT_EQ(SheetA1(dialog, "S"), "A1=101");
  EXPECT_EQ(SheetA1(dialog, "D"), Naming("Excel文件中的D不是工作表：<file>", dialog));
  EXPECT_EQ(SheetA1(dialog, "E"), Naming("Excel文件中找不到工作表E：<file>", dialog));
}

// One part put over the plain ones of a small workbook, and what reading
// its sheet "明细" then gives: "A1=text", or the refusal.
struct TPartCase {
  std::string what, part, bytes, outcome;
};

// Document types: one that is not well formed, comes twice or comes after
// the root element has begun makes its part damaged, in any part; one well
// formed is passed over.
std::vector<TPartCase> DocumentTypeCases() {
  const std::string ns = kNs, sheetPart = kSheetPart, damaged = kDamaged;
  const std::string rows = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>";
  const std::string sheet = "<worksheet" + ns + ">" + rows + "</worksheet>";
  const std::string workbook = "<workbook" + ns + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                               "relationships\"><sheets><sheet name=\"" + Utf8("明细") +
                               "\" r:id=\"rId1\"/></sheets></workbook>";
  return {
      {"a name alone", sheetPart, "<!DOCTYPE worksheet>" + sheet, "A1=0101"},
      {"an external identifier and a subset of every kind",
       sheetPart,
       "<?xml version=\"1.0\"?>\n<!DOCTYPE worksheet PUBLIC \"-//a//b\" 'w>.dtd' [\n <!ELEMENT worksheet ANY>\n"
       " <!ATTLIST c r CDATA #IMPLIED>\n %p;\n <?pi [x]> ?>\n <!-- ]> -->\n <!ENTITY e \"<[x]>\">\n"
       " <!NOTATION n SYSTEM \"n\">\n] >\n" + sheet,
       "A1=0101"},
      {"a comment in the declaration", sheetPart, "<!DOCTYPE worksheet <!-- c -->>" + sheet, damaged},
      {"a comment in a declaration of the subset", sheetPart,
       "<!DOCTYPE worksheet [<!ENTITY e <!-- c --> \"v\">]>" + sheet, damaged},
      {"nested brackets", sheetPart, "<!DOCTYPE worksheet [[]]>" + sheet, damaged},
      {"a bracket closed, never opened", sheetPart, "<!DOCTYPE worksheet ]>" + sheet, damaged},
      {"a subset never closed", sheetPart, "<!DOCTYPE worksheet [ >" + sheet, damaged},
      {"a conditional section", sheetPart, "<!DOCTYPE worksheet [<![INCLUDE[<!ENTITY e \"v\">]]>]>" + sheet,
       damaged},
      {"text in the subset", sheetPart, "<!DOCTYPE worksheet [ worksheet ]>" + sheet, damaged},
      {"no name", sheetPart, "<!DOCTYPE >" + sheet, damaged},
      {"two of them", sheetPart, "<!DOCTYPE worksheet><!DOCTYPE worksheet>" + sheet, damaged},
      {"one inside the root element", sheetPart, "<worksheet" + ns + "><!DOCTYPE worksheet>" + rows + "</worksheet>",
       damaged},
      {"one after the root element", sheetPart, sheet + "<!DOCTYPE worksheet>", damaged},
      {"two of them in the workbook's part", "xl/workbook.xml", "<!DOCTYPE a><!DOCTYPE b>" + workbook, damaged},
  };
}

// Parts as a conforming XML parser reads them: what it refuses is damage,
// whichever part it is (a markup declaration of no kind whose quoted ">"
// would let markup through, a document type in lower case on each of the
// six parts read); what it accepts reads the same cells (an entity the
// document type declares, a part in UTF-16). Entities may not expand to
// far more than the part holds, nor nest past what a part may declare.
std::vector<TPartCase> ConformingCases() {
  const std::string ns = kNs, sheetPart = kSheetPart, damaged = kDamaged;
  const auto sheetOf = [&](const std::string& rows) {
    return "<worksheet" + ns + "><sheetData>" + rows + "</sheetData></worksheet>";
  };
  const std::string a1 = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
  const auto inlineA1 = [&](const std::string& text) {
    return sheetOf("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>");
  };
  std::vector<TPartCase> cases = {
      {"a markup declaration of no kind, a quoted \">\" in it", sheetPart,
       sheetOf(a1 + "<!x \"><row r='2'><c r='A2' t='inlineStr'><is><t>HIDDEN</t></is></c></row>\">"), damaged},
      {"an end tag not of its element", sheetPart, sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></x></row>"),
       damaged},
      {"an attribute twice", sheetPart, sheetOf("<row r=\"1\"><c r=\"A1\" r=\"A2\" t=\"s\"><v>0</v></c></row>"),
       damaged},
      {"an entity no one declares", sheetPart, inlineA1("&code;"), damaged},
      {"an entity the document type declares", sheetPart,
       "<!DOCTYPE worksheet [<!ENTITY code \"0404\">]>" + inlineA1("&code;"), "A1=0404"},
      {"a value its attribute's declaration gives", sheetPart,
       "<!DOCTYPE worksheet [<!ATTLIST c t CDATA \"inlineStr\">]>" +
           sheetOf("<row r=\"1\"><c r=\"A1\"><is><t>0505</t></is></c></row>"),
       "A1=0505"},
  };
  std::string utf16 = "\xFF\xFE";
  for (const char c : "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + inlineA1("0606")) utf16 += {c, '\0'};
  cases.push_back({"a part in UTF-16", sheetPart, utf16, "A1=0606"});
  std::string laughs = "<!DOCTYPE worksheet [<!ENTITY e0 \"" + std::string(100, 'x') + "\">";
  for (int i = 1; i <= 6; ++i) laughs += "<!ENTITY e" + std::to_string(i) + " \"" + Repeat("&e" + std::to_string(i - 1) + ";", 10) + "\">";
  cases.push_back({"entities that expand to far more than the part holds", sheetPart, laughs + "]>" + inlineA1("&e6;"),
                   "Excel文件解压后过大，无法读取：<file>"});
  std::string nested = "<!DOCTYPE worksheet [<!ENTITY e0 \"0707\">";
  for (int i = 1; i <= 2000; ++i) nested += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
  cases.push_back({"two thousand entities, each naming the one before", sheetPart, nested + "]>" + inlineA1("&e2000;"),
                   "Excel文件过大，无法读取：<file>"});
  std::map<std::string, std::string> plain = SmallBookParts();
  plain["xl/styles.xml"] = "<styleSheet" + ns + "/>";
  for (const auto& [part, bytes] : plain)
    cases.push_back({"a document type in lower case in " + part, part, "<!doctype x [<!ENTITY e \"v\">]>" + bytes, damaged});
  return cases;
}

void ExpectPartCases(const std::vector<TPartCase>& cases) {
  levyra_test::TempDir tmp;
  for (const TPartCase& c : cases) {
    SCOPED_TRACE(c.what);
    // styles too, that what is put in them is read
    std::map<std::string, std::string> parts = {{"xl/styles.xml", "<styleSheet" + kNs + "/>"}};
    parts[c.part] = c.bytes;
    const fs::path book = WriteSmallBook(tmp.path(), parts);
    EXPECT_EQ(SheetA1(book), Naming(c.outcome, book));
  }
}

TEST(ExcelImport, ADocumentTypeNotWellFormedMakesThePartDamaged) { ExpectPartCases(DocumentTypeCases()); }

TEST(ExcelImport, PartsAreReadAsAConformingXmlParserReadsThem) { ExpectPartCases(ConformingCases()); }

// Every XML part of the workbooks the tests hold (the fuzz corpus's, the
// genuine ones) and of the cases above: the reader and python's expat, a
// conforming parser, agree on accepting or refusing each. python3 runs as
// a child over the parts written to files.
TEST(ExcelImport, XmlPartsAreAcceptedOrRefusedAsExpatDoes) {
  const QString python = QStandardPaths::findExecutable("python3");
  if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
  std::vector<std::pair<std::string, std::string>> parts;  // where from, bytes
  const auto isXml = [](const std::string& name) {
    return name.size() > 4 && (name.ends_with(".xml") || name.ends_with(".rels"));
  };
  const auto addBook = [&](const fs::path& file) {
    for (const std::string& name : platform::ZipEntryNames(file)) {
      std::string bytes;
      if (isXml(name) && platform::ReadZipEntry(file, name, bytes)) parts.emplace_back(file.filename().string() + ":" + name, bytes);
    }
  };
  std::vector<fs::path> books;
  for (const fs::path& folder : {fs::path(LEVYRA_TEST_DATA) / "fuzz" / "xlsx", kBooks})
    for (const auto& entry : fs::directory_iterator(folder)) books.push_back(entry.path());
  std::sort(books.begin(), books.end());
  for (const fs::path& file : books) {
    const std::string bytes = ReadBytes(file);
    if (bytes.starts_with("PK")) {
      addBook(file);
    } else if (bytes.starts_with("@@ ")) {
      // the fuzz target's parts, each after a line "@@ name"
      for (size_t at = 0; at != std::string::npos;) {
        const size_t eol = bytes.find('\n', at);
        if (eol == std::string::npos) break;
        const std::string name = bytes.substr(at + 3, eol - at - 3);
        const size_t next = bytes.find("\n@@ ", eol);
        if (isXml(name)) parts.emplace_back(file.filename().string() + ":" + name, bytes.substr(eol + 1, (next == std::string::npos ? bytes.size() : next) - eol - 1));
        at = next == std::string::npos ? next : next + 1;
      }
    }
  }
  // (a part refused for what it would cost is no question of form)
  for (const auto& table : {DocumentTypeCases(), ConformingCases()})
    for (const TPartCase& c : table)
      if (c.outcome.find("过大") == std::string::npos) parts.emplace_back(c.what, c.bytes);
  levyra_test::TempDir tmp;
  for (size_t i = 0; i < parts.size(); ++i) WriteBytes(tmp.path() / (std::to_string(i) + ".xml"), parts[i].second);
  const char* const script =
      "import sys, xml.parsers.expat\n"
      "verdicts = ''\n"
      "for i in range(int(sys.argv[2])):\n"
      "    with open(f'{sys.argv[1]}/{i}.xml', 'rb') as f:\n"
      "        data = f.read()\n"
      "    try:\n"
      "        xml.parsers.expat.ParserCreate().Parse(data, True)\n"
      "        verdicts += '1'\n"
      "    except Exception:\n"
      "        verdicts += '0'\n"
      "print(verdicts)\n";
  const std::string verdicts =
      levyra_test::Tool(python, {"-c", script, QString::fromStdString(tmp.path().native()), QString::number(parts.size())});
  ASSERT_EQ(verdicts.size(), parts.size() + 1) << verdicts;
  size_t refused = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool expat = verdicts[i] == '1';
    refused += !expat;
    EXPECT_EQ(tax::excel::ReadsAsXmlPart(parts[i].second), expat) << parts[i].first;
  }
  // both kinds are there to agree on
  EXPECT_GT(refused, 10u);
  EXPECT_GT(parts.size() - refused, 100u);
}

// A reading that asks for more memory than there is: the workbook is too
// large to read, not damaged. The child may map only a little more than it
// has; the workbook's sheet inflates to far more than that (and than any
// free heap the test process may hold), within the limit.
TEST(ExcelImport, AWorkbookPastWhatMemoryHoldsIsRefusedAsTooLarge) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer maps far more than the bound";
#else
  levyra_test::TempDir tmp;
  const std::string ns = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  std::string picture(tax::excel::TInflation::kCap / tax::excel::TInflation::kRatio, '\0');
  uint32_t seed = 11;
  for (char& byte : picture) byte = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  const fs::path book = WriteSmallBook(
      tmp.path(), {{"xl/media/image1.png", picture}},
      {{"xl/worksheets/sheet1.xml",
        {"<worksheet" + ns + "><sheetData>", " ", size_t{240} << 20, "</sheetData></worksheet>"}}});
  const fs::path outcome = tmp.path() / "outcome";
  malloc_trim(0);
  const levyra_test::TChildRun run = levyra_test::RunInChild(
      [&] {
        const rlim_t mapped = static_cast<rlim_t>(levyra_test::child_run_detail::StatusBytes("VmSize"));
        const rlimit bound{mapped + (rlim_t{48} << 20), mapped + (rlim_t{48} << 20)};
        if (setrlimit(RLIMIT_AS, &bound) != 0) return 2;
        std::string text = "read";
        try {
          tax::ReadWorkSheet(book, "明细");
        } catch (const rtl::Exception& e) {
          text = e.Message();
        }
        WriteBytes(outcome, text);
        return 0;
      },
      levyra_test::kChildBound);
  ASSERT_TRUE(run.finished) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadBytes(outcome), "Excel文件过大，无法读取：" + platform::Utf8ToGbk(book.string()));
#endif
}

// A small workbook whose sheet "明细" holds A1 as `cell` writes it (its
// attributes after the reference, then what it holds); its cell formats
// are General, a date's (14), a date and time's (22) and a time's (21),
// unless a styles part is given. Its workbook part ends as Excel's do.
fs::path WriteCellBook(const fs::path& dir, const std::string& cell, bool date1904 = false,
                       const std::string& styles = "<styleSheet" + kNs + "><cellXfs count=\"4\"><xf numFmtId=\"0\"/>"
                                                   "<xf numFmtId=\"14\"/><xf numFmtId=\"22\"/><xf numFmtId=\"21\"/>"
                                                   "</cellXfs></styleSheet>") {
  return WriteSmallBook(
      dir, {{"xl/styles.xml", styles},
            {"xl/workbook.xml", "<workbook" + kNs + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                "relationships\"><workbookPr date1904=\"" + (date1904 ? "1" : "0") + "\"/><sheets>"
                                "<sheet name=\"" + Utf8("明细") + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>" +
                                kExcelExtensions + "</workbook>"},
            {kSheetPart, "<worksheet" + kNs + "><sheetData><row r=\"1\"><c r=\"A1\"" + cell +
                             "</c></row></sheetData></worksheet>"}});
}

// What A1 of the sheet "明细" reads as: its text, "!" and why it cannot be
// imported, "(empty)", or the refusal ("<file>" for the file's name).
std::string A1Of(const fs::path& book) {
  try {
    const std::map<std::string, std::string> cells = SheetCells(book, "明细");
    const auto a1 = cells.find("A1");
    return a1 == cells.end() ? "(empty)" : a1->second;
  } catch (const rtl::Exception& e) {
    std::string message = e.Message();
    const std::string name = platform::Utf8ToGbk(book.string());
    if (const size_t at = message.find(name); at != std::string::npos) message.replace(at, name.size(), "<file>");
    return message;
  }
}

// A date, a date and time or a time written as ISO 8601 text (a cell of
// type "d", as openpyxl writes with iso_dates and Excel's Strict format
// writes every date) reads as that moment's serial reads under a format of
// its kind: the cell's own where that is a date's, else the one its form
// names. A text that names no date is a problem of its cell.
TEST(ExcelImport, IsoDateCellsReadAsTheirSerialsDo) {
  const std::map<std::string, std::string> dates = {
      {"A1", "0101"}, {"A2", "2013-05-01"}, {"A3", "2013-05-02 09:30:00"}, {"A4", "12:30:00"}};
  EXPECT_EQ(SheetCells(kBooks / "openpyxl-iso-dates.xlsx", "明细"), dates);
  EXPECT_EQ(SheetCells(kBooks / "openpyxl-serial-dates.xlsx", "明细"), dates);
  // Strict namespaces and relationship types read as the transitional ones.
  EXPECT_EQ(SheetCells(kBooks / "strict.xlsx", "明细"), dates);
  EXPECT_EQ(SheetCells(kBooks / "strict.xlsx", ""), dates);

  enum Style { General, Date, DateTime, Time };
  struct Case {
    std::string text;
    Style style;
    bool date1904;
    std::string serial;  // that moment in the workbook's date system
    Style serialStyle;   // a format of the kind of the text's form where the cell's own is no date's
    std::string a1;
  };
  const std::vector<Case> cases = {
      {"2013-05-01", General, false, "41395", Date, "2013-05-01"},
      {"2013-05-01", Date, true, "39933", Date, "2013-05-01"},
      {" 2013-05-01\n", Date, false, "41395", Date, "2013-05-01"},
      {"2013-05-01T00:00:00", Date, false, "41395", Date, "2013-05-01"},
      {"2013-05-01T00:00:00", General, false, "41395", DateTime, "2013-05-01 00:00:00"},
      {"2013-05-02T09:30:00", General, false, "41396.395833333336", DateTime, "2013-05-02 09:30:00"},
      {"2013-05-02T09:30:00Z", DateTime, true, "39934.395833333336", DateTime, "2013-05-02 09:30:00"},
      {"2013-05-02T09:30:00", Date, false, "41396.395833333336", Date, "2013-05-02"},
      {"2013-05-02T09:30:00.600", General, false, "41396.39584027778", DateTime, "2013-05-02 09:30:01"},
      {"09:30", General, false, "0.3958333333333333", Time, "09:30:00"},
      {"09:30:00", Time, true, "0.3958333333333333", Time, "09:30:00"},
      // the 1900 system's serials count a 29 February 1900 no ISO date names,
      // in a book that declares no date base
      {"1900-01-01", General, false, "1", Date, "1900-01-01"},
      {"1900-02-28", General, false, "59", Date, "1900-02-28"},
      {"1900-03-01", General, false, "61", Date, "1900-03-01"},
      {"9999-12-31T23:59:59", General, false, "2958465.999988426", DateTime, "9999-12-31 23:59:59"},
      // the serial 0, Excel's 1900-01-00, in the backward-compatible count
      {"1899-12-31", Date, false, "0", Date, "0"},
      {"1899-12-31T09:30:00", Time, false, "0.3958333333333333", Time, "09:30:00"},
      {"1899-12-31T09:30:00", General, false, "0.3958333333333333", DateTime, "0.395833333333333"},
  };
  levyra_test::TempDir tmp;
  const auto styled = [](Style style) { return " s=\"" + std::to_string(style) + "\""; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(A1Of(WriteCellBook(tmp.path(), styled(c.style) + " t=\"d\"><v>" + c.text + "</v>", c.date1904)), c.a1);
    EXPECT_EQ(A1Of(WriteCellBook(tmp.path(), styled(c.serialStyle) + "><v>" + c.serial + "</v>", c.date1904)), c.a1);
  }
  for (const std::string text : {"2013-5-1", "2013-02-29", "2013-13-01", "0000-00-00", "20130501", "2013-05-01 09:30",
                                 "2013-05-01T", "2013-05-01T9:30", "2013-05-01T09:30:00.", "24:00:00", "09:60",
                                 "09:30:60", "2013-05-01T09:30:00+08:00", "09", "abc", "2013-05-01x"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(A1Of(WriteCellBook(tmp.path(), styled(Date) + " t=\"d\"><v>" + text + "</v>")), "!不是有效的日期");
  }
  EXPECT_EQ(A1Of(WriteCellBook(tmp.path(), " t=\"d\"><v/>")), "(empty)");
  // as the import names such a cell to the user
  EXPECT_EQ(tax::ReadWorkSheet(WriteCellBook(tmp.path(), " t=\"d\"><v>2013-05-01 09:30</v>"), "明细").FProblems,
            (std::map<tax::TWorkSheet::TCellKey, std::string>{{{0, 0}, "不是有效的日期"}}));
}

// Dates in cells of type "d" that name a day before the first one the
// workbook's serials count (1904-01-01, or the day 0 of the backward-
// compatible 1900 count, 1899-12-31) are no dates to the workbook: problems
// of their cells, as any other text that names none. A time alone names no
// day.
TEST(ExcelImport, IsoDatesBeforeTheDateSystemsFirstDayAreCellProblems) {
  const std::string noDate = "!不是有效的日期";
  struct Case {
    std::string text;
    bool date1904;
    std::string a1;
  };
  const std::vector<Case> cases = {
      {"1800-01-01", false, noDate},
      {"1899-12-29T06:00:00", false, noDate},
      {"0000-01-01", false, noDate},
      {"1899-12-30", false, noDate},
      {"1899-12-30T23:59:59", false, noDate},
      {"1899-12-31", false, "0"},  // "1900-01-00" to Excel
      {"1899-12-31T23:59:59", false, "0.999988425925926"},
      {"1900-01-01", false, "1900-01-01"},
      {"1900-03-01", false, "1900-03-01"},
      {"2013-05-02T09:30:00", false, "2013-05-02 09:30:00"},
      {"09:30", false, "09:30:00"},
      {"1800-01-01", true, noDate},
      {"1900-03-01", true, noDate},
      {"1903-12-31T23:59:59", true, noDate},
      {"1904-01-01", true, "1904-01-01"},
      {"2013-05-02T09:30:00", true, "2013-05-02 09:30:00"},
      {"09:30", true, "09:30:00"},
  };
  levyra_test::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + (c.date1904 ? " (1904)" : " (1900)"));
    EXPECT_EQ(A1Of(WriteCellBook(tmp.path(), " t=\"d\"><v>" + c.text + "</v>", c.date1904)), c.a1);
  }
}

// The text of a part of SpreadsheetML's with each element of its default
// namespace under `prefix`, declared where the default one was.
std::string UnderPrefix(const std::string& xml, const std::string& prefix) {
  std::string out;
  for (size_t i = 0; i < xml.size(); ++i) {
    out += xml[i];
    if (xml[i] != '<') continue;
    if (xml[i + 1] == '/') out += xml[++i];
    const size_t end = xml.find_first_of(" />", i + 1);
    if (xml.substr(i + 1, end - i - 1).find(':') == std::string::npos) out += prefix + ":";
  }
  const std::string from = " xmlns=\"", to = " xmlns:" + prefix + "=\"";
  for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
    out.replace(at, from.size(), to);
  return out;
}

// A workbook of the sheet "明细" whose workbook part holds `properties` (a
// workbookPr, or nothing) and ends with `extensions` (by default the
// extension list Excel writes in such a book), in the transitional
// namespaces or in the Strict ones as Excel's Strict format writes them,
// with SpreadsheetML's elements under `prefix` where one is given; row n
// holds the n-th of `rows` (its cells whole). Its cell formats are
// General, a date and time's (22), a date's (14), yyyy\-mm\-dd and
// yyyy\-mm\-dd\ hh:mm:ss.
fs::path WriteDateBaseBook(const fs::path& dir, bool strict, const std::string& properties,
                           const std::vector<std::string>& rows,
                           const std::optional<std::string>& extensions = std::nullopt,
                           const std::string& prefix = "") {
  const std::string main = strict ? "http://purl.oclc.org/ooxml/spreadsheetml/main"
                                  : "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = strict ? "http://purl.oclc.org/ooxml/officeDocument/relationships"
                                 : "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const auto own = [&](const std::string& xml) { return prefix.empty() ? xml : UnderPrefix(xml, prefix); };
  std::string data;
  for (size_t i = 0; i < rows.size(); ++i) data += "<row r=\"" + std::to_string(i + 1) + "\">" + rows[i] + "</row>";
  return WriteSmallBook(
      dir, {{"xl/workbook.xml", own("<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\"" +
                                    (strict ? " conformance=\"strict\"" : "") + ">" + properties +
                                    "<sheets><sheet name=\"" + Utf8("明细") + "\" sheetId=\"1\" r:id=\"rId1\"/>"
                                    "</sheets>" + extensions.value_or(strict ? kExcelStrictExtensions : kExcelExtensions) +
                                    "</workbook>")},
            {"xl/_rels/workbook.xml.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
             "Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
            {"xl/styles.xml", own("<styleSheet xmlns=\"" + main + "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" "
                                  "formatCode=\"yyyy\\-mm\\-dd\"/><numFmt numFmtId=\"165\" formatCode=\"yyyy\\-mm"
                                  "\\-dd\\ hh:mm:ss\"/></numFmts><cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId="
                                  "\"22\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs>"
                                  "</styleSheet>")},
            {"xl/sharedStrings.xml", own("<sst xmlns=\"" + main + "\"/>")},
            {kSheetPart, own("<worksheet xmlns=\"" + main + "\"><sheetData>" + data + "</sheetData></worksheet>")}});
}

// What one cell of a sheet's cells reads as (as SheetCells gives it), or
// "(empty)".
std::string CellOf(const std::map<std::string, std::string>& cells, const std::string& ref) {
  const auto it = cells.find(ref);
  return it == cells.end() ? "(empty)" : it->second;
}

// A book that declares the 1900 date base system (dateCompatibility false,
// as Excel's Strict format writes every book) counts the days of its "d"
// cells from 1899-12-30, with no 29 February 1900; one that declares the
// backward-compatible count, or nothing, from 1899-12-31, with one; a 1904
// book from 1904-01-01, whatever else it declares. Either way, ordinary or
// Strict, a "d" cell reads as its serial does under the same format, and a
// day before the first is a problem of its cell.
TEST(ExcelImport, IsoDatesCountFromTheFirstDayOfTheBooksDateBase) {
  enum Base { Base1900, Compatible1900, Base1904 };
  struct Case {
    std::string text;
    std::array<std::string, 3> serials;  // by Base; "": a problem of its cell
  };
  const std::string time = "0.3958333333333333";
  const std::vector<Case> cases = {
      {"1899-12-29", {"", "", ""}},
      {"1899-12-30", {"0", "", ""}},
      {"1899-12-31", {"1", "0", ""}},
      {"1900-01-01", {"2", "1", ""}},
      {"1900-02-28", {"60", "59", ""}},
      {"1900-03-01", {"61", "61", ""}},
      {"1899-12-30T12:00:00", {"0.5", "", ""}},
      {"1899-12-31T12:00:00", {"1.5", "0.5", ""}},
      {"1904-01-01", {"1462", "1462", "0"}},
      {"2013-05-02T09:30:15", {"41396.396006944444", "41396.396006944444", "39934.39600694444"}},
      {"09:30", {time, time, time}},  // a time alone names no day
  };
  struct Book {
    std::string properties;
    Base base;
  };
  const std::vector<Book> books = {
      {"<workbookPr dateCompatibility=\"0\"/>", Base1900},
      {"<workbookPr dateCompatibility=\"false\"/>", Base1900},
      {"<workbookPr dateCompatibility=\" false \"/>", Base1900},  // the schema collapses its whitespace
      {"", Compatible1900},
      {"<workbookPr/>", Compatible1900},
      {"<workbookPr dateCompatibility=\"1\"/>", Compatible1900},
      {"<workbookPr dateCompatibility=\"true\"/>", Compatible1900},
      {"<workbookPr date1904=\"1\"/>", Base1904},
      {"<workbookPr date1904=\"1\" dateCompatibility=\"0\"/>", Base1904},
  };
  levyra_test::TempDir tmp;
  for (const bool strict : {false, true}) {
    for (const Book& book : books) {
      for (const std::string& extensions : kExtensionLists) {
        SCOPED_TRACE((strict ? "Strict " : "") + book.properties + extensions);
        std::vector<std::string> isoRows, serialRows;
        for (size_t i = 0; i < cases.size(); ++i) {
          const std::string ref = "A" + std::to_string(i + 1), &serial = cases[i].serials[book.base];
          isoRows.push_back("<c r=\"" + ref + "\" s=\"1\" t=\"d\"><v>" + cases[i].text + "</v></c>");
          serialRows.push_back(serial.empty() ? "" : "<c r=\"" + ref + "\" s=\"1\"><v>" + serial + "</v></c>");
        }
        const auto serials =
            SheetCells(WriteDateBaseBook(tmp.path(), strict, book.properties, serialRows, extensions), "明细");
        const auto isos = SheetCells(WriteDateBaseBook(tmp.path(), strict, book.properties, isoRows, extensions), "明细");
        EXPECT_EQ(isos.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
          const std::string ref = "A" + std::to_string(i + 1);
          EXPECT_EQ(CellOf(isos, ref),
                    cases[i].serials[book.base].empty() ? "!不是有效的日期" : CellOf(serials, ref))
              << cases[i].text;
        }
      }
    }
  }
}

// Excel's Strict format writes the result of a formula under a date format
// as the day it names, one that refers to an empty cell as the day 0 of the
// 1900 date base system its books declare: 1899-12-30. Such a cell reads as
// its serial does, and the sheet imports with no problem of its cells.
TEST(ExcelImport, StrictFormulaResultsOnTheDateBasesDay0ReadAsTheirSerials) {
  struct Case {
    const char* style;  // 1: a date and time's, 2: a date's
    std::string result, serial;
  };
  const std::vector<Case> cases = {
      {"2", "1899-12-30", "0"},
      {"1", "1899-12-30", "0"},
      {"2", "1899-12-30T00:00:00", "0"},
      {"1", "1899-12-31T09:30:00", "1.3958333333333333"},
      {"2", "2013-05-01", "41395"},
  };
  const std::string properties = "<workbookPr dateCompatibility=\"0\"/>";
  const auto formula = [](size_t row, const char* style, const std::string& type, const std::string& value) {
    return "<c r=\"C" + std::to_string(row + 1) + "\" s=\"" + style + "\"" + type +
           "><f>'Sheet'!$S$12</f><v>" + value + "</v></c>";
  };
  std::vector<std::string> resultRows, serialRows;
  for (size_t i = 0; i < cases.size(); ++i) {
    resultRows.push_back(formula(i, cases[i].style, " t=\"d\"", cases[i].result));
    serialRows.push_back(formula(i, cases[i].style, "", cases[i].serial));
  }
  levyra_test::TempDir tmp;
  for (const std::string& extensions : kExtensionLists) {
    SCOPED_TRACE(extensions);
    const fs::path book = WriteDateBaseBook(tmp.path(), true, properties, resultRows, extensions);
    EXPECT_TRUE(tax::ReadWorkSheet(book, "明细").FProblems.empty());
    const auto results = SheetCells(book, "明细");
    const auto serials = SheetCells(WriteDateBaseBook(tmp.path(), true, properties, serialRows, extensions), "明细");
    EXPECT_EQ(results.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const std::string ref = "C" + std::to_string(i + 1);
      EXPECT_EQ(CellOf(results, ref), CellOf(serials, ref)) << cases[i].result;
    }
  }
}

// A workbook's date base is its own workbookPr's, the child of <workbook>:
// nothing in an extension list (Excel's own workbookPr of later versions,
// or another maker's) and no element of another namespace of the same
// name sets it, while SpreadsheetML's elements under a prefix are still
// its own.
TEST(ExcelImport, ADateBaseIsTheWorkbooksOwnWhateverItsExtensionsHold) {
  const std::vector<std::string> rows = {"<c r=\"A1\" s=\"3\"><v>41395</v></c>",
                                         "<c r=\"A2\" s=\"4\"><v>41395.5</v></c>", "<c r=\"A3\" s=\"3\"><v>0</v></c>"};
  const std::map<std::string, std::string> base1904 = {
      {"A1", "2017-05-02"}, {"A2", "2017-05-02 12:00:00"}, {"A3", "1904-01-01"}};
  const std::map<std::string, std::string> base1900 = {{"A1", "2013-05-01"}, {"A2", "2013-05-01 12:00:00"}, {"A3", "0"}};
  const std::string date1904 = "<workbookPr date1904=\"1\" defaultThemeVersion=\"153222\"/>";
  const std::string foreign = "<foo:workbookPr xmlns:foo=\"urn:example:ext\" date1904=\"1\"/>";
  const std::string ownInExtension = "<ext uri=\"{00000000-0000-0000-0000-000000000001}\" xmlns:x=\"http://schemas."
                                     "openxmlformats.org/spreadsheetml/2006/main\"><x:workbookPr date1904=\"0\"/>"
                                     "<workbookPr date1904=\"0\"/></ext>";
  struct Book {
    std::string what;
    bool strict;
    std::string properties, extensions, prefix;
    const std::map<std::string, std::string>& cells;
  };
  const std::vector<Book> books = {
      {"1904", false, date1904, "", "", base1904},
      {"1904, Excel's extension list", false, date1904, kExcelExtensions, "", base1904},
      {"1904, Excel 16's extension list", false, date1904, kExcelStrictExtensions, "", base1904},
      {"1904 Strict, Excel 16's extension list", true, "<workbookPr date1904=\"1\" dateCompatibility=\"0\"/>",
       kExcelStrictExtensions, "", base1904},
      {"1904 under a prefix", false, date1904, kExcelExtensions, "x", base1904},
      {"1904 Strict under a prefix", true, date1904, kExcelStrictExtensions, "s", base1904},
      {"1904, SpreadsheetML's own workbookPr in an extension", false, date1904, "<extLst>" + ownInExtension + "</extLst>",
       "", base1904},
      {"1900, another maker's workbookPr in an extension", false, "<workbookPr defaultThemeVersion=\"153222\"/>",
       "<extLst><ext uri=\"{00000000-0000-0000-0000-000000000002}\">" + foreign + "</ext></extLst>", "", base1900},
      {"1900, another maker's workbookPr beside its own", false, "<workbookPr/>" + foreign, "", "", base1900},
      {"1900, another maker's workbookPr alone", false, foreign, kExcelExtensions, "", base1900},
      {"1900, a workbookPr of another default namespace", false,
       "<workbookPr/><workbookPr xmlns=\"urn:example:ext\" date1904=\"1\"/>", "", "", base1900},
      {"1900, a workbookPr below another element", false,
       "<bookViews><workbookPr date1904=\"1\"/></bookViews>", kExcelExtensions, "", base1900},
  };
  levyra_test::TempDir tmp;
  for (const Book& book : books) {
    SCOPED_TRACE(book.what);
    EXPECT_EQ(SheetCells(WriteDateBaseBook(tmp.path(), book.strict, book.properties, rows, book.extensions, book.prefix),
                         "明细"),
              book.cells);
  }
}

// A workbook of the sheet "明细" whose A1 holds `cell` (its attributes after
// the reference, then what it holds) under the number format of that id,
// with its code where one is given.
fs::path WriteFormatBook(const fs::path& dir, int32_t id, const std::string& code, const std::string& cell,
                         bool date1904) {
  std::string escaped;
  for (const char c : Utf8(code))
    escaped += c == '"' ? std::string("&quot;") : c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
  const std::string formats = code.empty() ? std::string()
                                           : "<numFmts count=\"1\"><numFmt numFmtId=\"" + std::to_string(id) +
                                                 "\" formatCode=\"" + escaped + "\"/></numFmts>";
  return WriteCellBook(dir, " s=\"1\"" + cell, date1904,
                       "<styleSheet" + kNs + ">" + formats + "<cellXfs count=\"2\"><xf numFmtId=\"0\"/>"
                           "<xf numFmtId=\"" + std::to_string(id) + "\"/></cellXfs></styleSheet>");
}

// A time format shows the time of day, whatever the day; only an elapsed
// one ([h], [m], [s] alone in brackets) counts the whole days into the
// hours, from the zero of the book's date system. Both are written as the
// reader writes every time, hh:mm:ss. A serial and a cell of type "d" of
// one moment read alike.
TEST(ExcelImport, TimeFormatsShowTheTimeOfDayAndElapsedOnesTheHoursSinceZero) {
  // 2013-05-02 09:30:15 in either date system
  const std::string serial1900 = "41396.39600694444", serial1904 = "39934.39600694444", iso = "2013-05-02T09:30:15";
  struct Case {
    int32_t id;
    std::string code;  // none: the built-in format of the id
    std::string serial;
    bool date1904;
    std::string a1;
    bool iso = true;  // a cell of type "d" of the same moment reads the same
  };
  const std::vector<Case> cases = {
      {164, "hh:mm:ss", serial1900, false, "09:30:15"},
      {164, "h:mm AM/PM", serial1900, false, "09:30:15"},
      {164, "mm:ss", serial1900, false, "09:30:15"},
      {164, "h\"时\"mm\"分\"ss\"秒\"", serial1900, false, "09:30:15"},
      {164, "h\\时mm\\分ss\\秒", serial1900, false, "09:30:15"},  // as LibreOffice writes it
      {164, "[$-409]h:mm:ss AM/PM;@", serial1900, false, "09:30:15"},
      {164, "hh:mm:ss", serial1904, true, "09:30:15"},
      {18, "", serial1900, false, "09:30:15"},  // h:mm AM/PM
      {21, "", serial1900, false, "09:30:15"},  // h:mm:ss
      {45, "", serial1900, false, "09:30:15"},  // mm:ss
      {47, "", serial1900, false, "09:30:15"},  // mm:ss.0
      {32, "", serial1900, false, "09:30:15"},  // h"时"mm"分" of a Chinese Excel
      {164, "[h]:mm:ss", serial1900, false, "993513:30:15"},
      {164, "[hh]:mm", serial1900, false, "993513:30:15"},
      {164, "[H]:MM:SS", serial1900, false, "993513:30:15"},
      {164, "[mm]:ss", serial1900, false, "993513:30:15"},
      {164, "[s]", serial1900, false, "993513:30:15"},
      {46, "", serial1900, false, "993513:30:15"},  // [h]:mm:ss
      {164, "[h]:mm:ss", serial1904, true, "958425:30:15"},
      {164, "yyyy-mm-dd", serial1900, false, "2013-05-02"},
      {164, "yyyy-mm-dd hh:mm:ss", serial1900, false, "2013-05-02 09:30:15"},
      // a second that rounds up to the next day
      {164, "hh:mm:ss", "1.999999999", false, "00:00:00", false},
      {164, "[h]:mm:ss", "1.999999999", false, "48:00:00", false},
      // a colour is no elapsed time
      {164, "[Magenta]0.00", "12.5", false, "12.5", false},
      // before what the 1904 system shows
      {164, "yyyy-mm-dd", "-1", true, "-1", false},
      {164, "hh:mm:ss", "-0.25", true, "-0.25", false},
  };
  levyra_test::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.code + " " + c.serial);
    EXPECT_EQ(A1Of(WriteFormatBook(tmp.path(), c.id, c.code, "><v>" + c.serial + "</v>", c.date1904)), c.a1);
    if (c.iso) {
      EXPECT_EQ(A1Of(WriteFormatBook(tmp.path(), c.id, c.code, " t=\"d\"><v>" + iso + "</v>", c.date1904)), c.a1);
    }
  }
}

// The section of a number format that a value falls in decides what the
// value shows: the sections' conditions where they have them, else its sign
// (the second section for negative values, a third for zero).
TEST(ExcelImport, EachSectionOfAFormatShowsTheValuesThatFallInIt) {
  const std::string moment = "41396.39600694444";  // 2013-05-02 09:30:15
  struct Case {
    std::string code, serial, a1;
  };
  const std::vector<Case> cases = {
      {"[<1]hh:mm;[h]:mm", "0.5", "12:00:00"},
      {"[<1]hh:mm;[h]:mm", "1.5", "36:00:00"},
      {"[<1]hh:mm;[h]:mm", moment, "993513:30:15"},
      {"[<1]hh:mm;[h]:mm", "-0.5", "-0.5"},  // below 1: a time of day, none before zero
      {"[>=1][h]:mm;hh:mm", "1.5", "36:00:00"},
      {"[>=1][h]:mm;hh:mm", "0.5", "12:00:00"},
      {"[Red][<1]hh:mm;[Blue][h]:mm", "1.5", "36:00:00"},
      {"[<=0.5]hh:mm;[h]:mm", "0.5", "12:00:00"},
      {"[<1]hh:mm;[<2][h]:mm;yyyy-mm-dd", "1.5", "36:00:00"},
      {"[<1]hh:mm;[<2][h]:mm;yyyy-mm-dd", moment, "2013-05-02"},
      {"[=0]\"-\";yyyy-mm-dd", "0", "0"},
      {"[=0]\"-\";yyyy-mm-dd", moment, "2013-05-02"},
      {"[<>0]yyyy-mm-dd;hh:mm", "0", "00:00:00"},
      {"[<1]\"a;b\"hh:mm;[h]:mm", "1.5", "36:00:00"},  // a quoted ";" divides nothing
      // in no section
      {"[<1]hh:mm", "1.5", "1.5"},
      {"[<1]hh:mm;[>2][h]:mm", "1.5", "1.5"},
      {"[<1]hh:mm\\;[h]:mm", "1.5", "1.5"},
      // a bracket that is no condition: the sign decides
      {"[<a]hh:mm;[h]:mm", "1.5", "12:00:00"},
      {"hh:mm;0.00", "0.5", "12:00:00"},
      {"0.00;-0.00;hh:mm:ss", "0", "00:00:00"},
      {"0.00;-0.00;hh:mm:ss", "0.5", "0.5"},
      {"hh:mm:ss;-0;0", "0", "0"},
      {"hh:mm:ss;-0;0", "0.5", "12:00:00"},
      {"yyyy-mm-dd;@", moment, "2013-05-02"},
      {"[h]:mm;hh:mm;yyyy-mm-dd;@", moment, "993513:30:15"},
  };
  levyra_test::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + " " + c.serial);
    EXPECT_EQ(A1Of(WriteFormatBook(tmp.path(), 164, c.code, "><v>" + c.serial + "</v>", false)), c.a1);
  }
  // a cell of type "d" falls in the section its serial falls in
  EXPECT_EQ(A1Of(WriteFormatBook(tmp.path(), 164, "[<1]hh:mm;[h]:mm", " t=\"d\"><v>2013-05-02T09:30:15</v>", false)),
            "993513:30:15");
}

// A length of time in a cell of type "d", as xsd:duration writes it and
// Excel's Strict format writes a value under an elapsed format, reads as
// the serial of its days reads under the cell's format, as elapsed time
// where that is no date's. One in years or months has no number of days:
// a problem of its cell, as any other text that names none.
TEST(ExcelImport, DurationCellsReadAsTheSerialsOfTheirDays) {
  struct Case {
    std::string duration;
    int32_t id;  // the cell's built-in format: 0 General, 46 [h]:mm:ss, 22 a date and time, 21 a time
    bool date1904;
    std::string serial;  // its days, read under [h]:mm:ss where the cell's format is General
    std::string a1;
  };
  const std::vector<Case> cases = {
      {"PT24H0M0.000S", 46, false, "1", "24:00:00"},
      {"PT0H0M0.000S", 46, false, "0", "00:00:00"},
      {"PT1392H0M0.000S", 46, false, "58", "1392:00:00"},
      {"PT9H15M3.000S", 46, false, "0.3854513888888889", "09:15:03"},
      {"PT24H", 46, true, "1", "24:00:00"},
      {"P2D", 46, false, "2", "48:00:00"},
      {"P1DT2H", 0, false, "1.0833333333333333", "26:00:00"},
      {"PT90M", 0, false, "0.0625", "01:30:00"},
      {"PT1.5S", 46, false, "1.736111111111111E-05", "00:00:02"},
      {" PT1H\n", 46, false, "0.041666666666666664", "01:00:00"},
      {"PT36H", 22, false, "1.5", "1900-01-01 12:00:00"},
      {"PT36H", 22, true, "1.5", "1904-01-02 12:00:00"},
      {"PT9H30M", 21, false, "0.3958333333333333", "09:30:00"},
      {"-PT6H", 46, false, "-0.25", "-0.25"},  // none before zero
  };
  levyra_test::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration + " under " + std::to_string(c.id));
    EXPECT_EQ(A1Of(WriteFormatBook(tmp.path(), c.id, "", " t=\"d\"><v>" + c.duration + "</v>", c.date1904)), c.a1);
    EXPECT_EQ(A1Of(WriteFormatBook(tmp.path(), c.id == 0 ? 46 : c.id, "", "><v>" + c.serial + "</v>", c.date1904)),
              c.a1);
  }
  const std::vector<std::string> noDurations = {
      "P1Y", "P1M", "P1Y2M3DT4H", "PT1M1Y", "P", "PT", "P1DT", "P1D2H", "PT1.5H", "PT1H1H", "PT1S1M", "PT1.S",
      "PT.5S", "1H", "P-1D", "--PT1H", "pt1h", "PT1H0M0.000S0",
      "P" + std::string(400, '9') + "D"};  // more days than a double holds
  for (const std::string& text : noDurations) {
    SCOPED_TRACE(text);
    EXPECT_EQ(A1Of(WriteFormatBook(tmp.path(), 46, "", " t=\"d\"><v>" + text + "</v>", false)), "!不是有效的日期");
  }
}

// One moment under each kind of time format, in the books of make_times.sh:
// what openpyxl writes as serials and as "d" cells, and the .xls
// LibreOffice saves of the first; and [<1]hh:mm;[h]:mm, as openpyxl writes
// it and LibreOffice saves it as .xls. The times of a Strict book as Excel
// writes them, and of its twin with serials (make_iso_dates.sh).
TEST(ExcelImport, TimesOfOtherProgramsWorkbooksReadAsTheirFormatsShowThem) {
  const std::map<std::string, std::string> times = {
      {"A1", "09:30:15"},      // hh:mm:ss
      {"A2", "09:30:15"},      // h:mm AM/PM
      {"A3", "09:30:15"},      // mm:ss
      {"A4", "09:30:15"},      // h"时"mm"分"ss"秒"
      {"A5", "993513:30:15"},  // [h]:mm:ss
      {"A6", "2013-05-02"},    // yyyy-mm-dd
  };
  for (const char* file : {"openpyxl-serial-times.xlsx", "openpyxl-iso-times.xlsx", "libreoffice-times.xls"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(SheetCells(kBooks / file, "明细"), times);
  }
  const std::map<std::string, std::string> sections = {
      {"A1", "12:00:00"}, {"A2", "36:00:00"}, {"A3", "993513:30:15"}};
  for (const char* file : {"openpyxl-sections.xlsx", "libreoffice-sections.xls"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(SheetCells(kBooks / file, "明细"), sections);
  }
  const std::map<std::string, std::string> strict = {
      {"A1", "2013-05-02"}, {"A2", "24:00:00"}, {"A3", "00:00:00"}, {"A4", "1392:00:00"}, {"A5", "09:15:03"},
      {"C1", "0"},          {"C2", "09:30:00"}, {"C3", "0.395833333333333"}};
  for (const char* file : {"strict-times.xlsx", "openpyxl-strict-times.xlsx"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(SheetCells(kBooks / file, "明细"), strict);
  }
}

// The Ids of a relationships part are unique: one given twice, whether a
// sheet's or not, makes the workbook damaged, as readers differ on which of
// the two holds. Ids differ by case.
TEST(ExcelImport, ARelationshipIdGivenTwiceMakesTheWorkbookDamaged) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const auto relationship = [&rel](const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + rel + "/" + type + "\" Target=\"" + target + "\"/>";
  };
  const auto sheet = [](const std::string& text) {
    return "<worksheet" + kNs + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + text +
           "</t></is></c></row></sheetData></worksheet>";
  };
  struct Case {
    const char* what;
    std::string relationships;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"each id once", relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                           relationship("rId2", "worksheet", "worksheets/sheet2.xml"),
       "A1=first"},
      {"the sheet's id twice", relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                                   relationship("rId1", "worksheet", "worksheets/sheet2.xml"),
       kDamaged},
      {"another id twice", relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                               relationship("rId2", "sharedStrings", "sharedStrings.xml") +
                               relationship("rId2", "styles", "styles.xml"),
       kDamaged},
      {"ids that differ by case", relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                                      relationship("RID1", "worksheet", "worksheets/sheet2.xml"),
       "A1=first"},
  };
  levyra_test::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path book = WriteSmallBook(
        tmp.path(), {{"xl/_rels/workbook.xml.rels",
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                          c.relationships + "</Relationships>"},
                     {"xl/worksheets/sheet1.xml", sheet("first")},
                     {"xl/worksheets/sheet2.xml", sheet("second")}});
    EXPECT_EQ(SheetA1(book), Naming(c.outcome, book));
  }
}

// Numbers read by xsd:double's lexical rules once the schema has collapsed
// the whitespace about them; infinities and NaN as an .xls cell holding
// them reads; an empty value is an empty cell. Any other text makes the
// workbook damaged.
TEST(ExcelImport, NumbersAreReadAsTheSchemaWritesThem) {
  const std::string damaged = "Excel文件格式错误：<file>";
  const auto f64 = [](double value) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
  };
  struct Case {
    std::string text, a1;
  };
  const std::vector<Case> cases = {
      {"12.5", "12.5"}, {"+12.5", "12.5"}, {" 12.5 ", "12.5"}, {"\t\r\n12.5\n ", "12.5"}, {"-12.5", "-12.5"},
      {"1E3", "1000"}, {"1e+3", "1000"}, {"125E-1", "12.5"}, {".5", "0.5"}, {"5.", "5"}, {"007", "7"},
      {"-0", "0"},
      {"1e400", "INF"}, {"-1e400", "-INF"}, {"1e-400", "0"}, {"0.000001e99999999999999999999", "INF"},
      {"INF", "INF"}, {"+INF", "INF"}, {"-INF", "-INF"}, {"NaN", "NAN"},
      {"", "(empty)"}, {" \n ", "(empty)"},
      {"12,5", damaged}, {"0x10", damaged}, {"1 2", damaged}, {"inf", damaged}, {"Infinity", damaged},
      {"nan", damaged}, {"-NaN", damaged}, {"+", damaged}, {"-", damaged}, {".", damaged}, {"e3", damaged},
      {"1e", damaged}, {"1e+", damaged}, {"++1", damaged}, {"+-1", damaged}, {"1.2.3", damaged},
      {"12.5abc", damaged}, {"1_000", damaged}, {"\xEF\xBC\x91", damaged},
  };
  levyra_test::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(A1Of(WriteCellBook(tmp.path(), "><v>" + c.text + "</v>")), c.a1);
  }
  EXPECT_EQ(A1Of(WriteCellBook(tmp.path(), "><v/>")), "(empty)");
  EXPECT_EQ(A1Of(WriteCellBook(tmp.path(), " t=\"n\"><v></v>")), "(empty)");
  // a formula's result that is empty is still no result
  EXPECT_EQ(A1Of(WriteCellBook(tmp.path(), "><f>1+1</f><v/>")), "!公式没有保存计算结果");
  for (const auto& [text, value] : std::vector<std::pair<std::string, double>>{
           {"INF", HUGE_VAL}, {"-INF", -HUGE_VAL}, {"NaN", std::nan("")}, {"-0", -0.0}, {"1E3", 1000}}) {
    SCOPED_TRACE(text);
    const fs::path xls = tmp.path() / "number.xls";
    WriteBytes(xls, TCompound(BiffStream("", Record(0x0203, CellHead() + f64(value)))).Bytes());
    EXPECT_EQ(SheetA1(xls, ""), "A1=" + A1Of(WriteCellBook(tmp.path(), "><v>" + text + "</v>")));
  }
}

// Every sheet's relationship leads to a sheet, whichever sheet is read: a
// relationship of another sheet to the workbook's own part, its
// relationships, the content types or a part of no sheet makes the
// workbook damaged. A sheet of no relationship is only missing.
TEST(ExcelImport, EverySheetsRelationshipIsLookedAt) {
  levyra_test::TempDir tmp;
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string damaged = "Excel文件格式错误：<file>";
  struct Case {
    const char* what;
    std::string target;  // of the second sheet "其他"; empty: it has no relationship
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"a worksheet", "worksheets/sheet2.xml", "A1=0101"},
      {"a chart sheet", "chartsheets/sheet1.xml", "A1=0101"},
      {"no relationship", "", "A1=0101"},
      {"the workbook's part", "workbook.xml", damaged},
      {"the workbook's part from the root", "/xl/workbook.xml", damaged},
      {"the workbook's relationships", "_rels/workbook.xml.rels", damaged},
      {"the content types", "../[Content_Types].xml", damaged},
      {"the shared strings", "sharedStrings.xml", damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool otherFirst : {false, true}) {
      SCOPED_TRACE(otherFirst ? "the other sheet first" : "the other sheet second");
      const std::string read = "<sheet name=\"" + Utf8("明细") + "\" r:id=\"rId1\"/>",
                        other = "<sheet name=\"" + Utf8("其他") + "\" r:id=\"rId2\"/>";
      const fs::path book = WriteSmallBook(
          tmp.path(),
          {{"xl/workbook.xml", "<workbook" + kNs + " xmlns:r=\"" + rel + "\"><sheets>" +
                                   (otherFirst ? other + read : read + other) + "</sheets></workbook>"},
           {"xl/_rels/workbook.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
            "Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
                (c.target.empty() ? ""
                                  : "<Relationship Id=\"rId2\" Type=\"" + rel +
                                        "/worksheet\" Target=\"" + c.target + "\"/>") +
                "</Relationships>"},
           {"xl/worksheets/sheet2.xml", "<worksheet" + kNs + "><sheetData/></worksheet>"},
           {"xl/chartsheets/sheet1.xml", "<chartsheet" + kNs + "/>"}});
      EXPECT_EQ(SheetA1(book), Naming(c.outcome, book));
      // (with no name given, the first sheet is read where it is a worksheet)
      if (!otherFirst || c.outcome == damaged) {
        EXPECT_EQ(SheetA1(book, ""), Naming(c.outcome, book));
      }
    }
  }
}

}  // namespace
