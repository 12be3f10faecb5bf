#pragma once
// The network-call object as the global object hands it out. The servlet
// transport implements it; its requests are added here as they are built.

#include <string>

namespace tax {

class INetCall {
 public:
  virtual ~INetCall() = default;
  // Runs before every fetch through GetNetCall: the object brings its
  // settings up to date with the current options.
  virtual void BeforeUse() = 0;
  // Changes the online-declaration password from `oldPassword` (as the user
  // typed it) to `newPassword`; false with LastError() on failure.
  virtual bool ChangePassword(const std::string& oldPassword, const std::string& newPassword) {
    (void)oldPassword;
    (void)newPassword;
    FLastError = "不支持修改网上申报密码";
    return false;
  }
  const std::string& LastError() const noexcept { return FLastError; }

 protected:
  std::string FLastError;
};

}  // namespace tax
