#pragma once
// The report editor of one report instance. What it does apart from showing
// itself runs here without a window (TTaxEditCore over the report book's
// IEditBook): input checks and their error list, which cells may be edited,
// saving with its calculation, audit and confirmations, auditing, the close
// query that saves or discards, imports; the refined-oil code tables
// replaced from the opening data while a refined-oil report is open.

#include "folium/facade/uReportComponents.h"
#include "rtl/Classes.h"

#include <cstdint>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace folium {
class TCodeDictionary;
}  // namespace folium

namespace tax {

class IReportInstance;
class TReportInfo;

// A cell whose last entry broke its input rule; at most one per report, cell
// and row (-1 for a fixed cell).
struct TInputError {
  std::string FReportName;
  std::string FCellName;
  int32_t FRow = -1;
  std::string FMessage;
};

class TInputErrors {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const TInputError& operator[](int32_t index) const { return FItems.at(static_cast<size_t>(index)); }
  int32_t IndexOf(std::string_view report, std::string_view cell, int32_t row) const;
  // Adds unless one for that report, cell and row exists.
  void Add(TInputError error);
  void Remove(std::string_view report, std::string_view cell, int32_t row);
  // A row of the report deleted: its errors go, those of later rows move up.
  void DeleteRow(std::string_view report, int32_t row);
  void Clear() { FItems.clear(); }

 private:
  std::vector<TInputError> FItems;
};

// What a line of the error list points at: kind 0 an audit failure of the
// book, kind 1 an input error; the index into that list.
struct TErrorGuide {
  int32_t FKind = 0;
  int32_t FIndex = 0;
};
struct TErrorLine {
  std::string FText;
  TErrorGuide FGuide;
};

// The parts of a message cut at every full-width semicolon; the text after
// the last one is a part too, also when empty; no parts for an empty message.
std::vector<std::string> SplitErrorParts(std::string_view message);
// Audit failures first, then input errors, one line per part, with every
// "%self.<cell>%" of the audit messages replaced by the instance's value.
std::vector<TErrorLine> BuildErrorLines(const std::vector<folium::TFoliumAuditInfo>& audits,
                                        const TInputErrors& inputErrors, IReportInstance* instance);

// The reports calculated twice before they are saved.
bool NeedsSecondCalc(std::string_view reportId);

// What the editor uses of its report book (TFoliumTaskBook in the window).
class IEditBook {
 public:
  virtual ~IEditBook() = default;
  virtual void CalcCurrentSheet(bool silent) = 0;
  // Counts are (logic failures, reasonableness failures).
  virtual void AuditCurrentSheet(bool silent, int32_t counts[2]) = 0;
  virtual std::vector<folium::TFoliumAuditInfo> AuditInfos() = 0;
  virtual void ShowAuditInfo(int32_t index, bool show) = 0;
  virtual void LocateCell(const std::string& report, const std::string& cell, int32_t row) = 0;
  virtual void SetHighlightEnabled(bool on) = 0;
  virtual void SetReadOnly(bool on) = 0;
  virtual void SnapshotPlanarData() = 0;
  virtual void RestorePlanarData() = 0;
  virtual std::string FindLinkCell(const std::string& report) = 0;
};

class TTaxEditCore {
 public:
  TTaxEditCore(TReportInfo& report, IEditBook& book);

  // Shows a box (kinds of ShowMessageBox) and gives the pressed button; the
  // window's boxes by default.
  std::function<int(std::string_view text, int kind)> ShowBox;
  // The enabling of the window's actions is due again.
  std::function<void()> OnStateChange;
  // The error list was filled (show: the information panel on its page).
  std::function<void(bool show)> OnErrorList;
  // The small-profit question before a save; false stops it. None: go on.
  std::function<bool()> SmallProfitQuestion;
  // Runs an import (the instance's own by default); true when it succeeded.
  std::function<bool()> RunImport;
  // Chooses the XML file of a test import (the file dialog by default);
  // false: cancelled.
  std::function<bool(std::string& file, bool skipCheck)> SelectXmlFile;
  // Imports the chosen XML file into the instance (the library's import
  // with the setting's template and node path by default).
  std::function<bool(const std::string& file)> ImportXmlFile;

  TReportInfo& Report() const { return FReport; }
  bool Modified() const { return FModified; }
  bool Saved() const { return FSaved; }
  bool Imported() const { return FImported; }
  const TInputErrors& InputErrors() const { return FInputErrors; }
  const std::vector<TErrorLine>& ErrorLines() const { return FErrorLines; }

