#pragma once
// The runtime's exception classes. Messages are the system's own texts in GBK.

#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  ~Exception() override;

  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }

  // The GBK bytes of the message.
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// Raised when a user cancels a long operation; callers end the operation and
// drop it without a message.
class ECancelException : public Exception {
 public:
  ECancelException() : Exception("cancel") {}
};

class EAESError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace rtl
