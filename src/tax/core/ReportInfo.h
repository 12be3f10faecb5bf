#pragma once
// Report instances: one report of the current taxpayer filled for one tax
// period. The cell data lives in the engine's tables (found through FKey);
// the administrative record is a row of B_SB_Report (declaration reports,
// TRI_Nsbb) or the report's row of B_COMP_CFG (company information,
// TRI_QYXX). The pool (U_RIPool) creates, owns and finds the instances.
//
// States: 0 new, 1 not audited, 2 audited, 3 declared, 4 pre-declared,
// 5 formally declared. Every change of state, fill date or time stamp is
// written to the row at once, except while loading.

#include "folium/facade/uReportComponents.h"
#include "rtl/DateUtils.h"
#include "tax/core/ReportSettings.h"
#include "tax/core/U_PubFunc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {
class TStrings;
}

namespace platform {
class XmlDocument;
}

namespace tax {

class TReportInfo;
class TRI_Nsbb;

inline constexpr int32_t kStateNew = 0;
inline constexpr int32_t kStateNotAudited = 1;
inline constexpr int32_t kStateAudited = 2;
inline constexpr int32_t kStateDeclared = 3;
inline constexpr int32_t kStatePreDeclared = 4;
inline constexpr int32_t kStateFormalDeclared = 5;

// The period every company-information instance carries.
inline constexpr const char* kCompanyInfoPeriod = "200001--";

// The report book (editor window) an instance is open in.
class ITaskBook {
 public:
  virtual ~ITaskBook() = default;
  virtual bool SaveCurrentSheet(bool recalc) = 0;
  virtual void GotoCell(const std::string& cellName, int32_t row) = 0;
  // Recalculates the current sheet without messages and repaints it.
  virtual void RecalcCurrentSheet() = 0;
};

// A code table being filled by a code import.
class ICodeWriter {
 public:
  virtual ~ICodeWriter() = default;
  virtual void AddValue(const std::string& fieldKey, const std::string& value, int32_t row) = 0;
  virtual bool SaveToFile(const std::string& path) = 0;
};

// What the instances need of the declaration layer, which installs it. A
// service left empty answers false (IsOnline: not online).
struct TReportServices {
  // Online declaration usable (and, unless ignored, the taxpayer id known).
  std::function<bool(bool ignoreTaxpayer)> IsOnline;
  // The period of that kind due in the month "yyyymm".
  std::function<bool(int32_t periodKind, const std::string& period, const std::string& month)>
      IsCurrentFilingPeriod;
  // Lets the user choose an XML file, with the taxpayer-id and CRC checks.
  std::function<bool(TReportInfo& report, std::string& file)> SelectImportXmlFile;
  std::function<bool(TReportInfo& report, const std::string& file, const std::string& templ,
                     const std::string& node)>
      CallImportData;
  std::function<bool(TReportInfo& report, platform::XmlDocument& doc, const std::string& templ,
                     const std::string& node)>
      ImportReportXml;
  std::function<bool(TReportInfo& report, const std::string& file, const std::string& templ,
                     const std::string& node)>
      CallImportCodeXml;
  std::function<std::unique_ptr<ICodeWriter>(const std::string& name)> NewCodeTable;
  // Fills the setting's node of the document from the instance.
  std::function<bool(TReportInfo& report, platform::XmlDocument& doc, const std::vector<std::string>& params)>
      BuildReportXml;
};
TReportServices& ReportServices();

// The taxpayer database and the engine task of the global object; raise
// when there is none.
TDBBase& RequireDB();
folium::TFoliumTask& RequireTask();

class TReportInfo : public IReportInstance {
 public:
  TReportInfo(std::string reportId, std::string period, int32_t group, int32_t multiIndex);
  ~TReportInfo() override;
  TReportInfo(const TReportInfo&) = delete;
  TReportInfo& operator=(const TReportInfo&) = delete;

  virtual bool SaveState() = 0;
  virtual bool SaveFillDate() = 0;
  virtual bool SaveTimeStamp() = 0;
  virtual bool IsCompanyInfo() const = 0;
  virtual TReportSetting* FindSetting(std::string_view id) const = 0;
  // Saves the cell data; with mark, the instance becomes not audited and
  // takes today as its fill date.
  virtual bool SaveData(bool mark) = 0;
  virtual bool ImportFile() = 0;
  virtual bool ExportFile(const std::string& folder, bool flag, std::vector<std::string>* files);

  // The setters write the row when the value changes (not while loading).
  void SetState(int32_t state);
  void SetFillDate(rtl::TDateTime date);
  void SetTimeStamp(const std::string& stamp);
  void BeginLoad() { FLoading = true; }
  void EndLoad() { FLoading = false; }

  bool CanEdit() const { return FState != 2 && FState != 3 && FState != 5; }
  bool IsNew() const { return FState == kStateNew; }
  // The filling instructions: CONFIG\XML_INTERFACE\<alias>.dat of the work
  // folder.
  std::string GetInterfaceFile() const;
  std::string GetPeriodFirstDay() const;
  std::string GetPeriodLastDay() const;