  // Opening, after the book shows the instance: the snapshot to discard to,
  // read only when the instance may not be edited, a new instance
  // calculated (which counts as no change).
  void Open();
  // Ignored while the instance is audited or declared.
  void SetModified(bool value);
  // The book's questions and events.
  void CellEdit(const std::string& report, const std::string& value, int32_t row, const std::string& cell);
  void CanEditCell(const std::string& report, bool& allowed, int32_t dataTypeCode, bool hasFormula,
                   const std::string& cell);
  void SelectLine(int32_t line, bool selected);
  void DeleteRow(const std::string& report, int32_t row);

  void FillErrorList();
  bool Save(bool announce);
  bool Audit();
  // True when the window may close: unchanged, saved on Yes, discarded on No.
  bool CloseQuery();
  void Discard();
  // The confirmation, then the import in place of the report's (sub-report)
  // data; the old data stays when the import fails.
  bool Import();
  // The import of an XML file with the setting's template and node path.
  // For the invoice-detail schedules the file's taxpayer and period must be
  // the instance's, and the confirmed clearing of their invoice sub-report
  // is undone when the import fails.
  bool TestImport(bool skipNameCheck);
  // "导入XML" of the invoice-detail schedules.
  bool ImportInvoiceXml();
  // The debug mode's "导入": the confirmation and clearing of Import, then
  // the test import.
  bool DeveloperImport();

 private:
  bool ImportWith(const std::function<bool()>& import);
  bool ImportChosenXml(const std::string& file);

  int Box(std::string_view text, int kind);

  TReportInfo& FReport;
  IEditBook& FBook;
  bool FModified = false;
  bool FSaved = false;
  bool FImported = false;
  TInputErrors FInputErrors;
  std::vector<TErrorLine> FErrorLines;
};

// Reads the opening data's code/value and code/name pairs of one block.
using TOpeningCodesLoader = std::function<void(bool firstBlock, rtl::TStrings& values, rtl::TStrings& names)>;

// Swaps the item and rate tables of a refined-oil report for the opening
// data's and puts every swapped table back when restored or destroyed, so
// no other report of the process sees the opening data's tables.
class TRefinedOilCodes {
 public:
  TRefinedOilCodes() = default;
  ~TRefinedOilCodes();
  TRefinedOilCodes(const TRefinedOilCodes&) = delete;
  TRefinedOilCodes& operator=(const TRefinedOilCodes&) = delete;

  // Nothing for other reports, or when the dictionary lacks either table of
  // the report's pair; errors leave the tables as they are then.
  void Replace(folium::TCodeDictionary& dictionary, std::string_view reportId, const TOpeningCodesLoader& load);
  void Restore();

 private:
  struct TBackup {
    std::string name;
    rtl::TStringList lines;
  };
  folium::TCodeDictionary* FDictionary = nullptr;
  std::vector<std::unique_ptr<TBackup>> FBackups;
};

// The cells the small-profit question reads and writes (fixed cells of the
// instance).
struct TSmallProfitCells {
  std::function<std::string(const std::string& cell)> Get;
  std::function<void(const std::string& cell, const std::string& value)> Set;
};
// The income-tax small-profit question before saving "SDYA14", "SDJA14",
// "SDYB14" and "SDJB14" when the opening data's B85 starts with "1": an
// eligible form asks whether to take the relief (Yes writes the relief
// into the form); declining where the form needs it tells the user to call
// the tax advisory hotline. True: go on with the save. `flag` is the
// registration's small-profit check, `d20` the registration's D20.
bool AskSmallProfit(std::string_view reportId, bool flag, std::string_view d20, std::string_view b85,
                    const TSmallProfitCells& cells, const std::function<int(std::string_view text, int kind)>& box);

// The name a template export writes: a name ending in ".xml" (any case) as
// given, another extension's last four characters replaced by ".xml", no
// extension followed by ".XML".
std::string TemplateOutputName(const std::string& fileName);
// Fills the template "CONFIG\XML_REPORT\<templateName>" of the work folder
// from the instance (its node `node`) and saves it as `file`. A missing
// template or an error is told through `show`; false then.
bool ExportTemplateXml(TReportInfo& report, const std::string& templateName, const std::string& node,
                       const std::string& file, const std::function<void(std::string_view text)>& show);

// The reports whose data an import into the report replaces: its planar
// sub-reports for the reports that have them, else the report itself.
std::vector<std::string> ImportClearedReports(std::string_view reportId);

}  // namespace tax
