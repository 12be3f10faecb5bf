/*
 * Opens a name for reading only after the opened file's stat passes the plain-file or
 * own-single-file test, and otherwise gives a refusal text that Refusal prefixes with the path.
 */
#include "rtl/OwnFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rtl {

std::string NotPlainFile(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISFIFO(st.st_mode)) return "是FIFO";
  if (S_ISDIR(st.st_mode)) return "是文件夹";
  if (S_ISLNK(st.st_mode)) return "是符号链接";
  return "不是普通文件";
}

std::string NotOwnSingleFile(const struct stat& st) {
  if (std::string why = NotPlainFile(st); !why.empty()) return why;
  if (st.st_uid != ::geteuid()) return "属于其他用户";
  if (st.st_nlink != 1) return "另有其他名字（硬链接）";
  return {};
}

std::string Refusal(std::string_view path, std::string_view why) {
  std::string text(path);
  text += ' ';
  text += why;
  return text;
}

int OpenCheckedAt(int folder, const std::string& name, bool strict, struct stat& st, std::string& why) {
  why.clear();
  // O_NONBLOCK keeps a fifo's open from waiting; the fifo is then refused by its stat.
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (strict ? O_NOFOLLOW : 0));
  if (fd < 0) {
    const int saved = errno;
    // what stands there, for the refusal; a socket, say, does not open at all
    struct stat there {};
    // In strict mode O_NOFOLLOW fails on a link, which is then named; a dangling link followed in
    // loose mode leaves why empty.
    if (saved != ENOENT && ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        (strict || !S_ISLNK(there.st_mode)))
      why = strict ? NotOwnSingleFile(there) : NotPlainFile(there);
    errno = saved;
    return -1;
  }
  if (::fstat(fd, &st) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  why = strict ? NotOwnSingleFile(st) : NotPlainFile(st);
  if (why.empty()) return fd;
  ::close(fd);
  return -1;
}

}  // namespace rtl
