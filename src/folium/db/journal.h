#pragma once
// The table files' changes since the last commit, kept undoable, so that a
// reporting unit's tables are found as one save left them, whatever moment
// the process died.
//
// Before a byte of a table or memo file is overwritten for the first time
// since the last commit, its old content (with the rest of its 64 KiB
// chunk) goes to the journal of the file's folder ("~journal.lvj"); before
// a file grows, its old size does. A commit
// syncs the changed files and removes the journal. A journal found when the
// first table of its folder opens belongs to a process that died before its
// commit: it is played back first (old bytes written back, files cut to
// their old size), so the files are as the last commit left them.
//
// The journal, little-endian:
//   offset size
//        0    8  magic "LVJRNL1\n"
//   then records, each:
//        0    4  name length n (the file's name in the folder)
//        4    n  name
//      4+n    8  the file's size at its first change since the commit
//     12+n    8  offset of the old bytes
//     20+n    4  their length m (0: the record only gives the size)
//     24+n    m  the old bytes
//   24+n+m    8  checksum of the record's bytes before it
// A torn last record fails its checksum; the write it would have covered
// never started, since a file is changed only once its record is written
// and synced. A whole record whose name is anything but one name of the
// folder (empty, ".", "..", a slash or a NUL in it) is damage: nothing of
// the journal is played.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "folium/db/table_folder.h"

namespace folium::db {

// The journal's name in a table folder.
inline constexpr const char* kJournalName = "~journal.lvj";

// Writes the bytes at `at` of the file `name` of the folder, open as fd,
// journaling first what they replace. The journal is made with the file's
// access (its bits, group and ACL entries, rtl/FileAccess.h), less any
// write permission but the owner's. When a more private file joins it, a
// new journal as private as both takes its place, so no one the file keeps
// out reads its bytes, not even through a descriptor opened earlier. False
// when the journal or the write failed; `why` (GBK) then names the journal
// and says why where there is more to say than a failed write.
bool JournaledWrite(const std::shared_ptr<const TableFolder>& folder, const std::string& name, int fd,
                    const void* buf, size_t n, uint64_t at, std::string& why);

// Syncs every file changed since the last commit and removes the journals;
// false when one of them could not be synced or removed (its journal then
// stays, and the changes with it until a commit succeeds).
bool CommitTableChanges();

// Commits the changes of the file's folder when the file has some: before
// the file is replaced by a new one, which a playback must not touch.
bool CommitFileChanges(const TableFolder& folder, const std::string& name);
bool CommitFileChanges(const std::filesystem::path& file);

// A save that failed part way: unless a later commit succeeds, the engine's
// close undoes the changes since the last commit instead of committing them.
void UndoTableChangesAtClose();

// When the engine closes, after its tables: commits (or undoes, see above)
// and forgets the journals. What cannot be committed or undone stays on the
// disk for the next open.
void CloseTableJournals();

// Plays back and removes a journal left in the folder of the table `name`;
// true when there was none or it was played back. Never while this process
// journals the folder. Only a journal that is a plain file of this user's
// with no other name, that no one else may write, is played, and only when
// each of its records names one file of the folder: a table or memo file
// (or the table's own, whatever their names), each such a file too.
// Otherwise nothing is written, the journal stays, and false comes with
// `why` (GBK) naming the file and what it is.
bool RecoverTableFolder(const TableFolder& folder, const std::string& name, std::string* why = nullptr);

// Forgets the journals without committing or undoing them, as a process
// that died would; for tests that play such a death.
void AbandonTableJournals();

}  // namespace folium::db
