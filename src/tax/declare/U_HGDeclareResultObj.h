#pragma once
// Results of the customs payment-book uploads (B_HGDECLARERESULT, with one
// audit row per upload in B_HGAUTHRESULT) and of the transport-invoice
// uploads (B_YSFPDECLARERESULT). A reply is a small XML document whose
// RESULT "1" means the upload was taken; otherwise MSG or MESSAGE says why.
//
// Customs statuses: 7 taken and waiting for the audit, 3 refused; a
// transport-invoice upload is 1 taken, 3 refused, 0 when the reply said
// neither.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/DateUtils.h"

namespace tax {

class TDBQuery;

inline constexpr uint8_t kHgUploaded = 7;
inline constexpr uint8_t kHgAudited = 8;

class THGDeclareResultItem {
 public:
  bool ParseReply(const std::string& text);
  // Inserts the row under the next batch number of its period: the rows
  // written, -1 when the insert failed (the box tells the user).
  int Save();
  // The upload's audit row; rows written, -1 on failure.
  int InsertAuditRow();
  // The period's audit row takes the audit result document.
  bool UpdateAuditRow(const std::string& document);
  bool Delete();
  void LoadFromRow(const TDBQuery& query);
  bool IsWaiting() const { return FStatus == 2; }
  const std::string& GetErrorInfo() const { return FErrorText; }

  std::string FReplyText;
  std::string FAuditText;
  int FId = 0;
  std::string FPeriod;
  int FBatch = 0;
  uint8_t FStatus = 0;
  std::string FErrorText;
  rtl::TDateTime FDeclareTime = 0;
  rtl::TDateTime FFeedbackTime = 0;
  std::string FQueryId;
};

class THGDeclareResultList {
 public:
  // The period is the declaration id's first eight characters.
  void SetDeclareId(const std::string& id);
  bool ReadReply(const std::string& reply);
  // The first status 3, 4, 2, 7 or 8 in order, else the first item's.
  uint8_t OverallStatus() const;
  // The items in order until one fails, then the first item's audit row
  // in any case; true when that row was written.
  bool SaveAll();
  std::string Messages() const;
  // Nothing is added when the statement cannot be opened.
  void Load();
  THGDeclareResultItem* GetItem(size_t index) const { return FItems.at(index).get(); }
  size_t Count() const { return FItems.size(); }
  void Clear() { FItems.clear(); }

  std::string FDeclareId;
  std::string FPeriod;
  rtl::TDateTime FDeclareTime = 0;
  std::string FErrorText;

 private:
  std::vector<std::unique_ptr<THGDeclareResultItem>> FItems;
};

class TYsfpDeclareResultItem {
 public:
  bool ParseReply(const std::string& text);
  // Rows written, -1 when the insert failed (the box tells the user).
  int Save();
  void LoadFromRow(const TDBQuery& query);

  std::string FReplyText;
  int FId = 0;
  std::string FPeriod;
  uint8_t FStatus = 0;
  rtl::TDateTime FDeclareTime = 0;
  std::string FErrorText;
  std::string FQueryId;
};

class TYsfpDeclareResultList {
 public:
  // The period is the declaration id's first six characters.
  void SetDeclareId(const std::string& id);
  // One item reads the whole reply.
  bool ReadReply(const std::string& reply);
  uint8_t OverallStatus() const;
  bool SaveAll();
  void Load();
  TYsfpDeclareResultItem* GetItem(size_t index) const { return FItems.at(index).get(); }
  size_t Count() const { return FItems.size(); }
  void Clear() { FItems.clear(); }

  std::string FDeclareId;
  std::string FPeriod;
  rtl::TDateTime FDeclareTime = 0;
  std::string FErrorText;

 private:
  std::vector<std::unique_ptr<TYsfpDeclareResultItem>> FItems;
};

// Fills the customs audit hooks of the network-call object.
void InstallHGDeclareResult();

}  // namespace tax
