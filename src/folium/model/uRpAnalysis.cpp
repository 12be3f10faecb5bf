// Analysis regions: reading, accumulating over planar rows, writing into a
// report's record; the proxy's calculation of its regions.

#include "folium/model/uRpAnalysis.h"

#include <algorithm>

#include "folium/base/strfunc.h"
#include "folium/model/uRpCells.h"
#include "folium/model/uRpData.h"
#include "folium/model/uRpTask.h"
#include "folium/base/uTextLoader.h"
#include "folium/model/urpClass.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// A rectangle beyond this many places is no report's: refusing it keeps a
// damaged definition from asking for gigabytes of sums.
constexpr int64_t kMaxRegionCells = int64_t{1} << 20;
// Together with kMaxRegionCells, 1024 by 1024 gives 1048576 places and passes, while 1025 by 1024
// throws. A 65536 by 1 strip passes both limits, but 65537 by 1 fails on the side.
constexpr int32_t kMaxRegionSide = 1 << 16;

// Trims and upper-cases first, so " true " and "t" both count as true, while "1" or "yes" do not.
bool IsTrueResult(const std::string& result) {
  const std::string r = rtl::UpperCase(rtl::Trim(result));
  return r == "T" || r == "TRUE";
}

// "left.top.right.bottom"; a missing or non-numeric part is 0.
void ParseRect(const std::string& text, int32_t (&parts)[4]) {
  std::string rest = text;
  for (int32_t& p : parts) p = rtl::StrToIntDef(rtl::Trim(strCut(rest, ".")), 0);
}

