/*
 * Checks T_DBLog, which writes log rows to a taxpayer database and lists them newest first. The
 * user for each row comes from a callback at the time of the call. It also checks RedactSecrets,
 * which replaces the values of secret-named parameters, elements and assignments with "***".
 */
#include "tax/core/U_DBLog.h"

#include "platform/fs/path.h"
#include "tax/core/U_DBBase.h"
#include "support/TempDir.h"
#include "tax/core/U_DataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(DBLog, RowsWrittenAndReadNewestFirst) {
  const levyra_test::TempDir tmp;
  const fs::path& dir = tmp.path();
  tax::CreateDatabaseFile(dir / "DB" / "Tax.db", tax::TDatabaseKind::Taxpayer);
  tax::TDBBase db;
  ASSERT_TRUE(db.Open(platform::FromNativePath(dir), false));
  std::string user = "张三";
  // The lambda reads `user` by reference, so each Add records whoever is set at that moment.
  tax::T_DBLog log(db, [&] { return user; });

  log.Add(tax::LOG_INFO, "系统启动");
  user = "李四";
  log.Add(tax::LOG_ERROR, "<Parameter Name=\"PWD\">secret1</Parameter>");
  log.Debug("Exporter", "done");

  auto q = db.NewQuery();
  log.OpenList(*q);
  ASSERT_EQ(q->RecordCount(), 3);
  const std::string debug = q->FieldByName("C_CONTENT").AsString();
  // The 23 skipped characters are the timestamp prefix: 10 for the date, 1 space, 8 for the time,
  // 1 colon and 3 for milliseconds.
  EXPECT_EQ(debug.substr(23), ":Debug:(Exporter) done []");  // after "yyyy-mm-dd hh:nn:ss:zzz"
  q->Next();
  EXPECT_EQ(q->FieldByName("N_TYPE").AsInteger(), tax::LOG_ERROR);
  EXPECT_EQ(q->FieldByName("C_USER").AsString(), "李四");
  // The password is masked before the row is stored, so the database never holds it.
  EXPECT_EQ(q->FieldByName("C_CONTENT").AsString(), "<Parameter Name=\"PWD\">***</Parameter>");
  q->Next();
  EXPECT_EQ(q->FieldByName("C_CONTENT").AsString(), "系统启动");
  EXPECT_EQ(q->FieldByName("C_USER").AsString(), "张三");
  // D_TIME holds a date number; only its lower bound is checked.
  EXPECT_GT(q->FieldByName("D_TIME").AsDateTime(), 40000.0);

  // After Clear returns true, listing gives an empty result.
  EXPECT_TRUE(log.Clear());
  log.OpenList(*q);
  EXPECT_TRUE(q->IsEmpty());
}

TEST(DBLog, SecretsNeverReachTheText) {
  struct Case {
    const char* text;
    const char* logged;
  } cases[] = {
      // request XML: the online password and the package
      {"<Body><Parameter Name=\"PYRSBH\">110101000000000</Parameter><Parameter Name=\"PWD\">p@ss</Parameter>"
       "<Parameter Name=\"DATA\">3F2A99</Parameter></Body>",
       "<Body><Parameter Name=\"PYRSBH\">110101000000000</Parameter><Parameter Name=\"PWD\">***</Parameter>"
       "<Parameter Name=\"DATA\">***</Parameter></Body>"},
      // parameter lines and elements, any letter case
      {"PYRSBH=1101\r\npwd=abc\r\nData=FFEE", "PYRSBH=1101\r\npwd=***\r\nData=***"},
      {"<PASSWORD>x</PASSWORD><MC>名称</MC>", "<PASSWORD>***</PASSWORD><MC>名称</MC>"},
      {"user=a&password=b&x=1", "user=a&password=***&x=1"},
      {"C_MM='abc' where", "C_MM='***' where"},
      // names that only contain a secret name stay
      {"PWDX=1 MYDATA=2 KEYS", "PWDX=1 MYDATA=2 KEYS"},
      // GBK trail bytes that look like letters do not start a name
      {"数据=值", "数据=值"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tax::RedactSecrets(c.text), c.logged);
  }
  // The list adds "cert" as one more secret name, matched in any letter case.
  EXPECT_EQ(tax::RedactSecrets("CERT=abc", {"cert"}), "CERT=***");
}

}  // namespace
