#include "tax/core/U_DataRoot.h"

#include "platform/codec/codec.h"
#include "platform/db/database.h"
#include "platform/fs/folders.h"
#include "platform/fs/temp.h"
#include "platform/fs/tree.h"
#include "platform/fs/walk.h"
#include "rtl/NewFiles.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace tax {

namespace schema {
extern const char8_t system[];
extern const char8_t system_seed[];
extern const char8_t taxpayer[];
extern const char8_t taxpayer_seed[];
}  // namespace schema

namespace fs = std::filesystem;

namespace {

std::string Text(const char8_t* s) { return reinterpret_cast<const char*>(s); }

constexpr fs::perms kUserFolder = fs::perms::owner_all;
constexpr fs::perms kUserFile = fs::perms::owner_read | fs::perms::owner_write;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr std::string_view kSealMark = "AESGCM:";

fs::path KeyFile(const fs::path& dataRoot) { return dataRoot / "system" / "Secret.key"; }
fs::path SystemDatabase(const fs::path& dataRoot) { return dataRoot / "system" / "DB" / "Tax.db"; }
fs::path BaseDatabase(const fs::path& dataRoot) { return dataRoot / "base" / "state" / "DB" / "Tax.db"; }

// Folders 0700 and files 0600 below a data root made just now (links stay
// as they are).
void MakeUserOnly(const fs::path& root) {
  std::error_code ec;
  fs::permissions(root, kUserFolder, ec);
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code e;
    const fs::file_status st = it->symlink_status(e);
    if (fs::is_directory(st)) fs::permissions(it->path(), kUserFolder, e);
    else if (fs::is_regular_file(st)) fs::permissions(it->path(), kUserFile, e);
  }
}

// How deep the template's copy is looked at: far below what the template
// holds, a bound for one that someone keeps deepening.
constexpr int kTemplateDepth = 64;