std::string SemicolonValue(const std::string& line, const char* name) {
  std::string value;
  loadValue(line, name, value, ";", "=");
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// TFxq

TFxq::TFxq(int32_t left, int32_t top, int32_t right, int32_t bottom, bool rowIsCondition)
    : FLeft(left), FTop(top), FRight(right), FBottom(bottom), FRowIsCondition(rowIsCondition) {
  // Computed in 64 bits, so an extreme pair such as right near INT32_MAX and left near INT32_MIN
  // cannot overflow before the limits are checked.
  const int64_t width = int64_t{right} - left + 1;
  const int64_t height = int64_t{bottom} - top + 1;
  // An empty or inverted rectangle is not an error: the constructor returns before any list is
  // sized.
  if (width <= 0 || height <= 0) return;
  if (width > kMaxRegionSide || height > kMaxRegionSide || width * height > kMaxRegionCells)
    throw rtl::Exception("非法报表格式！");
  FWidth = static_cast<int32_t>(width);
  FHeight = static_cast<int32_t>(height);
  FConditions.resize(static_cast<size_t>(rowIsCondition ? FHeight : FWidth));
  FIndicators.resize(static_cast<size_t>(rowIsCondition ? FWidth : FHeight));
  FValues.assign(static_cast<size_t>(width * height), 0.0L);
}

long double& TFxq::At(int32_t colOffset, int32_t rowOffset) {
  // Not bounds-checked; the layout is column by column. With FHeight 2, column offset 3 and row
  // offset 1 land at 3 * 2 + 1 = 7, the last of 8 values.
  return FValues[static_cast<size_t>(colOffset) * static_cast<size_t>(FHeight) + static_cast<size_t>(rowOffset)];
}

long double TFxq::Value(int32_t colOffset, int32_t rowOffset) const {
  // Any offset outside the rectangle reads as 0, so callers may ask freely.
  if (colOffset < 0 || colOffset >= FWidth || rowOffset < 0 || rowOffset >= FHeight) return 0.0L;
  return FValues[static_cast<size_t>(colOffset) * static_cast<size_t>(FHeight) + static_cast<size_t>(rowOffset)];
}

// Zeroes the sums but keeps their number, so a later Accumulate starts from 0 in the same layout.
void TFxq::ClearValues() { std::fill(FValues.begin(), FValues.end(), 0.0L); }

void TFxq::Accumulate(IFxqDataSource& source) {
  // A condition is asked once per row, and only when some indicator counts.
  enum : uint8_t { kUnknown, kMet, kNotMet };
  // The cache lives for one call, that is, one row. With 4 indicators and 2 conditions, each
  // condition is asked at most once instead of up to 4 times.
  std::vector<uint8_t> met(FConditions.size(), kUnknown);
  for (size_t i = 0; i < FIndicators.size(); ++i) {
    const TFxqZB& zb = FIndicators[i];
    // An indicator whose conditionzz is empty always counts. Otherwise its own conditionhz must
    // hold on this row; only then is its value computed, once, for all conditions.
    if (!zb.conditionzz.empty() && !source.CheckCondition(zb.conditionhz)) continue;
    const long double v = source.CalcValue(zb.hz);
    for (size_t j = 0; j < FConditions.size(); ++j) {
      const TExp& cond = FConditions[j];
      // A condition with an empty zz is never asked and adds the value at its position on every
      // row.
      if (!cond.zz.empty()) {
        if (met[j] == kUnknown) met[j] = source.CheckCondition(cond.hz) ? kMet : kNotMet;
        if (met[j] == kNotMet) continue;
      }
      const auto ii = static_cast<int32_t>(i), jj = static_cast<int32_t>(j);
      // With FRowIsCondition, indicator i is the column offset and condition j the row offset;
      // otherwise the two swap.
      if (FRowIsCondition)
        At(ii, jj) += v;
      else
        At(jj, ii) += v;
    }
  }
}

void TFxq::WriteRegionToReport(TReport& report) const {
  // A report that is not a TDataReport has nowhere to store the sums, so nothing is written.
  auto* dataReport = dynamic_cast<TDataReport*>(&report);
  if (!dataReport) return;
  // Writes into the record data when the report has one, and otherwise into the report itself.
  IRpData* data = dataReport->RecordData() ? dataReport->RecordData() : dataReport;
  for (int32_t col = FLeft; col <= FRight; ++col)
    for (int32_t row = FTop; row <= FBottom; ++row) {
      // Region coordinates start at 1 and GetOriginCellAt takes them from 0: region column 2, row
      // 3 becomes GetOriginCellAt(2, 1). Places without a TDataCell are skipped, and each sum is
      // narrowed from long double to double.
      auto* cell = dynamic_cast<TDataCell*>(report.GetOriginCellAt(row - 1, col - 1));
      if (!cell) continue;
      data->SetFloat(cell->GetName(), static_cast<double>(Value(col - FLeft, row - FTop)));
    }
}

// ---------------------------------------------------------------------------
// TFxqs

TFxq* TFxqs::AddRegion(int32_t left, int32_t top, int32_t right, int32_t bottom, bool rowIsCondition) {
  // FRegions owns each region. The returned pointer stays valid while this TFxqs lives, because
  // growing the vector moves only the unique_ptrs.
  FRegions.push_back(std::make_unique<TFxq>(left, top, right, bottom, rowIsCondition));
  return FRegions.back().get();
}

TFxq* TFxqs::GetRegion(int32_t index) const {
  // Any index outside 0 to Count() - 1 throws, with the index in the message.
  if (index < 0 || index >= Count())
    throw rtl::Exception("List index out of bounds (" + std::to_string(index) + ")");
  return FRegions[static_cast<size_t>(index)].get();
}

void TFxqs::Calculate(IFxqDataSource& source) {
  // Clearing first keeps a second Calculate from adding onto the first one's sums.
  for (auto& r : FRegions) r->ClearValues();
  // All regions with an empty ExpRpf share one walk over the owner's rows, instead of one walk
  // each.
  const bool anyOwn =
      std::any_of(FRegions.begin(), FRegions.end(), [](const auto& r) { return r->ExpRpf().empty(); });
  if (anyOwn) {
    // The empty name makes the source fall back to the owning report.
    source.SetReportName({});
    for (bool on = source.First(); on; on = source.Next())
      for (auto& r : FRegions)
        if (r->ExpRpf().empty()) r->Accumulate(source);
  }
  // Each region naming a report gets its own walk, even when two regions name the same report.
  for (auto& r : FRegions) {
    if (r->ExpRpf().empty()) continue;
    source.SetReportName(r->ExpRpf());
    for (bool on = source.First(); on; on = source.Next()) r->Accumulate(source);
  }
}

void TFxqs::WriteToReport(TReport& report) const {
  for (const auto& r : FRegions) r->WriteRegionToReport(report);
}

std::unique_ptr<TFxqs> TFxqs::ReadFromText(const std::string& content) {
  auto regions = std::make_unique<TFxqs>();
  enum class TBlock { None, Conditions, Indicators } block = TBlock::None;
  TFxq* region = nullptr;
  int32_t n = 0;
  // Reads line by line until "</fxqs>" or the end of the text.
  for (std::string line : rtl::SplitLines(content)) {
    line = rtl::Trim(line);
    if (line == "</fxqs>") break;
    if (!region) {
      // Outside a region only an <fxq> line matters; other lines are skipped.
      if (!TTextLoader::IsTag(line, "<fxq>")) continue;
      const std::string attrs = TTextLoader::GetAttrText(line);
      int32_t rect[4];
      ParseRect(TTextLoader::GetAttr(attrs, "rect"), rect);
      // Only the exact value "true" selects rows as conditions; any other value, or none, selects
      // columns.
      region = regions->AddRegion(rect[0], rect[1], rect[2], rect[3],
                                  TTextLoader::GetAttr(attrs, "rowIsCondition") == "true");
      region->SetExpRpf(TTextLoader::GetAttr(attrs, "expRpf"));
      block = TBlock::None;
      continue;
    }
    switch (block) {
      case TBlock::None:
        if (line == "</fxq>")
          region = nullptr;
        else if (line == "<calcConditions>")
          block = TBlock::Conditions, n = 0;
        else if (line == "<zbs>")
          block = TBlock::Indicators, n = 0;
        break;
      case TBlock::Conditions:
        if (line == "</calcConditions>") {
          block = TBlock::None;
        } else if (n < region->ConditionCount()) {
          TExp& c = region->Condition(n++);
          c.zz = SemicolonValue(line, "zz");
          c.hz = UnescapeStr(SemicolonValue(line, "hz"));
        }
        break;
      case TBlock::Indicators:
        if (line == "</zbs>") {
          block = TBlock::None;
        } else if (n < region->IndicatorCount()) {
          TFxqZB& zb = region->Indicator(n++);
          zb.zz = SemicolonValue(line, "zz");
          zb.hz = UnescapeStr(SemicolonValue(line, "hz"));
          zb.conditionzz = SemicolonValue(line, "conditionzz");
          zb.conditionhz = UnescapeStr(SemicolonValue(line, "conditionhz"));
          // A non-numeric method reads as 0, and the cast keeps only the low byte, so 300 becomes
          // 44.
          zb.method = static_cast<uint8_t>(rtl::StrToIntDef(SemicolonValue(line, "method"), 0));
        }
        break;
    }
  }
  return regions;
}

// Only the first <fxqs> section is read; with none, the result is null and the report has no
// regions.
std::unique_ptr<TFxqs> ReadReportAnalysisRegions(TReport& report) {
  // The kept sections: CR LF, start line, content, close line, one after another.
  const std::string& kept = report.ExtraSections();
  std::vector<std::string> lines = rtl::SplitLines(kept);
  for (std::string& line : lines) line = rtl::Trim(line);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!TTextLoader::IsTag(lines[i], "<fxqs>")) continue;
    std::string content;
    // Takes the lines after the start tag up to "</fxqs>", or to the end when there is no close
    // line, and joins them with CR LF.
    for (size_t k = i + 1; k < lines.size() && lines[k] != "</fxqs>"; ++k) content += lines[k] + "\r\n";
    return TFxqs::ReadFromText(content);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// TCalcPlanarFxq

TCalcPlanarFxq::TCalcPlanarFxq(TReportProxy& owner)
    : FTask(owner.GetTask()), FOwnName(owner.getName()), FReportName(owner.getName()) {}

// Restores saved positions in reverse order of saving. Exceptions are swallowed because a
// destructor must not let them escape.
TCalcPlanarFxq::~TCalcPlanarFxq() {
  for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
    try {
      it->first->GotoRecNo(it->second);
    } catch (...) {
      // The rows stay where the walk left them.
    }
  }
}

