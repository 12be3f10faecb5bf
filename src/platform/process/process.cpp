/*
 * Starts other programs with posix_spawnp. RunProgram sends the child's standard output and error
 * to one pipe and reads it until EOF or the deadline, then reaps the child. If the time ran out,
 * it first kills the child's process group. RunCommandLine splits a GBK command line, converts it
 * to UTF-8 for the child, and converts the results back. StartProgram starts a child in its own
 * session and leaves reaping to a detached thread. ShellOpen chooses between starting an
 * executable file directly and handing the target to xdg-open.
 */
#include "platform/process/process.h"

#include "platform/codec/codec.h"
#include "platform/fs/path.h"
#include "platform/process/cmdline.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// The child gets this process's environment as it stands.
extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Owns the spawn file actions and attributes for a single spawn. Copying is deleted because the
// destructor destroys both objects exactly once.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

// Starts the program with the signal mask cleared and every signal at its
// default, plus the given flags; posix_spawnp's answer.
int Spawn(SpawnSetup& setup, short flags, const std::string& program, const std::vector<std::string>& args, pid_t& pid) {
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The signal flags make the child start with nothing blocked and every signal at its default,
  // whatever this process has blocked or ignored.
  posix_spawnattr_setflags(&setup.attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  // argv[0] is the program string itself, and the list ends with a null pointer. The pointers
  // point into the callers' strings, which outlive the call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
}

// Keeps at most maxOutput bytes. Bytes past the cap are consumed but dropped, so the pipe keeps
// draining. NUL bytes dropped under dropNul do not count toward the cap.
void Append(std::string& out, const char* buf, size_t n, const RunOptions& o) {
  for (size_t i = 0; i < n && out.size() < o.maxOutput; ++i)
    if (buf[i] != '\0' || !o.dropNul) out.push_back(buf[i]);
}

// A negative pid signals the whole group. The child is made the leader of a group whose id is its
// own pid (see setpgroup(0) below).
void KillGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);  // in case it left its group
}

