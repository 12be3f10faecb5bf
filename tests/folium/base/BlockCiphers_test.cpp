// DES: the standard vectors on 64-bit blocks, then the engine's byte order and
// the string operations with their PKCS #5 filler.

#include <gtest/gtest.h>

#include <string>

#include "folium/base/strfunc.h"
#include "folium/base/BlockCiphers.h"
#include "rtl/exceptions.h"
#include "support/ErrorOf.h"

using namespace folium;

namespace {

std::string Bytes(std::string_view hex) { return HexToBinStr(hex); }

using levyra_test::ErrorOf;

// The engine reads key bytes as a little-endian number: stored that way, the
// standard key reaches DES unchanged.
std::string EngineKeyBytes(uint64_t key) {
  std::string b(8, '\0');
  for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(key >> (8 * i));
  return b;
}

}  // namespace

TEST(DES, StandardVectors) {
  struct Case {
    uint64_t key, plain, cipher;
  } cases[] = {
      {0x133457799BBCDFF1, 0x0123456789ABCDEF, 0x85E813540F0AB405},
      {0x0E329232EA6D0D73, 0x8787878787878787, 0x0000000000000000},
      {0x0123456789ABCDEF, 0x4E6F772069732074, 0x3FA40E8A984D4815},  // "Now is t"
      {0x0000000000000000, 0x0000000000000000, 0x8CA64DE9C1B123A7},
      {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x7359B2163E4EDC58},
      {0x3000000000000000, 0x1000000000000001, 0x958E6E627A05557B},
      {0x7CA110454A1A6E57, 0x01A1D6D039776742, 0x690F5B0D9A26939B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(BinToHexStr(&c.key, 8));
    const TDESCipher des(EngineKeyBytes(c.key));
    EXPECT_EQ(des.Encrypt64(c.plain), c.cipher);
    EXPECT_EQ(des.Decrypt64(c.cipher), c.plain);
  }
}

TEST(DES, EngineByteOrderReversesKeyBlockAndResult) {
  const TDESCipher des(Bytes("F1DFBC9B79573413"));
  const std::string in = Bytes("EFCDAB8967452301");
  std::string out(8, '\0');
  des.EncryptBlock(reinterpret_cast<const uint8_t*>(in.data()), reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(strToHex(out), "05B40A0F5413E885");
  std::string back(8, '\0');
  des.DecryptBlock(reinterpret_cast<const uint8_t*>(out.data()), reinterpret_cast<uint8_t*>(back.data()));
  EXPECT_EQ(back, in);

  // A block made by standard DES (bytes in standard order) does not come back here.
  const std::string standard = Bytes("85E813540F0AB405");
  des.DecryptBlock(reinterpret_cast<const uint8_t*>(standard.data()), reinterpret_cast<uint8_t*>(back.data()));
  EXPECT_NE(strToHex(back), "0123456789ABCDEF");
}

TEST(DES, StringsArePaddedToWholeBlocks) {
  const TDESCipher des(Bytes("F1DFBC9B79573413"));
  struct Case {
    std::string plain, hex;
  } cases[] = {
      {"", "F822294974E1F2FD"},
      {"abc", "109AE007B0676A93"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(strToHex(des.EncryptString(c.plain)), c.hex);
    EXPECT_EQ(des.DecryptString(Bytes(c.hex)), c.plain);
  }
  // Lengths 0..17 there and back; a multiple of 8 gains a whole filler block.
  std::string text;
  for (int n = 0; n <= 17; ++n, text += static_cast<char>(0xB0 + n)) {
    SCOPED_TRACE(n);
    const std::string enc = des.EncryptString(text);
    EXPECT_EQ(enc.size(), static_cast<std::size_t>((n / 8 + 1) * 8));
    EXPECT_EQ(des.DecryptString(enc), text);
  }
  // Blocks are enciphered each on its own.
  const std::string two = des.EncryptString("12345678" "12345678");
  EXPECT_EQ(two.substr(0, 8), two.substr(8, 8));
}

TEST(DES, RefusesShortKeyBrokenLengthAndBadFiller) {
  EXPECT_EQ(ErrorOf([] { TDESCipher d("1234567"); }), "Key must be at least 8 bytes long.");
  EXPECT_NO_THROW(TDESCipher("123456789"));

  const TDESCipher des(Bytes("F1DFBC9B79573413"));
  for (std::string bad : {std::string(), std::string(7, 'x'), std::string(9, 'x')}) {
    SCOPED_TRACE(bad.size());
    EXPECT_EQ(ErrorOf([&] { des.DecryptString(bad); }), "Ciphertext is not a multiple of 8 bytes.");
  }
  // Filler values 0, 9 and 255, and a filler whose bytes differ.
  for (std::string last : {Bytes("0102030405060700"), Bytes("0102030405060709"), Bytes("01020304050607FF"),
                           Bytes("0102030405060303")}) {
    SCOPED_TRACE(strToHex(last));
    std::string block(8, '\0');
    des.EncryptBlock(reinterpret_cast<const uint8_t*>(last.data()), reinterpret_cast<uint8_t*>(block.data()));
    EXPECT_EQ(ErrorOf([&] { des.DecryptString(block); }), "Invalid padding.");
    EXPECT_EQ(ErrorOf([&] { des.DecryptString(std::string(8, 'x') + block); }), "Invalid padding.");
  }
}
