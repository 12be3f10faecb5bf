// Tax started for a measurement of its start-up (LEVYRA_START_TIMES): the
// real program on a data root made here, logged in without a person, its
// stages written in order, ended after the main window's first paint; and
// the login it goes through still refuses a wrong password.

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "StartedTax.h"
#include "platform/codec/codec.h"

namespace levyra_test {
namespace {

namespace fs = std::filesystem;
using Stages = std::vector<std::string>;

class StartTimes : public StartedTax {
 protected:
  struct TRun {
    bool finished = false;
    int exitCode = -1;
    std::string errors;
    std::vector<std::pair<std::string, int64_t>> stages;  // as written, nanoseconds
  };

  // The test's global object freed first: the program has the data root to itself.
  TRun RunTax() {
    tax::FreeGlobal();
    tax::FreeCurUser();
    const fs::path times = tmp_.path() / "times";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LEVYRA_DATA", QString::fromStdString(root_.string()));
    env.insert("LEVYRA_START_TIMES", QString::fromStdString(times.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess tax;
    tax.setProcessEnvironment(env);
    tax.start(LEVYRA_TAX, {});
    TRun run;
    run.finished = tax.waitForFinished(180000) && tax.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
      tax.kill();
      tax.waitForFinished();
    }
    run.exitCode = tax.exitCode();
    run.errors = tax.readAllStandardError().toStdString();
    std::ifstream in(times);
    std::string stage;
    int64_t moment = 0;
    while (in >> stage >> moment) run.stages.emplace_back(stage, moment);
    return run;
  }

  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

TEST_F(StartTimes, EachStageEndsInOrderAndTheProgramEndsAfterTheFirstPaint) {
  const int64_t before = Now();
  const TRun run = RunTax();
  const int64_t after = Now();
  ASSERT_TRUE(run.finished) << "it ends by itself\n" << run.errors;
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  Stages names;
  for (const auto& [stage, moment] : run.stages) names.push_back(stage);
  EXPECT_EQ(names, (Stages{"main", "qt", "data_root", "login", "startup", "shown", "painted"})) << run.errors;
  int64_t last = before;
  for (const auto& [stage, moment] : run.stages) {
    EXPECT_GE(moment, last) << stage << ": on the caller's clock, after the stage before";
    last = moment;
  }
  EXPECT_LE(last, after);
}

// The administrator has a password now: the empty one is refused as it is
// in the window, and the program ends without a main window.
TEST_F(StartTimes, TheLoginStillChecksThePassword) {
  ASSERT_EQ(tax::G_Global->FUser->ChangePassword("", "secret"), tax::TPasswordChange::Changed);
  const TRun run = RunTax();
  ASSERT_TRUE(run.finished) << "it ends by itself\n" << run.errors;
  EXPECT_TRUE(run.stages.empty()) << "nothing written without a first paint";
  EXPECT_NE(run.errors.find(platform::GbkToUtf8("用户名或密码错误！")), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace levyra_test
