#pragma once
// Tax's start on what is on the disk, as the program body runs it up to the
// main window, in a child process of its own: the data root settled and
// made usable (TaxStartOn: a restore a kill cut short is settled there
// with the data root's lock held alone, SettleRestore: restored data
// waiting for a start is tried), then
// the global object started (StartGlobal: the system
// database, the login through the test's start-up hooks, the taxpayer's
// database, task and settings). What it settles stays on the disk; nothing
// else of it reaches the test. False, with the reason on stderr, when the
// program would not start.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/ChildRun.h"
#include "tax/core/RestoreSettle.h"
#include "tax/core/U_Global.h"

namespace levyra_test {

inline bool TaxStarts(const std::filesystem::path& templateFolder, const std::filesystem::path& dataRoot) {
  const TChildRun run = RunInChild(
      [&] {
        const tax::TDataRootStart prepared = tax::TaxStartOn(templateFolder, dataRoot);
        if (!prepared.Ready()) {
          std::fprintf(stderr, "the data root: %s\n", prepared.Text.c_str());
          return 1;
        }
        tax::StartupHooks().ShowError = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
        tax::SettleRestore(dataRoot);
        return tax::StartGlobal() ? 0 : 2;
      },
      kChildBound);
  if (run.TimedOut())
    std::fprintf(stderr, "the start did not end within %lld s\n", static_cast<long long>(kChildBound.count()));
  else if (!run.finished)
    std::fprintf(stderr, "the start ended by signal %d\n", run.signal);
  return run.finished && run.exitCode == 0;
}

}  // namespace levyra_test
