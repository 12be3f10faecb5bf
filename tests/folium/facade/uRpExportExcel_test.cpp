// Reports exported as .xlsx workbooks: the conversions on their own, then
// live reports of the sample task and a report built at run time, written
// and read back from the package (cells, merged areas, formats, sizes), and
// the same workbook opened by LibreOffice where it is installed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QStandardPaths>

#include <pugixml.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PrintUiTask.h"
#include "folium/facade/uRpExportExcel.h"
#include "folium/kit/uRpDrawfunc.h"
#include "folium/model/uRpBuilder.h"
#include "folium/model/uRpCells.h"
#include "folium/model/urpClass.h"
#include "platform/codec/codec.h"
#include "platform/fs/path.h"
#include "platform/zip/archive.h"
#include "rtl/exceptions.h"
#include "support/SharedTemp.h"
#include "support/ShownCopy.h"
#include "support/Tools.h"

namespace folium {
namespace {

namespace fs = std::filesystem;
using platform::GbkToUtf8;

// --- the conversions ---------------------------------------------------------

TEST(ExcelConversionTest, NearestPaletteEntry) {
  // Each case pairs a colour in the report's 0x00BBGGRR layout with the palette index the lookup
  // should return; an exact match wins, otherwise the closest entry, and on a tie the lower index.
  struct Case {
    TColor color;  // 0x00BBGGRR
    int32_t index;
  };
  // Red is 0x0000FF in this layout, yet PaletteRgb(10) below returns 0xFF0000, so the palette is
  // read back in RRGGBB order and the test covers the byte swap too.
  for (const Case& c : std::vector<Case>{{0x000000, 8},
                                          {0xFFFFFF, 9},
                                          {0x0000FF, 10},       // red
                                          {0x800000, 18},       // navy, also at 32: the lower wins
                                          {0x0000F0, 10},       // near red
                                          {0xD0D0D0, 22},       // light grey -> silver
                                          {clWindowText, 8}}) {  // a system colour, black here
    // Printing the colour in hex names the failing case, since the loop runs all cases under one
    // test.
    EXPECT_EQ(NearestPaletteIndex(c.color), c.index) << std::hex << c.color;
  }
  EXPECT_EQ(PaletteRgb(10), 0xFF0000u);
  EXPECT_EQ(PaletteRgb(63), 0x333333u);
}

// Width and style are the report's border line fields; the code is the workbook's border style
// number, which the planar test later names through its table (1 thin, 2 medium, 3 dashed, 4
// dotted, 5 thick, 8 mediumDashed and so on).
TEST(ExcelConversionTest, BorderStyles) {
  struct Case {
    uint8_t width, style, code;
  };
  // Style 6 acts as style 0; style 2 stays dotted at widths 1 and 2 but turns thick at width 3;
  // width 0, width 4 and style 5 all give code 0, no border.
  for (const Case& c : std::vector<Case>{{1, 0, 1},  {1, 6, 1},  {1, 1, 3},  {1, 2, 4},  {1, 3, 9}, {1, 4, 11},
                                          {2, 0, 2},  {2, 6, 2},  {2, 1, 8},  {2, 2, 4},  {2, 3, 10}, {2, 4, 12},
                                          {3, 2, 5},  {3, 0, 5},  {0, 0, 0},  {4, 0, 0},  {1, 5, 0}, {3, 5, 0}}) {
    // Only Width and Style are set; the conversion is expected to ignore the line's other fields.
    kit::TBorderLineRec line;
    line.Width = c.width;
    line.Style = c.style;
    EXPECT_EQ(ExcelBorderStyle(line), c.code) << int(c.width) << "/" << int(c.style);
  }
}

// Sheet titles are cut to at most 30 bytes without splitting a double-byte character, and the
// characters the workbook forbids in a sheet name become underscores.
TEST(ExcelConversionTest, SheetNamesAndNumberFormats) {
  const std::string a29(29, 'a');
  // The second byte alone would count as a backslash, so this case shows the check works on whole
  // characters and keeps the pair while the closing bracket after it becomes an underscore.
  const std::string trail5c = "\xB0\x5C";  // a character whose second byte is a backslash
  struct Case {
    std::string title, name;
  };
  // 29 bytes of 'a' leave only byte 30 for the two-byte character, so it is dropped whole and the
  // name ends at 29 bytes; with 30 'a' bytes nothing is left for it.
  for (const Case& c : std::vector<Case>{{a29 + "表头", a29},  // the 30th byte starts a character: dropped
                                          {"a" + a29 + "表", "a" + a29},
                                          {std::string(40, 'x'), std::string(30, 'x')},
                                          {"增值税[申报]:1/2*?\\", "增值税_申报__1_2___"},
                                          {"'年报'", "_年报_"},
                                          {trail5c + "]", trail5c + "_"}}) {
    // Titles are GBK bytes; they are turned into UTF-8 only so a failure prints readably.
    EXPECT_EQ(ExcelSheetName(c.title), c.name) << GbkToUtf8(c.title);
  }
  struct Format {
    char type;
    int32_t dec;
    bool thousands;
    const char* code;
  };
  // Thousands separators give "#,##0", each decimal adds a 0 after the point, and every code ends
  // in "_ ", which pads one space on the right; a lower-case 'n' acts like 'N'.
  for (const Format& f : std::vector<Format>{{'N', 2, true, "#,##0.00_ "},
                                              {'N', 2, false, "0.00_ "},
                                              {'n', 3, false, "0.000_ "},
                                              {'N', 0, false, "0_ "},
                                              {'I', 2, true, "#,##0_ "},
                                              {'F', 1, false, "0.0_ "}}) {
    EXPECT_EQ(ExcelNumberFormat(f.type, f.dec, f.thousands), f.code) << f.type << f.dec;
  }
}

// Each label carries its text with horizontal and vertical positions as fractions of the cell; the
// two labels are joined into one wrapped text, upper label first.
TEST(ExcelConversionTest, DiagonalTextsAndNumbers) {
  struct Case {
    std::vector<TBiasLabelInfo> labels;
    std::string text;
  };
  // A label counts as lower by its vertical fraction; in the first case 0.6 beats 0.1, so the
  // amount label comes first and the item label second.
  for (const Case& c : std::vector<Case>{
           {{{"项目", 0.1, 0.6}, {"金额", 0.6, 0.1}}, "金额\n项目"},  // the lower one goes second
           {{{"上", 0.1, 0.1}, {"下", 0.5, 0.5}}, "上\n下"},
           {{{"右", 0.7, 0.1}, {"左", 0.1, 0.2}}, "左\n右"},  // both high: the one further left first
           {{{"甲", 0.3, 0.1}, {"乙", 0.3, 0.2}}, "乙\n甲"},  // same place: the second first
           {{{"一", 0.1, 0.7}, {"二", 0.6, 0.9}}, "\n二"},    // both low: only the second
           {{{"两\r\n行", 0.1, 0.1}, {"b", 0.5, 0.6}}, "两 行\nb"}}) {
    EXPECT_EQ(DiagonalCellText(c.labels), c.text) << GbkToUtf8(c.text);
  }
  struct Number {
    const char* text;
    bool ok;
    double value;
  };
  // Commas are dropped wherever they stand, so "1,2,3" reads as 123; any other character that is
  // not part of the number, such as a trailing currency word, or an empty text makes the
  // conversion fail.
  for (const Number& n : std::vector<Number>{{"1,234.50", true, 1234.5},
                                              {"-7", true, -7},
                                              {"1,2,3", true, 123},
                                              {"abc", false, 0},
                                              {"12元", false, 0},
                                              {"", false, 0}}) {
    double v = 0;
    EXPECT_EQ(ExcelNumber(n.text, v), n.ok) << n.text;
    // On failure the out value is not checked, so a failed conversion may leave v as it likes.
    if (n.ok) {
      EXPECT_DOUBLE_EQ(v, n.value);
    }
  }
}

// --- a workbook read back --------------------------------------------------

struct TXCell {
  // Shared, inline and formula strings all end up here as plain text; a numeric cell keeps its raw
  // value text, such as "1234.5".
  std::string Text;  // UTF-8; a number as written
  // True only for a cell with no type attribute and a non-empty value; an empty cell stays false
  // with empty text.
  bool Number = false;
  // Index into cellXfs; a cell without an s attribute reads as 0.
  int32_t Style = 0;
};

struct TXSheet {
  std::string Name;
  // Keyed by the cell's own reference text, so keys sort as strings and "A10" comes before "A2".
  std::map<std::string, TXCell> Cells;  // "B3"
  // Merged areas as written, such as "B2:D2".
  std::vector<std::string> Merges;
  // Only rows that carry an ht attribute appear.
  std::map<int32_t, double> RowHeights;  // 1-based row -> points
  // A col element spanning min to max is spread over every column in that range.
  std::map<int32_t, double> ColWidths;   // 1-based column -> characters
};

// The parts of a workbook these tests look at, read with libzip + pugixml.
class TXBook {
 public:
  // Sheets are taken in workbook order, and the nth sheet element is read from
  // xl/worksheets/sheetN.xml, so the reader relies on the writer numbering sheet parts by
  // position.
  explicit TXBook(const fs::path& file) {
    pugi::xml_document wb = Load(file, "xl/workbook.xml");
    std::vector<std::string> strings;
    std::string sst;
    // A workbook without shared strings is allowed; cells of type s would then fail at strings.at.
    if (platform::ReadZipEntry(file, "xl/sharedStrings.xml", sst)) {
      pugi::xml_document doc;
      doc.load_string(sst.c_str());
      for (pugi::xml_node si : doc.child("sst").children("si")) {
        std::string t;
        // A shared string may hold several runs, each with its own t element; joining every t
        // below the si gives the full text.
        for (const pugi::xpath_node& n : si.select_nodes(".//t")) t += n.node().text().get();
        strings.push_back(t);
      }
    }
    int n = 0;
    for (pugi::xml_node s : wb.child("workbook").child("sheets").children("sheet")) {
      TXSheet sheet;
      sheet.Name = s.attribute("name").value();
      // The counter counts sheet elements, not the sheets' ids.
      pugi::xml_document ws = Load(file, "xl/worksheets/sheet" + std::to_string(++n) + ".xml");
      pugi::xml_node root = ws.child("worksheet");
      for (pugi::xml_node row : root.child("sheetData").children("row")) {
        if (row.attribute("ht")) sheet.RowHeights[row.attribute("r").as_int()] = row.attribute("ht").as_double();
        for (pugi::xml_node c : row.children("c")) {
          TXCell cell;
          cell.Style = c.attribute("s").as_int();
          const std::string t = c.attribute("t").value();
          const std::string v = c.child("v").text().get();
          // v is the string's index in the shared table, so an index past its end throws.
          if (t == "s")
            cell.Text = strings.at(std::stoul(v));
          else if (t == "inlineStr" || t == "str")
            cell.Text = t == "str" ? v : c.child("is").child("t").text().get();
          else if (!v.empty()) {
            cell.Text = v;
            cell.Number = true;
          }
          // A later cell with the same reference would overwrite the earlier one.
          sheet.Cells[c.attribute("r").value()] = cell;
        }
      }
      for (pugi::xml_node m : root.child("mergeCells").children("mergeCell"))
        sheet.Merges.push_back(m.attribute("ref").value());
      for (pugi::xml_node col : root.child("cols").children("col"))
        for (int i = col.attribute("min").as_int(); i <= col.attribute("max").as_int(); ++i)
          sheet.ColWidths[i] = col.attribute("width").as_double();
      Sheets.push_back(sheet);
    }
    // The styles part is parsed once and held behind a shared pointer, so copies of the book share
    // one parsed document.
    styles_.reset(new pugi::xml_document(Load(file, "xl/styles.xml")));
  }

