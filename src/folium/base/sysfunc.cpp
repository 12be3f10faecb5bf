/*
 * Thin wrappers over the platform layer: paths come back converted from native to stored form,
 * ExeCmd runs a command line with a timeout and drops NUL bytes, and service requests are
 * forwarded with only their success flag kept. SetServiceDescription works on the service's
 * registry key directly.
 */
#include "folium/base/sysfunc.h"

#include "folium/base/regfunc.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "platform/process/process.h"
#include "platform/process/services.h"
#include "rtl/AnsiText.h"

namespace folium {

std::string ModuleFileName() { return platform::FromNativePath(platform::ProgramFile()); }

// The empty last component gives the trailing separator, also for "/".
std::string ExePath() { return platform::FromNativePath(platform::ProgramFolder() / ""); }

std::string ExeCmd(std::string_view commandLine, std::chrono::milliseconds timeout) {
  platform::RunOptions options;
  options.timeout = timeout;
  options.dropNul = true;
  platform::RunResult r = platform::RunCommandLine(commandLine, options);
  // A command that could not be started gives an empty string, the same as one that wrote nothing.
  return r.started ? std::move(r.output) : std::string();
}

bool StartServiceByName(std::string_view name) { return platform::ServiceStart(name).ok; }

bool StopServiceByName(std::string_view name) { return platform::ServiceStop(name).ok; }

bool InstallService(std::string_view name, std::string_view displayName, std::string_view commandLine,
                    std::string_view description) {
  const bool created = platform::ServiceInstall(name, displayName, commandLine, description).ok;
  // The description is written only after a successful install and only when one was given.
  if (created && !description.empty()) SetServiceDescription(name, commandLine, description);
  return created;
}

void SetServiceDescription(std::string_view name, std::string_view commandLine, std::string_view description) {
  const std::string key = "system\\currentControlset\\services\\" + std::string(name);
  // A missing imagePath reads as empty, so it matches only an empty command line.
  if (rtl::SameText(RegReadStr(HKEY_LOCAL_MACHINE, key, "imagePath", ""), commandLine))
    RegWriteStr(HKEY_LOCAL_MACHINE, key, "Description", description);
}

bool UninstallService(std::string_view name) { return platform::ServiceUninstall(name).ok; }

int32_t GetServiceState(std::string_view name) { return platform::ServiceState(name); }

}  // namespace folium
