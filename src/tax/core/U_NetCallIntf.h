#pragma once
// The network-call object as the global object hands it out. The servlet
// transport implements it; its requests are added here as they are built.

#include <string>
#include <string_view>

namespace tax {

class TRI_Nsbb;

class INetCall {
 public:
  virtual ~INetCall() = default;
  // Runs before every fetch through GetNetCall: the object brings its
  // settings up to date with the current options.
  virtual void BeforeUse() = 0;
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
  // Fetches the previous period's data of the report from the server and
  // imports it into the instance when its period is the one due now; false
  // with GetErrorMsg() on failure.
  virtual bool DownQCS(TRI_Nsbb& report) {
    (void)report;
    SetErrorMsg("不支持下载期初数");
    return false;
  }
  // The text of the last failed operation.
  const std::string& GetErrorMsg() const { return FErrorMsg; }
  void SetErrorMsg(std::string_view text) { FErrorMsg = text; }

 private:
  std::string FErrorMsg;
};

}  // namespace tax
