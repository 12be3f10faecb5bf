#pragma once
// Report definitions bound to reports: TReportLoader builds a TReport,
// TDataReport or TReport2 from the text the definition reader hands over;
// TReportSaver answers the definition writer from a report, so that saving
// and loading again give the same report.
//
// Charts: the <plotwises> section is read into the report's chart list and
// written from it as the last section; at the end of a load every chart is
// linked to the cell it names, a new header made for a chart that names none.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "folium/kit/resource_gui.h"
#include "folium/model/uTextIO.h"
#include "folium/model/urpClass.h"

namespace folium {

// One of the two calculation-order lists of a report: data-cell names with their cells.
using TCalcSequenceList = std::vector<std::pair<std::string, TDataCell*>>;

// The option "ExpCalcSequence" (escaped): two blank-separated name lists
// (double quotes allowed) joined by "||"; names that are no data cell of
// the report are skipped.
void ReadExpCalcSequence(TReport& report, TCalcSequenceList& sequence1, TCalcSequenceList& sequence2);

// The <plotwises> section the report keeps ('' when it has no charts).
std::string ReportChartSection(TReport& report);

// The report's preserved sections as they are written: each <initdata>
// section replaced by its fill plan as it is now (unchanged plans give their
// section back byte for byte, deleted ones drop it, new ones follow the last).
std::string PreservedTextWithFillPlans(TReport& report);

class TReportLoader : public TAbstractReportLoader {
 public:
  TReportLoader();
  ~TReportLoader() override;

  // A new report of the type the head names; on failure the error
  // propagates and nothing is returned.
  std::unique_ptr<TReport> LoadReport(const std::string& fileName);
  std::unique_ptr<TReport> LoadReportText(const std::string& text);

  // The calculation-order lists of the last load (cells of the report it made).
  const TCalcSequenceList& Sequence1() const { return FSequence1; }
  const TCalcSequenceList& Sequence2() const { return FSequence2; }

 protected:
  TReport* Rpt() const { return static_cast<TReport*>(Report()); }
  // Forgets what the previous load left; a CreateReport that makes the
  // report itself calls it first.
  void StartLoad();

  std::unique_ptr<rtl::TObject> CreateReport(const std::string& type) override;
  void OnHead(const std::string& name, const std::string& caption, const std::string& headText,
              const std::string& hash, const std::string& grp, const std::string& alias) override;
  void ReadStyleTable() override;
  void OnGridSize(int32_t rows, int32_t cols) override;
  void OnLayout(const TPoint& topLeft, const std::vector<int32_t>& rowHeights,
                const std::vector<int32_t>& colWidths) override;
  void OnCell(int32_t row, int32_t col, int32_t dec, int32_t len, const std::string& props, const std::string& kind,
              const std::string& borderText, int32_t stl, int32_t rowSpan, int32_t colSpan) override;
  void OnHeader(const TRect& rect, int32_t stl, int32_t dec, int32_t len, const std::string& props,
                const std::string& kind, const std::string& name) override;
  void OnOptions(const std::string& optionText) override;
  void OnAuditItem(const TAuditItem& item) override;
  void OnFormula(const std::string& cellName, const std::string& tp, const TCellExp& exp) override;
  void OnUnknownSection(const std::string& startLine, const std::string& content) override;
  void ReadChartSection(const std::string& content) override;
  void OnEndLoad() override;

  // The calculation-order lists, for the report's formula manager once it
  // keeps them; the loader keeps its own copy (Sequence1, Sequence2).
  virtual void BindCalcSequence(TReport& report, const TCalcSequenceList& sequence1,
                                const TCalcSequenceList& sequence2);
  // The content of an "initdata" section: a fill plan of the report (made
  // with the report's plans at the first section).
  virtual void LoadFillPlans(TReport& report, const std::string& content);

 private:
  void ReleaseStyleNodes();
  std::unique_ptr<TCell> MakeCell(const std::string& kind, const std::string& props, int32_t len, int32_t dec,
                                  const std::string& name, int32_t stl);
  void LinkCharts();

  std::vector<kit::TResMgr::TNode*> FStyleNodes;
  std::string FChartContent;
  TCalcSequenceList FSequence1, FSequence2;
  // Where the <initdata> section being read lies in the preserved text.
  size_t FSectionStart = std::string::npos;
  size_t FSectionLength = 0;
};

class TReportSaver : public TAbstractReportSaver {
 public:
  TReportSaver();
  ~TReportSaver() override;

  void SaveReport(const std::string& fileName, TReport& report);
  std::string SaveReportText(TReport& report);

 protected:
  TReport* Rpt() const { return FReport; }
  TReportDraw* Draw() const { return FDraw; }

  void Prepare(rtl::TObject* report) override;
  void IterateCells(const TItemProc& proc) override;
  void IterateHeaders(const TItemProc& proc) override;
  void IterateAuditItems(const std::function<void(const TAuditItem&)>& proc) override;
  void IterateFormulas(const std::function<void(const std::string& cellName, const TCellExp&)>& proc) override;
  void GetGridSize(int32_t& rows, int32_t& cols) override;
  TCellGeometry GetCellGeometry(rtl::TObject* cell) override;
  THeaderGeometry GetHeaderGeometry(rtl::TObject* header) override;
  std::string GetStyleText(rtl::TObject* cellOrHeader) override;
  std::string GetBorderText(rtl::TObject* cell, int32_t side) override;
  TReportHeadValues GetHeadValues() override;
  void GetLayout(TPoint& topLeft, std::string& rowHeights, std::string& colWidths) override;
  std::string GetOptionText() override;
  std::string GetCellProps(rtl::TObject* cell) override;
  std::string GetHeaderProps(rtl::TObject* header) override;
  // The preserved sections (fill plans as they are now) and CR LF.
  void WriteExtraSections() override;
  std::string GetChartText() override;

 private:
  // The grid area of a cell: its first place and spans (all -1 off the grid).
  TCellArea AreaOf(const TCell* cell) const;

  TReport* FReport = nullptr;
  TReportDraw* FDraw = nullptr;
  std::unordered_map<const TCell*, TCellArea> FAreas;
  std::unordered_map<const TCell*, int32_t> FHeaderIndex;
  const TCell* FCurrentCell = nullptr;  // the cell whose lines FCurrentLines hold
  kit::TBorderLineRec FCurrentLines[4];
};

// The simple forms: a report from a definition file or text, and back.
std::unique_ptr<TReport> LoadReportFromFile(const std::string& fileName);
std::unique_ptr<TReport> LoadReportFromText(const std::string& text);
void SaveReportToFile(TReport& report, const std::string& fileName);
std::string SaveReportToText(TReport& report);

}  // namespace folium
