#pragma once
// The report-instance pool: every report instance of the current taxpayer,
// declaration reports by period -> group -> instance, company-information
// reports in a list of their own. It is the only place that creates and
// deletes declaration-report instances (engine unit, B_SB_Report row, opening
// data) and it is what the report list of a period is drawn from.
//
// No pool below a root is ever empty: removing the last entry of a pool
// removes the pool from its parent, and so on upwards. A pool reference must
// not be used after a deletion that may have emptied it.

#include "tax/core/ReportInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rtl {
class TStringList;
}

namespace tax {

using TReportFilter = std::function<bool(const TReportInfo&)>;
using TReportInfoList = std::vector<TReportInfo*>;

class TRIPool {
 public:
  // Kind 0 holds pools, kind 1 report instances.
  TRIPool(int64_t key, int32_t kind, TRIPool* parent = nullptr);
  ~TRIPool();
  TRIPool(const TRIPool&) = delete;
  TRIPool& operator=(const TRIPool&) = delete;

  // The index, or -1 when the object does not fit the kind (it is then
  // freed).
  int32_t Add(std::unique_ptr<TRIPool> pool);
  int32_t Add(std::unique_ptr<TReportInfo> report);
  TRIPool* AddSubPool(int64_t key, int32_t kind);
  // Remove and free the entry; an emptied pool then leaves its parent.
  void Remove(const void* entry);
  void Delete(int32_t index);

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TReportInfo* GetReport(int32_t index) const;
  TRIPool* GetSubPool(int32_t index) const;
  bool HoldsReports() const { return FKind == 1; }
  bool HoldsPools() const { return FKind == 0; }
  TReportInfo* FindReport(std::string_view id, int32_t multiIndex) const;
  TRIPool* FindSubPool(int64_t key) const;
  void GetKeys(std::vector<int64_t>& keys) const;
  void GetKeyTexts(std::vector<std::string>& keys) const;

  void CollectCategories(std::vector<int32_t>& categories) const;
  void CollectReports(TReportInfoList& list) const;
  void CollectCategoryReports(int32_t category, TReportInfoList& list) const;
  bool HasAudited(const TReportFilter& filter) const;
  // Per group: the instances (state 2 or 3) of the categories that have an
  // audited instance there.
  void CollectAudited(TReportInfoList& list, const TReportFilter& filter) const;
  bool DeleteAll();

  int64_t FKey;
  int32_t FKind;
  TRIPool* FParent;
  std::string FErrorText;

 private:
  using Entry = std::variant<std::unique_ptr<TRIPool>, std::unique_ptr<TReportInfo>>;
  static const void* Address(const Entry& entry);
  // Drops the entry; an emptied non-root pool leaves its parent (and frees
  // itself with that).
  void RemoveAt(size_t index);

  std::vector<Entry> FItems;
  int32_t FHold = 0;  // while set, an emptied pool stays in its parent
};

// Filters of the audited queries, on the declaration setting.
bool IsCustomsReport(const TReportInfo& report);
bool IsNotCustomsReport(const TReportInfo& report);
bool IsTransportInvoiceReport(const TReportInfo& report);
bool IsCustomsOrTransportReport(const TReportInfo& report);
bool IsOrdinaryDeclReport(const TReportInfo& report);

class TPoolManager {
 public:
  TPoolManager();
  ~TPoolManager();
  TPoolManager(const TPoolManager&) = delete;
  TPoolManager& operator=(const TPoolManager&) = delete;

  // Rows whose report has no setting are left out and logged as warnings.
  bool Load(bool showProgress);
  bool LoadReports(bool showProgress);
  bool LoadCompanyInfos(bool showProgress);
  void UpdateLatestPeriod();
  void GetLatestDailyPeriod(std::string& period) const;
  bool PeriodExists(std::string_view period) const;
  TRIPool* FindGroupPool(std::string_view period, int32_t group) const;
  void AddReport(std::unique_ptr<TRI_Nsbb> report);
  void RemoveReport(TReportInfo* report);
  void AddCompanyInfo(std::unique_ptr<TRI_QYXX> report);
  int32_t NextMultiIndex(std::string_view period, int32_t group, std::string_view id) const;
  int32_t NextGroupNumber(std::string_view period) const;

