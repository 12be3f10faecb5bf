#pragma once
// The registry, kept in one ini-style text file per hive under the config
// folder (folders.h): HKEY_LOCAL_MACHINE in "HKLM.reg.ini", HKEY_CURRENT_USER
// in "HKCU.reg.ini". Other hives are not kept; every operation on them fails.
//
// Key paths are GBK texts joined with "\" below the hive, such as
// "SOFTWARE\Corvane\Tabulo\TaskLists"; a leading or trailing "\" is ignored,
// the empty path is the hive itself. Key and value names match without regard
// to ASCII letter case and keep the case they were first written with.
// Sub-keys and values are listed in the order they were created.
//
// Every change is written at once: the file is rewritten under a temporary
// name and renamed over the old one, under an advisory lock so that two
// programs changing the same hive do not lose each other's changes. Reads see
// the file as it is on disk. A change waits for the lock a bounded time
// (kLockWait, SetLockWait) and then raises ERegistryLocked, whose message
// names the file that is held; the operation's caller shows it as any other
// failure.
//
// File format (UTF-8, so it can be read and mended by hand):
//   [SOFTWARE\Corvane\Tabulo\TaskLists\20240101120000000]
//   "Caption"="增值税"            string; \\ \" \n \r \t \xHH escapes
//   "Count"=dword:0000000a        32-bit number
//   "Blob"=hex:01,ff              bytes
//   @="..."                       the key's unnamed value
// A line that cannot be read, or stands before the first key line, is kept
// as it is (with any CR it ends in) and written back unchanged in its place;
// it never becomes a value.

#include "rtl/exceptions.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using HKEY = std::uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr HKEY HKEY_USERS = 0x80000003;

// The platform's type numbers (REG_SZ, REG_BINARY, REG_DWORD).
enum class RegValueType : std::uint32_t { String = 1, Binary = 3, Integer = 4 };

struct RegValue {
  RegValueType type = RegValueType::String;
  // String: the GBK bytes (no terminating NUL); Integer: four bytes, least
  // significant first; Binary: the bytes.
  std::string data;
};

// A change found the hive's lock held by another program past the wait.
class ERegistryLocked : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

namespace detail {
struct Hive;
struct HiveCache;
}

class RegistryStore {
 public:
  // `folder` holds the hive files; it is created on the first write.
  explicit RegistryStore(std::filesystem::path folder);
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // The store in ConfigFolder() (LEVYRA_CONFIG overrides it), made on first use.
  static RegistryStore& Default();

  const std::filesystem::path& Folder() const noexcept { return FFolder; }

  // How long a change waits for another program to let go of the hive.
  static constexpr std::chrono::milliseconds kLockWait{10000};
  void SetLockWait(std::chrono::milliseconds wait) noexcept { FLockWait = wait; }

  bool KeyExists(HKEY root, std::string_view key);
  // Creates the key and every missing parent; true when it exists afterwards.
  bool CreateKey(HKEY root, std::string_view key);

  // The writers create the key when it is missing. False when the hive is not
  // kept, the key path is invalid or the file cannot be written.
  bool WriteValue(HKEY root, std::string_view key, std::string_view name, const RegValue& value);
  bool WriteString(HKEY root, std::string_view key, std::string_view name, std::string_view text);
  bool WriteInteger(HKEY root, std::string_view key, std::string_view name, std::int32_t value);
  bool WriteBinary(HKEY root, std::string_view key, std::string_view name, std::string_view bytes);

  // Nothing when the key or the value is missing. ReadString and ReadInteger
  // answer only for values of their own type; ReadValue for any.
  std::optional<RegValue> ReadValue(HKEY root, std::string_view key, std::string_view name);
  std::optional<std::string> ReadString(HKEY root, std::string_view key, std::string_view name);
  std::optional<std::int32_t> ReadInteger(HKEY root, std::string_view key, std::string_view name);

  // Empty when the key is missing.
  std::vector<std::string> ValueNames(HKEY root, std::string_view key);
  std::vector<std::string> SubKeyNames(HKEY root, std::string_view key);

  bool DeleteValue(HKEY root, std::string_view key, std::string_view name);
  // Deletes the key with its values; refused (false) while it has sub-keys,
  // for the hive itself and for a missing key.
  bool DeleteKey(HKEY root, std::string_view key);

 private:
  // The hive as it is on disk now; null when it is not kept. FMutex held.
  detail::Hive* Load(HKEY root);
  // Runs `edit` on the hive read afresh under the file lock and writes the
  // hive back when `edit` changed it; the result is `edit`'s.
  bool Change(HKEY root, const std::function<bool(detail::Hive&, bool& changed)>& edit);

  std::filesystem::path FFolder;
  std::chrono::milliseconds FLockWait = kLockWait;
  std::mutex FMutex;
  std::map<HKEY, std::unique_ptr<detail::HiveCache>> FHives;
};

}  // namespace platform