void TCalcPlanarFxq::SetReportName(const std::string& name) {
  // Resets the proxy and rows, so Next answers false until First runs again.
  FReportName = name.empty() ? FOwnName : name;
  FProxy = nullptr;
  FRows = nullptr;
}

bool TCalcPlanarFxq::First() {
  // Looks the proxy up afresh on each First, so a changed report name takes effect.
  FProxy = FTask ? FTask->FindReportProxy(FReportName) : nullptr;
  FRows = nullptr;
  // A missing or non-planar report yields no rows, and its regions keep their cleared sums.
  if (!FProxy || !FProxy->IsPlanar()) return false;
  FProxy->EnsureLoaded();
  // The unit's detail rows as its data shows them: the total row, which
  // holds the sums of the same fields, is not one of them.
  FRows = dynamic_cast<IRpData2*>(FProxy->GetReportData());
  if (!FRows) return false;
  // Saves the position only the first time a dataset is seen. The destructor then returns to where
  // it stood before any walk, even after the owner's rows are walked twice.
  const bool seen = std::any_of(FSaved.begin(), FSaved.end(), [&](const auto& s) { return s.first == FRows; });
  if (!seen) FSaved.emplace_back(FRows, FRows->GetRecNo());
  return FRows->First();
}

bool TCalcPlanarFxq::Next() { return FRows && FRows->Next(); }

std::string TCalcPlanarFxq::Eval(const std::string& hz) {
  // With no loaded report, every expression evaluates to the empty string, so conditions fail and
  // values are 0.
  TReport* report = FProxy ? FProxy->GetLoadedReport() : nullptr;
  return report ? report->GetExpMgr()->CalcExp(hz) : std::string();
}

bool TCalcPlanarFxq::CheckCondition(const std::string& hz) { return IsTrueResult(Eval(hz)); }

long double TCalcPlanarFxq::CalcValue(const std::string& hz) {
  // A result that does not parse as a number counts as 0.
  return rtl::StrToFloatDef(rtl::Trim(Eval(hz)), 0.0L);
}

// ---------------------------------------------------------------------------
// The proxy's regions

void TReportProxy::CalcFxqs() {
  // Returns at once with no regions, without loading the report.
  if (!FFxqs || FFxqs->Count() == 0) return;
  EnsureLoaded();
  {
    // The walked rows are back in place before the sums are written.
    IntfPtr<TCalcPlanarFxq> source = MakeIntf<TCalcPlanarFxq>(*this);
    FFxqs->Calculate(*source);
  }
  // Writes into FReport, which EnsureLoaded made ready before the calculation.
  FFxqs->WriteToReport(*FReport);
}

}  // namespace folium
