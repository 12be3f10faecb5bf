#pragma once
// Two small registries of the taxpayer database: the tax mapping
// (B_SZREPORTMAPPING with B_SZZXMAPPING) turns a tax the authority's server
// names into tax-category choices and report ids; the XML tax-id mapping
// (B_XmlTaxIDMapping) turns a tax code into a tax name.

#include "tax/core/U_DBBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tax {

struct TSZZXMapItem {
  bool IsComplete() const { return FCategory != 0 && FItem != 0 && FOptionNo != 0; }

  int32_t FNo = 0;
  int32_t FCategory = 0;
  int32_t FItem = 0;
  int32_t FOptionNo = 0;
};
using TSZZXMapList = std::vector<std::unique_ptr<TSZZXMapItem>>;

class TSZReportMapItem {
 public:
  const std::vector<std::string>& ReportIds() const { return FReportIds; }
  bool HasReports() const { return !FReportIdsText.empty(); }
  void SetReportIds(std::string_view text);

  std::string FReportIdsText;
  std::vector<std::string> FReportIds;
  TSZZXMapList FItems;
  int32_t FNo = 0;
  std::string FTaxId;
  int32_t FReportType = 0;
  std::string FOption;
};

class TSZReportMapList {
 public:
  std::vector<std::unique_ptr<TSZReportMapItem>> FItems;
};

void LoadSZReportMaps(TDBBase& db, TSZReportMapList& list);
// The last mapping of the tax id, report type and option (case-sensitive).
TSZReportMapItem* FindSZReportMap(const TSZReportMapList& list, std::string_view taxId, int32_t reportType,
                                  std::string_view option);
TSZReportMapItem* FindSZReportMapByNo(const TSZReportMapList& list, int32_t no);
TSZReportMapItem* GetSZReportMapItem(const TSZReportMapList& list, int32_t index);
TSZZXMapItem* GetSZZXMapItem(const TSZZXMapList& list, int32_t index);

struct TXmlTaxIDMapItem {
  int32_t FId = 0;
  std::string FTaxCode;
  std::string FTaxName;
  std::string FTaxType;
  std::string FXmlPrefix;
  std::string FDataCondition;
};

class TXmlTaxIDMapList {
 public:
  std::vector<std::unique_ptr<TXmlTaxIDMapItem>> FItems;
};

void LoadXmlTaxIdMaps(TDBBase& db, TXmlTaxIDMapList& list);
TXmlTaxIDMapItem* GetXmlTaxIdItem(const TXmlTaxIDMapList& list, int32_t index);
// The name of the first mapping of the code; the code itself when none.
std::string GetXmlTaxName(const TXmlTaxIDMapList& list, std::string_view taxCode);

// Installs the makers of T_Global's tax mappings, made empty; the start-up
// loads them (the XML tax-id mapping only when IsDeclareServerZC).
void InstallTaxMappingParts();

}  // namespace tax
