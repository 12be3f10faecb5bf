#pragma once

// A taxpayer's global object in a temporary work folder whose network
// options point at a loopback declaration server over https with the test
// authority, online declaration switched on.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "peers/declare_server.h"
#include "peers/test_ca.h"
#include "platform/fs/path.h"
#include "support/Env.h"
#include "support/TempDir.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/declare/U_NetCall.h"
#include "tax/declare/U_NetOption.h"
#include "tax/declare/U_NetPack.h"

namespace levyra_test {

class OnlineTaxpayer {
 protected:
  OnlineTaxpayer()
      : ca_(tmp_.path()),
        caFile_("LEVYRA_CA_FILE", ca_.CaFile().string()),
        config_("LEVYRA_CONFIG", (tmp_.path() / "config").string()),
        server_(tax::GetDeclareKey(), ca_.Issue("server", {"127.0.0.1"})) {}

  // From a fixture's SetUp: fatal failures stop it there.
  void StartOnline(const std::string& taxpayer) {
    server_.AddTaxpayer(taxpayer, "pw");
    tax::GlobalParts() = {};
    tax::InstallNetOptionMaker();
    tax::InstallNetCall();
    std::filesystem::create_directories(tmp_.path() / "work");
    tax::CreateDatabaseFile(tmp_.path() / "work" / "DB" / "Tax.db", tax::TDatabaseKind::Taxpayer);
    tax::T_Global& g = tax::CreateGlobal();
    ASSERT_TRUE(g.DB().Open(platform::FromNativePath(tmp_.path() / "work"), false));
    g.FDataPath = platform::FromNativePath(tmp_.path() / "work") + "\\";
    g.SetTaxpayerId(taxpayer);
    tax::TNetOption* option = g.GetNetOption();
    ASSERT_TRUE(option);
    option->FNetDeclare = true;
    option->FServer = server_.Address();
    option->FPassword = "pw";
  }

  TempDir tmp_;
  levyra_peers::TTestCa ca_;
  EnvGuard caFile_;
  EnvGuard config_;
  levyra_peers::TDeclareServer server_;
};

}  // namespace levyra_test
