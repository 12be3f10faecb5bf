#include "platform/codec/codec.h"
#include "platform/codec/qtext.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using platform::GbkToUtf8;
using platform::Utf8ToGbk;

namespace {

// u8 literals stay UTF-8 whatever the execution charset is.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(Codec, NarrowLiteralsAreGbk) {
  EXPECT_EQ(std::string("非法报表格式！"),
            "\xB7\xC7\xB7\xA8\xB1\xA8\xB1\xED\xB8\xF1\xCA\xBD\xA3\xA1");
}

TEST(Codec, ChineseRoundTrips) {
  const std::string gbk = "纳税人识别号：PYRSBH 增值税（一般纳税人）";
  const std::string utf8 = U8(u8"纳税人识别号：PYRSBH 增值税（一般纳税人）");
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(Utf8ToGbk(utf8), gbk);
}

TEST(Codec, EverySingleByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string one(1, static_cast<char>(b));
    const std::string utf8 = GbkToUtf8(one);
    if (b < 0x80) {
      EXPECT_EQ(utf8, one);
    }
    EXPECT_EQ(Utf8ToGbk(utf8), one);
  }
}

TEST(Codec, EveryTwoBytePairRoundTrips) {
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      ASSERT_EQ(Utf8ToGbk(GbkToUtf8(pair)), pair) << std::hex << lead << ' ' << trail;
    }
  }
}

// The C library's converter on its own: the output, or nothing when it
// refuses any part of the text.
std::optional<std::string> Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  std::string out(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  char* dst = out.data();
  size_t srcLeft = in.size(), dstLeft = out.size();
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - dstLeft);
  return out;
}

std::string Utf8Of(char32_t cp) {
  std::string s;
  if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  s += static_cast<char>(0x80 | (cp & 0x3F));
  return s;
}

// Every character either way converts as iconv(3) converts it; what iconv
// refuses becomes a stand-in (GBK) or "?" (UTF-8).
TEST(Codec, EveryCharacterConvertsAsTheCLibraryDoes) {
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0; trail <= 0xFF; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const std::string got = GbkToUtf8(pair);
      if (auto want = Iconv("UTF-8", "GBK", pair))
        ASSERT_EQ(got, *want) << std::hex << lead << ' ' << trail;
      else  // the lead byte alone, then the trail byte
        ASSERT_EQ(got.substr(0, 3), Iconv("UTF-8", "GBK", pair.substr(0, 1)).value_or(Utf8Of(platform::kRawByteBase + lead)))
            << std::hex << lead << ' ' << trail;
    }
  }
  for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= platform::kRawByteBase + 0x80 && cp <= platform::kRawByteBase + 0xFF))
      continue;
    const std::string utf8 = Utf8Of(cp);
    ASSERT_EQ(Utf8ToGbk(utf8), Iconv("GBK", "UTF-8", utf8).value_or("?")) << std::hex << static_cast<uint32_t>(cp);
  }
}

TEST(Codec, InvalidGbkBecomesPrivateUseStandIns) {
  struct Case {
    const char* gbk;
    const char8_t* utf8;
  } cases[] = {
      {"\xFF", u8"\uF7FF"},                   // never a GBK byte
      {"ab\xB1", u8"ab\uF7B1"},               // lead byte cut off at the end
      {"\xB1\x30\xB1\xA8", u8"\uF7B10报"},    // lead byte before an ASCII byte
      {"\x81\x7F", u8"\uF781\x7F"},            // 0x7F is never a trail byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gbk);
    EXPECT_EQ(GbkToUtf8(c.gbk), U8(c.utf8));
    EXPECT_EQ(Utf8ToGbk(U8(c.utf8)), c.gbk);
  }
}

TEST(Codec, TextGbkCannotHoldBecomesQuestionMarks) {
  EXPECT_EQ(Utf8ToGbk(U8(u8"a\U0001F600b")), "a?b");   // outside GBK
  EXPECT_EQ(Utf8ToGbk("a\xC3"), "a?");                 // truncated sequence
  EXPECT_EQ(Utf8ToGbk("\xE4\xB8x"), "??x");            // each malformed byte
  EXPECT_EQ(Utf8ToGbk("\xED\xA0\x80"), "???");         // encoded surrogate
  EXPECT_EQ(Utf8ToGbk("\xE0\x80\x80"), "???");         // overlong form of NUL
  EXPECT_EQ(Utf8ToGbk("\xE4\xB8"), "??");              // cut off at the end
  EXPECT_EQ(Utf8ToGbk(U8(u8"税\U0001F600率")), "税?率");
}

