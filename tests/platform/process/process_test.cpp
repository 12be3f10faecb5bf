#include "platform/process/process.h"
#include "platform/process/services.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using platform::RunCommandLine;
using platform::RunOptions;
using platform::RunProgram;
using platform::RunResult;

namespace {

// The child is gone for good: nothing is left to reap.
void ExpectReaped(const RunResult& r) {
  ASSERT_GT(r.pid, 0);
  errno = 0;
  EXPECT_EQ(waitpid(r.pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

RunResult Sh(const char* script, RunOptions o = {}) { return RunProgram("/bin/sh", {"-c", script}, o); }

TEST(Process, CapturesOutputAndErrorAndExitCode) {
  RunResult r = RunProgram("/bin/echo", {"hello", "a b", "$HOME", "*"});
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.output, "hello a b $HOME *\n");  // no shell expanded anything
  ExpectReaped(r);

  r = Sh("echo a; echo b >&2; echo c");
  EXPECT_EQ(r.output, "a\nb\nc\n");
  ExpectReaped(r);

  r = RunProgram("sh", {"-c", "echo out; exit 3"});  // found in PATH
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_EQ(r.output, "out\n");
  ExpectReaped(r);

  r = Sh("kill -TERM $$");
  EXPECT_EQ(r.signal, SIGTERM);
  ExpectReaped(r);
}

TEST(Process, DropsNulAndClosesInput) {
  EXPECT_EQ(Sh("printf 'a\\000b'").output, "ab");
  RunOptions keep;
  keep.dropNul = false;
  EXPECT_EQ(Sh("printf 'a\\000b'", keep).output, std::string("a\0b", 3));
  // A child reading its input sees the end at once instead of waiting.
  EXPECT_EQ(Sh("cat; echo done").output, "done\n");
}

TEST(Process, ProgramThatCannotStartIsAResult) {
  for (const char* program : {"/no/such/program", "levyra-no-such-program", ""}) {
    SCOPED_TRACE(program);
    RunResult r;
    EXPECT_NO_THROW(r = RunProgram(program, {"x"}));
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.output, "");
  }
  EXPECT_FALSE(RunCommandLine("C:\\No\\Such\\Tool.exe /q").started);
}

TEST(Process, TimeoutKillsTheGroupAndReaps) {
  RunOptions o;
  o.timeout = 200ms;
  struct Case {
    const char* what;
    const char* script;
  } cases[] = {
      {"child keeps writing end open", "echo started; sleep 30"},
      {"grandchild holds the pipe", "sleep 30 & sleep 30"},
      {"output closed, child still running", "exec >/dev/null 2>&1; sleep 30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Sh(c.script, o);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_FALSE(r.Succeeded());
    ExpectReaped(r);
  }
  // Output written before the time ran out is kept. The shell gets long
  // enough to reach its echo on a loaded machine.
  RunOptions slow;
  slow.timeout = 3s;
  EXPECT_EQ(Sh("echo started; sleep 30", slow).output, "started\n");
}

TEST(Process, BoundedOutputDoesNotBlockTheChild) {
  RunOptions o;
  o.maxOutput = 1000;
  RunResult r = Sh("head -c 1000000 /dev/zero | tr '\\000' x; echo end", o);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.output, std::string(1000, 'x'));
}

TEST(Process, RunsInGivenFolder) {
  levyra_test::TempDir tmp;
  RunOptions o;
  o.workDir = tmp.path();
  EXPECT_EQ(RunProgram("/bin/pwd", {"-P"}, o).output, std::filesystem::canonical(tmp.path()).native() + "\n");
}

TEST(Process, CommandLineWithoutShell) {
  RunResult r = RunCommandLine("/bin/echo \"a  b\" c;ls $HOME");
  EXPECT_EQ(r.output, "a  b c;ls $HOME\n");
  ExpectReaped(r);
  // Arguments go out as UTF-8, output comes back as GBK.
  EXPECT_EQ(RunCommandLine("echo 增值税 \"纳税 人\"").output, "增值税 纳税 人\n");
  // A program with a folder is a stored path, found without regard to case.
  EXPECT_EQ(RunCommandLine("C:\\BIN\\Echo ok").output, "ok\n");
  // Output that is no UTF-8 is left as it came.
  EXPECT_EQ(RunCommandLine("printf \\xb1\\xa8").output, "\xB1\xA8");
}

TEST(Services, AnswerNotSupported) {
  for (const platform::ServiceResult& r :
       {platform::ServiceStart("svc"), platform::ServiceStop("svc"), platform::ServiceInstall("svc", "S", "/x", "d"),
        platform::ServiceUninstall("svc")}) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "not supported on this system");
  }
  EXPECT_EQ(platform::ServiceState("no-such-service"), -1);
}

}  // namespace

namespace {

// Waits for the first line of a file a detached program writes; empty when
// none came within half a minute.
std::string WaitForFile(const std::filesystem::path& path) {
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(path);
    std::string text;
    if (in && std::getline(in, text) && !text.empty()) return text;
    std::this_thread::sleep_for(5ms);
  }
  return {};
}

}  // namespace

TEST(Process, ShellOpenStartsAProgramWithItsParametersAndReturns) {
  levyra_test::TempDir dir;
  const auto script = dir.path() / "run.sh";
  const auto out = dir.path() / "out.txt";
  {
    std::ofstream f(script);
    f << "#!/bin/sh\necho \"$1|$2\" > \"" << out.string() << ".part\" && mv \"" << out.string() << ".part\" \""
      << out.string() << "\"\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const RunResult r = platform::ShellOpen(script.string(), "\"a b\" c");
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(WaitForFile(out), "a b|c");

  const RunResult missing = platform::ShellOpen((dir.path() / "none.txt").string(), "");
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(platform::StartProgram("/no/such/program", {}).started);
}
