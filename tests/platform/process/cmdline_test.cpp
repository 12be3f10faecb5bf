/*
 * Tests SplitCommandLine against a table of command lines, covering blanks, quotes, backslash runs
 * before a quote and GBK double-byte text. A backslash only escapes when a quote follows it, and a
 * GBK trail byte of 0x5C is never taken as a backslash.
 */
#include "platform/process/cmdline.h"

#include <gtest/gtest.h>

using platform::SplitCommandLine;
using Args = std::vector<std::string>;

namespace {

// Each case gives the text and the expected program and argument list; an empty line yields an
// empty program and no arguments.
TEST(CommandLine, SplitsByThePlatformRules) {
  struct Case {
    const char* rule;
    std::string text;
    std::string program;
    Args args;
  } cases[] = {
      {"words", "prog a  b\tc", "prog", {"a", "b", "c"}},
      {"blanks around", "   prog   ", "prog", {}},
      {"empty", "", "", {}},
      {"quoted program keeps backslashes", "\"C:\\Program Files\\x.exe\" -a", "C:\\Program Files\\x.exe", {"-a"}},
      {"quoted argument", "p \"a b\" c", "p", {"a b", "c"}},
      {"quotes inside a word", "p a\"b c\"d", "p", {"ab cd"}},
      {"empty quoted argument", "p \"\" x", "p", {"", "x"}},
      {"backslashes without quote stay", "p a\\\\b c:\\x\\", "p", {"a\\\\b", "c:\\x\\"}},
      {"odd backslashes escape the quote", "p a\\\"b", "p", {"a\"b"}},
      {"three backslashes and a quote", "p a\\\\\\\"b", "p", {"a\\\"b"}},
      {"even backslashes then quote opens", "p a\\\\\"b c\"", "p", {"a\\b c"}},
      {"doubled quote inside quotes", "p \"a\"\"b\"", "p", {"a\"b"}},
      {"unterminated quote runs to the end", "p \"a b", "p", {"a b"}},
      {"GBK argument", "p 报表 \"纳税 人\"", "p", {"报表", "纳税 人"}},
      // 0x5C as a second byte must not escape the quote after it.
      {"GBK trail byte 0x5C", "p \x81\x5C\"a b\"", "p", {"\x81\x5C" "a b"}},
      {"GBK program name", "报表.exe x", "报表.exe", {"x"}},
  };
  // The rule string names the failing case, and the program and the arguments are compared
  // separately.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const platform::CommandLine cl = SplitCommandLine(c.text);
    EXPECT_EQ(cl.program, c.program);
    EXPECT_EQ(cl.args, c.args);
  }
}

}  // namespace
