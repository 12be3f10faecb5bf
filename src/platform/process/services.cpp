/*
 * Fails every service request without looking at its arguments. Each control call returns ok =
 * false with kServicesNotSupported, and ServiceState always answers -1.
 */
#include "platform/process/services.h"

namespace platform {

namespace {
ServiceResult NotSupported() { return {false, kServicesNotSupported}; }
}  // namespace

ServiceResult ServiceStart(std::string_view) { return NotSupported(); }
ServiceResult ServiceStop(std::string_view) { return NotSupported(); }
ServiceResult ServiceInstall(std::string_view, std::string_view, std::string_view, std::string_view) {
  return NotSupported();
}
ServiceResult ServiceUninstall(std::string_view) { return NotSupported(); }
int ServiceState(std::string_view) { return -1; }

}  // namespace platform
