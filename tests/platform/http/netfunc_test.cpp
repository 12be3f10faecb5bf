/*
 * Tests for the platform network helpers: URL encoding, joining a base address with a path,
 * resolving host names, and size-bounded zlib inflation. Each table-driven test names its case
 * through SCOPED_TRACE, so a failure shows which input broke.
 */
#include "platform/http/netfunc.h"

#include "rtl/exceptions.h"

#include "peers/report_server.h"

#include <gtest/gtest.h>

namespace {

// Letters and digits pass through and a space becomes '+'; every other byte, including
// punctuation, control and high bytes, becomes %XX with upper-case hex, one escape per byte.
TEST(NetFunc, UrlEncodeStrKeepsOnlyLettersAndDigits) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {
      {"Az09", "Az09"},
      {"a b", "a+b"},
      {"a&b=c", "a%26b%3Dc"},
      {"-_.~*", "%2D%5F%2E%7E%2A"},  // nothing beyond letters and digits stays
      {"税", "%CB%B0"},               // each GBK byte on its own
      {"\n\x7f\xff", "%0A%7F%FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::UrlEncodeStr(c.text), c.encoded);
  }
}

TEST(NetFunc, CombineUrl) {
  struct Case {
    const char *base, *path, *combined;
  };
  const Case cases[] = {
      {"http://h/rs", "client/a.jsp", "http://h/rs/client/a.jsp"},
      {"http://h/rs/", "/client/a.jsp", "http://h/rs/client/a.jsp"},
      {"http://h/rs//", "//a", "http://h/rs/a"},
      {"http://h/rs/", "https://other/x", "https://other/x"},  // a whole address wins
      {"", "client/a.jsp", "client/a.jsp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::CombineUrl(c.base, c.path), c.combined);
  }
}

TEST(NetFunc, HostAddresses) {
  EXPECT_EQ(platform::GetHostIp("127.0.0.1"), "127.0.0.1");
  // The .invalid top-level domain is reserved and never resolves, so the lookup fails and the
  // result is an empty string.
  EXPECT_EQ(platform::GetHostIp("no-such-host.invalid"), "");
  EXPECT_FALSE(platform::IsLocalNetHost("no-such-host.invalid"));
}

// The second argument is the most bytes the output may have.
TEST(NetFunc, InflateZlibIsBounded) {
  const std::string text(100000, 'x');
  const std::string packed = levyra_peers::ZlibPacked(text);
  EXPECT_EQ(platform::InflateZlib(packed, text.size()), text);
  // The output of 100000 bytes fits a limit of 100000 but not a limit of 99999, so the bound is
  // inclusive.
  EXPECT_THROW(platform::InflateZlib(packed, text.size() - 1), rtl::Exception);  // beyond the limit
  // Half of a valid stream ends before its end marker, which must throw even under a limit far
  // above the size.
  EXPECT_THROW(platform::InflateZlib(packed.substr(0, packed.size() / 2), 1 << 20), rtl::Exception);  // cut short
  EXPECT_THROW(platform::InflateZlib("not zlib at all", 1 << 20), rtl::Exception);
}

}  // namespace