// Blocks until the child is gone; returns its wait status.
int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Checks strict UTF-8. It rejects C0/C1 and F5+ leads, overlong forms, surrogates and code points
// above U+10FFFF. For example, E0 80 80 decodes to 0 < 0x800 and fails, and F4 90 80 80 gives
// 0x110000 and fails.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off at the end of the text is invalid.
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  RunResult r;
  if (program.empty()) {
    r.error = "no program given";
    return r;
  }
  int pipeFd[2];
  // O_CLOEXEC keeps both pipe ends out of any child, including other programs spawned at the same
  // time. dup2 onto 1 and 2 gives the child its own inheritable copies.
  if (::pipe2(pipeFd, O_CLOEXEC) != 0) {
    r.error = std::strerror(errno);
    return r;
  }

  SpawnSetup setup;
  // The actions run in order: /dev/null becomes 0, the write end is duplicated onto 1 and 2, and
  // then closefrom(3) closes the child's original pipe descriptors and everything else.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, pipeFd[1], 1);
  posix_spawn_file_actions_adddup2(&setup.actions, pipeFd[1], 2);
  // Only the three standard handles reach the child.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, options.workDir.c_str());
  // Group 0 together with POSIX_SPAWN_SETPGROUP makes the child lead a new group whose id equals
  // its pid, which KillGroup depends on.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  pid_t pid = -1;
  const int rc = Spawn(setup, POSIX_SPAWN_SETPGROUP, program, args, pid);
  ::close(pipeFd[1]);
  if (rc != 0) {
    ::close(pipeFd[0]);
    r.error = program + ": " + std::strerror(rc);
    return r;
  }
  r.started = true;
  r.pid = pid;

  // A timeout of zero or less means no limit, and poll then gets -1 and waits indefinitely.
  // Otherwise the time left is clamped to 0..2^30 ms. For example, 1500 ms left gives 1500; past
  // the deadline gives 0, so poll returns 0 at once and the run is marked timed out.
  const bool limited = options.timeout.count() > 0;
  const Clock::time_point deadline = Clock::now() + options.timeout;
  auto remainingMs = [&]() -> int {
    if (!limited) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
  };

  char buf[16384];
  for (;;) {
    pollfd p{pipeFd[0], POLLIN, 0};
    // Every wait is measured against one fixed deadline, so steady output does not extend the
    // limit.
    const int ready = ::poll(&p, 1, remainingMs());
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      r.timedOut = true;
      break;
    }
    const ssize_t got = ::read(pipeFd[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    // EOF (0) and read errors other than EINTR both end the loop.
    if (got <= 0) break;
    Append(r.output, buf, static_cast<size_t>(got), options);
  }
  ::close(pipeFd[0]);

  int status = 0;
  bool reaped = false;
  // EOF can come before the child exits, because it may close its outputs and keep running. With a
  // limit, waitpid is polled every 5 ms until the deadline. Without a limit, Reap below blocks
  // instead.
  if (!r.timedOut && limited) {
    // The output is closed; give the child the time that is left to exit.
    for (;;) {
      const pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        reaped = true;
        break;
      }
      // A waitpid error other than EINTR leaves reaped false, so Reap still makes a blocking
      // attempt.
      if (w < 0 && errno != EINTR) break;
      if (remainingMs() == 0) {
        r.timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!reaped) {
    // The group is killed only on timeout. Reap then blocks until the child is gone, so a killed
    // child is still reaped before returning.
    if (r.timedOut) KillGroup(pid);
    status = Reap(pid);
  }
  // If the status shows neither an exit nor a signal, exitCode stays -1 and signal stays 0.
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

// A program name containing \, / or : is a stored path, resolved to a native path. Any other name
// is only converted to UTF-8, and posix_spawnp searches PATH for it.
RunResult RunCommandLine(std::string_view commandLine, const RunOptions& options) {
  const CommandLine cl = SplitCommandLine(commandLine);
  std::string program;
  if (cl.program.find_first_of("\\/:") != std::string::npos) program = ResolveStoredPath(cl.program).native();
  else program = GbkToUtf8(cl.program);
  std::vector<std::string> args;
  args.reserve(cl.args.size());
  for (const std::string& a : cl.args) args.push_back(GbkToUtf8(a));

  RunResult r = RunProgram(program, args, options);
  // Output is converted only when it is valid UTF-8; binary output is returned unchanged. The
  // error text is always converted.
  if (IsValidUtf8(r.output)) r.output = Utf8ToGbk(r.output);
  r.error = Utf8ToGbk(r.error);
  return r;
}

// All three standard handles are /dev/null: 0 opened read-only, 1 and 2 write-only.
// POSIX_SPAWN_SETSID detaches the child from this process's session and terminal.
RunResult StartProgram(const std::string& program, const std::vector<std::string>& args) {
  RunResult r;
  if (program.empty()) {
    r.error = "no program given";
    return r;
  }
  SpawnSetup setup;
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  pid_t pid = -1;
  const int rc = Spawn(setup, POSIX_SPAWN_SETSID, program, args, pid);
  if (rc != 0) {
    r.error = program + ": " + std::strerror(rc);
    return r;
  }
  r.started = true;
  r.pid = pid;
  // The pid is captured by value, and the detached thread outlives this call. It reaps the child
  // whenever the child ends, so no zombie stays behind.
  std::thread([pid] { Reap(pid); }).detach();
  return r;
}

RunResult ShellOpen(std::string_view file, std::string_view params) {
  RunResult r;
  // Text containing "://" is an address: it goes to xdg-open, converted to UTF-8 but not resolved.
  if (file.find("://") == std::string_view::npos) {
    const std::filesystem::path path = ResolveStoredPath(file);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      r.error = Utf8ToGbk(path.native()) + ": no such file";
      return r;
    }
    // Only a regular file with execute permission is started directly. Folders and other files are
    // opened through xdg-open.
    if (std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0) {
      std::vector<std::string> args;
      // the parameters alone, after a program name of no meaning
      for (const std::string& a : SplitCommandLine("x " + std::string(params)).args) args.push_back(GbkToUtf8(a));
      r = StartProgram(path.native(), args);
    } else {
      r = StartProgram("xdg-open", {path.native()});
    }
  } else {
    r = StartProgram("xdg-open", {GbkToUtf8(file)});
  }
  r.error = Utf8ToGbk(r.error);
  return r;
}

}  // namespace platform
