// The Excel import of the expense schedule's rows from workbooks of 10,000
// and 50,000 rows, codes in no order: reading the sheet and writing the
// rows. The time per row ("per_row") should stay flat as the rows grow.

#include <benchmark/benchmark.h>

#include "folium/facade/uReportComponents.h"
#include "platform/fs/tree.h"
#include "platform/zip/archive.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_RIPool.h"
#include "tax/declare/U_ExcelImport.h"
#include "tax/declare/U_ExcelImport_read.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "InTurns.h"
#include "support/SampleTaxpayer.h"
#include "support/StoredZip.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

void Put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A workbook whose sheet holds the taxpayer and period at B1:B3 and from
// row 5 on a code (column A, in no order) and an amount (column C).
fs::path WriteBook(const fs::path& dir, int rows) {
  const fs::path parts = dir / "parts";
  const std::string ns = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  Put(parts / "[Content_Types].xml",
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
      "ContentType=\"application/xml\"/></Types>");
  Put(parts / "xl" / "workbook.xml",
      "<workbook" + ns + " xmlns:r=\"" + rel +
          "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  Put(parts / "xl" / "_rels" / "workbook.xml.rels",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"" +
          rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
  std::string sheet = "<worksheet" + ns + "><sheetData>";
  auto text = [](const std::string& ref, const std::string& t) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  sheet += "<row r=\"1\">" + text("B1", "350100000000001") + "</row><row r=\"2\">" + text("B2", "20130501") +
           "</row><row r=\"3\">" + text("B3", "20130531") + "</row>";
  for (int r = 5; r < 5 + rows; ++r) {
    const std::string n = std::to_string(r);
    sheet += "<row r=\"" + n + "\">" + text("A" + n, std::to_string(100000 + r * 7919 % 100000)) + "<c r=\"C" + n +
             "\"><v>" + n + ".5</v></c></row>";
  }
  Put(parts / "xl" / "worksheets" / "sheet1.xml", sheet + "</sheetData></worksheet>");
  const fs::path book = dir / "book.xlsx";
  platform::ZipFolder(book, parts);
  return book;
}

// Each of the book's codes once, with the amount of its own row; the first
// row that reads otherwise, or empty.
std::string WrongImportedRow(const folium::TFoliumVarCellDatas& data, int rows) {
  std::unordered_map<std::string, double> expected;
  for (int r = 5; r < 5 + rows; ++r) expected[std::to_string(100000 + r * 7919 % 100000)] = r + 0.5;
  for (const auto& row : data) {
    std::string code, amount;
    for (const folium::TFoliumCellData& cell : row) {
      if (cell.Name == "A4") code = cell.Value;
      if (cell.Name == "C4") amount = cell.Value;
    }
    const auto it = expected.find(code);
    if (it == expected.end() || amount.empty() || std::strtod(amount.c_str(), nullptr) != it->second)
      return "a row reads " + code + "/" + amount;
    expected.erase(it);
  }
  return {};
}

void BM_ImportRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  levyra_test::TempDir tmp;
  const fs::path book = WriteBook(tmp.path(), rows);
  const fs::path ini = tmp.path() / "ImpExcelCfg_QJFYMXB.ini";
  Put(ini,
      "[ImportFileInfo]\r\nSheetName=Sheet1\r\n[ReortInfo]\r\nPYRSBH=B1\r\nBBQQ=B2\r\nBBQZ=B3\r\n"
      "[Report2CellMap]\r\nRowFrom=5\r\nA4=A\r\nC4=C\r\n");
  for (auto _ : state) {
    // A fresh unit each time, so the rows land in an empty report.
    state.PauseTiming();
    levyra_test::TempDir unit;
    levyra_test::OpenSampleTaxpayer(unit.path(), LEVYRA_SAMPLE_TASK, LEVYRA_DATA_BASE, VENNEX_LIB_DIR);
    tax::G_PoolManager->CreateReports("201305", 1, nullptr, {"QJFYMXB"});
    tax::TReportInfo* report = tax::G_PoolManager->FindGroupPool("201305", 1)->FindReport("QJFYMXB", 1);
    const tax::TExcelImportConfig config = tax::ReadExcelImportConfig(platform::FromNativePath(ini));
    state.ResumeTiming();

    const bool ok = tax::ImportExcelRows(*report, tax::ReadImportSheet(book, config), config, "350100000000001");

    state.PauseTiming();
    folium::TFoliumVarCellDatas data;
    tax::G_ReportTask->GetReportData(report->FKey, data, -1);
    if (!ok || static_cast<int>(data.size()) != rows) state.SkipWithError("the rows did not all arrive");
    else if (const std::string wrong = WrongImportedRow(data, rows); !wrong.empty()) state.SkipWithError(wrong.c_str());
    tax::FreeGlobal();
    tax::GlobalParts() = {};
    state.ResumeTiming();
  }
  state.counters["per_row"] = benchmark::Counter(
      static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImportRows)->Arg(10000)->Arg(50000)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The reading of a workbook's shared strings and of its styles: the time
// per string and per style ("per_item") should stay flat as they grow.

// A workbook of one sheet, "Sheet1", of the given cells over the given
// shared strings and styles.
fs::path WriteSheetOver(const fs::path& dir, const std::string& strings, const std::string& styles,
                        const std::string& cells) {
  const fs::path parts = dir / "parts";
  const std::string ns = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  Put(parts / "xl" / "workbook.xml", "<workbook" + ns + " xmlns:r=\"" + rel +
                                         "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                                         "</workbook>");
  Put(parts / "xl" / "_rels" / "workbook.xml.rels",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
  Put(parts / "xl" / "sharedStrings.xml", "<sst" + ns + ">" + strings + "</sst>");
  Put(parts / "xl" / "styles.xml", "<styleSheet" + ns + ">" + styles + "</styleSheet>");
  Put(parts / "xl" / "worksheets" / "sheet1.xml",
      "<worksheet" + ns + "><sheetData><row r=\"1\">" + cells + "</row></sheetData></worksheet>");
  const fs::path book = dir / "book.xlsx";
  platform::ZipFolder(book, parts);
  return book;
}

void ReadUntilChecked(benchmark::State& state, const fs::path& book, const std::string& a1, const std::string& b1) {
  for (auto _ : state) {
    const tax::TWorkSheet sheet = tax::ReadWorkSheet(book, "Sheet1");
    if (sheet.CellText("A1") != a1 || sheet.CellText("B1") != b1) state.SkipWithError("the cells read otherwise");
  }
  state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

// Distinct strings, the first and the last of them in the sheet.
void BM_ReadSharedStrings(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  levyra_test::TempDir tmp;
  std::string strings;
  const auto text = [](int64_t i) { return std::to_string(1000000 + i * 7919 % 1000000); };
  for (int i = 0; i < count; ++i) strings += "<si><t>" + text(i) + "</t></si>";
  const fs::path book = WriteSheetOver(
      tmp.path(), strings, "",
      "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>" + std::to_string(count - 1) + "</v></c>");
  ReadUntilChecked(state, book, text(0), text(count - 1));
}
BENCHMARK(BM_ReadSharedStrings)->Arg(10000)->Arg(100000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);

// As many number formats as cell formats, each cell format naming its own;
// the last format a date.
void BM_ReadStyles(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  levyra_test::TempDir tmp;
  std::string formats, cellFormats;
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(164 + i);
    formats += "<numFmt numFmtId=\"" + id + "\" formatCode=\"" +
               (i == count - 1 ? std::string("yyyy-mm-dd") : "0." + std::to_string(i)) + "\"/>";
    cellFormats += "<xf numFmtId=\"" + id + "\"/>";
  }
  const fs::path book = WriteSheetOver(
      tmp.path(), "", "<numFmts>" + formats + "</numFmts><cellXfs>" + cellFormats + "</cellXfs>",
      "<c r=\"A1\" s=\"" + std::to_string(count - 1) + "\"><v>41395</v></c><c r=\"B1\" s=\"0\"><v>41395</v></c>");
  ReadUntilChecked(state, book, "2013-05-01", "41395");
}
BENCHMARK(BM_ReadStyles)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Number formats whose ids a table keyed by the id (hashed as itself, as
// the standard library's) would put all in one bucket, against as many with
// consecutive ids, each with ten times as many cell formats naming the
// first of them, a date's. Timed in turns; "ratio" is the colliding ids'
// time over the consecutive ones' (the aim is at most 1.5), "per_entry" the
// colliding ids' time per number or cell format.
fs::path WriteStylesBook(const fs::path& dir, const std::vector<int64_t>& ids) {
  std::string formats;
  for (size_t i = 0; i < ids.size(); ++i)
    formats += "<numFmt numFmtId=\"" + std::to_string(ids[i]) + "\" formatCode=\"" +
               (i == 0 ? std::string("yyyy-mm-dd") : "0." + std::to_string(i)) + "\"/>";
  std::string cellFormats;
  const std::string names = "<xf numFmtId=\"" + std::to_string(ids[0]) + "\"/>";
  for (size_t i = 0; i < 10 * ids.size(); ++i) cellFormats += names;
  return WriteSheetOver(dir, "", "<numFmts>" + formats + "</numFmts><cellXfs>" + cellFormats + "</cellXfs>",
                        "<c r=\"A1\" s=\"" + std::to_string(10 * ids.size() - 1) + "\"><v>41395</v></c>");
}

void BM_ReadStylesOfCollidingIds(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  std::unordered_map<int32_t, char> table;
  for (size_t i = 0; i < count; ++i) table[static_cast<int32_t>(i)] = 0;
  const int64_t buckets = static_cast<int64_t>(table.bucket_count());
  std::vector<int64_t> colliding, consecutive;
  for (size_t i = 0; i < count; ++i) {
    colliding.push_back(buckets * static_cast<int64_t>(i + 1));
    consecutive.push_back(164 + static_cast<int64_t>(i));
  }
  levyra_test::TempDir a, b;
  const fs::path collidingBook = WriteStylesBook(a.path(), colliding);
  const fs::path consecutiveBook = WriteStylesBook(b.path(), consecutive);
  bool read = true;
  const auto reading = [&read](const fs::path& book) {
    return [&read, book] {
      const tax::TWorkSheet sheet = tax::ReadWorkSheet(book, "Sheet1");
      read = read && sheet.CellText("A1") == "2013-05-01";
    };
  };
  bench_turns::InTurns(state, static_cast<int64_t>(11 * count), reading(collidingBook), reading(consecutiveBook));
  if (!read) state.SkipWithError("the cells read otherwise");
  state.counters["buckets"] = static_cast<double>(buckets);
  state.counters["per_entry"] = benchmark::Counter(static_cast<double>(11 * count),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadStylesOfCollidingIds)->Arg(10000)->Arg(40000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Archives whose entry names libzip's name table would put in one bucket,
// against as many ordinary names of the same length, at the most entries
// each reader takes: a workbook (its parts beside pictures of those names)
// read by the import, and a backup extracted by the restore. "ratio" is the
// colliding names' time over the ordinary ones' (the aim is at most 1.5).

using NameOf = std::string (*)(uint64_t, int);

// The import's workbook of one sheet whose A1 holds 0101, of `entries`
// parts in all.
fs::path WriteManyPartBook(const fs::path& dir, uint64_t entries, NameOf name) {
  std::vector<std::pair<std::string, std::string>> parts = levyra_test::OneCellWorkbook("Sheet1", "0101");
  for (uint64_t i = 0; parts.size() < entries; ++i) parts.emplace_back("xl/media/" + name(i, 16), "");
  const fs::path book = dir / "book.xlsx";
  levyra_test::WriteStoredZip(book, parts);
  return book;
}

void BM_ReadWorkbookOfCollidingPartNames(benchmark::State& state) {
  const uint64_t entries = static_cast<uint64_t>(state.range(0));
  levyra_test::TempDir a, b;
  const fs::path colliding = WriteManyPartBook(a.path(), entries, levyra_test::CollidingName);
  const fs::path ordinary = WriteManyPartBook(b.path(), entries, levyra_test::OrdinaryName);
  bool read = true;
  const auto reading = [&read](const fs::path& book) {
    return [&read, book] {
      try {
        read = read && tax::ReadWorkSheet(book, "Sheet1").CellText("A1") == "0101";
      } catch (const std::exception&) {
        read = false;
      }
    };
  };
  bench_turns::InTurns(state, static_cast<int64_t>(entries), reading(colliding), reading(ordinary));
  if (!read) state.SkipWithError("the workbook read otherwise");
}
BENCHMARK(BM_ReadWorkbookOfCollidingPartNames)
    ->Arg(static_cast<int64_t>(tax::excel::kMaxParts))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A backup of `entries` empty files, one folder of them.
fs::path WriteManyFileBackup(const fs::path& dir, uint64_t entries, NameOf name) {
  std::vector<std::pair<std::string, std::string>> files;
  files.reserve(entries);
  for (uint64_t i = 0; i < entries; ++i) files.emplace_back("data/" + name(i, 18), "");
  const fs::path backup = dir / "backup.zip";
  levyra_test::WriteStoredZip(backup, files);
  return backup;
}

// The extraction only is timed; what it made goes between the turns.
void BM_RestoreBackupOfCollidingNames(benchmark::State& state) {
  const uint64_t entries = static_cast<uint64_t>(state.range(0));
  levyra_test::TempDir a, b, out;
  const fs::path colliding = WriteManyFileBackup(a.path(), entries, levyra_test::CollidingName);
  const fs::path ordinary = WriteManyFileBackup(b.path(), entries, levyra_test::OrdinaryName);
  const fs::path target = out.path() / "root";
  bool whole = true;
  const auto restoring = [&](const fs::path& backup) {
    return [&, backup] { whole = platform::UnzipTo(backup, target) && whole; };
  };
  const auto check = [&] {
    uint64_t files = 0;
    for (std::error_code ec; const auto& e : fs::directory_iterator(target / "data", ec)) files += e.is_regular_file();
    whole = whole && files == entries;
    platform::DeleteTree(target);
  };
  bench_turns::InTurns(state, static_cast<int64_t>(entries), restoring(colliding), restoring(ordinary), check);
  if (!whole) state.SkipWithError("an extraction was not whole");
}
BENCHMARK(BM_RestoreBackupOfCollidingNames)
    ->Arg(static_cast<int64_t>(platform::kMaxArchiveEntries))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
