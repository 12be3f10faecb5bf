#pragma once
// The logged-in user and the user table B_USER of the system database.
//
// Passwords are kept as salted PBKDF2 hashes in C_MM. An empty C_MM is the
// empty password (a new user, and the administrator until he sets one); a
// C_MM written before hashing was used is still accepted once and replaced
// by its hash at that login.

#include <string>
#include <string_view>

namespace tax {

// Rights by position in the rights string.
inline constexpr int kRightUsers = 0;
inline constexpr int kRightReports = 1;
inline constexpr int kRightReview = 2;

// The stored form of a password: "" for the empty password, otherwise
// "$pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
std::string HashPassword(std::string_view password);
// Whether the typed password matches the stored form.
bool VerifyPassword(std::string_view password, std::string_view stored);
// Whether the stored form is a hash (or the empty password) rather than a
// password kept in clear.
bool IsHashedPassword(std::string_view stored);
// Whether the stored form is one this program writes: the empty password, or
// a hash of HashPassword's scheme, iterations and lengths.
bool IsOwnPasswordForm(std::string_view stored);

enum class TPasswordChange { NoRight, WrongOld, Changed };

// The box text of a failed change, empty for Changed.
std::string PasswordChangeText(TPasswordChange result);

class TDBBase;

// Whether `loginId` (exactly) with `password` may log in to `db`'s B_USER,
// without logging in: nothing of the row changes. Any error gives false.
bool CheckLogin(TDBBase& db, const std::string& loginId, const std::string& password);

// Whether `loginId`'s row of `db`'s B_USER is found as the login finds it
// and holds a password the login can check (IsOwnPasswordForm): with the
// right password the user could log in. Nothing changes; any error gives
// false.
bool LoginCheckable(TDBBase& db, const std::string& loginId);

class TUser {
 public:
  // Checks the login id (case-sensitive) and the password against B_USER of
  // the system database and takes the user's name and rights; the row
  // becomes the default user. While the main window switches taxpayers it
  // accepts at once. Any error is a failed login.
  bool Login(const std::string& loginId, const std::string& password);
  // For the logged-in user: the old password must match the stored one.
  // Errors raise.
  TPasswordChange ChangePassword(const std::string& oldPassword, const std::string& newPassword);
  // Stores the hash of the password for the user; 1. Errors raise.
  int SetUserPassword(const std::string& loginId, const std::string& password);

  const std::string& GetLoginId() const noexcept { return FLoginId; }
  const std::string& GetName() const noexcept { return FName; }
  void SetName(std::string_view name) { FName = name; }
  void SetPassword(std::string_view password) { FPassword = password; }
  const std::string& GetRights() const noexcept { return FRights; }
  void SetRights(std::string_view rights) { FRights = rights; }

  bool IsAdmin() const noexcept { return FLoginId == "admin"; }
  // Character n+1 of the rights string is "1", or the user is "admin".
  bool HasRight(int n) const noexcept;
  // The login id of the last successful login, empty when none or on error.
  std::string GetDefaultLoginId() const;

 private:
  std::string FLoginId;
  std::string FName;
  std::string FPassword;
  std::string FRights;
};

}  // namespace tax
