#pragma once
// Tax-result documents: per period the taxpayer id and, per tax kind, the
// declaration and payment state seen by the collection system. Surcharges
// (FJS) and the price-adjustment fund (JTJJ) are grouped under their main
// tax, and the groups are merged into B_NET_DECLARE and B_NETPAYMENT.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/DateUtils.h"

namespace tax {

class TDeclareResultItem;
class TDeclareResultList;
class TNetPaymentItem;

struct TTaxItem {
  std::string FTaxpayerId, FPeriodText, FTaxCode, FAmountText, FVoucherNo, FMessage, FTaxType, FTaxTypeName;
  std::string FDeclareTimeText, FPaymentTimeText, FQueryId, FStart, FEnd, FPeriod;
  std::string FMainTaxCode, FItemName, FTaxBase, FRate;
  double FAmount = 0;
  int FResultCode = 1;
  bool FSurcharge = false, FFund = false;
  rtl::TDateTime FDeclareTime = 0, FPaymentTime = 0;

  bool IsMain() const { return !FSurcharge && !FFund; }
  std::string Key() const { return FPeriod + "_" + FTaxpayerId; }
  // Empty when the type or its name is empty.
  std::string TaxIdKey() const;
  uint8_t DeclareStatus() const;
  // By the code map alone, ignoring the amount.
  int MappedPaymentStatus() const;
  // Nothing to pay (4) unless the amount is above zero.
  int PaymentStatus() const;
};

// "yyyy-mm-dd hh:mm:ss"; the current time when empty or unreadable.
rtl::TDateTime ReadResultTime(const std::string& text);

struct TTaxZqItem {
  std::string FTaxpayerId, FPeriodText;
  std::vector<std::unique_ptr<TTaxItem>> FItems;
};

// Raises the XML parser's error for a malformed document.
std::vector<TTaxZqItem> ReadTaxResultDocument(const std::string& text);

struct TMainTaxItem {
  std::string FMainTaxCode;
  TTaxItem* FMainItem = nullptr;
  std::vector<TTaxItem*> FSubItems;
  std::string GetQueryId() const;
};

// The groups of a period in document order; raises on inconsistent groups.
std::vector<TMainTaxItem> GroupTaxItems(const TTaxZqItem& period);

// A result query's reply for one query id.
bool SyncQueryResult(const std::string& text, const std::string& queryId);
// A payment query's document merged for one query id. On success `mainItem`
// is the group's main tax (its first sub-item when it has none) and
// `surcharges`, when given, receives the group's surcharges; both point into
// `periods`.
bool SyncPaymentResult(const std::vector<TTaxZqItem>& periods, const std::string& queryId, TTaxItem*& mainItem,
                       std::vector<TTaxItem*>* surcharges);
// The query id of a payment record whose result row has none: the first
// item with the record's tax id in a document of at most one period.
std::string PaymentQueryId(const std::vector<TTaxZqItem>& periods, const std::string& taxId);
// A range of months: every group under its own query id.
bool SyncRangeResult(const std::string& text);

// The result window's synchronisation of a range of months for the current
// taxpayer; false when online declaration is switched off.
bool SyncTaxResults(const std::string& firstMonth, const std::string& lastMonth);

// Fills the result hooks of the network-call object.
void InstallTaxResultSync();

}  // namespace tax
