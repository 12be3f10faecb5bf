#pragma once
// Declaration results: what the server answered for each tax kind of a
// declared package, kept one row per result in B_NET_DECLARE. A declaration
// reply is one item text, or a head, ";" and entries separated by "||||";
// an item text is a prefix (ACK, QID, ERR, NOR) ":" and its content.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/DateUtils.h"
#include "tax/core/U_DBBase.h"

namespace tax {

class TDBQuery;
class TNetPaymentItem;

inline constexpr uint8_t kDeclareDone = 1;
inline constexpr uint8_t kDeclareWaiting = 2;
inline constexpr uint8_t kDeclareFailed = 3;
inline constexpr uint8_t kDeclareNoResult = 4;
inline constexpr uint8_t kDeclareUnreadable = 255;

// The item texts of a declaration reply: the whole reply without ";",
// else the head, ";" and each non-empty piece after it (split at "||||").
std::vector<std::string> SplitDeclareReply(const std::string& reply);

class TDeclareResultItem {
 public:
  TDeclareResultItem() = default;

  // One item of a declaration reply.
  bool ParseDeclareReply(const std::string& text);
  // A result-query reply.
  bool ParseText(const std::string& text);
  // The message of the item's current status around `text`.
  std::string Describe(const std::string& text);

  // Inserts the item as a new row; the rows written, -1 when the insert
  // failed (the box tells the user).
  int Save();
  bool Update();
  bool Delete();
  void LoadFromRow(const TDBQuery& query);
  static std::unique_ptr<TDeclareResultItem> FindById(int id);
  // Unchanged when the row is missing or the id negative.
  static void LoadById(TDeclareResultItem& item, int id);

  const std::string& GetErrorInfo() const { return FMessage; }
  uint8_t GetStatus() const { return FStatus; }
  void SetStatus(uint8_t status) { FStatus = status; }
  bool IsWaiting() const { return FStatus == kDeclareWaiting; }
  bool IsDeclared() const { return FStatus == kDeclareDone; }
  bool GetAllowQuery() const { return FNoResult; }
  bool IsDeclaredWithoutPayment() const { return FStatus == kDeclareDone && FNoPaymentData; }
  std::string GetTaxpayerPart() const;
  std::string GetSzIdHead() const;
  // The tax id is listed under CWBB of the work folder's
  // CONFIG\XML_CONTROL\SZInfo.ini (letter case ignored).
  bool IsFinancialStatement() const;

  void SetFeedbackTime(rtl::TDateTime time);
  void SetDeclareId(const std::string& id);
  // The payment record of an accepted result (nothing for the others).
  void MakePaymentRecord();
  void WritePaymentRecord(int paymentStatus, double amount);

  int FId = 0;
  std::string FRawText;
  std::string FErrorText;
  std::string FMessage;
  std::string FDeclareId;
  uint8_t FStatus = 0;
  rtl::TDateTime FDeclareTime = 0;
  rtl::TDateTime FFeedbackTime = 0;
  std::string FQueryId;
  bool FRecent = false;
  std::string FSzId;
  std::string FPeriod;
  std::string FTaxName;
  double FAmount = 0;
  std::string FRate;
  std::string FTaxBase;
  bool FDeclaredBefore = false;
  bool FNoResult = false;
  bool FNoPaymentData = false;

 private:
  bool ReadDeclarePrefix(const std::string& prefix, std::string content);
  bool ReadQueryPrefix(const std::string& prefix, const std::string& content);
};

class TDeclareResultList {
 public:
  bool ReadDirectDeclareResult(const std::string& reply);
  // The first status 3, 4 or 2 in list order, else the first item's.
  uint8_t OverallStatus() const;
  // Inserts every item in one transaction: all of them or none.
  bool SaveAll();
  std::string Messages() const;
  TDeclareResultItem* FindBySzId(const std::string& taxId) const;
  TDeclareResultItem* GetItem(size_t index) const { return FItems.at(index).get(); }
  size_t Count() const { return FItems.size(); }
  void Add(std::unique_ptr<TDeclareResultItem> item) { FItems.push_back(std::move(item)); }
  // Nothing is added when the statement cannot be opened.
  void LoadSQL(const std::string& sql, const TDBValues& values = {});
  // All rows but the price-adjustment-fund, surcharge and "@@" rows, newest first.
  void LoadDefault();
  void Clear() { FItems.clear(); }

  std::string FDeclareId;
  std::string FPeriod;
  rtl::TDateTime FDeclareTime = 0;
  std::string FErrorText;

 private:
  std::vector<std::unique_ptr<TDeclareResultItem>> FItems;
};

// The payment record of the newest price-adjustment-fund row of the query id
// (owned by the caller unless the payment list holds it); null when none.
TNetPaymentItem* FindPriceFundPayment(const std::string& queryId, std::unique_ptr<TNetPaymentItem>& owned);
// C_QUERYID of the result row; empty for a negative id or a missing row.
std::string GetQueryIdOfRow(int id);
bool HasPaymentRecord(const TDeclareResultItem* item);

}  // namespace tax
