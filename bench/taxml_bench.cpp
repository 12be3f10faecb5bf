// The taxML export of one period of the sample taxpayer (the VAT return and
// the expense schedule), and of an expense schedule of 10,000 rows.

#include <benchmark/benchmark.h>

#include "platform/fs/path.h"
#include "rtl/DateUtils.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_RIPool.h"
#include "tax/declare/U_TaxMLExport.h"
#include "vennex/VennexLoader.h"

#include <filesystem>
#include <string>
#include <vector>

#include "support/SampleTaxpayer.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class Taxpayer {
 public:
  Taxpayer() {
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
  void Export(benchmark::State& state, const std::vector<tax::TRI_Nsbb*>& reports) {
    const fs::path out = tmp_.path() / "out";
    for (auto _ : state) {
      state.PauseTiming();
      fs::remove_all(out);
      fs::create_directories(out);
      std::vector<std::string> files;
      state.ResumeTiming();
      tax::GenerateDeclarationFiles(reports, platform::FromNativePath(out) + "\\", files);
      benchmark::DoNotOptimize(files);
    }
  }

 private:
  levyra_test::TempDir tmp_;
};

void BM_ExportSamplePeriod(benchmark::State& state) {
  Taxpayer taxpayer;
  tax::TRI_Nsbb* vat = taxpayer.Create("201305", "ZZSXGM");
  tax::TRI_Nsbb* expense = taxpayer.Create("201305", "QJFYMXB");
  vat->SetCellValue("C5", "12000", -1);
  vat->SaveData(false);
  for (int r = 0; r < 3; ++r) expense->SetCellValue("C4", std::to_string(100 * r), r);
  expense->SaveData(false);
  taxpayer.Export(state, {vat, expense});
}
BENCHMARK(BM_ExportSamplePeriod)->Unit(benchmark::kMillisecond);

void BM_ExportTenThousandRows(benchmark::State& state) {
  Taxpayer taxpayer;
  tax::TRI_Nsbb* expense = taxpayer.Create("201306", "QJFYMXB");
  for (int r = 0; r < 10000; ++r) {
    expense->SetCellValue("A4", std::to_string(1000 + r), r);
    expense->SetCellValue("C4", std::to_string(r) + ".25", r);
  }
  expense->SaveData(false);
  taxpayer.Export(state, {expense});
}
BENCHMARK(BM_ExportTenThousandRows)->Unit(benchmark::kMillisecond);

}  // namespace
