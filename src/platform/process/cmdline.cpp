/*
 * Splits a command line into a program and its arguments, with no shell. The program is read
 * first: quoted text is taken literally up to the next quote, and a bare word ends at a blank.
 * Each argument is then built byte by byte, tracking whether quoting is open and how long each run
 * of backslashes is. GBK lead bytes are copied with their trail byte, so a trail byte is never
 * read as a backslash, quote or blank.
 */
#include "platform/process/cmdline.h"

#include "rtl/AnsiText.h"

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

CommandLine SplitCommandLine(std::string_view s) {
  CommandLine cl;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && IsBlank(s[i])) ++i;
  // A text of blanks only gives an empty program and no arguments.
  if (i == n) return cl;

  if (s[i] == '"') {
    const size_t close = s.find('"', i + 1);
    const size_t stop = close == std::string_view::npos ? n : close;
    cl.program = std::string(s.substr(i + 1, stop - i - 1));
    // With no closing quote, the program takes the rest of the text and no arguments follow.
    i = close == std::string_view::npos ? n : close + 1;
  } else {
    const size_t start = i;
    while (i < n && !IsBlank(s[i])) i += (rtl::IsGBKLeadByte(s[i]) && i + 1 < n) ? 2 : 1;
    cl.program = std::string(s.substr(start, i - start));
  }

  for (;;) {
    while (i < n && IsBlank(s[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      const char c = s[i];
      if (rtl::IsGBKLeadByte(c) && i + 1 < n) {
        arg.append(s.substr(i, 2));
        i += 2;
      } else if (IsBlank(c) && !quoted) {
        break;
      } else if (c == '\\') {
        size_t k = 0;
        while (i < n && s[i] == '\\') ++k, ++i;
        if (i < n && s[i] == '"') {
          arg.append(k / 2, '\\');
          if (k % 2) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(k, '\\');
        }
      } else if (c == '"') {
        // Inside quotes, "" gives one quote and quoting stays open.
        if (quoted && i + 1 < n && s[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.push_back(c);
        ++i;
      }
    }
    cl.args.push_back(std::move(arg));
  }
  return cl;
}

}  // namespace platform
