// Full recalculation of a task: every report's formula cells in the task's
// calculation order, as "calculate" does. Two kinds of task: the sample (a
// few formula cells, a schedule with rows), and generated ones of 1,000 to
// 100,000 formula cells in 50 or 500 reports - chains down and across each
// report, row sums, and a chain from each report into the next. A report's
// table holds at most 255 fields, so 50 reports hold at most 10,000 cells
// (20 formula rows of 10); the cost per cell ("us_per_cell") should not
// grow with the task, nor with the number of reports.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "folium/db/journal.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_calcorder.h"
#include "folium/model/uRpTask_exp.h"
#include "folium/model/uRpTask_io.h"
#include "folium/model/urpClass_exp.h"
#include "platform/fs/path.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using folium::TTask;

const char* const kBbq = "202601--";

// The generated task's shape: formula rows below one row of inputs.
struct TShape {
  int Reports;
  int Cols;
  int FormulaRows;
};

TShape ShapeOf(int cells, int reports) {
  const int perReport = cells / reports;
  const int cols = perReport < 10 ? perReport : 10;
  return {reports, cols, perReport / cols};
}

void InstallFormulas() {
  static const bool installed = [] {
    folium::TTaskCalcHooks hooks;
    folium::InstallReportFormulas(hooks);
    folium::InstallTaskFormulas(hooks);
    folium::SetTaskCalcHooks(hooks);
    return true;
  }();
  (void)installed;
}