  // Cells; a row of -1 is a fixed cell. "link:cell" reads the report the
  // link cell points to, under this instance's period, group and index.
  void GetCellValue(const std::string& cell, int32_t row, std::string& value) override;
  void GetOwnCellValue(const std::string& cell, int32_t row, std::string& value);
  void GetOtherCellValue(const std::string& name, int32_t row, std::string& value);
  bool SetCellValue(const std::string& cell, const std::string& value, int32_t row);
  // First data row, initial count and data rows of a planar area of this
  // report, or with a link cell of the report it points to; 0s when the
  // engine has none.
  void GetVarRowInfo(int32_t area, int32_t& start, int32_t& initial, int32_t& count,
                     const std::string& linkCell = {});
  void AddCodeValue(const std::string& fieldKey, const std::string& value, int32_t row);

  const std::string& Id() const { return FReportId; }

  std::string FReportId;
  std::string FPeriod;
  int32_t FGroup = 1;
  int32_t FMultiIndex = 1;
  int32_t FState = kStateNew;
  rtl::TDateTime FFillDate = 0;
  TReportSetting* FSetting = nullptr;
  folium::TFoliumInfo FKey;
  ITaskBook* FTaskBook = nullptr;
  bool FLoading = false;
  std::string FTimeStamp;
  ICodeWriter* FCodeWriter = nullptr;

 protected:
  // Saves through the open book or else the engine.
  bool SaveCells();
};

class TRI_Nsbb : public TReportInfo {
 public:
  TRI_Nsbb(std::string reportId, int32_t multiIndex, int32_t group, std::string period);

  bool SaveState() override;
  bool SaveFillDate() override;
  bool SaveTimeStamp() override;
  bool IsCompanyInfo() const override { return false; }
  TReportSetting* FindSetting(std::string_view id) const override;
  bool SaveData(bool mark) override;
  bool ImportFile() override;

  TRS_NSBB* GetNsbbSetting() const { return static_cast<TRS_NSBB*>(FSetting); }
  void SetCrcCode(const std::string& code);
  bool SaveCrcCode();
  bool ClearCrcCode();
  bool MarkAudited();
  bool CancelAudit();
  bool ResetToNew();

  int32_t PeriodKind() const;
  std::string GetPeriodStart() const;
  std::string GetPeriodEnd() const;
  std::string GetMultiCaption();
  std::string GetDisplayName();

  void ImportCodeTables(const std::string& folder);
  std::string ExpandFileMacros(const std::string& fileTemplate) const;
  // The name (without folder) must carry the taxpayer id and, where the
  // template has the macros, the period; a mismatch tells the user.
  bool CheckImportFileName(const std::string& fileName, const std::string& fileTemplate) const;
  bool CheckImportFileHead(const std::string& file) const;
  // The checks of an import file against a template, with their messages.
  bool CheckImportFile(const std::string& file, const std::string& fileTemplate) const;

  std::string FCrcCode;

 private:
  int ExecRowUpdate(std::string_view sql, const rtl::Variant& value);
};

class TRI_QYXX : public TReportInfo {
 public:
  TRI_QYXX(std::string reportId, int32_t multiIndex);

  bool SaveState() override;
  bool SaveFillDate() override;
  bool SaveTimeStamp() override;
  bool IsCompanyInfo() const override { return true; }
  TReportSetting* FindSetting(std::string_view id) const override;
  bool SaveData(bool mark) override;
  bool ImportFile() override;
  bool ExportFile(const std::string& folder, bool flag, std::vector<std::string>* files) override;
  // Replaces the form's data with the file's: a registration form is read
  // from a normalised copy when one can be made. A failed or raising import
  // leaves the data as it was (the exception goes on).
  bool ReplaceDataFromFile(const std::string& file);

  TRS_QYXX* GetQyxxSetting() const { return static_cast<TRS_QYXX*>(FSetting); }
  void AddFillDateParam(std::vector<std::string>& params) const;
  bool ExportXml(const std::string& folder, const std::string& fileTemplate, std::vector<std::string>* files);
  // Imports a chosen file (the steps after the file choice).
  bool ImportChosenFile(const std::string& file);
};

// The folder exists and its path is shorter than 221 characters; else the
// user is told.
bool CheckExportDir(const std::string& folder);
// The instance's audit failures' messages, in the engine's order.
void AuditReport(TReportInfo& report, std::vector<std::string>& messages, bool reasonableness, bool logic);

// Clears the reports' data of the key's unit and period, runs the import and,
// when it fails or raises, writes the cleared data back: a failed import
// never loses what was there. The import's result; its exception goes on.
bool ImportReplacing(folium::TFoliumTask& task, const folium::TFoliumInfo& key,
                     const std::vector<std::string>& reports, const std::function<bool()>& import);

}  // namespace tax
