/*
 * ExeCmd runs a command line and returns its standard output and error as one text, and no child
 * process is left behind afterwards, even when ExeCmd must end one at its time limit. The program
 * path helpers give a "C:\" form with backslashes that maps onto the platform's native paths. The
 * service calls report services as unavailable. ClampInt bounds an integer to a range.
 */
#include "folium/base/sysfunc.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "platform/fs/folders.h"
#include "platform/fs/path.h"

using namespace folium;

namespace {

// True when this process has no child left, reaped or not.
bool NoChildLeft() {
  errno = 0;
  // waitpid with -1 and WNOHANG fails with ECHILD only when no child exists at all, whether
  // running or not yet reaped.
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(SysFunc, ExeCmdCollectsOutputAndReapsTheChild) {
  struct {
    const char* rule;
    const char* command;
    std::string output;
  } cases[] = {
      {"standard output and error in one text", "sh -c \"echo out; echo err 1>&2\"", "out\nerr\n"},
      {"arguments without a shell", "echo \"a  b\" ;c", "a  b ;c\n"},
      {"NUL bytes dropped", "printf \"x\\000y\"", "xy"},
      {"GBK in and out", "echo 增值税", "增值税\n"},
      {"a program that cannot start", "/no/such/program arg", ""},
      {"empty command line", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(ExeCmd(c.command), c.output);
    EXPECT_TRUE(NoChildLeft());
  }
}

TEST(SysFunc, ExeCmdEndsAChildThatOutlivesItsTime) {
  // The child sleeps far past the 300 ms limit. The output written before the limit is still
  // returned, and the child is reaped.
  EXPECT_EQ(ExeCmd("sh -c \"echo started; exec sleep 60\"", std::chrono::milliseconds(300)), "started\n");
  EXPECT_TRUE(NoChildLeft());
}

TEST(SysFunc, ProgramPathsInStoredForm) {
  const std::string exe = ModuleFileName();
  EXPECT_EQ(exe.rfind("C:\\", 0), 0u) << exe;
  EXPECT_EQ(platform::ToNativePath(exe), platform::ProgramFile());
  const std::string dir = ExePath();
  EXPECT_EQ(dir.back(), '\\');
  // The folder ends in a backslash and is a prefix of the program's path. It maps to the native
  // folder with a trailing separator.
  EXPECT_EQ(exe.rfind(dir, 0), 0u);
  EXPECT_EQ(platform::ToNativePath(dir), platform::ProgramFolder() / "");
}

TEST(SysFunc, ServicesAreNotAvailable) {
  EXPECT_EQ(GetServiceState("NoSuchService"), -1);
  EXPECT_FALSE(StartServiceByName("NoSuchService"));
  EXPECT_FALSE(StopServiceByName("NoSuchService"));
  EXPECT_FALSE(InstallService("Svc", "Svc", "/bin/true", "desc"));
  EXPECT_FALSE(UninstallService("Svc"));
  EXPECT_TRUE(IsWinXPOrLater());
  EXPECT_FALSE(ThemesActive());
}

TEST(SysFunc, ClampInt) {
  struct {
    int32_t v, lo, hi, r;
  } cases[] = {{5, 0, 10, 5}, {-1, 0, 10, 0}, {11, 0, 10, 10}, {0, 0, 0, 0}, {INT32_MIN, -5, 5, -5}};
  for (const auto& c : cases) EXPECT_EQ(ClampInt(c.v, c.lo, c.hi), c.r) << c.v;
}

}  // namespace
