/*
 * Reads, narrows, combines and applies a file's permission bits, owning group and POSIX access
 * ACL, kept together in TFileAccess. The ACL is handled as the raw extended attribute: Parse and
 * Unparse convert between its little-endian layout (a 4-byte version, then 8-byte entries of tag,
 * permissions and id) and a vector of Entry. AccessOf and AccessOfReplaced read an access, Limited
 * and Narrowest derive new ones, and GiveAccess writes one to a descriptor. Whenever a group or an
 * ACL cannot be carried over, group permissions are dropped or only the owner's bits are kept.
 */
#include "rtl/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "rtl/NewFiles.h"

namespace rtl {
namespace {

constexpr const char* kAclName = "system.posix_acl_access";
constexpr uint32_t kAclVersion = 2;
// Shift places these three tags; every other tag is treated as group class.
constexpr uint16_t kUserObj = 0x01, kGroupObj = 0x04, kOther = 0x20;

struct Entry {
  uint16_t tag = 0, perm = 0;
  uint32_t id = 0;
};

// A little-endian read; the bytes must exist, which Parse's size check ensures.
uint32_t Get(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t{static_cast<unsigned char>(s[at + i])} << (8 * i);
  return v;
}
void Put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// This appends to entries, so a fresh vector is expected. A wrong version or a length that is not
// 4 plus whole entries fails.
bool Parse(const std::string& acl, std::vector<Entry>& entries) {
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || Get(acl, 0, 4) != kAclVersion) return false;
  for (size_t at = 4; at < acl.size(); at += 8)
    entries.push_back({static_cast<uint16_t>(Get(acl, at, 2)), static_cast<uint16_t>(Get(acl, at + 2, 2)),
                       Get(acl, at + 4, 4)});
  return true;
}
std::string Unparse(const std::vector<Entry>& entries) {
  std::string acl;
  Put(acl, kAclVersion, 4);
  for (const Entry& e : entries) {
    Put(acl, e.tag, 2);
    Put(acl, e.perm, 2);
    Put(acl, e.id, 4);
  }
  return acl;
}

// Where an entry's permissions stand among a file's bits.
int Shift(uint16_t tag) { return tag == kUserObj ? 6 : tag == kOther ? 0 : 3; }

// These errno values count as a file without an ACL.
bool NoAcls(int err) { return err == ENODATA || err == ENOTSUP || err == EOPNOTSUPP; }

// The file's ACL attribute; empty when it has none or its file system keeps
// none.
bool ReadAcl(int fd, std::string& acl) {
  // Only EBADF falls back to the name; any other error passes through.
  acl.clear();
  // a descriptor opened O_PATH reads its attributes through its name in /proc
  const std::string byName = "/proc/self/fd/" + std::to_string(fd);
  auto get = [&](void* buf, size_t size) {
    const ssize_t n = ::fgetxattr(fd, kAclName, buf, size);
    return n >= 0 || errno != EBADF ? n : ::getxattr(byName.c_str(), kAclName, buf, size);
  };
  // A zero-size query gives the length before the read. If the attribute grows in between, the
  // read fails with ERANGE and the loop retries, up to 8 times.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return NoAcls(errno);
    acl.resize(static_cast<size_t>(size));
    const ssize_t got = get(acl.data(), acl.size());
    if (got >= 0) {
      acl.resize(static_cast<size_t>(got));
      return true;
    }
    // An attribute that vanished or lost support between the calls counts as no ACL.
    if (errno != ERANGE) return NoAcls(errno) ? (acl.clear(), true) : false;
  }
  errno = ERANGE;
  return false;
}

// Keeps only the owner's bits, with no ACL: 0754 becomes 0700.
TFileAccess OwnerAlone(unsigned mode, gid_t group) { return {mode & 0700, group, true, {}}; }

}  // namespace

// The mode keeps setuid, setgid and sticky bits. access changes only when fstat and the ACL read
// both succeed.
bool AccessOf(int fd, TFileAccess& access) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  TFileAccess got{st.st_mode & 07777, st.st_gid, true, {}};
  if (!ReadAcl(fd, got.acl)) return false;
  access = std::move(got);
  return true;
}

