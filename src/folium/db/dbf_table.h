#pragma once
// One open table file, shared by every handle on the same path in this
// process, so each handle sees the others' writes at once.
//
// The records are held in memory and written through in place; an append
// writes the record and the end mark first and then the header's record
// count, so a crash never leaves a header that claims a missing record.
// The tags are kept in memory and saved at the last close in "<table>.lvx";
// their definitions also sit in the header's back-link area after a leading
// zero byte, which Visual FoxPro reads as "no database". A missing, foreign,
// damaged or stale .lvx is rebuilt from the records when the table opens.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "folium/db/fpt_file.h"
#include "folium/db/record.h"
#include "folium/db/table_folder.h"
#include "folium/db/tag_index.h"

namespace folium::db {

// Leaves new elements uninitialised: the records are read over them at once,
// and zeroing megabytes first would cost as much again.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

struct FieldSpec {
  std::string name;
  char type = 'C';
  int len = 0;
  int dec = 0;
  bool nullable = true;
};

class DbfTable {
 public:
  ~DbfTable();
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  // The table already open on that path, or a newly read one. Null and
  // `error` set when the file is missing or damaged, when the folder's
  // journal may not be played back (RecoverTableFolder), or when anything
  // but a plain file with one name sits at the table's, its memo's or its
  // index's name (a link, a fifo, a second name; for the memo and the
  // index also a file of a user other than the table's): `why` (GBK) then
  // names the file and says what it is. Another user's table, or one with
  // another name, is read and never written.
  static std::shared_ptr<DbfTable> Open(const std::filesystem::path& path, int& error,
                                        std::string* why = nullptr);
  // Replaces any file of that name (refused while the path is open here,
  // and as Open is refused for the folder's journal); a fifo or a folder at
  // the table's, memo's or index's name refuses it, named in `why`. A table
  // made over an old one takes its access, ACL entries too
  // (rtl::AccessOfReplaced), and its memo and index files take the table's.
  // A scratch table is not journaled (see SetJournaled).
  static std::shared_ptr<DbfTable> Create(const std::filesystem::path& path,
                                          const std::vector<FieldSpec>& fields,
                                          const std::vector<TagDef>& tags, int& error, bool journaled = true,
                                          std::string* why = nullptr);

  const std::filesystem::path& Path() const { return path_; }
  const RecordLayout& Layout() const { return layout_; }
  uint32_t RecCount() const { return recCount_; }
  const char* Record(uint32_t rec) const { return data_.data() + size_t{rec - 1} * layout_.recLen; }
  const std::vector<std::shared_ptr<TagIndex>>& Tags() const { return tags_; }
  // Bumped by every change of the records or the tags.
  uint64_t Version() const { return version_; }
  FptFile* Memo() const { return memo_.get(); }

  // 0 when `bytes` may be written as record `rec` (0: a new record);
  // otherwise the unique code of the first tag that already holds its key.
  int CheckUnique(uint32_t rec, const char* bytes) const;
  // Both refuse a duplicate key of a unique tag without writing anything.
  int Write(uint32_t rec, const char* bytes);
  int Append(const char* bytes, uint32_t& rec);
  // Changes go through the folder's journal (journal.h) unless the table is
  // a scratch table that nothing needs back after a crash.
  void SetJournaled(bool journaled);
  // New tag definitions, built from the records.
  int ReplaceTags(const std::vector<TagDef>& defs);
  void Rebuild();
  // Why the last write of the table or its memo failed (GBK), where there
  // is more to say than that it did.
  std::string TakeFailure();

 private:
  DbfTable() = default;
  // The table `path` in the open folder, its journal played back first
  // unless a table of the folder is open; under the registry's lock.
  static std::shared_ptr<DbfTable> OpenIn(const std::shared_ptr<const TableFolder>& folder,
                                          const std::filesystem::path& path, int& error, std::string* why);
  int Load(const std::shared_ptr<const TableFolder>& folder, const std::filesystem::path& path, std::string* why);
  int BeginWriting();
  bool Put(const void* buf, size_t n, uint64_t at);
  int LoadTags(std::string* why);
  // 1: loaded, 0: to be rebuilt, <0: an error code, the index refused.
  int LoadSidecar(const std::vector<TagDef>& defs, std::string* why);
  void SaveSidecar();
  std::string SidecarTempPrefix() const;
  void WriteBackLink();
  void BuildTag(TagIndex& tag);
  void IndexInsert(TagIndex& tag, uint32_t rec, const char* bytes);

  std::filesystem::path path_;
  std::shared_ptr<const TableFolder> folder_;
  std::string name_;     // of the table file in its folder
  std::string sidecar_;  // of the index file
  std::string failure_;
  uid_t owner_ = 0;      // the table file's, whose its memo and index must be
  int fd_ = -1;
  bool writable_ = false;
  bool journaled_ = true;
  bool writing_ = false;  // the .lvx was dropped and the header marked for this session
  bool tagsDirty_ = false;
  RecordLayout layout_;
  uint32_t hdrLen_ = 0;
  int64_t backLinkAt_ = -1;
  uint32_t recCount_ = 0;
  std::vector<char, UninitAllocator<char>> data_;
  std::unique_ptr<FptFile> memo_;
  std::vector<std::shared_ptr<TagIndex>> tags_;
  uint64_t version_ = 0;
};

// Whether a table of that folder is open in this process.
bool AnyTableOpenIn(TableFolder::Id folder);

std::filesystem::path MemoPathOf(const std::filesystem::path& dbf);
std::filesystem::path IndexPathOf(const std::filesystem::path& dbf);

}  // namespace folium::db
