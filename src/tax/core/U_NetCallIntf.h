#pragma once
// The network-call object as the global object hands it out. Every exchange
// with the declaration server goes through it; the servlet transport
// (tax/declare) implements it. The operations keep the order in which the
// object's users know them; an operation left to its default answers failure.

#include <string>
#include <string_view>
#include <vector>

namespace tax {

class TReportInfo;
class TRI_Nsbb;
class TDeclareResultItem;
class TNetPaymentItem;
class THGDeclareResultItem;
struct TBulletin;

class INetCall {
 public:
  virtual ~INetCall() = default;
  // Runs before every fetch through GetNetCall: the object brings its
  // settings up to date with the current options.
  virtual void BeforeUse() = 0;
  // Declares the package files through the declaration window; the
  // generated XML files are not used.
  virtual bool DeclareFiles(const std::vector<std::string>& xmlFiles, const std::vector<std::string>& packageFiles) {
    (void)xmlFiles;
    (void)packageFiles;
    return Unsupported();
  }
  virtual bool QueryDeclareResult(TDeclareResultItem* item) {
    (void)item;
    return Unsupported();
  }
  virtual bool Reserved3(int value) {
    (void)value;
    return false;
  }
  // The login test: 0 success, 1 network failure, 2 refused, 3 other error.
  virtual int Login(const std::string& taxpayerId, const std::string& password) {
    (void)taxpayerId;
    (void)password;
    return 3;
  }
  // Changes the online-declaration password from `oldPassword` (as the user
  // typed it) to `newPassword`; false with GetErrorMsg() on failure.
  virtual bool ChangePassword(const std::string& oldPassword, const std::string& newPassword) {
    (void)oldPassword;
    (void)newPassword;
    SetErrorMsg("不支持修改网上申报密码");
    return false;
  }
  virtual bool CancelDeclare(TDeclareResultItem& item) {
    (void)item;
    return Unsupported();
  }
  virtual bool PayTax(const std::string& taxCode, const std::string& period, const std::string& queryId) {
    (void)taxCode;
    (void)period;
    (void)queryId;
    return Unsupported();
  }
  virtual bool QueryCancelResult(TDeclareResultItem& item) {
    (void)item;
    return Unsupported();
  }
  // Fetches the previous period's data of the report from the server and
  // imports it into the instance when its period is the one due now; false
  // with GetErrorMsg() on failure.
  virtual bool DownQCS(TRI_Nsbb& report) {
    (void)report;
    SetErrorMsg("不支持下载期初数");
    return false;
  }
  virtual bool DownDJB(const std::string& taxpayerId) {
    (void)taxpayerId;
    return Unsupported();
  }
  virtual bool DownSZXXFromZGXT() { return Unsupported(); }
  virtual bool DownTaxpayerInfo(const std::string& taxpayerId) {
    (void)taxpayerId;
    return Unsupported();
  }
  virtual bool GetBulletins(const std::string& lastId, std::vector<TBulletin>& list) {
    (void)lastId;
    (void)list;
    return Unsupported();
  }
  // Asks whether the reports may be declared; one line per report in
  // `message`. True only when the server permitted every report.
  virtual bool DownDeclarePermit(const std::vector<TReportInfo*>& reports, std::string& message) {
    (void)reports;
    (void)message;
    return Unsupported();
  }
  // `code` is the server's RESULT, `taxNames` the surcharges' names.
  virtual bool QueryPayment(TNetPaymentItem* record, int& code, std::string& message, std::string& taxNames) {
    (void)record;
    (void)code;
    (void)message;
    (void)taxNames;
    return Unsupported();
  }
  virtual bool QuerySzResult(const std::string& taxId, const std::string& period, std::string& message, int& code) {
    (void)taxId;
    (void)period;
    (void)message;
    (void)code;
    return Unsupported();
  }
  virtual void DeclareYsfpFile(const std::string& taxpayerId, const std::string& declareId, const std::string& data,
                               std::string& reply) {
    (void)taxpayerId;
    (void)declareId;
    (void)data;
    reply.clear();
  }
  virtual bool DeclareYsfpFiles(const std::vector<std::string>& packageFiles) {
    (void)packageFiles;
    return Unsupported();
  }
  virtual bool QuerySzResult2(const std::string& taxId, const std::string& period, std::string& message, int& code) {
    return QuerySzResult(taxId, period, message, code);
  }
  virtual bool DeclareHgFiles(const std::vector<std::string>& packageFiles) {
    (void)packageFiles;
    return Unsupported();
  }
  virtual bool Reserved21() { return true; }
  // Kind 0 the audit result of the month, 1 the audit notice, 2 the notice query.
  virtual void QueryHgAudit(const std::string& month, int kind, std::string& reply) {
    (void)month;
    (void)kind;
    reply.clear();
  }
  virtual void QueryPayVouchers(const std::string& firstDay, const std::string& lastDay, std::string& reply) {
    (void)firstDay;
    (void)lastDay;
    reply.clear();
  }
  virtual bool QueryHgAuditResult(THGDeclareResultItem& item) {
    (void)item;
    return Unsupported();
  }
  virtual int Reserved25() { return 0; }
  virtual bool SyncTaxResult(const std::string& taxpayerId, const std::string& firstMonth,
                             const std::string& lastMonth) {
    (void)taxpayerId;
    (void)firstMonth;
    (void)lastMonth;
    return Unsupported();
  }
  // The text of the last failed operation.
  const std::string& GetErrorMsg() const { return FErrorMsg; }
  void SetErrorMsg(std::string_view text) { FErrorMsg = text; }

 protected:
  bool Unsupported() {
    SetErrorMsg("网上申报功能不可用");
    return false;
  }

 private:
  std::string FErrorMsg;
};

}  // namespace tax