// A symbolic link is opened as itself. A name that cannot be opened or fails OwnSingleFile keeps
// the umasked 0666 default with whole false; an unreadable ACL leaves only the owner's bits.
TFileAccess AccessOfReplaced(int folder, const std::string& name) {
  TFileAccess access{0666 & ~Umask(), 0, false, {}};
  const int fd = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && OwnSingleFile(st) && !AccessOf(fd, access))
    access = OwnerAlone(st.st_mode, st.st_gid);
  if (fd >= 0) ::close(fd);
  return access;
}

// The mode keeps the bits in keep and adds those in add; the 0777 mask drops setuid, setgid and
// sticky.
TFileAccess Limited(const TFileAccess& access, unsigned keep, unsigned add) {
  TFileAccess limited = access;
  limited.mode = (access.mode & keep & 0777) | (add & 0777);
  if (access.acl.empty()) return limited;
  std::vector<Entry> entries;
  if (!Parse(access.acl, entries)) return OwnerAlone(limited.mode, access.group);
  for (Entry& e : entries) {
    const int shift = Shift(e.tag);
    // Each entry uses its class's three bits: keep 0750 on a group-class rwx entry gives r-x.
    e.perm = static_cast<uint16_t>((e.perm & (keep >> shift) & 7) | ((add >> shift) & 7));
  }
  limited.acl = Unparse(entries);
  return limited;
}

// Equal accesses pass through unchanged; otherwise permissions are ANDed where both sides describe
// the same group and ACL layout.
TFileAccess Narrowest(const TFileAccess& a, const TFileAccess& b) {
  if (a == b) return a;
  const TFileAccess alone = OwnerAlone(a.mode & b.mode, a.group);
  if (!a.whole || !b.whole) return alone;
  TFileAccess both = a;
  both.mode = a.mode & b.mode;
  if (a.acl.empty() && b.acl.empty()) {
    // one group's bits say nothing of another's members
    if (a.group != b.group) both.mode &= ~070u;
    return both;
  }
  std::vector<Entry> ea, eb;
  // An ACL on only one side fails Parse on the empty one. Different groups, lengths, tags or ids
  // also leave only the shared owner bits.
  if (a.group != b.group || !Parse(a.acl, ea) || !Parse(b.acl, eb) || ea.size() != eb.size()) return alone;
  for (size_t i = 0; i < ea.size(); ++i) {
    if (ea[i].tag != eb[i].tag || ea[i].id != eb[i].id) return alone;
    ea[i].perm &= eb[i].perm;
  }
  both.acl = Unparse(ea);
  return both;
}

// When the group cannot be checked or set, group permissions are removed: the group bits without
// an ACL, the owning-group entry otherwise. An unparsable ACL collapses to owner bits.
bool GiveAccess(int fd, const TFileAccess& access) {
  unsigned mode = access.mode;
  std::string acl = access.acl;
  struct stat st {};
  if (access.whole && (::fstat(fd, &st) != 0 || (st.st_gid != access.group && ::fchown(fd, -1, access.group) != 0))) {
    // the group's permissions would go to another group
    std::vector<Entry> entries;
    if (acl.empty()) {
      mode &= ~070u;
    } else if (Parse(acl, entries)) {
      for (Entry& e : entries)
        if (e.tag == kGroupObj) e.perm = 0;
      acl = Unparse(entries);
    } else {
      mode &= 0700;
      acl.clear();
    }
  }
  if (access.whole) {
    // An empty ACL removes the attribute so no earlier ACL survives. A file system without ACLs
    // passes through NoAcls.
    const int set = acl.empty() ? ::fremovexattr(fd, kAclName) : ::fsetxattr(fd, kAclName, acl.data(), acl.size(), 0);
    if (set != 0 && !NoAcls(errno)) return false;
  }
  // The mode is applied last, even when whole is false.
  return ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

}  // namespace rtl
