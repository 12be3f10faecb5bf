/*
 * Builds a fresh taxpayer work folder in a temporary directory for each test, creates its
 * database, opens the global object on it, copies the sample configuration and registers the three
 * report definitions in B_ZZSFPMXREPORT. SetUp has to run in the order shown: reset the global
 * parts, create the database file, then open. Tests add index rows with AddInstance and read
 * single columns back with Field. InstanceFile builds the path where an instance's file is
 * expected under the work folder. TearDown frees the global and resets the parts again so that
 * nothing carries into the next test.
 */
#pragma once
// A general VAT payer's work folder with the invoice-detail reports FB5YGZ,
// FB6YGZ (monthly) and FBJD (quarterly), the configuration files of our own
// sample package set, and the global object opened on it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fs/path.h"
#include "support/BoxCloser.h"
#include "support/TempDir.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"

namespace levyra_test {

namespace fs = std::filesystem;

inline const std::string kFpmxId = "350100000000001";
inline const std::string kFb5Template = "FB5YGZ_$PYRSBH$_$SSQ_Q$_$SSQ_Z$_$PKGID$_$PKGCOUNT$_V10.xml";

inline fs::path FpmxFixtureDir() { return fs::path(LEVYRA_TEST_DATA) / "tax" / "zzsfpmx"; }
// The name keeps the fixed prefix and a count of 3 and changes only the id, so id 2 gives
// "..._20130531_2_3_V10.xml".
inline fs::path FpmxPackage(int id) {
  return FpmxFixtureDir() / "packages" / ("FB5YGZ_350100000000001_20130501_20130531_" + std::to_string(id) + "_3_V10.xml");
}

class FpmxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting before CreateGlobal keeps parts installed by an earlier test out of this one.
    tax::GlobalParts() = {};
    root_ = tmp_.path() / "w";
    // fs::copy below creates "config" itself but needs its parent, so ZZSFPMX must exist first.
    fs::create_directories(root_ / "ZZSFPMX");
    tax::CreateDatabaseFile(root_ / "DB" / "Tax.db", tax::TDatabaseKind::Taxpayer);
    tax::T_Global& g = tax::CreateGlobal();
    // The path is stored in converted form with a trailing backslash, and that string is what Open
    // receives.
    g.FDataPath = platform::FromNativePath(root_) + "\\";
    g.FTaxpayerId = kFpmxId;
    ASSERT_TRUE(g.DB().Open(g.FDataPath, false));
    fs::copy(FpmxFixtureDir() / "config", root_ / "ZZSFPMX" / "config", fs::copy_options::recursive);
    Db().ExecSQL("update B_SZXM_DATA set N_XZXH=1 where N_SZ=1 and N_XMXH=1");
    const char* insert =
        "insert into B_ZZSFPMXREPORT (REPORTCODE, REPORTNAME, REPORTTYPE, N_DLXH, PYRLX, XSXH, EXP_XML) "
        "values (?, ?, ?, 1, 'YBPYR', ?, ?)";
    Db().ExecParams(insert, {"FB5YGZ", "增值税纳税申报表附列资料（五）", "月报", 1, kFb5Template});
    Db().ExecParams(insert, {"FB6YGZ", "增值税纳税申报表附列资料（六）", "月报", 2,
                             "FB6YGZ_$PYRSBH$_$SSQ_Q$_$SSQ_Z$_$PKGID$_$PKGCOUNT$_V10.xml"});
    Db().ExecParams(insert, {"FBJD", "季度发票汇总", "季报", 3, "FBJD_$PYRSBH$_$PKGID$_$PKGCOUNT$_V10.xml"});
  }
  void TearDown() override {
    tax::FreeGlobal();
    tax::GlobalParts() = {};
  }
  static tax::TDBBase& Db() { return *tax::G_DBBase; }

  // BEGINDATE and ENDDATE are built by appending "01" and "31" to year plus month, whatever the
  // month's length.
  static void AddInstance(const std::string& code, const std::string& year, const std::string& month,
                          const std::string& state, const std::string& impFile = "",
                          const std::string& queryId = "") {
    Db().ExecParams(
        "insert into B_ZZSFPMXINDEX (REPORTCODE, SSQYEAR, SSQMONTH, BEGINDATE, ENDDATE, REPORTSTATUS, IMPFILE, "
        "QUERYID) values (?, ?, ?, ?, ?, ?, ?, ?)",
        {code, year, month, year + month + "01", year + month + "31", state, impFile, queryId});
  }
  static std::string Field(const char* field, const std::string& code, const std::string& year,
                           const std::string& month) {
    tax::TDBQuery q(Db().Connection());
    q.Open(std::string("select ") + field + " from B_ZZSFPMXINDEX where REPORTCODE=? and SSQYEAR=? and SSQMONTH=?",
           {code, year, month});
    return q.IsEmpty() ? std::string("<none>") : q.Fields(0).AsString();
  }
  // The stored path of an instance folder's file.
  fs::path InstanceFile(const std::string& code, const std::string& year, const std::string& month,
                        const std::string& rest) const {
    return root_ / "ZZSFPMX" / "data" / year / (code + "_" + year + "_" + month) / rest;
  }

  TempDir tmp_;
  fs::path root_;
  BoxCloser boxes_{QMessageBox::Yes};
};

}  // namespace levyra_test
