#pragma once
// A report book for the editor's tests: it records what the editor asks of
// it and answers with the audit failures it is given.

#include "support/DataTemplate.h"
#include "support/SampleTaxpayer.h"
#include "tax/core/U_RIPool.h"
#include "tax/ui/U_TaxEditForm.h"

#include <QLabel>

#include <filesystem>
#include <string>
#include <vector>

namespace levyra_test {

class FakeEditorBook : public tax::IEditorBook {
 public:
  void CalcCurrentSheet(bool silent) override { calls.push_back(silent ? "calc" : "calc!"); }
  void AuditCurrentSheet(bool, int32_t counts[2]) override {
    calls.push_back("audit");
    counts[0] = counts[1] = 0;
    for (const auto& a : audits) ++counts[a.Kind == folium::kLogicAuditKind ? 0 : 1];
  }
  std::vector<folium::TFoliumAuditInfo> AuditInfos() override { return audits; }
  void ShowAuditInfo(int32_t index, bool show) override { calls.push_back("show " + std::to_string(index) + (show ? "+" : "-")); }
  void LocateCell(const std::string& r, const std::string& c, int32_t row) override {
    calls.push_back("locate " + r + "." + c + ":" + std::to_string(row));
  }
  void SetHighlightEnabled(bool on) override { calls.push_back(on ? "highlight+" : "highlight-"); }
  void SetReadOnly(bool on) override { readOnly = on; }
  void SnapshotPlanarData() override { calls.push_back("snapshot"); }
  void RestorePlanarData() override { calls.push_back("restore"); }
  std::string FindLinkCell(const std::string&) override { return "D8"; }
  bool SaveCurrentSheet(bool) override {
    calls.push_back("save");
    return saveOk;
  }
  void GotoCell(const std::string&, int32_t) override {}
  void RecalcCurrentSheet() override {}
  void SetSize(int32_t width, int32_t height) override { widget.resize(width, height); }
  // Puts the book's stand-in window into the editor's panel.
  void Place(QWidget* panel) {
    widget.setParent(panel);
    widget.show();
  }
  bool ShowReport(const folium::TFoliumInfo& key) override {
    calls.push_back("show " + key.Name);
    return true;
  }
  void SetPrintTexts(const std::string& a, const std::string& b) override { printTexts = a + "|" + b; }
  void InsertRow() override { calls.push_back("insert"); }
  void DeleteRow() override { calls.push_back("delete"); }
  void GetCurrentCell(std::string& report, std::string& cell, int32_t& row) override {
    report = currentReport;
    cell = currentCell;
    row = currentRow;
  }
  void PrintCurrentSheet() override { calls.push_back("print"); }
  void PreviewCurrentSheet() override { calls.push_back("preview"); }

  std::vector<folium::TFoliumAuditInfo> audits;
  std::vector<std::string> calls;
  bool readOnly = false;
  bool saveOk = true;
  std::string printTexts;
  std::string currentReport, currentCell;
  int32_t currentRow = -1;
  QLabel widget{"book"};
};

// The sample taxpayer opened in `dir` with a new VAT return of 201305, whose
// setting is switched to the editor's own calculation and snapshot (the
// sample's form is imported directly); null when a step failed.
inline tax::TReportInfo* OpenSampleVatReturn(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  if (!OpenSampleTaxpayer(dir, LEVYRA_SAMPLE_TASK, DataTemplate(), VENNEX_LIB_DIR)) return nullptr;
  if (!tax::G_PoolManager->CreateReports("201305", 1, nullptr, {"ZZSXGM"})) return nullptr;
  tax::TReportInfo* report = tax::G_PoolManager->FindGroupPool("201305", 1)->FindReport("ZZSXGM", 1);
  if (!report || !report->FSetting) return nullptr;
  report->FSetting->FDirectImport = false;
  return report;
}

}  // namespace levyra_test
