#pragma once
// Payment records: one row of B_NETPAYMENT per accepted declaration result,
// keyed by the result row's id (N_BH). While the payment window is open,
// G_NetPaymentList holds the records it shows, and every operation that
// finds or creates a record of a row number works on the list's object.

#include <memory>
#include <string>
#include <vector>

#include "rtl/DateUtils.h"
#include "tax/core/U_DBBase.h"

namespace tax {

class TDBQuery;

inline constexpr int kPayToPay = 0;
inline constexpr int kPayPaid = 1;
inline constexpr int kPayProcessing = 2;
inline constexpr int kPayFailed = 3;
inline constexpr int kPayNothing = 4;

std::string PaymentStatusText(int status);

class TNetPaymentItem {
 public:
  void LoadFromRow(const TDBQuery& query);
  bool Exists() const;
  // Update when the row exists, else insert. Database errors raise.
  bool Save();
  bool Update();
  bool Insert();
  bool Delete();
  static std::unique_ptr<TNetPaymentItem> LoadByRowNo(int rowNo);
  // The first row of the statement, its values bound.
  static std::unique_ptr<TNetPaymentItem> LoadBySQL(const std::string& sql, const TDBValues& values = {});
  // The list's record while G_NetPaymentList exists (loaded into it when
  // missing); else the loaded record in `owned`. Null when there is none.
  static TNetPaymentItem* Find(int rowNo, std::unique_ptr<TNetPaymentItem>& owned);

  bool IsToPay() const { return FStatus == kPayToPay; }
  bool IsPaid() const { return FStatus == kPayPaid; }
  bool IsProcessing() const { return FStatus == kPayProcessing; }
  bool IsFailed() const { return FStatus == kPayFailed; }
  std::string GetTaxName() const;
  std::string GetTaxCode() const;
  void SetDecStatus(int status) { FDecStatus = status; }

  int FDecStatus = 0;
  rtl::TDateTime FDeclareTime = 0;  // in memory only
  std::string FSzId;
  std::string FSsq;
  int FRowNo = 0;
  std::string FTaxpayerId;
  std::string FVoucherNo;
  double FAmount = 0;
  std::string FSfznj, FSphm, FYsczjg, FYsczzt, FQjjylsh;
  rtl::TDateTime FPayDate = 0;
  int FStatus = 0;
  std::string FTaxBase;
  std::string FRate;
  std::string FItemName;
};

class TNetPaymentList {
 public:
  void LoadAll();
  TNetPaymentItem* FindByRowNo(int rowNo) const;
  TNetPaymentItem* GetItem(size_t index) const { return FItems.at(index).get(); }
  size_t Count() const { return FItems.size(); }
  TNetPaymentItem* Add(std::unique_ptr<TNetPaymentItem> item);
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TNetPaymentItem>> FItems;
};

// The payment window's list while it is open; null otherwise.
extern TNetPaymentList* G_NetPaymentList;

}  // namespace tax
