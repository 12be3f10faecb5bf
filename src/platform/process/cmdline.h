#pragma once
// Splitting a Windows-style command line into a program and its arguments,
// by the platform's rules, so it can run without a shell:
//   - the program is the first word, or the text between the first pair of
//     double quotes (no escapes in it);
//   - arguments are separated by blanks and tabs outside double quotes;
//   - 2n backslashes before a double quote give n backslashes and the quote
//     opens or closes quoting; 2n+1 give n backslashes and a literal quote;
//   - backslashes not followed by a double quote are taken as they are;
//   - inside quotes, two double quotes give one literal double quote.
// The text is GBK: the second byte of a double-byte character is never taken
// for a backslash.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct CommandLine {
  std::string program;
  std::vector<std::string> args;
};

CommandLine SplitCommandLine(std::string_view text);

}  // namespace platform
