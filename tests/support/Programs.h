#pragma once
// Tax and the taxpayer manager started as programs of their own on a data
// root, as a user starts them from another place: under a runtime folder
// of their own, or under none at all (a terminal without a login session:
// XDG_RUNTIME_DIR unset, the cache folder under `place`); settings and
// the temporary folder under `place`, windows offscreen. With `startTimes`, Tax starts for a
// measurement (LEVYRA_START_TIMES): nothing it shows waits for a person.

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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
