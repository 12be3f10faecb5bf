#pragma once
// One connection to an application database with the query helpers the
// application runs its statements through.
//
// The databases are SQLite files (platform/db): a data folder's
// "DB\Tax.db". Statements name their parameters ":name" and take their
// values by position; nothing from outside is ever pasted into a statement.
// A query fetches its whole result when it opens, so it can be walked,
// counted and kept while other statements run on the same connection.
//
// There is no workgroup file, user id or password: a SQLite file is guarded
// by the file system, so Open takes only the data folder.

#include "platform/db/database.h"
#include "rtl/Variants.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tax {

using TDBValues = platform::DbValues;

// A field of the current row. Null reads as 0, "", false and date 0.
class TDBField {
 public:
  TDBField(std::string name, rtl::Variant value) : FName(std::move(name)), FValue(std::move(value)) {}
  const std::string& FieldName() const noexcept { return FName; }
  const rtl::Variant& Value() const noexcept { return FValue; }
  bool IsNull() const noexcept { return FValue.IsNull() || FValue.IsEmpty(); }
  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  bool AsBoolean() const;
  double AsDateTime() const;

 private:
  std::string FName;
  rtl::Variant FValue;
};

class TDBQuery {
 public:
  explicit TDBQuery(platform::DbConnection& db) : FDb(&db) {}

  // Opens a select; the first row is current.
  void Open(std::string_view sql, const TDBValues& values = {});
  // Runs a statement that returns no rows; the rows it changed.
  int ExecSQL(std::string_view sql, const TDBValues& values = {});
  void Close();

  bool Active() const noexcept { return FActive; }
  bool Eof() const noexcept { return FRow >= FRows.size(); }
  bool IsEmpty() const noexcept { return FRows.empty(); }
  int RecordCount() const noexcept { return static_cast<int>(FRows.size()); }
  void First() noexcept { FRow = 0; }
  void Next() noexcept {
    if (FRow < FRows.size()) ++FRow;
  }
  int RowsAffected() const noexcept { return FRowsAffected; }

  int FieldCount() const noexcept { return static_cast<int>(FNames.size()); }
  const std::string& FieldName(int i) const { return FNames.at(i); }
  // By position or by name without regard to case; a missing field raises
  // "Field 'X' not found", reading past the last row raises too.
  TDBField Fields(int i) const;
  TDBField FieldByName(std::string_view name) const;
  int FindField(std::string_view name) const noexcept;  // -1 when missing

 private:
  const rtl::Variant& Cell(int column) const;

  platform::DbConnection* FDb;
  std::vector<std::string> FNames;
  std::vector<std::vector<rtl::Variant>> FRows;
  size_t FRow = 0;
  bool FActive = false;
  int FRowsAffected = 0;
};

class TDBBase {
 public:
  TDBBase();
  ~TDBBase();
  TDBBase(const TDBBase&) = delete;
  TDBBase& operator=(const TDBBase&) = delete;

  // Opens the data folder's (stored path) "DB\Tax.db"; with compact, the
  // file is compacted first (CompactWithBackup), whose outcome does not
  // change the result. False on any error; the object stays closed.
  bool Open(std::string_view dataFolder, bool compact);
  bool Connected() const noexcept { return FConnection != nullptr; }
  // Queries made by NewQuery must be gone first.
  void Close() noexcept;

  // The caller owns the query. The connection must outlive it.
  std::unique_ptr<TDBQuery> NewQuery();
  int ExecSQL(std::string_view sql);
  int ExecSQLOn(TDBQuery& query, std::string_view sql);
  int ExecSQLParams(TDBQuery& query, std::string_view sql, const TDBValues& values);
  int ExecParams(std::string_view sql, const TDBValues& values);
  bool OpenSQL(TDBQuery& query, std::string_view sql);
  bool OpenSQLParams(TDBQuery& query, std::string_view sql, const TDBValues& values);
  bool HasRows(std::string_view sql, const TDBValues& values = {});

  // The object's own query; callers keep statements on it between calls.
  TDBQuery& SharedQuery();
  platform::DbConnection& Connection();

  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();

 private:
  std::unique_ptr<platform::DbConnection> FConnection;
  std::unique_ptr<TDBQuery> FSharedQuery;
};

// The database file of a data folder: data folder + "DB\Tax.db".
std::string DatabaseFileOf(std::string_view dataFolder);

// Compacts the data folder's database keeping the old file as ".bak"
// (platform::CompactDatabaseFile); false leaves the database as it was.
bool CompactWithBackup(std::string_view dataFolder);
bool CompactDatabase(std::string_view databaseFile);

}  // namespace tax
