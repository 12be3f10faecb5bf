#pragma once
// Files read at a name others may reach. Whatever sits there may have been
// put there for us: a link to a file of ours, a second name of one, a file
// of theirs, a fifo that keeps an open waiting for ever. Such a name is
// opened without waiting and, where others may write, without following a
// link, and what opened is looked at before a byte is taken from it.

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace rtl {

// Why the file `st` describes is no plain file ("是FIFO", "是文件夹",
// "是符号链接" when looked at without following it, "不是普通文件"), or
// '' for one.
std::string NotPlainFile(const struct stat& st);
// Why it is not the user's own plain file with one name (OwnSingleFile):
// NotPlainFile's reasons, "属于其他用户" or "另有其他名字（硬链接）"; ''.
std::string NotOwnSingleFile(const struct stat& st);

// How a refusal names the file: "<path> <why>".
std::string Refusal(std::string_view path, std::string_view why);

// Opens `name` in the open folder `folder` for reading, never waiting on a
// fifo. `strict`: never through a link ("是符号链接"), and only the user's
// own plain file with one name; else a link is followed and any plain file
// opens. The descriptor, with `st` the opened file's; or -1, with `why`
// saying what is there that was refused, or empty when nothing is there
// or the name does not open (errno then says why).
int OpenCheckedAt(int folder, const std::string& name, bool strict, struct stat& st, std::string& why);

}  // namespace rtl
