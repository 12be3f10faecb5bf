#pragma once
// Service control. This system has no service manager the program may use,
// so every request fails with a clear message and the state of any service
// is unknown (-1), as callers expect for a service that cannot be opened.

#include <string>
#include <string_view>

namespace platform {

inline constexpr const char* kServicesNotSupported = "not supported on this system";

struct ServiceResult {
  bool ok = false;
  std::string message;  // GBK
};

ServiceResult ServiceStart(std::string_view name);
ServiceResult ServiceStop(std::string_view name);
ServiceResult ServiceInstall(std::string_view name, std::string_view displayName, std::string_view commandLine,
                             std::string_view description);
ServiceResult ServiceUninstall(std::string_view name);
// 1 stopped ... 7 paused; -1 when the service cannot be opened.
int ServiceState(std::string_view name);

}  // namespace platform
