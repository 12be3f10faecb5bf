#pragma once
// The folder of a table's files, opened once and checked (a link on the way
// is followed only where no one else may write: platform/fs/walk.h). The
// table file, its memo and index files and the folder's journal are
// opened, made, replaced and removed through this one descriptor, never
// through the folder's path again: a folder swapped for a link to another
// folder of the user's between a check and a write leads nowhere.
//
// A name in the folder is opened without following a link or waiting on a
// fifo, and what it opened is looked at before a byte is read or written.

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/fs/walk.h"

namespace folium::db {

class TableFolder {
 public:
  // The folder itself, whatever path led to it.
  struct Id {
    dev_t dev = 0;
    ino_t ino = 0;
    auto operator<=>(const Id&) const = default;
  };

  // Null when the folder cannot be opened: `why` (GBK) names it and says
  // what is there, or stays empty when nothing is.
  static std::shared_ptr<const TableFolder> Open(const std::filesystem::path& folder, std::string& why);
  ~TableFolder();
  TableFolder(const TableFolder&) = delete;
  TableFolder& operator=(const TableFolder&) = delete;

  int Fd() const { return fd_.get(); }
  Id Key() const { return id_; }
  // The path of `name` in the folder (of the folder itself when empty) as
  // the user is shown it (GBK).
  std::string Shown(const std::string& name) const;
  // A refusal of `name` in the system's words: `what`, the path, and why
  // in brackets.
  std::string Refusal(std::string_view what, const std::string& name, std::string_view why) const;

 private:
  TableFolder() = default;
  platform::UniqueFd fd_;
  Id id_;
  std::filesystem::path path_;
};

// Opens `name` of the folder for reading and writing when `writable` and
// the file lets this user write it, else for reading (`writable` turns
// false); never through a link, never waiting on a fifo (the descriptor
// blocks again once open). -1 with errno set when nothing could be opened.
int OpenInFolder(const TableFolder& folder, const std::string& name, bool& writable);

// What keeps the open file `st` from being a table file the engine may
// use: empty for a plain file with no other name of `owner`'s (the owner
// of a table this user may only read) or this user's own.
std::string NotATableFile(const struct stat& st, uid_t owner);

// Why `name` could not be opened (errno `err`), in the system's words.
std::string OpenFailure(int err);

// What keeps the name from being replaced by a new file: empty when
// nothing, a plain file or a link is there (a link is replaced, never
// followed); a fifo, a folder or a device is named.
std::string NotReplaceable(const TableFolder& folder, const std::string& name);

// Why renaming over or removing `name` failed (errno `err`).
std::string ReplaceFailure(const TableFolder& folder, const std::string& name, int err);

// Removes `name` from the folder, through the file-change gate; missing is
// no error.
std::error_code RemoveInFolder(const TableFolder& folder, const std::string& name);

}  // namespace folium::db
