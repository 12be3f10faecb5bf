#pragma once
// POSIX ACL attributes written as the kernel keeps them, so tests set them
// without a tool: SetAcl(path, kAclAccess, {{kAclUser, 4, 65534}, ...}).

#include <sys/xattr.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace levyra_test {

inline constexpr const char* kAclAccess = "system.posix_acl_access";
inline constexpr const char* kAclDefault = "system.posix_acl_default";
inline constexpr uint32_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08,
                          kAclMask = 0x10, kAclOther = 0x20;
inline constexpr uint32_t kAclNoId = 0xFFFFFFFF;

// Entries {tag, permissions (rwx as 4 2 1), id}, in the kernel's order (by
// tag, then id); false when the file system refused them.
inline bool SetAcl(const std::filesystem::path& p, const char* which,
                   const std::vector<std::array<uint32_t, 3>>& entries) {
  std::string bytes;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(2, 4);
  for (const auto& [tag, perm, id] : entries) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return ::setxattr(p.c_str(), which, bytes.data(), bytes.size(), 0) == 0;
}

}  // namespace levyra_test
