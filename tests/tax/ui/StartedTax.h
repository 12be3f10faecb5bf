#pragma once
// A fresh data root made from the shipped template with the sample task, the
// program's parts installed and the global object started as the
// administrator on one taxpayer; boxes are answered by the test.

#include "platform/fs/tree.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PyrManager.h"
#include "tax/core/U_RIPool.h"
#include "tax/core/U_User.h"
#include "tax/declare/U_NetCall.h"
#include "tax/declare/U_NetOption.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/DataTemplate.h"
#include "support/Env.h"
#include "support/TaxLogin.h"
#include "support/TempDir.h"

namespace levyra_test {

class StartedTax : public ::testing::Test {
 protected:
  static constexpr const char* kFirst = "110101000000001";
  static constexpr const char* kSecond = "110101000000002";

  void SetUp() override {
    root_ = tmp_.path() / "TaxReport";
    std::string reason;
    ASSERT_TRUE(tax::EnsureDataRoot(DataTemplate(), root_, &reason)) << reason;
    ASSERT_TRUE(platform::CopyTree(LEVYRA_SAMPLE_TASK, root_ / "base" / "state" / "Task.ZUBO", false));
    env_ = std::make_unique<EnvGuard>("LEVYRA_DATA", root_.string());
    tax::InstallApplicationParts([] {
      tax::InstallNetOptionMaker();
      tax::InstallNetCall();
    });
    tax::TStartupHooks& hooks = tax::StartupHooks();
    hooks.VennexDir = LEVYRA_VENNEX_DIR;
    hooks.ShowError = [this](const std::string& text) { errors_.push_back(text); };
    hooks.Login = levyra_test::LoginAs(choose_, logins_);
    choose_ = kFirst;
    ASSERT_TRUE(tax::StartGlobal()) << (errors_.empty() ? "" : errors_.front());
  }
  void TearDown() override {
    tax::FreeGlobal();
    tax::FreeCurUser();
    tax::G_Reloading = false;
    tax::G_MainForm = 0;
    tax::StartupHooks() = {};
    tax::GlobalParts() = {};
    tax::ReportServices() = {};
  }

  // A box hook that keeps the texts and gives the next answer (IDYES when
  // none is left for a question, else the box's only button).
  auto Boxes() {
    return [this](QWidget*, std::string_view text, int kind) {
      boxes_.emplace_back(text);
      if (!answers_.empty()) {
        const int answer = answers_.front();
        answers_.erase(answers_.begin());
        return answer;
      }
      return kind == 2 ? 6 : 1;
    };
  }

  TempDir tmp_;
  std::filesystem::path root_;
  std::unique_ptr<EnvGuard> env_;
  std::string choose_;
  std::vector<std::string> errors_;
  std::vector<std::string> boxes_;
  std::vector<int> answers_;
  int logins_ = 0;
};

}  // namespace levyra_test