std::unique_ptr<TTask> Open(const fs::path& dir, const std::string& bbq) {
  InstallFormulas();
  auto task = std::make_unique<TTask>();
  task->LoadFromDir(platform::FromNativePath(dir), nullptr, false, false);
  task->LoadReports(nullptr);
  task->BindCalcSequence();
  task->RunClassAction<folium::TDefineTaskDataset>(nullptr);
  task->setCurrentBbq(bbq);
  if (!task->SeekBbhInXxb(bbq, "U1", "0")) task->addBbh(bbq, "U1", "0", "单位一", "UP1");
  task->SetCurrentBbh(bbq, "U1", "0");
  return task;
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::string Col(int c) { return std::string(1, char('A' + c)); }

std::string ReportText(const std::string& name, const std::string& type, int rows, int cols) {
  std::string t = "<head>\r\nID={118718B4-3B72-4490-929C-AA72F78729E5}\r\nversion=3.0\r\nname=" + name +
                  "\r\ncaption=" + name + "\r\nalias=" + name + "\r\ngrp=\r\nhash=\r\ntype=" + type +
                  "\r\n</head>\r\n\r\n<style>\r\nfn=宋体;sz=10;stl=;cl=0;lo=109;bkcl=16777215\r\n</style>\r\n\r\n"
                  "<border>\r\ncl=0;stl=0;w=1\r\n</border>\r\n\r\n<option>\r\nisVisible=true\r\n</option>\r\n\r\n"
                  "<audit>\r\n</audit>\r\n\r\n<body rowCount=" +
                  std::to_string(rows) + " colCount=" + std::to_string(cols) + ">\r\n<layout left=20 top=20>\r\ncolwidths=";
  for (int c = 0; c < cols; ++c) t += "80;";
  t += "\r\nrowheights=";
  for (int r = 0; r < rows; ++r) t += "28;";
  t += "\r\n</layout>\r\n";
  int id = 1;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      t += "<cl r=" + std::to_string(r) + " c=" + std::to_string(c) +
           (type == "xxb" ? " t=C l=40>" : " t=N l=16.2>") + "\r\nid=" + std::to_string(id++) + "\r\n</cl>\r\n";
  t += "</body>\r\n\r\n<exp>\r\n</exp>\r\n\r\n";
  return t;
}

// The formula of a cell of report k (1-based) at a formula row (1-based
// below the inputs) and column.
std::string FormulaOf(const TShape& shape, int k, int row, int c) {
  const std::string here = std::to_string(row + 1), above = std::to_string(row);
  if (c == shape.Cols - 1 && c > 0) {
    std::string sum = "SUM(";
    for (int i = 0; i < shape.Cols - 1; ++i) sum += (i ? "," : "") + Col(i) + here;
    return sum + ")";
  }
  if (c == 0) {
    if (row > 1) return "A" + above + "+1";
    return k == 1 ? "A1*2"
                  : "G" + std::to_string(k - 1) + "->" + Col(shape.Cols - 1) + std::to_string(shape.FormulaRows + 1) +
                        "/1000000+A1";
  }
  return Col(c - 1) + here + "/2+" + Col(c) + above + "/2";
}

void GenerateTask(const fs::path& dir, const TShape& shape) {
  fs::create_directories(dir / "_Reports");
  std::string tsk =
      "<head>\r\nID={8442AED7-6E28-45F1-92BD-803EA6CBD3E0}\r\nversion=3.0\r\nvalid=true\r\nbbqType=1\r\n"
      "guid={00000000-0000-0000-0000-000000010000}\r\nmajorVersion=1\r\nminorVersion=0\r\nname=CALC\r\n"
      "caption=CALC\r\n</head>\r\n\r\n<option>\r\nUserNameCell=B1\r\n</option>\r\n\r\n<reports>\r\n";
  for (int k = 0; k <= shape.Reports; ++k) {
    const std::string name = k == 0 ? "XXB" : "G" + std::to_string(k);
    const std::string type = k == 0 ? "xxb" : "basic";
    WriteFile(dir / "_Reports" / (name + ".rpt"), ReportText(name, type, k == 0 ? 1 : shape.FormulaRows + 1, shape.Cols));
    tsk += "<report>\r\nname=" + name + "\r\ntype=" + type + "\r\ncaption=" + name + "\r\nalias=" + name +
           "\r\ngrp=\r\nfn=_Reports\\" + name + ".rpt\r\n</report>\r\n";
  }
  tsk += "</reports>\r\n\r\n";
  WriteFile(dir / "Task.TSK", tsk);
  WriteFile(dir / "task.reginfo", "registerType=0\r\nregUser=");
  WriteFile(dir / "task.userinfo", "upId=UP1\r\nuserId=U1\r\nuserName=单位一");
}

// The last formula cell of the last report as the formulas above give it,
// each cell rounded to its 2 decimals. The engine may round a tie the other
// way, and a difference travels down the chains, so the two agree to about
// a ten-thousandth.
double ExpectedLast(const TShape& shape) {
  auto round2 = [](double v) { return std::round(v * 100) / 100; };
  double carried = 0;  // the previous report's last cell
  std::vector<std::vector<double>> v;
  for (int k = 1; k <= shape.Reports; ++k) {
    v.assign(shape.FormulaRows + 1, std::vector<double>(shape.Cols, 0));
    for (int c = 0; c < shape.Cols; ++c) v[0][c] = c + k;
    for (int row = 1; row <= shape.FormulaRows; ++row)
      for (int c = 0; c < shape.Cols; ++c) {
        double x = 0;
        if (c == shape.Cols - 1 && c > 0) {
          for (int i = 0; i < shape.Cols - 1; ++i) x += v[row][i];
        } else if (c == 0) {
          x = row > 1 ? v[row - 1][0] + 1 : k == 1 ? v[0][0] * 2 : carried / 1000000 + v[0][0];
        } else {
          x = v[row][c - 1] / 2 + v[row - 1][c] / 2;
        }
        v[row][c] = round2(x);
      }
    carried = v[shape.FormulaRows][shape.Cols - 1];
  }
  return carried;
}

// Every report, planar ones first (fixed reports read their totals).
void CalcAll(TTask& task) {
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t i = 0; i < task.getReportCount(); ++i) {
      folium::TReportProxy* proxy = task.GetDataReportProxy(i);
      folium::TReport* report = proxy ? proxy->GetReport() : nullptr;
      if (report && report->IsPlanar() == (pass == 0)) proxy->CalcReport();
    }
}

// Formula cells one full calculation calculates: each planar one once a row.
int64_t FormulaCellsPerCalc(TTask& task) {
  int64_t cells = 0;
  folium::TExpCalcSequence& seq = task.GetCalcSequence();
  for (int32_t i = 0; i < seq.Count(); ++i) {
    folium::TDataCell* cell = seq.Items(i)->Cell();
    auto* report = cell ? dynamic_cast<folium::TReport2*>(cell->Report()) : nullptr;
    if (!report) {
      cells += cell ? 1 : 0;
      continue;
    }
    auto* rows = report->RecordSet();
    int64_t n = 0;
    if (rows)
      for (bool ok = rows->First(); ok && !rows->Eof(); ok = rows->Next()) ++n;
    cells += n;
  }
  return cells;
}

