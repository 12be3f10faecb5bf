#pragma once
// Files made anew at a name. In a folder others may write, whatever sits at
// the name may have been put there for us (a link to a file of ours, a
// second name of one, a file of theirs), so it is never opened: a new file
// made under a hidden name of ours is renamed over it. The platform's
// whole-file writes stand on the same ground.

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

// Whether a user other than this one (or root) may put a name into the open
// folder; one that cannot be looked at counts as such.
bool OthersMayWriteAt(int folder);

// The process's umask, read rather than set and set back, which would race
// with other threads' new files.
unsigned Umask();

// Whether the file `st` describes is a plain file of this user's with no
// other name: the only kind a name in a folder others may write may lend
// its permission bits to the file that replaces it (a second name of one
// of the user's files, put there by someone else, would hand that file's
// bits, and so the new file, to them).
bool OwnSingleFile(const struct stat& st);

// The permission bits a file made anew at `name` (relative to the open
// folder `folder`, or AT_FDCWD) takes: those of AccessOfReplaced
// (rtl/FileAccess.h), the file's there when it is OwnSingleFile, else a new
// file's, 0666 less the umask.
unsigned ModeOfReplaced(int folder, const std::string& name);

// `count` random letters and digits.
std::string RandomName(std::size_t count);

// What hidden files and folders of ours beside a target are called: the
// prefix, this process's id, "-" and a few random letters. Short whatever
// the target's name is, and the id tells a dead writer's leftovers.
std::string TempNameFor(std::string_view prefix);

// A new file under TempNameFor(prefix) in the open folder `folder`, made by
// this call alone, mode 0600 (the owner's alone while it is written), open
// with `access` (O_WRONLY or O_RDWR): its descriptor with `name` set, or -1
// with errno set.
int CreateHiddenAt(int folder, std::string_view prefix, int access, std::string& name);

// The folder `path` (native) names a file in, opened, and the file's name
// in it: the folder's descriptor, or -1 with errno set (EISDIR when the
// path names no file).
int OpenFolderOf(const std::string& path, std::string& name);

// A new, empty file at `path` (native), open for reading and writing: its
// descriptor, or -1 with errno set. In a folder others may write it is made
// under TempNameFor(".levyra-") beside the name, the owner's alone, and
// renamed over the name at once: a link there is replaced, never followed,
// and no file another user owns or one with other names is written into,
// whatever the kernel's link protections. It takes the permission bits of
// the file it replaces by ModeOfReplaced; where the name cannot be taken (another user's entry in
// a sticky folder) it fails. In a folder of this user's alone the file at
// the name, a link followed, is emptied and written as it is.
int CreateFileAt(const std::string& path);

}  // namespace rtl
