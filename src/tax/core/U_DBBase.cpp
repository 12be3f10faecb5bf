/*
 * Wraps one SQLite connection and queries that read every result row into memory when they open.
 * TDBQuery::Open copies the column names and rows, so Eof, Next and the field readers walk vectors
 * after the statement is gone. ExecSQL steps a statement to its end and takes the change count
 * from the connection. TDBBase owns the connection and a shared query that points at it, so it
 * always drops the query before the connection. Field names match without regard to ASCII case,
 * and null cells read as zero values.
 */
#include "tax/core/U_DBBase.h"

#include "platform/fs/path.h"
#include "tax/core/U_PubFunc.h"

#include <cctype>

namespace tax {

namespace {

// Lengths are compared first; bytes are then compared through tolower on unsigned char, so
// "N_Type" matches "n_type" and no negative char reaches tolower.
bool SameFieldName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

// --- fields ------------------------------------------------------------------

std::string TDBField::AsString() const { return IsNull() ? std::string() : FValue.AsString(); }
// Null or empty values return 0 without converting, so reading a null cell never raises here.
int32_t TDBField::AsInteger() const { return IsNull() ? 0 : FValue.AsInteger(); }
int64_t TDBField::AsInt64() const { return IsNull() ? 0 : FValue.AsInt64(); }
double TDBField::AsFloat() const { return IsNull() ? 0.0 : FValue.AsDouble(); }
bool TDBField::AsBoolean() const { return IsNull() ? false : FValue.AsBoolean(); }
double TDBField::AsDateTime() const { return IsNull() ? 0.0 : FValue.AsDateTime(); }

// --- queries -----------------------------------------------------------------

void TDBQuery::Close() {
  // FRowsAffected is kept; only ExecSQL sets it.
  FNames.clear();
  FRows.clear();
  FRow = 0;
  FActive = false;
}

void TDBQuery::Open(std::string_view sql, const TDBValues& values) {
  // Closing first means a statement that raises leaves the query inactive, not showing the
  // previous result.
  Close();
  platform::DbStatement st(*FDb, sql);
  st.Bind(values);
  const int n = st.ColumnCount();
  for (int i = 0; i < n; ++i) FNames.push_back(st.ColumnName(i));
  while (st.Step()) {
    std::vector<rtl::Variant> row;
    row.reserve(n);
    for (int i = 0; i < n; ++i) row.push_back(st.Column(i));
    FRows.push_back(std::move(row));
  }
  // Reached only after every row is read, so a raise during Step leaves Active false.
  FActive = true;
}

int TDBQuery::ExecSQL(std::string_view sql, const TDBValues& values) {
  Close();
  platform::DbStatement st(*FDb, sql);
  st.Bind(values);
  // Rows a statement yields are discarded; stepping to the end makes the whole statement run.
  while (st.Step()) {
  }
  // The count is read from the connection, not the statement.
  FRowsAffected = static_cast<int>(FDb->Changes());
  return FRowsAffected;
}

// With repeated names the first column wins, e.g. two "ID" columns give the index of the first.
int TDBQuery::FindField(std::string_view name) const noexcept {
  for (size_t i = 0; i < FNames.size(); ++i)
    if (SameFieldName(FNames[i], name)) return static_cast<int>(i);
  return -1;
}

// The Eof check guards the row index; at() raises for a column past the row's end.
const rtl::Variant& TDBQuery::Cell(int column) const {
  if (Eof()) throw rtl::Exception("Cannot perform this operation on a closed or empty dataset");
  return FRows[FRow].at(static_cast<size_t>(column));
}

TDBField TDBQuery::Fields(int i) const { return TDBField(FNames.at(static_cast<size_t>(i)), Cell(i)); }

TDBField TDBQuery::FieldByName(std::string_view name) const {
  int i = FindField(name);
  if (i < 0) throw rtl::Exception("Field '" + std::string(name) + "' not found");
  return Fields(i);
}

// --- connection --------------------------------------------------------------

std::string DatabaseFileOf(std::string_view dataFolder) { return JoinPath(std::string(dataFolder), "DB\\Tax.db"); }

bool CompactDatabase(std::string_view databaseFile) {
  return platform::CompactDatabaseFile(platform::ResolveStoredPath(databaseFile));
}

bool CompactWithBackup(std::string_view dataFolder) { return CompactDatabase(DatabaseFileOf(dataFolder)); }

TDBBase::TDBBase() = default;

// The query holds a pointer to the connection, so it is released first.
TDBBase::~TDBBase() {
  FSharedQuery.reset();
  FConnection.reset();
}

// Both are reset first, so reopening releases the old connection before compaction touches the
// file; the compaction result is ignored.
bool TDBBase::Open(std::string_view dataFolder, bool compact) {
  FSharedQuery.reset();
  FConnection.reset();
  try {
    if (compact) CompactWithBackup(dataFolder);
    FConnection = std::make_unique<platform::DbConnection>(
        platform::ResolveStoredPath(DatabaseFileOf(dataFolder)));
    FSharedQuery = std::make_unique<TDBQuery>(*FConnection);
    return true;
  } catch (...) {
    FSharedQuery.reset();
    FConnection.reset();
    return false;
  }
}

void TDBBase::Close() noexcept {
  FSharedQuery.reset();
  FConnection.reset();
}

platform::DbConnection& TDBBase::Connection() {
  if (!FConnection) throw rtl::Exception("Connection not open");
  return *FConnection;
}

std::unique_ptr<TDBQuery> TDBBase::NewQuery() { return std::make_unique<TDBQuery>(Connection()); }

// Connection() is called only for its check: it raises when closed, and Open sets both pointers
// together, so the shared query is never null here.
TDBQuery& TDBBase::SharedQuery() {
  Connection();
  return *FSharedQuery;
}

// Each call makes a query that is destroyed on return; only the change count is kept.
int TDBBase::ExecSQL(std::string_view sql) { return NewQuery()->ExecSQL(sql); }
int TDBBase::ExecSQLOn(TDBQuery& query, std::string_view sql) { return query.ExecSQL(sql); }
int TDBBase::ExecSQLParams(TDBQuery& query, std::string_view sql, const TDBValues& values) {
  return query.ExecSQL(sql, values);
}
int TDBBase::ExecParams(std::string_view sql, const TDBValues& values) { return NewQuery()->ExecSQL(sql, values); }

// Always true; failures arrive as exceptions from Open.
bool TDBBase::OpenSQL(TDBQuery& query, std::string_view sql) {
  query.Open(sql);
  return true;
}

bool TDBBase::OpenSQLParams(TDBQuery& query, std::string_view sql, const TDBValues& values) {
  query.Open(sql, values);
  return true;
}

// The whole result is loaded just to test for emptiness.
bool TDBBase::HasRows(std::string_view sql, const TDBValues& values) {
  auto q = NewQuery();
  q->Open(sql, values);
  return !q->IsEmpty();
}

// These raise through Connection() when no connection is open.
void TDBBase::BeginTrans() { Connection().Begin(); }
void TDBBase::CommitTrans() { Connection().Commit(); }
void TDBBase::RollbackTrans() { Connection().Rollback(); }

}  // namespace tax