  std::vector<TXSheet> Sheets;

  // Looks a sheet up by name and throws when none matches, so a missing sheet fails the test
  // instead of reading an empty one.
  const TXSheet& Sheet(const std::string& name) const {
    for (const TXSheet& s : Sheets)
      if (s.Name == name) return s;
    throw std::runtime_error("no sheet " + name);
  }
  // Nth returns an empty node for an index past the end, so every query on a missing style yields
  // empty or zero values instead of failing.
  pugi::xml_node Xf(int32_t style) const { return Nth(styles_->child("styleSheet").child("cellXfs"), "xf", style); }
  std::string NumFormat(int32_t style) const {
    // An xf without numFmtId reads as 0.
    const int id = Xf(style).attribute("numFmtId").as_int();
    for (pugi::xml_node f : styles_->child("styleSheet").child("numFmts").children("numFmt"))
      if (f.attribute("numFmtId").as_int() == id) return f.attribute("formatCode").value();
    // Ids not declared in numFmts are built-in formats, reported by number; 0 is the general
    // format.
    return id == 0 ? "General" : "builtin " + std::to_string(id);
  }
  pugi::xml_node Font(int32_t style) const {
    return Nth(styles_->child("styleSheet").child("fonts"), "font", Xf(style).attribute("fontId").as_int());
  }
  pugi::xml_node Border(int32_t style) const {
    return Nth(styles_->child("styleSheet").child("borders"), "border", Xf(style).attribute("borderId").as_int());
  }
  std::string Align(int32_t style) const { return Xf(style).child("alignment").attribute("horizontal").value(); }

