/*
 * Writes log rows into B_LOG through TDBBase after masking secret values. RedactSecrets walks the
 * text byte by byte and keeps GBK pairs whole. For each word in the secret list (any case, plus
 * the caller's extras), it recognises four shapes from the characters around the word and puts
 * "***" in place of the value, keeping names and delimiters. Add stamps each row with kind,
 * current time and the user name from the callback. AddEntry formats level, source, message and
 * arguments into one line, and Debug is AddEntry at LOG_INFO.
 */
#include "tax/core/U_DBLog.h"

#include "rtl/AnsiText.h"
#include "rtl/DateUtils.h"
#include "rtl/Variants.h"
#include "tax/core/U_DBBase.h"

#include <cctype>

namespace tax {

namespace {

// Matched only as whole words after upper-casing, so "PWD2" is not a secret.
const char* const kSecretNames[] = {"PWD",  "PASSWORD", "PASSWD",   "MM",  "C_MM",   "KL",
                                    "DATA", "SIGN",     "SIGNTEXT", "KEY", "CERTPWD"};

constexpr const char* kMask = "***";

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Where a value that starts at `from` ends: the first of `stops`, or the end.
size_t ValueEnd(std::string_view text, size_t from, std::string_view stops) {
  // Without a stop character the value runs to the end of the text, so an unterminated value is
  // masked to the end.
  size_t p = text.find_first_of(stops, from);
  return p == std::string_view::npos ? text.size() : p;
}

}  // namespace

std::string RedactSecrets(std::string_view text, const std::vector<std::string>& extraNames) {
  auto isSecret = [&](std::string_view word) {
    const std::string w = Upper(word);
    for (const char* n : kSecretNames)
      if (w == n) return true;
    for (const auto& n : extraNames)
      if (w == Upper(n)) return true;
    return false;
  };

  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A byte that rtl::IsGBKLeadByte accepts is copied together with the next byte, so the second
    // byte of a pair is never taken as the start of a word.
    if (rtl::IsGBKLeadByte(c) && i + 1 < text.size()) {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    // A word is matched only from its start: a word byte that follows another word byte is copied
    // alone.
    if (!IsWordChar(c) || (i > 0 && IsWordChar(text[i - 1]))) {
      out += c;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsWordChar(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    // The name is always copied; only its value may be masked.
    out.append(word);
    if (!isSecret(word)) {
      i = end;
      continue;
    }
    const char before = i > 0 ? text[i - 1] : '\0';
    const char after = end < text.size() ? text[end] : '\0';
    size_t valueFrom = std::string_view::npos, valueTo = 0;
    // Example: "<PWD>abc</PWD>" has '<' before and '>' after, so the value runs from 'a' to the
    // next '<', giving "<PWD>***</PWD>".
    if (before == '<' && after == '>') {
      // <PWD>value</PWD>
      valueFrom = end + 1;
      valueTo = ValueEnd(text, valueFrom, "<");
    } else if (before == '"' && after == '"' && end + 1 < text.size() && text[end + 1] == '>') {
      // <Parameter Name="PWD">value</Parameter>
      valueFrom = end + 2;
      valueTo = ValueEnd(text, valueFrom, "<");
    } else if (after == '=' && end + 1 < text.size() && (text[end + 1] == '"' || text[end + 1] == '\'')) {
      // PWD="value"
      valueFrom = end + 2;
      // The quote that opens the value is the stop, so PWD='a"b' is masked up to the closing
      // single quote.
      valueTo = ValueEnd(text, valueFrom, std::string_view(&text[end + 1], 1));
    } else if (after == '=') {
      // PWD=value up to the end of the parameter
      valueFrom = end + 1;
      // Example: "u=a&pwd=x&y=1" becomes "u=a&pwd=***&y=1"; the value also ends at CR, LF or ';'.
      valueTo = ValueEnd(text, valueFrom, "\r\n&;");
    }
    // A secret name in none of the four shapes, such as "PWD: x", is left as it is.
    if (valueFrom == std::string_view::npos) {
      i = end;
      continue;
    }
    // Copies the delimiters between name and value, such as "=\"" or "\">".
    out.append(text.substr(end, valueFrom - end));
    // An empty value gets no mask, e.g. "PWD=" stays "PWD=".
    if (valueTo > valueFrom) out += kMask;
    // The stop character itself is copied by later passes of the loop.
    i = valueTo;
  }
  return out;
}

T_DBLog::T_DBLog(TDBBase& db, std::function<std::string()> userName) : FDb(db), FUserName(std::move(userName)) {}

void T_DBLog::Add(int kind, std::string_view text) {
  // With no callback the user column is empty.
  const std::string user = FUserName ? FUserName() : std::string();
  // Every value is bound as a parameter, and the text is masked before it is stored.
  FDb.ExecParams("insert into B_LOG (N_TYPE, D_TIME, C_USER, C_CONTENT) values (:kind, :time, :user, :content)",
                 {rtl::Variant(kind), rtl::VarFromDateTime(rtl::Now()), rtl::Variant(user),
                  rtl::Variant(RedactSecrets(text))});
}

bool T_DBLog::Clear() {
  // Always true; a failed delete raises from ExecSQL.
  FDb.ExecSQL("delete from B_LOG");
  return true;
}

void T_DBLog::OpenList(TDBQuery& query) {
  // the row id breaks ties between rows written within one millisecond
  FDb.OpenSQL(query, "select N_TYPE, D_TIME, C_USER, C_CONTENT from B_LOG order by D_TIME DESC, N_ID DESC");
}

void T_DBLog::AddEntry(int kind, std::string_view level, const std::vector<std::string>& arguments,
                       std::string_view message, std::string_view source) {
  std::string args;
  // The arguments are joined with bare commas, without escaping, so an argument holding a comma
  // cannot be told apart from two arguments.
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) args += ",";
    args += arguments[i];
  }
  // The line has the form time ":Debug:(source) message [a,b]"; Add then masks it, so secrets in
  // arguments are masked too.
  std::string text = rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss:zzz", rtl::Now()) + ":" + std::string(level) + ":(" +
                     std::string(source) + ") " + std::string(message) + " [" + args + "]";
  Add(kind, text);
}

void T_DBLog::Debug(std::string_view source, std::string_view message, const std::vector<std::string>& arguments) {
  AddEntry(LOG_INFO, "Debug", arguments, message, source);
}

}  // namespace tax
