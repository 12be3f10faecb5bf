// The hexadecimal string cipher and where its key comes from.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "folium/base/filefunc.h"
#include "folium/base/strfunc.h"
#include "folium/base/cipher.h"
#include "rtl/exceptions.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

using namespace folium;

using levyra_test::ErrorOf;

TEST(StringCipher, DefaultKeyTextsAndTheirChecks) {
  // With the variable unset, DesStringKey falls back to the default key. The hex texts then match
  // the DES string vectors for that key.
  unsetenv(DesKeyEnvVar);
  EXPECT_EQ(strToHex(DesStringKey()), DefaultDesKeyHex);
  EXPECT_EQ(DesEncryptHex(""), "F822294974E1F2FD");
  EXPECT_EQ(DesEncryptHex("abc"), "109AE007B0676A93");
  EXPECT_EQ(DesDecryptHex("109ae007b0676a93"), "abc");  // either case is read
  // 8 bytes of text gain a whole filler block, giving 16 bytes or 32 hex digits.
  EXPECT_EQ(DesEncryptHex("12345678").size(), 32u);
  const std::string gbk = "纳税人密码：Ab12";
  EXPECT_EQ(DesDecryptHex(DesEncryptHex(gbk)), gbk);

  // Empty hex decodes to no bytes, and no bytes are refused as a broken length.
  EXPECT_EQ(ErrorOf([] { DesDecryptHex(""); }), "Ciphertext is not a multiple of 8 bytes.");
  EXPECT_EQ(ErrorOf([] { DesDecryptHex("F822294974E1F2F"); }), "Ciphertext is not a multiple of 8 bytes.");
  // The first bad digit is named in the message, including a space.
  EXPECT_EQ(ErrorOf([] { DesDecryptHex("F822294974E1F2FG"); }), "不合法的字符:G");
  EXPECT_EQ(ErrorOf([] { DesDecryptHex("F8222949 4E1F2FD"); }), "不合法的字符: ");
}

TEST(StringCipher, KeySettingFromEnvironmentOrIni) {
  const levyra_test::TempDir dir;
  const std::string ini = (dir.path() / "cipher.ini").string();

  // A missing file falls back to the default key.
  EXPECT_EQ(strToHex(DesStringKeyFromIni(ini)), DefaultDesKeyHex);  // no file
  str2file("[DES]\r\nKey=0123456789abcdef\r\n", ini);
  const std::string fromIni = DesStringKeyFromIni(ini);
  EXPECT_EQ(strToHex(fromIni), "0123456789ABCDEF");
  EXPECT_NE(DesEncryptHex("abc", fromIni), "109AE007B0676A93");
  EXPECT_EQ(DesDecryptHex(DesEncryptHex("abc", fromIni), fromIni), "abc");

  // A damaged setting is refused, never replaced by the default.
  struct Case {
    const char* value;
    const char* error;
  } bad[] = {{"0123456789ABCDEZ", "不合法的字符:Z"}, {"0123456789ABCD", "Key must be at least 8 bytes long."}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.value);
    str2file(std::string("[DES]\r\nKey=") + c.value + "\r\n", ini);
    EXPECT_EQ(ErrorOf([&] { DesStringKeyFromIni(ini); }), c.error);
    // The environment key passes through the same checks and raises the same error; it is never
    // replaced by the default.
    setenv(DesKeyEnvVar, c.value, 1);
    EXPECT_EQ(ErrorOf([] { DesEncryptHex("abc"); }), c.error);
  }

  // The same key text from the environment gives the same key bytes as the ini file.
  setenv(DesKeyEnvVar, "0123456789ABCDEF", 1);
  EXPECT_EQ(DesStringKey(), fromIni);
  // Another key cannot read the text back.
  const std::string hex = DesEncryptHex("abc");
  unsetenv(DesKeyEnvVar);
  std::string got;
  // With the default key, the text either fails its padding check or decodes to something else;
  // both outcomes pass.
  try {
    got = DesDecryptHex(hex);
  } catch (const rtl::Exception&) {
    got = "(refused)";
  }
  EXPECT_NE(got, "abc");
}
