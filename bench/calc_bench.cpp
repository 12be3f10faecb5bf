// Formula evaluation against in-memory providers: the postfix text is
// compiled once and cached, so these measure the stack machine and the
// provider calls. Two providers: one that finds cells by name in a hash
// table, and one that holds them in an array and gives the evaluator their
// places once (as a report does for its own cells). Every run checks the
// value it computed. And the compiler: infix texts to postfix per second,
// over the infix formulas of the formula test table.

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "folium/calc/uRpCalcExp.h"
#include "folium/calc/uRpZz2Hz.h"
#include "platform/codec/codec.h"
#include "rtl/exceptions.h"

namespace {

using namespace folium;

class TNames : public TMyInterfacedObject, public IIterator {
 public:
  explicit TNames(const std::vector<std::string>& names) : FNames(names) {}
  bool HasNext() override { return FPos < FNames.size(); }
  void* Next() override { return const_cast<char*>(FNames[FPos++].c_str()); }
  void Remove() override {}

 private:
  const std::vector<std::string>& FNames;
  size_t FPos = 0;
};

// A1..A200 = 1.25 * row, B1 = 2.675, C1 = 7, D1 = -3.5.
class TMemProvider : public TMyInterfacedObject, public ICalcExp {
 public:
  TMemProvider() {
    for (int i = 1; i <= 200; ++i) {
      std::string name = "A";
      name += std::to_string(i);
      DataRecSetFloat(&FCells[name], i * 1.25);
      FColumn.push_back(name);
    }
    DataRecSetFloat(&FCells["B1"], 2.675);
    DataRecSetInt(&FCells["C1"], 7);
    DataRecSetFloat(&FCells["D1"], -3.5);
  }
  void GetOtherBbqValue(int32_t, const std::string&, TDataRec*) override {}
  void GetValue(const std::string& name, TDataRec* result) override {
    auto it = FCells.find(name);
    if (it != FCells.end()) DataRecCopy(&it->second, result);
  }
  void GetCellArray(const std::string&, IntfPtr<IIterator>& cells) override { cells = MakeIntf<TNames>(FColumn); }
  void GetSelfName(std::string& name) override { name = "A1"; }
  void GetTextValue(const std::string&, const std::string&, const std::string&, const std::string&,
                    std::string&) override {}
  void CallFunction(int32_t, const TExpParams*, TDataRec*) override {}
  bool IsCellName(const std::string&) override { return true; }
  void SetReportName(const std::string&) override {}

 protected:
  std::unordered_map<std::string, TDataRec> FCells;
  std::vector<std::string> FColumn;
};

// The same cells in an array, each found by name once.
class TArrayProvider : public TMemProvider {
 public:
  TArrayProvider() {
    for (const auto& [name, value] : FCells) {
      FSlots.emplace(name, static_cast<int32_t>(FValues.size()));
      FValues.push_back(value);
    }
  }
  int32_t ResolveCell(const std::string& name) override {
    auto it = FSlots.find(name);
    return it == FSlots.end() ? -1 : it->second;
  }
  void GetSlotValue(int32_t slot, const std::string&, TDataRec* result) override {
    DataRecCopy(&FValues[static_cast<size_t>(slot)], result);
  }