void BM_RecalcSampleTask(benchmark::State& state) {
  levyra_test::TempDir dir;
  fs::copy(fs::path(LEVYRA_BENCH_DIR) / ".." / "data" / "sample", dir.path() / "task", fs::copy_options::recursive);
  std::unique_ptr<TTask> task = Open(dir.path() / "task", "202601--");
  auto* rows = dynamic_cast<folium::IRpData2*>(task->FindReportProxy("QJFYMXB", true)->GetReportData());
  for (const char* code : {"0101", "0102", "0201", "0202", "0203", "0204", "0301"}) {
    rows->AppendRow();
    rows->SetString("A4", code);
    rows->SetString("C4", "100.5");
    rows->SetString("D4", "300");
    rows->Post();
  }
  folium::IRpData* vat = task->FindReportProxy("ZZSXGM", true)->GetReportData();
  for (const char* cell : {"C5", "C8", "C9", "C12", "C15", "D5", "D8", "D9"}) vat->SetString(cell, "1000");
  const int64_t cells = FormulaCellsPerCalc(*task);
  CalcAll(*task);
  for (auto _ : state) CalcAll(*task);
  // The VAT return's formulas worked out by hand from the inputs above (D12
  // and D15 left empty): C11 = ROUND(C5*0.03+C8*0.02,2), C13 = ROUND(C9*0.03,2),
  // C14 = C11-C12, C16 = C14-C15, the D column alike; C17 and D17 the
  // schedule's totals, seven rows of 100.5 and 300.
  const std::pair<const char*, double> expected[] = {{"C11", 50},   {"C13", 30},   {"C14", -950}, {"C16", -1950},
                                                      {"C17", 703.5}, {"D11", 50},   {"D13", 30},   {"D14", 50},
                                                      {"D16", 50},    {"D17", 2100}};
  for (const auto& [cell, value] : expected)
    if (vat->GetString(cell).empty() || std::fabs(vat->GetFloat(cell) - value) > 1e-6) {
      state.SkipWithError(("ZZSXGM->" + std::string(cell) + " holds '" + vat->GetString(cell) + "', not " +
                           std::to_string(value)).c_str());
      break;
    }
  state.counters["cells"] = benchmark::Counter(double(cells));
  state.counters["cells/s"] = benchmark::Counter(double(cells) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecalcSampleTask)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A generated task with its formulas set and compiled.
class TGenerated {
 public:
  TGenerated(int cells, int reports) : FShape(ShapeOf(cells, reports)) {
    GenerateTask(FDir.path() / "task", FShape);
    FTask = Open(FDir.path() / "task", kBbq);
    for (int k = 1; k <= FShape.Reports; ++k) {
      folium::TReportProxy& proxy = *FTask->FindReportProxy("G" + std::to_string(k), true);
      folium::TReport* report = proxy.GetReport();
      for (int row = 1; row <= FShape.FormulaRows; ++row)
        for (int c = 0; c < FShape.Cols; ++c) {
          const std::string zz = FormulaOf(FShape, k, row, c);
          auto f = std::make_unique<folium::TCellExp>();
          f->Exp = {zz, folium::ZzToHz(proxy, zz)};
          report->GetDataCellByName(Col(c) + std::to_string(row + 1))->SetFormula(std::move(f));
        }
      report->SetHasFormulas(true);
      for (int c = 0; c < FShape.Cols; ++c) proxy.GetReportData()->SetString(Col(c) + "1", std::to_string(c + k));
    }
    FTask->SetHasFormulas(true);  // as loading definitions with formulas marks it
    // Saved once made, as a task a user calculates has been: changes left
    // uncommitted keep their journals in memory until the process ends,
    // strewn among the tasks the benchmark builds and frees.
    if (!folium::db::CommitTableChanges()) throw std::runtime_error("the generated task's tables were not committed");
    folium::BindCalcSequence(*FTask);
    FCells = FormulaCellsPerCalc(*FTask);
    CalcAll(*FTask);  // the first one compiles the formulas
  }

  TTask& Task() { return *FTask; }
  int64_t Cells() const { return FCells; }

  // Empty when every formula cell is in the order and the last one holds
  // what the formulas give; else what is wrong.
  std::string Fault(int64_t cellsAsked) {
    if (FCells != cellsAsked) return "not every formula cell is in the order: " + std::to_string(FCells);
    folium::IRpData* last = FTask->FindReportProxy("G" + std::to_string(FShape.Reports), true)->GetReportData();
    const std::string lastCell = Col(FShape.Cols - 1) + std::to_string(FShape.FormulaRows + 1);
    const double expected = ExpectedLast(FShape);
    const std::string got = last->GetString(lastCell);
    if (got.empty() || std::fabs(last->GetFloat(lastCell) - expected) > 0.05 + std::fabs(expected) * 1e-4)
      return "the last cell holds '" + got + "', not " + std::to_string(expected);
    return {};
  }

  // Seconds one full calculation took.
  double TimedCalc() {
    const auto start = std::chrono::steady_clock::now();
    CalcAll(*FTask);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  TShape FShape;
  levyra_test::TempDir FDir;
  std::unique_ptr<TTask> FTask;
  int64_t FCells = 0;
};

// Arguments: formula cells, reports.
void BM_RecalcGenerated(benchmark::State& state) {
  TGenerated task(int(state.range(0)), int(state.range(1)));
  const int64_t cells = task.Cells();
  double seconds = 0;
  for (auto _ : state) seconds += task.TimedCalc();
  if (const std::string fault = task.Fault(state.range(0)); !fault.empty()) state.SkipWithError(fault.c_str());
  state.counters["cells"] = benchmark::Counter(double(cells));
  state.counters["cells/s"] = benchmark::Counter(double(cells) * double(state.iterations()), benchmark::Counter::kIsRate);
  // A plain number: an inverted rate would print as a time in seconds.
  state.counters["us_per_cell"] = seconds * 1e6 / (double(cells) * double(state.iterations()));
}
BENCHMARK(BM_RecalcGenerated)
    ->ArgNames({"cells", "reports"})
    ->Args({1000, 50})
    ->Args({10000, 50})
    ->Args({1000, 500})
    ->Args({10000, 500})
    ->Args({50000, 500})
    ->Args({100000, 500})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The cost a report adds on its own: 10,000 and 100,000 cells over 500
// reports calculated in turns; microseconds per cell of each (plain numbers)
// and their ratio, small task over large. Each turn calculates its task once
// untimed first: the other task's turn leaves the caches cold, which would
// be counted against the smaller one. Which task is built first changes the
// figures (how each lies in memory), so both orders run; argument 1 builds
// the small task first. The tasks are built once for every run of the
// benchmark, on a heap no earlier run has strewn with freed tasks: what is
// measured is the calculation.
TGenerated& Kept(int cells, bool smallFirst) {
  static std::map<std::pair<int, bool>, std::unique_ptr<TGenerated>> kept;
  std::unique_ptr<TGenerated>& task = kept[{cells, smallFirst}];
  if (!task) task = std::make_unique<TGenerated>(cells, 500);
  return *task;
}

void BM_RecalcPerReportCost(benchmark::State& state) {
  constexpr int kSmall = 10000, kLarge = 100000;
  const bool smallFirst = state.range(0) != 0;
  TGenerated& first = Kept(smallFirst ? kSmall : kLarge, smallFirst);
  TGenerated& second = Kept(smallFirst ? kLarge : kSmall, smallFirst);
  TGenerated& small = smallFirst ? first : second;
  TGenerated& large = smallFirst ? second : first;
  double smallSeconds = 0, largeSeconds = 0;
  for (auto _ : state) {
    CalcAll(small.Task());
    smallSeconds += small.TimedCalc();
    CalcAll(large.Task());
    largeSeconds += large.TimedCalc();
  }
  for (auto [task, cells] : {std::pair{&small, kSmall}, std::pair{&large, kLarge}})
    if (const std::string fault = task->Fault(cells); !fault.empty()) state.SkipWithError(fault.c_str());
  const double n = double(state.iterations());
  const double smallUs = smallSeconds * 1e6 / n / double(small.Cells());
  const double largeUs = largeSeconds * 1e6 / n / double(large.Cells());
  state.counters["us_per_cell_10000"] = smallUs;
  state.counters["us_per_cell_100000"] = largeUs;
  state.counters["ratio"] = smallUs / largeUs;
}
BENCHMARK(BM_RecalcPerReportCost)->ArgName("small_built_first")->Arg(0)->Arg(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
