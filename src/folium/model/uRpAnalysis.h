#pragma once
// Analysis regions: rectangles of a report's data cells filled with sums over
// the rows of a variable-length report. Each cell of a rectangle crosses one
// indicator (what is summed) with one condition (which rows count); with
// rowIsCondition the conditions run down the rows and the indicators across
// the columns, otherwise the other way round.
//
// A report keeps its regions as the "<fxqs>" section of its definition:
//
//   <fxqs>
//   <fxq rowIsCondition=true rect=3.5.4.7 expRpf=QJFYMXB>
//   <calcConditions>
//   zz=A4="0204";hz=<escaped postfix>
//   </calcConditions>
//   <zbs>
//   zz=C4;hz=<escaped postfix>;conditionzz=;conditionhz=;method=0
//   </zbs>
//   </fxq>
//   </fxqs>
//
// The section text is written back as it was read; the objects here are what
// the report's proxy calculates with.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/uInterface.h"
#include "folium/model/uRpDef.h"
#include "rtl/Classes.h"

namespace folium {

class TReport;
class TReportProxy;
class TTask;
class IRpData2;

// The rows a region sums. CheckCondition and CalcValue evaluate a postfix
// text against the row the source stands on.
class IFxqDataSource : public virtual IInterface {
 public:
  // '' returns to the source's own rows.
  virtual void SetReportName(const std::string& name) = 0;
  virtual bool First() = 0;
  virtual bool Next() = 0;
  // True for the result "T".
  virtual bool CheckCondition(const std::string& hz) = 0;
  virtual long double CalcValue(const std::string& hz) = 0;
};

// One indicator: the value summed, an optional row condition of its own and
// the accumulation method (kept; the sums always add).
struct TFxqZB {
  std::string zz, hz;
  std::string conditionzz, conditionhz;
  uint8_t method = 0;
};

class TFxq : public rtl::TObject {
 public:
  // Raises "非法报表格式！" for a rectangle no report grid can hold; an
  // inverted rectangle makes a region without cells.
  TFxq(int32_t left, int32_t top, int32_t right, int32_t bottom, bool rowIsCondition);

  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  int32_t Right() const { return FRight; }
  int32_t Bottom() const { return FBottom; }
  bool RowIsCondition() const { return FRowIsCondition; }
  // Columns and rows of the rectangle (0 for an inverted one).
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }

  const std::string& ExpRpf() const { return FExpRpf; }
  void SetExpRpf(const std::string& name) { FExpRpf = name; }

  int32_t ConditionCount() const { return static_cast<int32_t>(FConditions.size()); }
  TExp& Condition(int32_t index) { return FConditions.at(static_cast<size_t>(index)); }
  int32_t IndicatorCount() const { return static_cast<int32_t>(FIndicators.size()); }
  TFxqZB& Indicator(int32_t index) { return FIndicators.at(static_cast<size_t>(index)); }

  // The sum at a column and row offset inside the rectangle (0-based).
  long double Value(int32_t colOffset, int32_t rowOffset) const;

  void ClearValues();
  // Adds the source's current row into the grid.
  void Accumulate(IFxqDataSource& source);
  // Each data cell whose area begins at a place of the rectangle gets its
  // sum in the report's record.
  void WriteRegionToReport(TReport& report) const;

 private:
  long double& At(int32_t colOffset, int32_t rowOffset);

  int32_t FLeft, FTop, FRight, FBottom;
  int32_t FWidth = 0, FHeight = 0;
  bool FRowIsCondition;
  std::string FExpRpf;
  std::vector<TExp> FConditions;
  std::vector<TFxqZB> FIndicators;
  std::vector<long double> FValues;  // column-major: colOffset * Height + rowOffset
};

class TFxqs : public rtl::TObject {
 public:
  TFxq* AddRegion(int32_t left, int32_t top, int32_t right, int32_t bottom, bool rowIsCondition);
  int32_t Count() const { return static_cast<int32_t>(FRegions.size()); }
  // Raises "List index out of bounds" outside the list.
  TFxq* GetRegion(int32_t index) const;

  // Every region's sums from 0: regions without a report of their own walk
  // the source's own rows together, the others each their report's rows.
  void Calculate(IFxqDataSource& source);
  void WriteToReport(TReport& report) const;

  // The regions of an "<fxqs>" section's content (without its own start
  // and close lines). Lines that are none of the region tags are skipped.
  static std::unique_ptr<TFxqs> ReadFromText(const std::string& content);

 private:
  std::vector<std::unique_ptr<TFxq>> FRegions;
};

// The "<fxqs>" section kept among a report's preserved sections, parsed;
// null when the report has none.
std::unique_ptr<TFxqs> ReadReportAnalysisRegions(TReport& report);

// The detail rows of a variable-length report for the task's current period
// and unit, as the report's data shows them. Its own rows are the owner
// report's. The rows it walked are put back where they stood when the
// source goes.
class TCalcPlanarFxq : public TMyInterfacedObject, public IFxqDataSource {
 public:
  explicit TCalcPlanarFxq(TReportProxy& owner);
  ~TCalcPlanarFxq() override;

  void SetReportName(const std::string& name) override;
  // False for a missing report, one that is not variable-length, or no rows.
  bool First() override;
  bool Next() override;
  bool CheckCondition(const std::string& hz) override;
  long double CalcValue(const std::string& hz) override;

 private:
  std::string Eval(const std::string& hz);

  TTask* FTask;
  std::string FOwnName;
  std::string FReportName;
  TReportProxy* FProxy = nullptr;
  IRpData2* FRows = nullptr;
  std::vector<std::pair<IRpData2*, int32_t>> FSaved;
};

}  // namespace folium