 private:
  std::unordered_map<std::string, int32_t> FSlots;
  std::vector<TDataRec> FValues;
};

std::string Hz(std::string s) {
  for (char& c : s)
    if (c == '`') c = '\x01';
  return s;
}

template <class Provider>
void Evaluate(benchmark::State& state, const char* text, double expected) {
  TCalcExp calc;
  calc.SetProvider(MakeIntf<Provider>());
  const std::string hz = Hz(text);
  TDataRec r;
  for (auto _ : state) {
    calc.Calc(hz, &r);
    benchmark::DoNotOptimize(&r);  // (a double by reference may come back changed)
  }
  const double got = r.Kind == dkFloat ? r.FloatValue : r.Kind == dkInt ? double(r.IntValue) : 0;
  if ((r.Kind != dkFloat && r.Kind != dkInt) || std::fabs(got - expected) > 1e-9)
    state.SkipWithError(("wrong value: " + DataRecToText(&r)).c_str());
  state.SetItemsProcessed(state.iterations());
}

// (A1+B1)*C1-D1
const char* const kFourCells = "N`A1`B1`+`C1`*`D1`-";
constexpr double kFourCellsValue = 30.975;
void BM_FourCells(benchmark::State& s) { Evaluate<TMemProvider>(s, kFourCells, kFourCellsValue); }
void BM_FourCellsArray(benchmark::State& s) { Evaluate<TArrayProvider>(s, kFourCells, kFourCellsValue); }
// SUM(A1:A200)
void BM_Sum200(benchmark::State& s) { Evaluate<TMemProvider>(s, "N`(`A1:A200`0`)", 25125); }
void BM_Sum200Array(benchmark::State& s) { Evaluate<TArrayProvider>(s, "N`(`A1:A200`0`)", 25125); }
// ROUND(A1*B1, 2)
void BM_RoundProduct(benchmark::State& s) { Evaluate<TArrayProvider>(s, "N`(`A1`B1`*`2`35`)", 3.34); }
// IF(A1>0, IF(B1>0, IF(D1>0, 1, 2), 3), 4)
void BM_NestedIf3(benchmark::State& s) {
  Evaluate<TArrayProvider>(s, "N`(`A1`0`>`(`B1`0`>`(`D1`0`>`1`2`15`)`3`15`)`4`15`)", 2);
}

// As the report's formula manager asks: the value as its stored text.
void BM_FourCellsToText(benchmark::State& state) {
  TCalcExp calc;
  calc.SetProvider(MakeIntf<TMemProvider>());
  const std::string hz = Hz(kFourCells);
  std::string text;
  for (auto _ : state) {
    text = calc.EvalToStr(hz);
    benchmark::DoNotOptimize(text.data());
  }
  if (text != "30.975") state.SkipWithError(("wrong text: " + text).c_str());
  state.SetItemsProcessed(state.iterations());
}

// Cell types of the table's cells: numbers unless named here.
class TTypes : public TMyInterfacedObject, public Izz2hzCheck {
 public:
  char GetCellDataType(const std::string& name) override {
    static const std::map<std::string, char> types = {{"NULL", 'Z'}, {"S", 'C'},  {"D1", 'D'}, {"D2", 'D'},
                                                      {"L1", 'L'},   {"N1", '*'}, {"S2", 'C'}};
    auto it = types.find(name);
    return it == types.end() ? 'N' : it->second;
  }
};

// The seventh column of tests/data/formula/cases.tsv, as GBK, keeping the
// formulas that compile with the types above, each with its postfix text.
std::vector<std::pair<std::string, std::string>> FixtureFormulas(TZz2Hz& compiler) {
  std::ifstream in(std::string(LEVYRA_BENCH_DIR) + "/../tests/data/formula/cases.tsv", std::ios::binary);
  std::vector<std::pair<std::string, std::string>> formulas;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
    if (f.size() < 7 || f[6].empty()) continue;
    std::string zz = platform::Utf8ToGbk(f[6]);
    try {
      std::string hz;
      compiler.Compile(zz, hz);
      formulas.emplace_back(std::move(zz), std::move(hz));
    } catch (const rtl::Exception&) {
    }
  }
  return formulas;
}

// Each formula compiles to what it compiled to the first time round: the
// compiler used again keeps nothing of the formulas before.
void BM_CompileFixtureMix(benchmark::State& state) {
  TZz2Hz compiler;
  compiler.SetChecker(MakeIntf<TTypes>());
  const auto formulas = FixtureFormulas(compiler);
  if (formulas.empty()) return state.SkipWithError("no formulas in cases.tsv");
  std::string hz;
  size_t i = 0;
  for (auto _ : state) {
    compiler.Compile(formulas[i].first, hz);
    if (hz != formulas[i].second) {
      state.SkipWithError(("compiled otherwise the second time: " + formulas[i].first).c_str());
      break;
    }
    if (++i == formulas.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::to_string(formulas.size()) + " formulas");
}

// A long report formula: 40 cells summed with rounding and a condition;
// what it compiled to is evaluated once at the end.
void BM_CompileLong(benchmark::State& state) {
  TZz2Hz compiler;
  compiler.SetChecker(MakeIntf<TTypes>());
  std::string zz = "IF(A1>0,ROUND(";
  for (int i = 1; i <= 40; ++i) {
    if (i > 1) zz += '+';
    zz += 'A';
    zz += std::to_string(i);
    zz += "*1.17";
  }
  zz += ",2),0.0)";
  std::string hz;
  for (auto _ : state) {
    compiler.Compile(zz, hz);
    benchmark::DoNotOptimize(hz.data());
  }
  state.SetItemsProcessed(state.iterations());
  TCalcExp calc;
  calc.SetProvider(MakeIntf<TArrayProvider>());
  TDataRec r;
  calc.Calc(hz, &r);
  // 1.17 * 1.25 * (1 + ... + 40)
  if (r.Kind != dkFloat || std::fabs(r.FloatValue - 1199.25) > 1e-9)
    state.SkipWithError(("wrong value: " + DataRecToText(&r)).c_str());
}

BENCHMARK(BM_CompileFixtureMix)->UseRealTime();
BENCHMARK(BM_CompileLong)->UseRealTime();
BENCHMARK(BM_FourCells)->UseRealTime();
BENCHMARK(BM_FourCellsArray)->UseRealTime();
BENCHMARK(BM_Sum200)->UseRealTime();
BENCHMARK(BM_Sum200Array)->UseRealTime();
BENCHMARK(BM_RoundProduct)->UseRealTime();
BENCHMARK(BM_NestedIf3)->UseRealTime();
BENCHMARK(BM_FourCellsToText)->UseRealTime();

}  // namespace
