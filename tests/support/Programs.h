#pragma once
// Tax and the taxpayer manager started as programs of their own on a data
// root, as a user starts them from another place: under a runtime folder
// of their own, or under none at all (a terminal without a login session:
// XDG_RUNTIME_DIR unset, the cache folder under `place`); settings and
// the temporary folder under `place`, windows offscreen. With `startTimes`, Tax starts for a
// measurement (LEVYRA_START_TIMES): nothing it shows waits for a person.

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildRun.h"
#include "support/OtherUser.h"

namespace levyra_test {

inline QProcessEnvironment ProgramEnvironment(const std::filesystem::path& root, const std::filesystem::path& place,
                                              bool runtimeFolder, const std::filesystem::path& startTimes = {}) {
  namespace fs = std::filesystem;
  const auto q = [](const fs::path& p) { return QString::fromStdString(p.string()); };
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LEVYRA_DATA", q(root));
  env.insert("LEVYRA_CONFIG", q(place / "config"));
  env.insert("XDG_CACHE_HOME", q(place / "cache"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  if (startTimes.empty()) env.remove("LEVYRA_START_TIMES");
  else env.insert("LEVYRA_START_TIMES", q(startTimes));
  // with no runtime folder Qt makes one of its own in the temporary folder
  fs::create_directories(place / "tmp");
  env.insert("TMPDIR", q(place / "tmp"));
  if (runtimeFolder) {
    fs::create_directories(place / "run");
    fs::permissions(place / "run", fs::perms::owner_all);
    env.insert("XDG_RUNTIME_DIR", q(place / "run"));
  } else {
    env.remove("XDG_RUNTIME_DIR");
  }
  return env;
}

// With `otherUser`, as the other local user (support/OtherUser.h) when the
// test runs as root.
inline std::unique_ptr<QProcess> StartBuiltProgram(const char* program, const QProcessEnvironment& env,
                                                   bool otherUser = false) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(env);
  if (otherUser && CanPlayOtherUser())
    process->setChildProcessModifier([] {
      if (!BecomeOtherUser()) ::_exit(126);
    });
  process->start(QString::fromUtf8(program), {});
  process->waitForStarted(static_cast<int>(std::chrono::milliseconds(kChildBound).count()));
  return process;
}

// Why the other user (support/OtherUser.h) cannot run the built
// `program` here, or '' where it can: it cannot be played (this is not
// root), one of the folders `reach` is out of its reach (a test's folder,
// the template the program reads), or the way to the program, the program
// or a library it links is (the dynamic loader lists them for that user and
// runs nothing: LD_TRACE_LOADED_OBJECTS). A clone inside a folder only its
// owner may enter, as root's home folder is, is out of that user's reach.
inline std::string OtherUserCannotRun(const char* program, const std::vector<std::filesystem::path>& reach) {
  if (!CanPlayOtherUser()) return "only root can run it as another user";
  for (const std::filesystem::path& folder : reach) {
    const TChildRun run = RunInChild(
        [&] { return BecomeOtherUser() && ::access(folder.c_str(), R_OK | X_OK) == 0 ? 0 : 1; }, kChildBound);
    if (!run.finished || run.exitCode != 0) return "uid " + std::to_string(kOtherUid) + " cannot enter " + folder.string();
  }
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LD_TRACE_LOADED_OBJECTS", "1");
  probe.setProcessEnvironment(env);
  probe.setChildProcessModifier([] {
    if (!BecomeOtherUser()) ::_exit(126);
  });
  probe.start(QString::fromUtf8(program), {});
  const bool ended = probe.waitForFinished(static_cast<int>(std::chrono::milliseconds(kChildBound).count()));
  if (!ended) {
    probe.kill();
    probe.waitForFinished(-1);
  }
  const std::string listed = probe.readAllStandardOutput().toStdString();
  if (!ended || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0 ||
      listed.find("not found") != std::string::npos)
    return "uid " + std::to_string(kOtherUid) + " cannot run " + program + " and its libraries";
  return {};
}

struct TProgramRun {
  bool finished = false;  // ended by itself within the bound
  int exitCode = -1;
  std::string errors;  // its error output, UTF-8
};

// Waits for a started program to end; past the bound it is ended.
inline TProgramRun EndOf(QProcess& process) {
  TProgramRun run;
  run.finished = process.waitForFinished(static_cast<int>(std::chrono::milliseconds(kChildBound).count())) &&
                 process.exitStatus() == QProcess::NormalExit;
  if (!run.finished) {
    process.kill();
    process.waitForFinished(-1);
  }
  run.exitCode = process.exitCode();
  run.errors = process.readAllStandardError().toStdString();
  return run;
}

// Runs the program to its end; past the bound it is ended.
inline TProgramRun RunBuiltProgram(const char* program, const QProcessEnvironment& env, bool otherUser = false) {
  return EndOf(*StartBuiltProgram(program, env, otherUser));
}

// Waits until `reached` holds while the program runs, within the bound;
// whether it did.
inline bool ReachedWhileRunning(QProcess& process, const std::function<bool()>& reached) {
  const auto end = std::chrono::steady_clock::now() + kChildBound;
  while (process.state() == QProcess::Running && std::chrono::steady_clock::now() < end) {
    if (reached()) return true;
    process.waitForFinished(20);
  }
  return false;
}

// Ends a program left running.
inline void EndProgram(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.kill();
  process.waitForFinished(-1);
}

}  // namespace levyra_test