// Walks the template folder `shipped` (listed) beside its copy `copy` in
// the data root (only entered, never through a link) and finds each folder
// and file of the template whose copy is there as the same kind and lacks
// the user's own rights. Without `give`, whether there is one; with it,
// each of the user's own gets them (0700 or 0600, as a new data root has
// them), and one of another user's raises, telling the user what to do.
bool TemplateCopyLacks(int shipped, int copy, const fs::path& copyPath, bool give, int depth) {
  std::error_code ec;
  for (const std::string& name : platform::NamesAt(shipped, ec)) {
    struct stat source {};
    if (::fstatat(shipped, name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const bool folder = S_ISDIR(source.st_mode);
    if (!folder && !S_ISREG(source.st_mode)) continue;
    // the entry itself, a link never followed: its bits are changed through
    // this very descriptor, so nothing put at the name meanwhile is changed
    const platform::UniqueFd at(::openat(copy, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!at || ::fstat(at.get(), &st) != 0 || S_ISDIR(st.st_mode) != folder || (!folder && !S_ISREG(st.st_mode)))
      continue;
    const auto needed = static_cast<mode_t>(folder ? kUserFolder : kUserFile);
    if ((st.st_mode & needed) != needed) {
      if (!give) return true;
      if (st.st_uid != ::geteuid() || ::chmod(("/proc/self/fd/" + std::to_string(at.get())).c_str(), needed) != 0)
        throw rtl::Exception("无法写入数据目录中的" + platform::Utf8ToGbk((copyPath / name).string()) +
                             "，数据目录没有建完。请将它改为当前用户可以读写后重新启动本程序。");
    }
    if (!folder || depth >= kTemplateDepth) continue;
    const platform::UniqueFd sub(::openat(shipped, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub && TemplateCopyLacks(sub.get(), at.get(), copyPath / name, give, depth + 1)) return true;
  }
  return false;
}

// Whether the template's copies in the data root lack the user's rights
// (an earlier start copied an installed template's read-only bits), and,
// with `give`, the user's own get them back (TemplateCopyLacks).
bool TemplateCopyLacks(const fs::path& templateFolder, const fs::path& dataRoot, bool give) {
  if (templateFolder.empty()) return false;
  platform::UniqueFd shipped, copy;
  if (platform::OpenFolder(templateFolder, false, shipped) || platform::OpenFolder(dataRoot, false, copy)) return false;
  return TemplateCopyLacks(shipped.get(), copy.get(), dataRoot, give, 0);
}

// Nothing there yet, or only the program folder that a start's lock made
// (platform::DataRootLock).
bool Fresh(const fs::path& root) {
  std::error_code ec;
  if (!fs::exists(root, ec)) return true;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() != platform::kProgramDataName) return false;
  return !ec;
}

// A database is made under a hidden name of this process's beside its
// file (SQLite's journal beside that), so that no other start ever writes
// into it, and one a killed start left is known by its process.
constexpr std::string_view kNewDatabasePrefix = ".levyra-";

// An empty file of that kind only the user may open, in the open folder:
// SQLite makes a database in it. Its name.
std::string CreateUserFile(int folder, const fs::path& file) {
  std::string name;
  const int fd = rtl::CreateHiddenAt(folder, kNewDatabasePrefix, O_WRONLY, name);
  if (fd < 0) throw rtl::Exception("无法创建数据库 " + platform::Utf8ToGbk(file.string()));
  ::close(fd);
  return name;
}

bool ReadKey(const fs::path& file, std::string& key) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    throw rtl::Exception("无法读取数据目录的密钥文件 " + platform::Utf8ToGbk(file.string()));
  }
  struct stat st {};
  // a key restored from an archive comes back readable by others
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  key.assign(kKeySize + 1, '\0');
  const ssize_t n = ::read(fd, key.data(), key.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(kKeySize))
    throw rtl::Exception("数据目录的密钥文件已损坏 " + platform::Utf8ToGbk(file.string()));
  key.resize(kKeySize);
  return true;
}

// Written whole under a name of its own and linked into place, so that two
// programs starting at once agree on one key.
void MakeKey(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  unsigned char key[kKeySize];
  if (RAND_bytes(key, sizeof key) != 1) throw rtl::Exception("无法生成数据目录的密钥");
  std::string temp = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // O_EXCL, mode 0600
  if (fd < 0) throw rtl::Exception("无法创建数据目录的密钥文件 " + platform::Utf8ToGbk(file.string()));
  const bool written = ::write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && ::fsync(fd) == 0;
  ::close(fd);
  const bool linked = written && (::link(temp.c_str(), file.c_str()) == 0 || errno == EEXIST);
  ::unlink(temp.c_str());
  if (!linked) throw rtl::Exception("无法创建数据目录的密钥文件 " + platform::Utf8ToGbk(file.string()));
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string FromHex(std::string_view hex) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.size() % 2) return {};
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// What a recovery did, and what it left (`left`, when not empty).
std::string RecoveryNotice(platform::SwapRecovery outcome, const fs::path& left) {
  const std::string where = platform::Utf8ToGbk(left.string());
  const std::string stays = left.empty() ? std::string() : "恢复时留下的目录" + where + "无法删除，可以手工删除。";
  switch (outcome) {
    case platform::SwapRecovery::OldKept:
    case platform::SwapRecovery::OldBack:
      return "上次的数据恢复没有完成，系统使用恢复前的数据，请重新恢复。" + stays;
    case platform::SwapRecovery::NewIn:
      return "上次的数据恢复已经完成，系统使用恢复后的数据。" + stays;
    case platform::SwapRecovery::Failed:
      // a folder that could not be moved into its place
      return "上次的数据恢复没有完成，无法清理恢复时留下的目录" + where + "。";
    case platform::SwapRecovery::Waiting:  // the start decides (SettleRestore)
    case platform::SwapRecovery::None:
      break;
  }
  return stays;
}

}  // namespace

std::string SchemaScript(TDatabaseKind kind) {
  if (kind == TDatabaseKind::System) return Text(schema::system) + Text(schema::system_seed);
  return Text(schema::taxpayer) + Text(schema::taxpayer_seed);
}

