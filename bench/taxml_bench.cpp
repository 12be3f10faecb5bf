// The taxML export of one period of the sample taxpayer (the VAT return and
// the expense schedule), and of an expense schedule of 10,000 rows. Each
// runs twice: with the taxpayer's folder on disk (the export syncs what it
// writes), and in memory (/dev/shm, where a sync costs nothing), which
// leaves the export's own work. Each run reads back the files it wrote.

#include <benchmark/benchmark.h>

#include "platform/fs/path.h"
#include "rtl/DateUtils.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_RIPool.h"
#include "tax/declare/U_TaxMLExport.h"
#include "vennex/VennexLoader.h"

#include <unistd.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/SampleTaxpayer.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder on disk (the temporary folder) or in memory, removed with
// everything in it.
class TFolder {
 public:
  explicit TFolder(bool inMemory) {
    const fs::path base = inMemory && fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "levyra-bench-XXXXXX").native();
    if (!mkdtemp(tmpl.data())) std::abort();
    FPath = tmpl;
  }
  ~TFolder() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;
  const fs::path& path() const { return FPath; }

 private:
  fs::path FPath;
};

class Taxpayer {
 public:
  explicit Taxpayer(bool inMemory) : tmp_(inMemory) {
    levyra_test::OpenSampleTaxpayer(tmp_.path(), LEVYRA_SAMPLE_TASK, LEVYRA_DATA_BASE, VENNEX_LIB_DIR);
  }
  ~Taxpayer() {
    tax::FreeGlobal();
    tax::GlobalParts() = {};
  }

  tax::TRI_Nsbb* Create(const std::string& period, const char* id) {
    tax::G_PoolManager->CreateReports(period, 1, nullptr, {id});
    return static_cast<tax::TRI_Nsbb*>(tax::G_PoolManager->FindGroupPool(period, 1)->FindReport(id, 1));
  }
  // The files the last export wrote.
  std::vector<std::string> Export(benchmark::State& state, const std::vector<tax::TRI_Nsbb*>& reports) {
    const fs::path out = tmp_.path() / "out";
    std::vector<std::string> files;
    for (auto _ : state) {
      state.PauseTiming();
      fs::remove_all(out);
      fs::create_directories(out);
      files.clear();
      state.ResumeTiming();
      tax::GenerateDeclarationFiles(reports, platform::FromNativePath(out) + "\\", files);
      benchmark::DoNotOptimize(files);
    }
    return files;
  }

 private:
  TFolder tmp_;
};

// The declaration file of a report among those written, read; empty (and
// the run failed) when there is none or it cannot be read.
pugi::xml_node Declaration(benchmark::State& state, const std::vector<std::string>& files, const std::string& id,
                           pugi::xml_document& doc) {
  for (const std::string& file : files) {
    const std::string name = platform::ResolveStoredPath(file).filename().string();
    if (name.rfind("taxML_" + id + "_", 0) != 0 || !name.ends_with("_V10.xml")) continue;
    if (!doc.load_file(platform::ResolveStoredPath(file).c_str())) break;
    if (pugi::xml_node body = doc.child("taxML").child(id.c_str()).child("body")) return body;
  }
  state.SkipWithError(("no readable declaration of " + id).c_str());
  return {};
}

// The expense schedule's file must list the rows, in order, with their codes
// and amounts.
void CheckExpenseRows(benchmark::State& state, const std::vector<std::string>& files,
                      const std::vector<std::pair<std::string, double>>& rows) {
  pugi::xml_document doc;
  const pugi::xml_node grid = Declaration(state, files, "QJFYMXB", doc).child("fymxGrid");
  if (!grid) return;
  size_t at = 0;
  for (pugi::xml_node row : grid.children("fymxGridlb")) {
    if (at == rows.size() || row.child_value("xmdm") != rows[at].first ||
        std::strtod(row.child_value("bqje"), nullptr) != rows[at].second)
      return state.SkipWithError(("the schedule's row " + std::to_string(at + 1) + " reads " + row.child_value("xmdm") +
                                  " " + row.child_value("bqje"))
                                     .c_str());
    ++at;
  }
  if (at != rows.size() || grid.attribute("COUNT").as_ullong() != rows.size())
    state.SkipWithError(("the schedule's rows: " + std::to_string(at)).c_str());
}

void BM_ExportSamplePeriod(benchmark::State& state) {
  Taxpayer taxpayer(state.range(0) != 0);
  tax::TRI_Nsbb* vat = taxpayer.Create("201305", "ZZSXGM");
  tax::TRI_Nsbb* expense = taxpayer.Create("201305", "QJFYMXB");
  vat->SetCellValue("C5", "12000", -1);
  vat->SaveData(false);
  for (int r = 0; r < 3; ++r) expense->SetCellValue("C4", std::to_string(100 * r), r);
  expense->SaveData(false);
  const std::vector<std::string> files = taxpayer.Export(state, {vat, expense});
  // each report's file and its check file, and the control file
  if (files.size() != 5) state.SkipWithError(("files written: " + std::to_string(files.size())).c_str());
  pugi::xml_document doc;
  const pugi::xml_node sales = Declaration(state, files, "ZZSXGM", doc).child("bqs").child("yzzzsbhsxse");
  if (std::strtod(sales.child_value(), nullptr) != 12000) state.SkipWithError("the VAT return's sales are not 12000");
  CheckExpenseRows(state, files, {{"", 0}, {"", 100}, {"", 200}});
}
BENCHMARK(BM_ExportSamplePeriod)->ArgName("in_memory")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ExportTenThousandRows(benchmark::State& state) {
  Taxpayer taxpayer(state.range(0) != 0);
  tax::TRI_Nsbb* expense = taxpayer.Create("201306", "QJFYMXB");
  std::vector<std::pair<std::string, double>> rows;
  // The rows are kept in code order: codes of one width, rising, leave each
  // new row the last, where its amount is written next.
  for (int r = 0; r < 10000; ++r) {
    rows.emplace_back(std::to_string(10000 + r), r + 0.25);
    expense->SetCellValue("A4", rows.back().first, r);
    expense->SetCellValue("C4", std::to_string(r) + ".25", r);
  }
  expense->SaveData(false);
  CheckExpenseRows(state, taxpayer.Export(state, {expense}), rows);
}
BENCHMARK(BM_ExportTenThousandRows)->ArgName("in_memory")->Arg(0)->Arg(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