// Long texts go through in one conversion: whatever their length and mix
// (characters, ASCII, bytes GBK cannot decode, text GBK cannot hold), nothing
// is lost or repeated where a buffer would once have filled.
TEST(Codec, LongMixedTextsRoundTrip) {
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (size_t length : {1000u, 4097u, 65536u, 300000u}) {
    SCOPED_TRACE(length);
    std::string gbk;
    while (gbk.size() < length) {
      switch (next() % 4) {
        case 0: gbk += "增值税（一般纳税人）"; break;
        case 1: gbk += "A1=B2+0.17;"; break;
        case 2: gbk += static_cast<char>(0x80 | next()); break;  // often no GBK character
        default: gbk += static_cast<char>(next() & 0xFF); break;
      }
    }
    EXPECT_EQ(Utf8ToGbk(GbkToUtf8(gbk)), gbk);
  }
  // Every stand-in byte alone: the longest output for the input.
  std::string raw;
  for (int k = 0; k < 20000; ++k) raw += static_cast<char>(0x80 + k % 2 * 0x7F);
  EXPECT_EQ(GbkToUtf8(raw).size(), raw.size() * 3);
  EXPECT_EQ(Utf8ToGbk(GbkToUtf8(raw)), raw);

  std::string malformed, expected;
  for (int k = 0; k < 20000; ++k) {
    malformed += k % 2 ? "\xE4\xB8x" : U8(u8"\U0001F600税");
    expected += k % 2 ? "??x" : "?税";
  }
  EXPECT_EQ(Utf8ToGbk(malformed), expected);
}

// Large texts that begin above ASCII, whose output outgrows the room first
// given at different places: characters (three bytes out for two in), lone
// bytes (three for one), a lone byte that puts every following character
// across the pieces the conversion works in, and ASCII between them.
TEST(Codec, LargeTextsBeginningAboveAscii) {
  struct Piece {
    std::string gbk, utf8;
  };
  const Piece chinese{"增值税（一般）", U8(u8"增值税（一般）")}, euro{"\x80", U8(u8"€")},
      lone{"\xFF", U8(u8"\uF7FF")}, cut{"\xB1", U8(u8"\uF7B1")}, ascii{"A1=0.17;", "A1=0.17;"};
  struct Run {
    const Piece* piece;
    int times;
  };
  const struct Case {
    const char* name;
    std::vector<Run> runs;
  } cases[] = {
      {"characters", {{&chinese, 200000}}},
      {"lone bytes", {{&lone, 600000}}},
      {"characters, then lone bytes", {{&chinese, 100000}, {&lone, 600000}}},
      {"lone bytes, then characters", {{&lone, 300000}, {&chinese, 100000}}},
      {"one lone byte, then characters", {{&lone, 1}, {&chinese, 200000}}},
      {"euro signs, ASCII, characters", {{&euro, 300000}, {&ascii, 1000}, {&chinese, 100000}}},
      {"characters, a lead byte cut off at the end", {{&chinese, 200000}, {&cut, 1}}},
  };
  std::string into = "不相干的旧内容";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string gbk, utf8;
    for (const Run& r : c.runs)
      for (int k = 0; k < r.times; ++k) {
        gbk += r.piece->gbk;
        utf8 += r.piece->utf8;
      }
    EXPECT_TRUE(GbkToUtf8(gbk) == utf8);  // (no megabytes printed when not)
    platform::GbkToUtf8(gbk, into);
    EXPECT_TRUE(into == utf8);
    EXPECT_TRUE(Utf8ToGbk(utf8) == gbk);
  }
}

// One string converted into again and again: each text comes out whole, with
// nothing left of a longer one before it.
TEST(Codec, ConvertingIntoAStringUsedAgain) {
  std::string longText;
  for (int k = 0; k < 3000; ++k) longText += "增值税\xFF";
  std::string into = "不相干的旧内容";
  for (const std::string& gbk : {longText, std::string("第1行货物名称"), std::string("A1"), std::string(),
                                 std::string("\x81"), std::string("值\0后", 5), longText}) {
    SCOPED_TRACE(gbk.size());
    platform::GbkToUtf8(gbk, into);
    EXPECT_EQ(into, GbkToUtf8(gbk));
  }
}

TEST(Codec, QStringEdge) {
  EXPECT_EQ(platform::toQ("非法报表格式！"), QStringView(u"非法报表格式！"));
  EXPECT_EQ(platform::fromQ(QStringView(u"增值税").toString()), "增值税");
  const std::string raw = "\xB1\x30\xFF";
  EXPECT_EQ(platform::fromQ(platform::toQ(raw)), raw);
  EXPECT_TRUE(platform::toQ("").isEmpty());
}

}  // namespace