void CreateDatabaseFile(const fs::path& file, TDatabaseKind kind) {
  std::error_code ec;
  const fs::path folder = file.parent_path();
  fs::create_directories(folder, ec);
  platform::RemoveStaleTempFiles(folder, kNewDatabasePrefix);
  const platform::UniqueFd opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!opened) throw rtl::Exception("无法创建数据库 " + platform::Utf8ToGbk(file.string()));
  const std::string name = CreateUserFile(opened.get(), file);
  const fs::path temp = folder / name;
  try {
    {
      platform::DbConnection db(temp, platform::DbConnection::Mode::Create);
      platform::DbTransaction tr(db);
      db.ExecScript(SchemaScript(kind));
      tr.Commit();
    }
    // a database there already is never replaced by a new, empty one
    const std::error_code moved = platform::RenameAt(opened.get(), name, opened.get(), file.filename().string(), false);
    if (moved && moved != std::errc::file_exists)
      throw rtl::Exception("无法创建数据库 " + platform::Utf8ToGbk(file.string()));
    if (moved) fs::remove(temp, ec);
  } catch (const platform::EDatabaseError&) {
    fs::remove(temp, ec);
    // the database layer's words name a hidden file and give SQLite's own
    throw rtl::Exception("无法创建数据库 " + platform::Utf8ToGbk(file.string()));
  } catch (...) {
    fs::remove(temp, ec);
    throw;
  }
}

bool DataRootWhole(const fs::path& dataRoot) {
  std::error_code ec;
  return fs::exists(SystemDatabase(dataRoot), ec) && fs::exists(BaseDatabase(dataRoot), ec) &&
         fs::exists(KeyFile(dataRoot), ec);
}

bool DataRootToPrepare(const fs::path& dataRoot, const fs::path& templateFolder) {
  return !DataRootWhole(dataRoot) || TemplateCopyLacks(templateFolder, dataRoot, false) ||
         platform::SwapToRecover(dataRoot, {platform::kProgramDataName}) || platform::SwapsToRecoverIn(dataRoot);
}

bool CheckDataRoot(const fs::path& dataRoot, std::string* reason) {
  try {
    DataRootKey(dataRoot);
  } catch (const rtl::Exception& e) {
    if (reason) *reason = e.Message();
    return false;
  }
  ProtectDataRoot(dataRoot);
  // A killed program left its temporary folder behind.
  platform::RemoveDeadTempFolders(dataRoot / platform::kProgramDataName);
  platform::RemoveDeadTempFolders(platform::TempFolder());
  return true;
}

bool EnsureDataRoot(const fs::path& templateFolder, const fs::path& dataRoot, std::string* reason,
                    std::string* notice) {
  const fs::path systemDb = SystemDatabase(dataRoot);
  const fs::path baseDb = BaseDatabase(dataRoot);
  std::error_code ec;
  try {
    // Before a missing root is taken for a first start.
    fs::path left;
    platform::SwapRecovery recovered = platform::RecoverFolderSwap(dataRoot, {platform::kProgramDataName}, &left);
    if (recovered == platform::SwapRecovery::None) recovered = platform::RecoverFolderSwapsIn(dataRoot, &left);
    if (notice) *notice = RecoveryNotice(recovered, left);
    // The old data may wait beside a missing root: no template over it.
    if (recovered == platform::SwapRecovery::Failed && !fs::exists(dataRoot, ec))
      throw rtl::Exception(RecoveryNotice(recovered, left));
    const bool fresh = Fresh(dataRoot);
    if (!fs::exists(dataRoot, ec)) {
      fs::create_directories(dataRoot.parent_path(), ec);
      // the user's alone from the first moment
      if (::mkdir(dataRoot.c_str(), 0700) != 0 && errno != EEXIST)
        throw rtl::Exception("无法创建数据目录 " + platform::Utf8ToGbk(dataRoot.string()));
    }
    TemplateCopyLacks(templateFolder, dataRoot, true);
    if (!fs::exists(systemDb, ec) && !templateFolder.empty() && fs::is_directory(templateFolder, ec)) {
      const platform::TreeResult copied =
          platform::CopyTree(templateFolder, dataRoot, false, platform::CopyAccess::UserOnly);
      if (!copied)
        throw rtl::Exception("无法将数据模板" + platform::Utf8ToGbk(templateFolder.string()) + "复制到数据目录" +
                             platform::Utf8ToGbk(dataRoot.string()) +
                             "中，数据目录没有建完。请检查数据目录后重新启动本程序。");
    }
    fs::create_directories(dataRoot, ec);
    if (!fs::exists(systemDb, ec)) CreateDatabaseFile(systemDb, TDatabaseKind::System);
    if (!fs::exists(baseDb, ec)) CreateDatabaseFile(baseDb, TDatabaseKind::Taxpayer);
    DataRootKey(dataRoot);
    if (fresh) MakeUserOnly(dataRoot);
  } catch (const rtl::Exception& e) {
    if (reason) *reason = e.Message();
    return false;
  }
  return CheckDataRoot(dataRoot, reason);
}

