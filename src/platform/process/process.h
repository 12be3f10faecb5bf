#pragma once
// Running another program and collecting what it writes.
//
// No shell is involved: the program gets exactly the arguments given. Its
// standard input is /dev/null, its standard output and error go to one pipe
// that is read to the end, and the child is always reaped before the call
// returns, also when it had to be killed; without a timeout the call waits
// for the child to exit. The child runs in a process group
// of its own, so a timeout ends whatever it started as well.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform {

struct RunOptions {
  // Zero: no limit. When the time is up the process group is killed.
  std::chrono::milliseconds timeout{0};
  // Empty: the current folder.
  std::filesystem::path workDir;
  // NUL bytes of the output are dropped, as the system's callers expect.
  bool dropNul = true;
  // Output beyond this is read and thrown away, so a chatty child never
  // blocks on a full pipe nor fills the memory.
  std::size_t maxOutput = 64u << 20;
};

struct RunResult {
  bool started = false;
  std::string error;      // why it could not be started (started == false)
  pid_t pid = -1;         // the reaped child
  int exitCode = -1;      // when it exited normally
  int signal = 0;         // the signal that ended it
  bool timedOut = false;  // killed because the time was up
  std::string output;     // standard output and error, interleaved as written

  bool Succeeded() const noexcept { return started && !timedOut && signal == 0 && exitCode == 0; }
};

// `program`: a native path, or a name looked up in PATH. `args` do not
// include the program's own name. Never throws for a program that cannot be
// started; that is a result with started == false.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// A Windows-style command line (GBK), split by SplitCommandLine (cmdline.h).
// A program given with a folder is a stored path, mapped and resolved
// without regard to case (path.h); a bare name is looked up in PATH. The
// arguments go to the program as UTF-8. Output that is valid UTF-8 is
// returned as GBK; other output is returned as it came.
RunResult RunCommandLine(std::string_view commandLine, const RunOptions& options = {});

// Starts the program and returns at once: it runs in a session of its own
// with no standard handles, and a thread of this process reaps it when it
// ends. started == false (with error) when it cannot be started.
RunResult StartProgram(const std::string& program, const std::vector<std::string>& args);

// What the Windows shell does for "open": a stored path naming an
// executable file starts that program with `params` split as a command
// line; a document, a folder or an address ("://") goes to the desktop's
// opener (xdg-open). Nothing waits for either.
RunResult ShellOpen(std::string_view file, std::string_view params);

}  // namespace platform
