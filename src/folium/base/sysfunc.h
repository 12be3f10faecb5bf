#pragma once
// The program's own paths, running a command line for its output, service
// control and the system version.
//
// Paths are given in stored form (GBK, "\" separators, drive letter), the
// form the engine compares and joins textually. The cursor, key-state and
// message-box helpers of this unit need the GUI and live in the window kit.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace folium {

// The running executable, e.g. "C:\opt\levyra\bin\tax".
std::string ModuleFileName();
// Its folder with a trailing "\".
std::string ExePath();

inline int32_t ClampInt(int32_t value, int32_t minimum, int32_t maximum) {
  return value < minimum ? minimum : (value > maximum ? maximum : value);
}

// A command that has not finished by then is killed with what it started.
inline constexpr std::chrono::milliseconds kExeCmdTimeout{std::chrono::minutes(5)};

// Everything the command writes to its standard output and error, NUL bytes
// dropped; '' when it cannot be started. Runs without a shell (arguments are
// split by the platform's rules) and the child is always reaped.
std::string ExeCmd(std::string_view commandLine, std::chrono::milliseconds timeout = kExeCmdTimeout);

// This system has no service manager the program may use: every request
// fails (false) and every state is unknown (-1).
bool StartServiceByName(std::string_view name);
bool StopServiceByName(std::string_view name);
bool InstallService(std::string_view name, std::string_view displayName, std::string_view commandLine,
                    std::string_view description);
// Writes "Description" of the service's registry key when its "imagePath"
// is the command line (letter case ignored).
void SetServiceDescription(std::string_view name, std::string_view commandLine, std::string_view description);
bool UninstallService(std::string_view name);
// 1 stopped ... 7 paused; -1 when the service cannot be opened.
int32_t GetServiceState(std::string_view name);

// The system is at least what the engine asks for.
inline bool IsWinXPOrLater() { return true; }
// No visual-style library: controls are drawn by the toolkit's own style.
inline bool ThemesActive() { return false; }

}  // namespace folium
