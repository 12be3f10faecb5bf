#pragma once
// Who may open a file: its permission bits, its group and, where the file
// system keeps them, its POSIX ACL entries. A file written beside another
// and holding its bytes (a journal, an index, a file made anew over it)
// takes that file's access, never the entries a folder's default ACL hands
// new files: those could let in someone the file keeps out.

#include <sys/types.h>

#include <string>

namespace rtl {

struct TFileAccess {
  unsigned mode = 0;  // permission bits
  gid_t group = 0;
  // A file's whole access: its ACL, or none, replaces what the folder
  // handed the new file. Else the bits alone are given, as to any new file.
  bool whole = false;
  // The "system.posix_acl_access" attribute as the kernel gives it; empty
  // when the file has no entries beyond its bits.
  std::string acl;
  bool operator==(const TFileAccess&) const = default;
};

// The whole access of the open file `fd` (one opened O_PATH too); false
// with errno set when it cannot be read.
bool AccessOf(int fd, TFileAccess& access);

// The access a file made anew at `name` (relative to the open folder
// `folder`) takes: the whole access of the file there when it is
// OwnSingleFile (looked at never through a link nor waiting on a fifo), the
// owner's bits alone when that cannot be read; else a new file's bits,
// 0666 less the umask.
TFileAccess AccessOfReplaced(int folder, const std::string& name);

// `access` with every permission cut to `keep` and `add` added, each given
// as permission bits: the owner's for the owner, the group's for the whole
// group class (the owning group, named users and groups, the ACL's mask),
// others' for others.
TFileAccess Limited(const TFileAccess& access, unsigned keep, unsigned add);

// An access no one passes who is kept out by either: for a file that holds
// bytes of both. Exact for bits alone of one group, and for ACLs naming the
// same users and groups; else the owner's alone.
TFileAccess Narrowest(const TFileAccess& a, const TFileAccess& b);

// Gives `access` to the file `fd`, this user's, made 0600 so that nothing a
// folder's default ACL handed it lets anyone in yet: its ACL entries (or
// none) and its group first, then its bits, so it is never wider on the
// way. Where the file cannot take the group, the group's permissions go. A
// file system without ACLs takes the bits alone. False with errno set.
bool GiveAccess(int fd, const TFileAccess& access);

}  // namespace rtl
