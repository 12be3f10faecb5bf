#pragma once
// The Visual FoxPro memo file (.fpt): a 512-byte header whose first four
// bytes are the next free block (big-endian) and bytes 6-7 the block size
// (big-endian); each memo starts a block with a 4-byte type (0 binary,
// 1 text) and a 4-byte big-endian length. Block numbers come from records,
// so every one is checked against the file before it is read.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "folium/db/table_folder.h"
#include "rtl/FileAccess.h"

namespace folium::db {

class FptFile {
 public:
  ~FptFile();
  FptFile(const FptFile&) = delete;
  FptFile& operator=(const FptFile&) = delete;

  // Makes the memo file `name` of the folder anew with the access `access`
  // (rtl::GiveAccess): written under a name of its own and renamed over
  // whatever plain file or link is there. False with `error` set (and
  // `why`, GBK, naming the file where there is more to say) when it could
  // not be made.
  static bool Create(const std::shared_ptr<const TableFolder>& folder, const std::string& name, uint16_t blockSize,
                     const rtl::TFileAccess& access, int& error, std::string& why);
  // Opens the memo file `name` of the folder, a plain file of `owner`'s
  // (the table file's) with no other name: null with `error` set, and
  // `why` naming it unless nothing is there.
  static std::unique_ptr<FptFile> Open(const std::shared_ptr<const TableFolder>& folder, const std::string& name,
                                       bool writable, uid_t owner, int& error, std::string& why);

  // 0, or e4memo for a block outside the file or a length past its end.
  int Read(uint32_t block, std::string& out) const;
  // Writes `data` in new blocks at the end; `block` receives where it went
  // (0 for an empty memo). Never in place of the old text: the record points
  // there until it is written, and a crash in between must leave the old
  // record with its old memo.
  int Write(std::string_view data, bool binary, uint32_t& block);

  uint32_t BlockSize() const { return blockSize_; }
  // See DbfTable::SetJournaled.
  void SetJournaled(bool journaled) { journaled_ = journaled; }
  // Why the last write failed, where there is more to say than that it did.
  std::string TakeFailure() { return std::exchange(failure_, {}); }

 private:
  FptFile() = default;
  bool Put(const void* buf, size_t n, uint64_t at);
  bool journaled_ = true;
  std::shared_ptr<const TableFolder> folder_;
  std::string name_;
  std::string failure_;
  int fd_ = -1;
  bool writable_ = false;
  uint32_t blockSize_ = 64;
  uint64_t size_ = 0;
  uint64_t nextFree_ = 0;  // in blocks
};

}  // namespace folium::db
