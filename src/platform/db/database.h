#pragma once
// SQLite behind the application's database connection.
//
// Texts cross this layer as GBK and are stored as UTF-8. Values are bound as
// parameters, never pasted into statements: a statement's parameters are
// the ":name" markers in its text, numbered by their first appearance, and
// values are given by position (a name used twice takes one value).
//
// Storage of the column kinds (the name prefix gives the kind):
//   N_ number     INTEGER or REAL
//   C_ text       TEXT COLLATE NOCASE
//   L_ yes/no     BOOLEAN, stored 0/1, read back as varBoolean
//   D_ date-time  DATETIME, stored as "yyyy-mm-dd hh:nn:ss[.zzz]" so that
//                 the text order is the time order; read back as varDate
// Columns are typed by their declaration, so only a column read directly
// (not an expression) gets the Boolean and date-time kinds back.

#include "rtl/Variants.h"
#include "rtl/exceptions.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// Any failure of the database library, with its message in GBK.
class EDatabaseError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

using DbValues = std::vector<rtl::Variant>;

class DbConnection {
 public:
  enum class Mode { ReadWrite, Create, NoLink };

  // Opens an existing file (ReadWrite) or creates it when missing (Create).
  // NoLink: an existing file by a path with no symbolic link on it, nor on
  // the path of a database it attaches (or writes with VACUUM INTO).
  // Raises EDatabaseError.
  explicit DbConnection(const std::filesystem::path& file, Mode mode = Mode::ReadWrite);
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  const std::filesystem::path& File() const noexcept { return FFile; }

  // Runs a script of statements written by the program (the schema); never
  // pass outside text here. The script is UTF-8.
  void ExecScript(std::string_view utf8Script);

  // Transactions; InTransaction tells whether one is open.
  void Begin();
  void Commit();
  void Rollback();
  bool InTransaction() const noexcept;

  // Rows changed by the last insert, update or delete.
  int64_t Changes() const noexcept;

  sqlite3* Handle() const noexcept { return FDb; }

 private:
  std::filesystem::path FFile;
  sqlite3* FDb = nullptr;
};

// One prepared statement. It must not outlive its connection.
class DbStatement {
 public:
  // Raises EDatabaseError for a bad statement and for more than one
  // statement in the text.
  DbStatement(DbConnection& db, std::string_view gbkSql);
  ~DbStatement();
  DbStatement(const DbStatement&) = delete;
  DbStatement& operator=(const DbStatement&) = delete;

  int ParamCount() const noexcept;
  // Binds values by position; their number must equal ParamCount.
  void Bind(const DbValues& values);

  // Next row: true when one is there, false when done.
  bool Step();
  void Reset();

  int ColumnCount() const noexcept;
  std::string ColumnName(int i) const;  // GBK
  rtl::Variant Column(int i) const;

 private:
  DbConnection& FDb;
  sqlite3_stmt* FStmt = nullptr;
};

// Rolls back unless committed.
class DbTransaction {
 public:
  explicit DbTransaction(DbConnection& db);
  ~DbTransaction();
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;
  void Commit();

 private:
  DbConnection& FDb;
  bool FOpen = true;
};

// The stored form of a date-time and back. ParseDbDateTime accepts
// "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.zzz]]" (also with a "T").
std::string FormatDbDateTime(double value);
bool ParseDbDateTime(std::string_view text, double& value);

// Compacts a database file (VACUUM INTO a temporary file beside it) and
// swaps the result in. The old file is first copied to file + ".bak", which
// is kept. The original changes only by one rename of a complete, checked
// copy, so any failure leaves it as it was; `reason` says why it failed.
// Only the user's own plain file with one name is compacted: a link, a fifo,
// a second name or another user's file at the name is refused, `reason`
// naming it ("<file> 是符号链接"), and nothing it leads to is read or
// written; nor is a file put at the name while the compaction runs.
bool CompactDatabaseFile(const std::filesystem::path& file, std::string* reason = nullptr);

// Whether the file opens as a database and every page of it passes SQLite's
// integrity check. Raises nothing; a missing file is not intact.
bool DatabaseFileIntact(const std::filesystem::path& file);

// Removes the temporary copy, its journal and the backup's temporary file
// that a compaction killed part way left beside `file`; those of a
// compaction still running in another process stay. Opening a connection
// does this.
void RemoveStaleCompactionFiles(const std::filesystem::path& file);

}  // namespace platform
