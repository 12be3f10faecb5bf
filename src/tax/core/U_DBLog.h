#pragma once
// The application log: rows of B_LOG in the taxpayer database.
//
// No password, key or package content may reach the log. Add passes every
// text through RedactSecrets, so a request written whole keeps its shape but
// loses the values of its secret parameters.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tax {

class TDBBase;
class TDBQuery;

// Log kinds (N_TYPE): shown as "信息", "警告", "错误".
inline constexpr int LOG_INFO = 0;
inline constexpr int LOG_WARNING = 1;
inline constexpr int LOG_ERROR = 2;

// The values of secret parameters replaced by "***", in the forms requests
// and replies take: <Parameter Name="PWD">x</Parameter>, <PWD>x</PWD>,
// PWD="x" and PWD=x (up to the end of the line or a "&"). Names compare
// without regard to case; `extraNames` adds to the built-in list (PWD,
// PASSWORD, PASSWD, MM, C_MM, KL, DATA, SIGN, SIGNTEXT, KEY, CERTPWD).
std::string RedactSecrets(std::string_view text, const std::vector<std::string>& extraNames = {});

class T_DBLog {
 public:
  // `db` is the taxpayer database; `userName` gives the logged-in user's name
  // (empty when nobody is logged in).
  T_DBLog(TDBBase& db, std::function<std::string()> userName);

  // One row: the kind, now, the user and the (redacted) text. Errors raise.
  void Add(int kind, std::string_view text);
  bool Clear();
  // Newest first.
  void OpenList(TDBQuery& query);
  // time "yyyy-mm-dd hh:nn:ss:zzz" ":" level ":(" source ") " message " [" args "]"
  void AddEntry(int kind, std::string_view level, const std::vector<std::string>& arguments,
                std::string_view message, std::string_view source);
  void Debug(std::string_view source, std::string_view message, const std::vector<std::string>& arguments = {});

 private:
  TDBBase& FDb;
  std::function<std::string()> FUserName;
};

}  // namespace tax