std::string RootStartRefusal(const fs::path& dataRoot) {
  if (::geteuid() != 0) return {};
  std::error_code ec;
  const fs::path root = fs::absolute(dataRoot, ec);
  if (ec) return {};
  // the folder it would be made in where there is none yet
  fs::path at = root;
  struct stat st {};
  while (::stat(at.c_str(), &st) != 0) {
    if (errno != ENOENT || at == at.parent_path()) return {};
    at = at.parent_path();
  }
  if (st.st_uid == 0) return {};
  const std::string name = platform::UserName(st.st_uid);
  const std::string user = name.empty() ? std::to_string(st.st_uid) : platform::Utf8ToGbk(name);
  const std::string shown = platform::Utf8ToGbk(root.string());
  if (at == root)
    return "数据目录" + shown + "属于用户" + user + "，以root身份启动的程序不能使用它。请以用户" + user +
           "的身份启动本程序。";
  return "数据目录" + shown + "将建在用户" + user + "的目录" + platform::Utf8ToGbk(at.string()) +
         "中，以root身份启动的程序不能在那里建立数据目录。请以用户" + user +
         "的身份启动本程序，或用LEVYRA_DATA指定root自己的数据目录。";
}

void ProtectDataRoot(const fs::path& dataRoot) {
  std::error_code ec;
  fs::permissions(dataRoot, kUserFolder, ec);
  fs::permissions(KeyFile(dataRoot), kUserFile, ec);
}

std::string DataRootKey(const fs::path& dataRoot) {
  const fs::path file = KeyFile(dataRoot);
  std::string key;
  if (ReadKey(file, key)) return key;
  MakeKey(file);
  if (!ReadKey(file, key)) throw rtl::Exception("无法读取数据目录的密钥文件 " + platform::Utf8ToGbk(file.string()));
  return key;
}

bool IsSealedSecret(const std::string& stored) { return stored.rfind(kSealMark, 0) == 0; }

std::string SealSecret(const std::string& clear, const fs::path& dataRoot) {
  const std::string key = DataRootKey(dataRoot);
  std::string nonce(kNonceSize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), static_cast<int>(nonce.size())) != 1)
    throw rtl::Exception("无法生成随机数");
  TCipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(clear.size() + kTagSize, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int n = 0, tail = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o, &n, Bytes(clear), static_cast<int>(clear.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + n, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), o + clear.size()) != 1)
    throw rtl::Exception("加密失败");
  return std::string(kSealMark) + Hex(nonce + out);
}

std::string UnsealSecret(const std::string& sealed, const fs::path& dataRoot) {
  if (!IsSealedSecret(sealed)) throw rtl::Exception("无法解密");
  const std::string bytes = FromHex(std::string_view(sealed).substr(kSealMark.size()));
  if (bytes.size() < kNonceSize + kTagSize) throw rtl::Exception("无法解密");
  const std::string key = DataRootKey(dataRoot);
  const std::string nonce = bytes.substr(0, kNonceSize);
  const std::string cipher = bytes.substr(kNonceSize, bytes.size() - kNonceSize - kTagSize);
  std::string tag = bytes.substr(bytes.size() - kTagSize);
  TCipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(cipher.size(), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int n = 0, tail = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), o, &n, Bytes(cipher), static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), o + n, &tail) != 1)
    throw rtl::Exception("无法解密");  // another data root's key, or a damaged value
  return out;
}

}  // namespace tax
