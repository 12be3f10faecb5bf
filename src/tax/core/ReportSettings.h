#pragma once
// The report registry of the current taxpayer: one setting per declaration
// report kind (B_REPORT) and per company-information report (B_COMP_CFG),
// completed from the engine's description of the report and, for
// declaration reports, from the import description of ReportDataImport.ini.
// Everything else looks a report's setting up by its id.

#include "folium/facade/uReportComponents.h"
#include "folium/base/strfunc.h"
#include "tax/core/U_DBBase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tax {

// Runs the work in one transaction, or inside the caller's when one is
// already open; an exception rolls the own transaction back and goes on.
void RunInTransaction(TDBBase& db, const std::function<void()>& work);
// ":p0,:p1,..." for n values bound into an "in (...)" list.
std::string InPlaceholders(size_t count);

// A code table that arrives with an import data file.
struct TReportCodeSetting {
  std::string FName;      // saved under this name + ".NCD"
  std::string FFile;      // file-name template ($PYRSBH$, $SSQ_Q$, $SSQ_Z$)
  std::string FNodePath;  // node name or ","-path
};

class TReportCodeSettings {
 public:
  TReportCodeSetting& AddSetting();
  TReportCodeSetting& GetSetting(int32_t index) { return FItems.at(index); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }

 private:
  std::vector<TReportCodeSetting> FItems;
};

// Import description of a declaration report.
class TReportImportInfo {
 public:
  // From a section text of ReportDataImport.ini (name=value lines).
  void Parse(std::string_view text);
  bool HasTemplate() const { return !FTemplateFile.empty(); }
  bool HasCodeTables() const { return FCodeSettings.Count() > 0; }

  TReportCodeSettings FCodeSettings;
  std::string FTemplateFile;  // under CONFIG\XML_REPORT\; empty: none
  std::string FNodePath;
};

class TReportSetting {
 public:
  virtual ~TReportSetting() = default;

  std::string FId;
  std::string FAlias;
  std::string FCaption;
  int32_t FKind = 0;  // tax category, or form type for company information
  std::string FXmlFile;
  std::string FXmlNode;
  bool FEnabled = false;
  bool FCanImport = false;
  bool FCanExport = false;
  bool FDirectImport = false;
  int32_t FDisplayOrder = 0;
  bool FIsMulti = false;
  bool FOutDate = false;
  TReportImportInfo FImportInfo;
};

// The engine's description of a report by name; false when it has none.
using TReportPropertySource = std::function<bool(const std::string& name, folium::TFoliumProperty& property)>;

class TReportSettings {
 public:
  // Reads and writes db; properties come from G_ReportTask unless a source
  // is set.
  explicit TReportSettings(TDBBase& db) : FDB(db) {}
  virtual ~TReportSettings() = default;
  TReportSettings(const TReportSettings&) = delete;
  TReportSettings& operator=(const TReportSettings&) = delete;

  TReportSetting& AddSetting();
  // Exact, case-sensitive id; null when none.
  TReportSetting* FindById(std::string_view id) const;
  TReportSetting* GetSetting(int32_t index) const { return FItems.at(index).get(); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  void Clear() { FItems.clear(); }
  // True or raises.
  virtual bool Load() = 0;

  void SetPropertySource(TReportPropertySource source) { FPropertySource = std::move(source); }

 protected:
  virtual std::unique_ptr<TReportSetting> NewItem() const = 0;
  // The engine's property of the setting's report; raises the component
  // error when the engine has no such report.
  folium::TFoliumProperty PropertyOf(const TReportSetting& setting) const;
  // Sets FEnabled to membership and runs the enabling statements of table
  // (all off, then the listed ones on; extra narrows the second).
  void WriteEnabled(std::string_view table, const std::vector<std::string>& ids, std::string_view extra);

  TDBBase& FDB;
  std::vector<std::unique_ptr<TReportSetting>> FItems;
  TReportPropertySource FPropertySource;
};

// Declaration report.
class TRS_NSBB : public TReportSetting {
 public:
  int32_t FPeriodKind = 0;  // 1 monthly, 2 quarterly, 4 yearly
  std::string FMultiCell;
  std::string FZipName;
  std::vector<std::string> FOpeningXmls;
  std::string FOpeningXmlZC;
  bool FSingleMulti = false;
  bool FHaikwan = false;
  bool FYsfp = false;
};

class TRS_NSBBList : public TReportSettings {
 public:
  // importMap: the sections of ReportDataImport.ini by report id.
  TRS_NSBBList(TDBBase& db, const folium::TStringMap& importMap) : TReportSettings(db), FImportMap(importMap) {}

  TRS_NSBB& AddSetting() { return static_cast<TRS_NSBB&>(TReportSettings::AddSetting()); }
  TRS_NSBB* FindById(std::string_view id) const { return static_cast<TRS_NSBB*>(TReportSettings::FindById(id)); }
  TRS_NSBB* GetItem(int32_t index) const { return static_cast<TRS_NSBB*>(GetSetting(index)); }

  bool Load() override;
  void LoadRows();
  void LoadProperties();

  void GetEnabledIds(std::vector<std::string>& ids) const;
  bool AnyEnabled() const;
  // Exactly the listed reports enabled (withdrawn ones in memory only);
  // false and no change for an empty list.
  bool SetEnabled(const std::vector<std::string>& ids);

 protected:
  std::unique_ptr<TReportSetting> NewItem() const override { return std::make_unique<TRS_NSBB>(); }

 private:
  const folium::TStringMap& FImportMap;
};

// Company-information report.
class TRS_QYXX : public TReportSetting {
 public:
  bool IsRegistrationForm() const { return FKind == 1; }

  std::string FTaxpayerIdCell;
  std::string FExAttrName;
  std::string FNetInputXml;
};

class TRS_QYXXList : public TReportSettings {
 public:
  using TReportSettings::TReportSettings;

  TRS_QYXX& AddSetting() { return static_cast<TRS_QYXX&>(TReportSettings::AddSetting()); }
  TRS_QYXX* FindById(std::string_view id) const { return static_cast<TRS_QYXX*>(TReportSettings::FindById(id)); }
  TRS_QYXX* GetItem(int32_t index) const { return static_cast<TRS_QYXX*>(GetSetting(index)); }

  bool Load() override;
  void LoadRows();
  void LoadProperties();

  // False when more than one listed id is a registration form.
  bool CheckSingleRegForm(const std::vector<std::string>& ids) const;
  bool SetEnabled(const std::vector<std::string>& ids);
  // The given registration form becomes the only enabled one.
  bool SelectRegForm(const std::string& id);

 protected:
  std::unique_ptr<TReportSetting> NewItem() const override { return std::make_unique<TRS_QYXX>(); }
};

// Customs report: no import information, always enabled.
class TRS_HGDetail : public TReportSetting {
 public:
  TRS_HGDetail() { FEnabled = true; }
};

// The customs reports of B_HGReport.
class TRS_HGDetailList : public TReportSettings {
 public:
  using TReportSettings::TReportSettings;

  TRS_HGDetail* GetItem(int32_t index) const { return static_cast<TRS_HGDetail*>(GetSetting(index)); }
  bool Load() override;

 protected:
  std::unique_ptr<TReportSetting> NewItem() const override { return std::make_unique<TRS_HGDetail>(); }
};

// Installs the makers of T_Global's report settings.
void InstallReportSettingParts();

}  // namespace tax