  // Creating raises on failure, after the instance, its engine data and its
  // row are gone again and the error is logged.
  TRI_Nsbb* CreateReport(const std::string& period, int32_t group, const std::string& month, bool sync,
                         int32_t multiIndex, const std::string& id);
  // In one transaction; nil on failure.
  TRI_Nsbb* CreateReportTx(const std::string& period, int32_t group, bool sync, int32_t multiIndex,
                           const std::string& id);
  // All or none: a failure rolls back the rows and removes the instances
  // made before it, then raises.
  bool CreateReports(const std::string& period, int32_t group, const std::function<void()>& stepProgress,
                     const std::vector<std::string>& ids);

  void GetPeriodTexts(std::vector<std::string>& list) const;
  void GetGroupKeys(std::string_view period, std::vector<int64_t>& list) const;
  void GetPeriodCategories(std::string_view period, std::vector<int32_t>& list) const;
  void GetGroupCategories(std::string_view period, int32_t group, std::vector<int32_t>& list) const;
  void GetPeriodReports(std::string_view period, TReportInfoList& list) const;
  void GetGroupReports(std::string_view period, int32_t group, TReportInfoList& list) const;
  void GetPeriodCategoryReports(std::string_view period, int32_t category, TReportInfoList& list) const;
  void GetGroupCategoryReports(std::string_view period, int32_t group, int32_t category,
                               TReportInfoList& list) const;
  TRI_QYXX* FindCompanyInfo(std::string_view id, int32_t multiIndex) const;
  void GetCompanyInfos(TReportInfoList& list) const;
  TRI_QYXX* FindRegistrationForm() const;
  void ResetOtherRegForms(std::string_view id);

  bool DeletePeriod(std::string_view period);
  bool DeleteGroup(std::string_view period, int32_t group);
  bool DeleteYearPeriods(std::string_view year);
  bool DeleteReportInstances(std::string_view period, int32_t group, std::string_view id);
  bool DeleteReportMulti(std::string_view period, int32_t group, std::string_view id, int32_t multiIndex);
  bool DeleteCategoryReports(std::string_view period, int32_t group, int32_t category);

  bool HasAuditedWhere(const TReportFilter& filter) const;
  bool HasAuditedCustoms() const { return HasAuditedWhere(IsCustomsReport); }
  bool HasAuditedTransport() const { return HasAuditedWhere(IsTransportInvoiceReport); }
  bool HasAuditedWith(const TReportFilter& filter) const { return HasAuditedWhere(filter); }
  // Per period with results: its text and its audited instances.
  using TPeriodReports = std::vector<std::pair<std::string, TReportInfoList>>;
  void GetAuditedByPeriod(TPeriodReports& list, const TReportFilter& filter) const;
  void GetAuditedCustoms(TPeriodReports& list) const { GetAuditedByPeriod(list, IsCustomsReport); }
  void GetAuditedTransport(TPeriodReports& list) const { GetAuditedByPeriod(list, IsTransportInvoiceReport); }
  void GetAuditedOrdinary(TPeriodReports& list) const { GetAuditedByPeriod(list, IsOrdinaryDeclReport); }
  void GetAuditedCustomsOrTransport(TPeriodReports& list) const {
    GetAuditedByPeriod(list, IsCustomsOrTransportReport);
  }
  void GetAuditedNonCustoms(TPeriodReports& list) const { GetAuditedByPeriod(list, IsNotCustomsReport); }

  void InsertReportRow(TRI_Nsbb& report, const std::string& month);
  bool DeleteReportRow(TRI_Nsbb& report);
  bool DeleteReportInstance(TRI_Nsbb& report);
  void DownloadOpeningData(TRI_Nsbb& report);

  TRIPool FPeriods{0, 0};
  TRIPool FCompanyInfos{0, 1};
  std::string FLatestPeriod;
  std::string FErrorText;

 private:
  // CreateReport without its error log entry.
  TRI_Nsbb* MakeReport(const std::string& period, int32_t group, const std::string& month, bool sync,
                       int32_t multiIndex, const std::string& id);
  // Takes an instance made in a rolled-back batch out of the engine and the
  // pool.
  void DiscardReport(TRI_Nsbb* report);
  bool DeleteGroupEntries(std::string_view period, int32_t group,
                          const std::function<bool(const TReportInfo&)>& match);
};

// Installs the maker of T_Global's pool.
void InstallPoolPart();

}  // namespace tax
