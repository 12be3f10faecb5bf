#pragma once
// The fixed report-id lists that the rules over report kinds search: which
// reports belong to the VAT sets, the income-tax editions, the financial
// statement sets and so on. Filled once with the global object and never
// changed; ids are compared exactly (case-sensitive).

#include <string>
#include <string_view>
#include <vector>

namespace tax {

using TReportIdList = std::vector<std::string>;

// Exact, case-sensitive membership.
bool IdInList(const TReportIdList& list, std::string_view id);

class TReportIdLists {
 public:
  TReportIdLists();  // fills every list

  TReportIdList FOldVatIds;  // VAT reports of the old (pre-reform) general-taxpayer set
  TReportIdList FYgzIds;  // all VAT-reform (YGZ) reports, general and small-scale
  TReportIdList FXgmMonthIds;  // small-scale VAT monthly reports
  TReportIdList FXgmQuarterIds;  // small-scale VAT quarterly reports
  TReportIdList FYgzGeneralIds;  // VAT-reform general-taxpayer reports
  TReportIdList FAirTransportIds;  // air-transport reports
  TReportIdList FFarmProduceIds;  // farm-produce deduction reports
  TReportIdList FIncomeTaxOldAllIds;  // older income-tax reports with their schedules
  TReportIdList FIncomeTaxOldPrepayIds;  // older income-tax prepayment reports
  TReportIdList FIncomeTax2012Ids;  // income-tax reports of the 2012 edition
  TReportIdList FIncomeTaxAlloc2013Ids;  // income-tax allocation reports of the 2013 edition
  TReportIdList FIncomeTaxAlloc2014Ids;  // income-tax allocation reports of the 2014 edition
  TReportIdList FIncomeTax2014Ids;  // income-tax reports of the 2014 edition
  TReportIdList FCultureFeeIds;  // culture construction fee reports
  TReportIdList FFinance2005Ids;  // financial statements of the 2005 and 2007 editions
  TReportIdList FFinanceYbcIds;  // financial statements, YBC set
  TReportIdList FFinanceXqycIds;  // financial statements, XQYC set
  TReportIdList FFinanceSycIds;  // financial statements, SYC set
  TReportIdList FFinanceDbcIds;  // financial statements, DBC set
  TReportIdList FFinanceZqcIds;  // financial statements, ZQC set
  TReportIdList FFinanceBxcIds;  // financial statements, BXC set
  TReportIdList FFinanceXqyExtraIds;  // extra schedules of the XQY financial statements
  TReportIdList FFinanceSydwIds;  // financial statements, SYDW set (2014)
  TReportIdList FIncomeTaxAnnualIds;  // annual income-tax return with its cover and schedules
  TReportIdList FIncomeTaxAnnualSubIds;  // the schedules of the annual income-tax return
  TReportIdList FIncomeTaxAnnualOldIds;  // older annual income-tax return and schedules
  TReportIdList FRefinedOil2009Ids;  // refined-oil consumption-tax reports, 2009 edition
  TReportIdList FRefinedOil2014Ids;  // refined-oil consumption-tax reports, 2014 edition
  TReportIdList FClearableIds;  // reports whose instances in state 1 ("尚未审核") may be set back outside the debug mode (in the debug mode every report may)
};

}  // namespace tax