 private:
  std::shared_ptr<pugi::xml_document> styles_;

  // Throws when the package lacks the entry, so a missing part fails the test loudly; the text is
  // parsed as a whole string.
  static pugi::xml_document Load(const fs::path& file, const std::string& entry) {
    std::string bytes;
    if (!platform::ReadZipEntry(file, entry, bytes)) throw std::runtime_error("no entry " + entry);
    pugi::xml_document doc;
    doc.load_string(bytes.c_str());
    return doc;
  }
  // Counts down through the children with that name; index 2 returns the third.
  static pugi::xml_node Nth(pugi::xml_node parent, const char* name, int32_t index) {
    for (pugi::xml_node n : parent.children(name))
      if (index-- == 0) return n;
    return {};
  }
};

// Row and column of a cell reference, both from 0.
std::string Ref(int32_t row, int32_t col) { return std::string(1, static_cast<char>('A' + col)) + std::to_string(row + 1); }

// The sheet row whose column A shows that text (after the code tree's
// indent); -1 when none does.
int32_t RowOf(const TXSheet& sheet, const std::string& utf8) {
  // Cells are matched by suffix, so a text shown after the code tree's leading indent still
  // matches; with several matches the first in the map's string order wins.
  for (const auto& [ref, cell] : sheet.Cells)
    if (ref[0] == 'A' && cell.Text.size() >= utf8.size() &&
        cell.Text.compare(cell.Text.size() - utf8.size(), utf8.size(), utf8) == 0)
      return std::stoi(ref.substr(1)) - 1;
  return -1;
}

// --- live reports --------------------------------------------------------------

class ExcelExportTest : public test::PrintUiTask {
 protected:
  // The task opened again from its folder, after a change to its files.
  void Reopen() {
    // The old task is released before the new one is built, so at no moment are both open on the
    // folder.
    task_.reset();
    task_ = std::make_unique<TTask>();
    // After reopening, the period and the unit are chosen again, since the new task starts without
    // them.
    bbq_ = test::OpenAtLastPeriod(*task_, dir_.path() / "task");
    test::SelectUnit(*task_, bbq_, "U1", "单位一");
  }
  // Three detail rows of the current unit and one of another unit.
  void AddExpenseRows() {
    // The field names are read from the data row of the expense schedule, column 0 for the code
    // and column 2 for the amount, so the rows follow the report's own layout.
    IntfPtr<IReport> report = Report("QJFYMXB");
    IntfPtr<IReportData2> d = report->getData2();
    IntfPtr<IReportDraw> draw = report->getDraw();
    const int32_t dataRow = report->getDraw2()->getDataRow();
    const std::string code = draw->getContextCell(dataRow, 0)->getFieldName();
    const std::string amount = draw->getContextCell(dataRow, 2)->getFieldName();
    // The row of unit U2 lets the tests check that only the current unit's records reach the
    // sheet.
    const char* rows[][3] = {{"U1", "0101", "1234.5"}, {"U1", "0102", "20"}, {"U1", "0301", "-3.25"},
                             {"U2", "0101", "5522"}};
    for (const auto& r : rows) {
      // Each record is added for the current period, filled by field name and posted before the
      // next one is begun.
      ASSERT_TRUE(d->addBbh(bbq_, r[0], "0", ""));
      d->setStringByName(code, r[1]);
      d->setStringByName(amount, r[2]);
      d->post();
    }
  }
  // Gives the export a native path inside the test's temporary folder.
  std::string Path(const char* name) const { return platform::FromNativePath(dir_.path() / name); }
};

TEST_F(ExcelExportTest, SampleReportsKeepTheirCellsMergesAndFormats) {
  AddExpenseRows();
  {
    TRpExportExcel book;
    // ZZSXGM is added twice so the second sheet of the same report needs a name of its own.
    for (const char* name : {"SWDJB", "ZZSXGM", "QJFYMXB", "ZZSXGM"}) book.AddReport(*Report(name));
    book.SaveToFile(Path("sample.xlsx"));
  }
  const TXBook x(dir_.path() / "sample.xlsx");
  ASSERT_EQ(x.Sheets.size(), 4u);
  EXPECT_EQ(x.Sheets[3].Name, "ZZSXGM(2)") << "a second sheet of one report gets a name of its own";

  // Every fixed cell of the VAT return at its place, merged areas as the grid's.
  IntfPtr<IReport> vat = Report("ZZSXGM");
  IntfPtr<IReportDraw> draw = vat->getDraw();
  const TXSheet& vs = x.Sheet("ZZSXGM");
  // One sheet row is taken by the top header line when any real top header exists; grid row r then
  // lands on sheet row r + top.
  int32_t top = 0;  // sheet rows of top header lines
  for (int32_t i = 0; i < draw->getHeaderCount(); ++i)
    if (!draw->getContextHeader(i)->isVirtual() && draw->getContextHeader(i)->isTopHeader()) top = 1;
  int merged = 0;
  for (int32_t r = 0; r < draw->getRowCount(); ++r)
    for (int32_t c = 0; c < draw->getColCount(); ++c) {
      IntfPtr<IContextCell> cell = draw->getContextCell(r, c);
      // A cell covered by a merged area returns its owner, whose row and column differ; only the
      // owner is checked.
      if (!cell || cell->getRow() != r || cell->getCol() != c) continue;
      const std::string ref = Ref(r + top, c);
      // Data cells are left out, since their text depends on the records.
      if (!cell->isDataCell() && !cell->getDisplayText().empty()) {
        EXPECT_EQ(vs.Cells.count(ref) ? vs.Cells.at(ref).Text : "", GbkToUtf8(cell->getDisplayText())) << ref;
      }
      if (cell->getRowSpan() > 1 || cell->getColSpan() > 1) {
        ++merged;
        // The merged area runs from the owner to the cell rowSpan - 1 rows down and colSpan - 1
        // columns right.
        const std::string area = ref + ":" + Ref(r + top + cell->getRowSpan() - 1, c + cell->getColSpan() - 1);
        EXPECT_NE(std::find(vs.Merges.begin(), vs.Merges.end(), area), vs.Merges.end()) << area;
      }
    }
  // The sheet must hold exactly the grid's merged areas, no extra ones.
  EXPECT_EQ(static_cast<int>(vs.Merges.size()), merged);
  // Column widths are written in characters at 7 pixels each; the first grid column is sheet
  // column 1 (A), checked to within 1/256 of a character.
  EXPECT_NEAR(vs.ColWidths.at(1), draw->GetColWidth(0) / 7.0, 1.0 / 256);

  // The expense schedule: the current unit's three rows, then the total row.
  IntfPtr<IReport> ex = Report("QJFYMXB");
  const TXSheet& es = x.Sheet("QJFYMXB");
  // Records are found by their code in column A, so the test does not depend on how many header
  // rows come before them.
  const int32_t first = RowOf(es, "0101");
  ASSERT_GE(first, 0);
  EXPECT_EQ(RowOf(es, "0102"), first + 1);
  EXPECT_EQ(RowOf(es, "0301"), first + 2);
  EXPECT_EQ(RowOf(es, GbkToUtf8("合计")), first + 3) << "the total row follows the records";
  const TXCell& amount = es.Cells.at(Ref(first, 2));
  EXPECT_TRUE(amount.Number);
  EXPECT_EQ(amount.Text, "1234.5");
  // Amounts are real numbers with the report's two decimals and thousands separators, as in the
  // conversion test.
  EXPECT_EQ(x.NumFormat(amount.Style), "#,##0.00_ ");
  EXPECT_EQ(es.Cells.at(Ref(first + 2, 2)).Text, "-3.25");
  // Rows of one column share a single xf, so the style index is the same on every record.
  EXPECT_EQ(es.Cells.at(Ref(first + 1, 2)).Style, amount.Style) << "a column's rows share its format";
  for (const auto& [ref, cell] : es.Cells) EXPECT_NE(cell.Text, "5522") << "another unit's row at " << ref;
  // RowHeights is keyed from 1, so first + 1 is the first record's row; its height in points is
  // the pixel height times 0.75, for example 20 pixels give 15 points.
  EXPECT_NEAR(es.RowHeights.at(first + 1), ex->getDraw2()->getOneDataRowHeight() * 0.75, 1e-9);
}

// A report made at run time with the harder cells: a diagonal header, a
// prefixed number, a number without separators, a merged area, fonts and a
// header line of two headers.
TEST_F(ExcelExportTest, BuiltReportCellsAndHeaders) {
  // A grid of four rows and four columns is built; its cell names, such as B2, follow grid rows
  // from 1, while the sheet puts each grid row one lower because of the header line.
  IntfPtr<TReportBuilder> b(new TReportBuilder(task_.get()));
  b->addRow(0, 3);
  b->addCol(0, 4);
  b->setType("basic");
  b->setName("XLSX");
  b->setCaption("导出测试");
  b->setGridPos(20, 80);
  b->setToBiasCell(0, 0, "", 1, true);
  b->setCellProperty(0, 0, "Bcount", "1");
  // cl=255 is red in the 0x00BBGGRR layout, which the workbook writes as ARGB FFFF0000; w=1 with
  // stl=0 gives code 1, a thin line.
  b->setCellProperty(0, 0, "B0", "Scrip=32;cl=255;stl=0;w=1");
  b->setCellProperty(0, 0, "Lcount", "2");
  // The item label sits lower (0.6) than the amount label (0.1), so the amount label comes first
  // in the cell text.
  b->setCellProperty(0, 0, "L0", "Text=项目;HorzRate=0.1;VertRate=0.6");
  b->setCellProperty(0, 0, "L1", "Text=金额;HorzRate=0.6;VertRate=0.1");
  b->setFixCell(0, 1, "本期", "center");
  // The sheet expects this merge as B2:D2, one row below the grid's row 0.
  ASSERT_TRUE(b->merge(0, 0, 1, 3));
  b->setDataCell(1, 1, "N", 16, 2);
  b->setDataCell(1, 2, "N", 16, 2);
  b->setCellProperty(1, 2, "Prefix", "￥");
  b->setDataCell(1, 3, "N", 16, 2);
  // Turning the separators off makes column D use "0.00_ " instead of "#,##0.00_ ".
  b->setCellProperty(1, 3, "Havesprt", "false");
  b->setFont(1, 3, "黑体", 12, "B");
  b->setFixCell(2, 0, "备注", "left");
  const std::string left = b->addHead("单位：甲", "left", "宋体", 9, "");
  const std::string right = b->addHead("金额单位：元", "right", "宋体", 9, "");
  b->setHeaderPos(left, 20, 50);
  b->setHeaderPos(right, 300, 52);
  TReport* built = b->createReport();
  ASSERT_NE(built, nullptr);
  // The same value goes into all three data cells, so the three columns differ only in prefix,
  // separators and font.
  for (const char* name : {"B2", "C2", "D2"})
    dynamic_cast<TDataCell*>(built->FindCell(name))->SetValue("1234567.5");
  IntfPtr<IReport> report = Report("XLSX");
  ASSERT_TRUE(report);

  std::string reason;
  // The reason text is printed when saving fails.
  ASSERT_TRUE(SaveReportAsExcel(report.get(), Path("built.xlsx"), &reason)) << reason;
  const TXBook x(dir_.path() / "built.xlsx");
  const TXSheet& s = x.Sheet("XLSX");

  // The header line: the left header in column A, the right one to the end.
  EXPECT_EQ(s.Cells.at("A1").Text, GbkToUtf8("单位：甲"));
  std::string rightRef;
  for (const auto& [ref, cell] : s.Cells)
    if (cell.Text == GbkToUtf8("金额单位：元")) rightRef = ref;
  ASSERT_FALSE(rightRef.empty());
  // Both headers share sheet row 1, the header line.
  EXPECT_EQ(rightRef.substr(1), "1");
  EXPECT_EQ(x.Align(s.Cells.at(rightRef).Style), "right");
  // A right header that does not start in column D must be merged up to D1 so its right alignment
  // lands on the sheet's last column.
  if (rightRef != "D1") {
    EXPECT_NE(std::find(s.Merges.begin(), s.Merges.end(), rightRef + ":D1"), s.Merges.end());
  }

  const TXCell& bias = s.Cells.at("A2");
  EXPECT_EQ(bias.Text, GbkToUtf8("金额\n项目"));
  pugi::xml_node border = x.Border(bias.Style);
  // A diagonal label cell gets a diagonal-up line, thin and red, from its B0 border, and wraps so
  // the two labels show on two lines.
  EXPECT_TRUE(border.attribute("diagonalUp").as_bool());
  EXPECT_FALSE(border.attribute("diagonalDown").as_bool());
  EXPECT_STREQ(border.child("diagonal").attribute("style").value(), "thin");
  EXPECT_STREQ(border.child("diagonal").child("color").attribute("rgb").value(), "FFFF0000");
  EXPECT_EQ(x.Xf(bias.Style).child("alignment").attribute("wrapText").as_bool(), true);
  EXPECT_NE(std::find(s.Merges.begin(), s.Merges.end(), "B2:D2"), s.Merges.end());

  const TXCell& plain = s.Cells.at("B3");
  EXPECT_TRUE(plain.Number);
  EXPECT_EQ(plain.Text, "1234567.5");
  EXPECT_EQ(x.NumFormat(plain.Style), "#,##0.00_ ");
  const TXCell& prefixed = s.Cells.at("C3");
  // The prefix cannot be part of a numeric value, so the cell is written as text that still shows
  // the prefix.
  EXPECT_FALSE(prefixed.Number) << "a number with a prefix stays text";
  EXPECT_NE(prefixed.Text.find(GbkToUtf8("￥")), std::string::npos) << prefixed.Text;
  const TXCell& noSeparators = s.Cells.at("D3");
  EXPECT_TRUE(noSeparators.Number);
  EXPECT_EQ(x.NumFormat(noSeparators.Style), "0.00_ ");
  pugi::xml_node font = x.Font(noSeparators.Style);
  EXPECT_EQ(std::string(font.child("name").attribute("val").value()), GbkToUtf8("黑体"));
  EXPECT_EQ(font.child("sz").attribute("val").as_int(), 12);
  EXPECT_TRUE(font.child("b"));
  // The grid's right edge on the last column, none inside it.
  EXPECT_TRUE(x.Border(noSeparators.Style).child("right").attribute("style"));
  EXPECT_FALSE(x.Border(plain.Style).child("right").attribute("style"));
  EXPECT_EQ(s.Cells.at("A4").Text, GbkToUtf8("备注"));
  // Row 4 of the sheet is the grid's last row, so it carries the grid's bottom edge.
  EXPECT_TRUE(x.Border(s.Cells.at("A4").Style).child("bottom").attribute("style")) << "the grid's last row";
}

TEST_F(ExcelExportTest, PlanarReportWithoutTotalRowClosesOnItsLastRecord) {
  // The expense schedule without its total row.
  const fs::path rpt = dir_.path() / "task" / "_Reports" / "QJFYMXB.rpt";
  std::string text;
  {
    std::ifstream in(rpt, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  // The report file is edited as bytes; the search includes CR LF so that only a whole hjrow=5
  // line matches.
  const auto at = text.find("hjrow=5\r\n");
  ASSERT_NE(at, std::string::npos);
  // Seven characters cover "hjrow=5", so the CR LF after it stays and the line now reads hjrow=-2.
  text.replace(at, 7, "hjrow=-2");
  std::ofstream(rpt, std::ios::binary) << text;
  // The report is read from its file only when the task opens, so the task is opened again after
  // the edit.
  Reopen();
  IntfPtr<IReport> report = Report("QJFYMXB");
  ASSERT_FALSE(report->HasHjRow());
  AddExpenseRows();
  ASSERT_TRUE(SaveReportAsExcel(report.get(), Path("planar.xlsx")));
  const TXBook x(dir_.path() / "planar.xlsx");
  const TXSheet& s = x.Sheet("QJFYMXB");
  const int32_t first = RowOf(s, "0101");
  ASSERT_GE(first, 0);
  EXPECT_EQ(RowOf(s, "0301"), first + 2);
  EXPECT_EQ(RowOf(s, GbkToUtf8("合计")), -1) << "no total row";
  // Without a total row the sheet ends on the third record, and nothing is written in the row
  // below.
  EXPECT_FALSE(s.Cells.count(Ref(first + 3, 0))) << "nothing after the last record";
  // Thin lines under the records, the grid's own under the last one.
  IntfPtr<IReportDraw> draw = report->getDraw();
  kit::TBorderLineRec l, t, r, bottom;
  // The bottom line of the grid's last row in column 2 is what the last record must carry.
  draw->getContextCell(draw->getRowCount() - 1, 2)->GetBorders(l, t, r, bottom);
  // Border codes index this table: code 0 gives the empty name of an absent line, code 1 "thin",
  // and so on up to 12.
  const std::vector<std::string> names = {"", "thin", "medium", "dashed", "dotted", "thick", "double", "hair",
                                          "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot",
                                          "mediumDashDotDot"};
  // Records above the last one are closed by a thin line.
  EXPECT_STREQ(x.Border(s.Cells.at(Ref(first, 2)).Style).child("bottom").attribute("style").value(), "thin");
  EXPECT_EQ(std::string(x.Border(s.Cells.at(Ref(first + 2, 2)).Style).child("bottom").attribute("style").value()),
            names.at(ExcelBorderStyle(bottom)));
}

TEST_F(ExcelExportTest, OldWorkbookIsReplacedOnlyByAWholeNewOne) {
  IntfPtr<IReport> report = Report("SWDJB");
  // An existing workbook is replaced.
  std::ofstream(dir_.path() / "old.xlsx") << "old workbook";
  // The file beside it holds plain text, not a workbook; the export writes a whole new package in
  // its place.
  ASSERT_TRUE(SaveReportAsExcel(report.get(), Path("old.xlsx")));
  EXPECT_EQ(TXBook(dir_.path() / "old.xlsx").Sheets.at(0).Name, "SWDJB");

  // A target that cannot be replaced stops the export and stays as it was.
  fs::create_directories(dir_.path() / "busy.xlsx" / "inside");
  TRpExportExcel book;
  book.AddReport(*report);
  try {
    book.SaveToFile(Path("busy.xlsx"));
    ADD_FAILURE() << "saved over a folder";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "文件\"" + Path("busy.xlsx") + "\"\r\n可能正在被其他程序访问！");
  }
  EXPECT_TRUE(fs::is_directory(dir_.path() / "busy.xlsx" / "inside"));
  int files = 0;
  // Only regular files are counted, so the busy folder does not count and any temporary workbook
  // left beside the target would.
  for (const auto& entry : fs::directory_iterator(dir_.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1) << "only old.xlsx: no temporary workbook left beside it";

  std::string reason;
  // A null report returns false and writes nothing; the reason argument may be left out.
  EXPECT_FALSE(SaveReportAsExcel(nullptr, Path("none.xlsx")));
  // A target in a folder that does not exist fails with the same in-use message as the busy
  // target.
  EXPECT_FALSE(SaveReportAsExcel(report.get(), Path("missing/x.xlsx"), &reason));
  EXPECT_NE(reason.find("可能正在被其他程序访问"), std::string::npos) << GbkToUtf8(reason);
  EXPECT_FALSE(fs::exists(dir_.path() / "none.xlsx"));
}

// Another user's links and files at the names the export once used in the
// shared temporary folder neither receive the workbook nor redirect it.
TEST_F(ExcelExportTest, NamesPlantedInTheTemporaryFolderAreLeftAlone) {
  // a link to the victim's file, a dangling link or a file of the other user's, at each name
  std::vector<std::string> planted;
  // Names are formed from this process's id and numbers from 0 to 199, so each name the export
  // could form in the shared folder is already taken.
  for (size_t n = 0; n < 200; ++n)
    planted.push_back("levyra_xlsx_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".xlsx");
  levyra_test::SharedTempFolder shared(planted);
  // Saving must still succeed and write the workbook to its real target despite every name being
  // taken.
  ASSERT_TRUE(SaveReportAsExcel(Report("SWDJB").get(), Path("book.xlsx")));
  EXPECT_EQ(TXBook(dir_.path() / "book.xlsx").Sheets.at(0).Name, "SWDJB");
  // Changes() and OwnTempLeft() return empty text when nothing in the shared folder changed and no
  // temporary file of this process is left.
  EXPECT_EQ(shared.Changes(), "") << "nothing of the export's in the shared folder";
  EXPECT_EQ(shared.OwnTempLeft(), "") << "the workbook's temporary file is gone";
}

// LibreOffice opens the workbook: its CSV of the expense schedule shows the
// records as the report shows them.
TEST_F(ExcelExportTest, LibreOfficeReadsTheWorkbook) {
  // The test skips when soffice is not on the path.
  if (QStandardPaths::findExecutable("soffice").isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
  AddExpenseRows();
  IntfPtr<IReport> report = Report("QJFYMXB");
  ASSERT_TRUE(SaveReportAsExcel(report.get(), Path("lo.xlsx")));
  const QString out = QString::fromStdString(dir_.path().native());
  // A profile inside the test folder keeps the conversion away from any profile of the user
  // running the tests; the CSV filter options are passed as LibreOffice expects them.
  levyra_test::Tool("soffice", {"-env:UserInstallation=file://" + out + "/profile", "--headless", "--convert-to",
                                "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", out,
                                QString::fromStdString((dir_.path() / "lo.xlsx").native())});
  std::ifstream in(dir_.path() / "lo.csv", std::ios::binary);
  ASSERT_TRUE(in) << "LibreOffice made no CSV";
  std::vector<std::string> lines;
  // Line ends are stripped of a trailing CR so the comparisons work on either line-end style.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // The record lines in order, with the amount as its number format shows it.
  std::vector<std::string> records;
  // Record lines are found by the code prefixes "010" and "030", and only their first field,
  // column A, is kept.
  for (const std::string& line : lines)
    if (line.find("010") != std::string::npos || line.find("030") != std::string::npos)
      records.push_back(line.substr(0, line.find(',')));
  // Column A shows the code after two ideographic spaces, the code tree's indent.
  const std::string indent = GbkToUtf8("　　");
  EXPECT_EQ(records, (std::vector<std::string>{indent + "0101", indent + "0102", indent + "0301"}));
  bool amountShown = false;
  // The amount must appear as its number format renders it: separators, two decimals and the
  // padding space from "_ ", quoted because of the comma.
  for (const std::string& line : lines) amountShown |= line.find("\"1,234.50 \"") != std::string::npos;
  EXPECT_TRUE(amountShown) << "the amount in its number format";
  bool totalShown = false;
  // The total row is the line that starts with its label.
  for (const std::string& line : lines) totalShown |= line.rfind(GbkToUtf8("合计"), 0) == 0;
  EXPECT_TRUE(totalShown);

  // The sheet as LibreOffice prints it, for people to look at.
  levyra_test::Tool("soffice", {"-env:UserInstallation=file://" + out + "/profile", "--headless", "--convert-to", "pdf",
                                "--outdir", out, QString::fromStdString((dir_.path() / "lo.xlsx").native())});
  // The PDF is turned into a single 80 dpi PNG, then copied under a fixed name for a person to
  // inspect.
  levyra_test::Tool("pdftoppm", {"-png", "-r", "80", "-singlefile", QString::fromStdString((dir_.path() / "lo.pdf").native()),
                                 QString::fromStdString((dir_.path() / "lo").native())});
  ASSERT_TRUE(fs::exists(dir_.path() / "lo.png"));
  levyra_test::ShowCopy(dir_.path() / "lo.png", "excel_export_sample.png");
}

}  // namespace
}  // namespace folium
