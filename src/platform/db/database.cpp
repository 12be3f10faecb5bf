/*
 * Wraps SQLite in a connection, a prepared statement and a transaction guard, converting every
 * text between GBK and SQLite's UTF-8 at this boundary. A statement is prepared from GBK SQL,
 * given values by Bind, then run by Step. Any commit, explicit or the implicit one of a writing
 * statement outside a transaction, first passes the PassChange gate for FileChange::Commit. Column
 * turns each value back into a Variant from its storage class and its column's declared type.
 * Failures leave as EDatabaseError.
 */
#include "platform/db/database.h"

#include "platform/codec/codec.h"
#include "platform/fs/changes.h"
#include "rtl/DateUtils.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

// Appends the connection's latest SQLite message, in GBK, to the caller's label; a null handle
// leaves the label alone. It never returns, so Step needs no value after it.
[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
  std::string message(what);
  if (db) {
    message += ": ";
    message += Utf8ToGbk(sqlite3_errmsg(db));
  }
  throw EDatabaseError(message);
}

// DONE and ROW count as success too, so one check serves exec, bind and step results.
void Check(sqlite3* db, int rc, std::string_view what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) Fail(db, what);
}

// True for null, empty, or only whitespace and semicolons, so trailing ';' after one statement
// passes but a second statement does not.
bool IsBlank(const char* s) {
  for (; s && *s; ++s)
    if (!std::isspace(static_cast<unsigned char>(*s)) && *s != ';') return false;
  return true;
}

// Matches only the start of the declaration, upper-casing the declaration but not `kind`:
// "datetime default 0" matches DATETIME, and "BOOLEAN" matches BOOL.
bool DeclaredAs(const char* decl, std::string_view kind) {
  if (!decl) return false;
  std::string_view d(decl);
  if (d.size() < kind.size()) return false;
  for (size_t i = 0; i < kind.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(d[i])) != kind[i]) return false;
  return true;
}

// Reads exactly `n` digits at `at`; a short text or a non-digit clears `ok` and gives 0. Since
// `ok` is only ever cleared, several reads can be tested once.
int Digits(std::string_view s, size_t at, size_t n, bool& ok) {
  int v = 0;
  if (at + n > s.size()) { ok = false; return 0; }
  for (size_t i = at; i < at + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) { ok = false; return 0; }
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

// --- date-time texts ---------------------------------------------------------

std::string FormatDbDateTime(double value) {
  int y, mo, d, h, mi, s, ms;
  rtl::DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  char buf[40];
  if (ms)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

bool ParseDbDateTime(std::string_view t, double& value) {
  bool ok = true;
  // Digits clears ok for any text shorter than ten bytes, so t[4] and t[7] are read only once they
  // exist.
  int y = Digits(t, 0, 4, ok), mo = Digits(t, 5, 2, ok), d = Digits(t, 8, 2, ok);
  if (!ok || t[4] != '-' || t[7] != '-') return false;
  int h = 0, mi = 0, s = 0, ms = 0;
  // After the date comes a space or 'T', then hh:nn; a length of 11 to 15 fails in Digits.
  if (t.size() > 10) {
    if (t[10] != ' ' && t[10] != 'T') return false;
    h = Digits(t, 11, 2, ok);
    mi = Digits(t, 14, 2, ok);
    if (!ok || t[13] != ':') return false;
    if (t.size() > 16) {
      if (t[16] != ':') return false;
      s = Digits(t, 17, 2, ok);
      if (!ok) return false;
      if (t.size() > 19) {
        // One to three fraction digits: a text of 24 bytes or more is refused.
        if (t[19] != '.' || t.size() > 23) return false;
        int n = static_cast<int>(t.size()) - 20;
        ms = Digits(t, 20, n, ok);
        if (!ok || n == 0) return false;
        // Scales the fraction to milliseconds: ".5" has n 1, and ms goes 5, 50, 500.
        for (int i = n; i < 3; ++i) ms *= 10;
      }
    } else if (t.size() != 16) {
      return false;
    }
  }
  // Field ranges are not checked here; TryEncodeDateTime's result is returned as is.
  return rtl::TryEncodeDateTime(y, mo, d, h, mi, s, ms, value);
}

// --- connection --------------------------------------------------------------

DbConnection::DbConnection(const std::filesystem::path& file, Mode mode) : FFile(file) {
  // NOMUTEX drops SQLite's locking of the handle, so a connection must be used by one thread at a
  // time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == Mode::Create) flags |= SQLITE_OPEN_CREATE;
  if (mode == Mode::NoLink) flags |= SQLITE_OPEN_NOFOLLOW;
  int rc = sqlite3_open_v2(file.c_str(), &FDb, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = "无法打开数据库 " + Utf8ToGbk(file.string());
    if (FDb) {
      message += ": ";
      message += Utf8ToGbk(sqlite3_errmsg(FDb));
      sqlite3_close(FDb);
      FDb = nullptr;
    }
    throw EDatabaseError(message);
  }
  // Tax and Pyr share the system database: wait for the other's lock a while.
  sqlite3_busy_timeout(FDb, 5000);
  sqlite3_extended_result_codes(FDb, 1);
  // A file that is not a database shows itself on the first read.
  char* err = nullptr;
  // Opening does not read the file; this query does. The handle is closed here because a throwing
  // constructor's destructor never runs.
  if (sqlite3_exec(FDb, "select count(*) from sqlite_master", nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = "无法打开数据库 " + Utf8ToGbk(file.string());
    if (err) {
      message += ": ";
      message += Utf8ToGbk(err);
      sqlite3_free(err);
    }
    sqlite3_close(FDb);
    FDb = nullptr;
    throw EDatabaseError(message);
  }
  RemoveStaleCompactionFiles(file);
}

DbConnection::~DbConnection() {
  if (FDb) sqlite3_close_v2(FDb);
}

// The copy supplies the terminating NUL that sqlite3_exec needs; the script goes in unconverted.
void DbConnection::ExecScript(std::string_view utf8Script) {
  std::string script(utf8Script);
  char* err = nullptr;
  if (sqlite3_exec(FDb, script.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? Utf8ToGbk(err) : std::string("script failed");
    sqlite3_free(err);
    throw EDatabaseError(message);
  }
}

void DbConnection::Begin() { Check(FDb, sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr), "BEGIN"); }
void DbConnection::Commit() {
  // The gate is asked before SQLite; a refusal throws with nothing committed and the transaction
  // still open.
  if (PassChange(FileChange::Commit)) throw EDatabaseError("COMMIT: 磁盘写入失败");
  Check(FDb, sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr), "COMMIT");
}
void DbConnection::Rollback() {
  Check(FDb, sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr), "ROLLBACK");
}
bool DbConnection::InTransaction() const noexcept { return FDb && !sqlite3_get_autocommit(FDb); }
int64_t DbConnection::Changes() const noexcept { return sqlite3_changes64(FDb); }

// --- statement ---------------------------------------------------------------

DbStatement::DbStatement(DbConnection& db, std::string_view gbkSql) : FDb(db) {
  std::string sql = GbkToUtf8(gbkSql);
  const char* tail = nullptr;
  // The length includes the NUL, which spares SQLite a copy; tail points past the first statement.
  int rc = sqlite3_prepare_v2(db.Handle(), sql.c_str(), static_cast<int>(sql.size() + 1), &FStmt, &tail);
  if (rc != SQLITE_OK) Fail(db.Handle(), "SQL");
  // Text of only comments or whitespace prepares as OK but yields no statement.
  if (!FStmt) throw EDatabaseError("SQL: empty statement");
  if (!IsBlank(tail)) {
    sqlite3_finalize(FStmt);
    FStmt = nullptr;
    throw EDatabaseError("SQL: one statement at a time");
  }
}

DbStatement::~DbStatement() { sqlite3_finalize(FStmt); }

int DbStatement::ParamCount() const noexcept { return sqlite3_bind_parameter_count(FStmt); }

void DbStatement::Bind(const DbValues& values) {
  sqlite3* h = FDb.Handle();
  int n = ParamCount();
  if (static_cast<int>(values.size()) != n)
    throw EDatabaseError("SQL: " + std::to_string(n) + " parameters, " +
                         std::to_string(values.size()) + " values");
  // The count check comes first, so a mismatch leaves the old bindings; reset then lets the
  // statement run again.
  sqlite3_reset(FStmt);
  sqlite3_clear_bindings(FStmt);
  for (int i = 0; i < n; ++i) {
    const rtl::Variant& v = values[i];
    int at = i + 1, rc = SQLITE_OK;
    switch (v.VarType()) {
      case rtl::varEmpty:
      case rtl::varNull: rc = sqlite3_bind_null(FStmt, at); break;
      case rtl::varBoolean: rc = sqlite3_bind_int(FStmt, at, v.AsBoolean() ? 1 : 0); break;
      case rtl::varSmallint:
      case rtl::varInteger:
      case rtl::varShortInt:
      case rtl::varByte:
      case rtl::varWord:
      case rtl::varLongWord:
      case rtl::varInt64: rc = sqlite3_bind_int64(FStmt, at, v.AsInt64()); break;
      case rtl::varSingle:
      case rtl::varDouble:
      case rtl::varCurrency: rc = sqlite3_bind_double(FStmt, at, v.AsDouble()); break;
      case rtl::varDate: {
        std::string t = FormatDbDateTime(v.AsDateTime());
        // SQLITE_TRANSIENT makes SQLite copy the text, as `t` dies at the end of this case.
        rc = sqlite3_bind_text(FStmt, at, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
      }
      default: {
        std::string t = GbkToUtf8(v.AsString());
        rc = sqlite3_bind_text(FStmt, at, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
      }
    }
    Check(h, rc, "SQL bind");
  }
}

bool DbStatement::Step() {
  // A change outside a transaction is its own commit.
  if (!sqlite3_stmt_busy(FStmt) && !sqlite3_stmt_readonly(FStmt) && sqlite3_get_autocommit(FDb.Handle()))
    if (PassChange(FileChange::Commit)) throw EDatabaseError("SQL: 磁盘写入失败");
  int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(FDb.Handle(), "SQL");
}

void DbStatement::Reset() { sqlite3_reset(FStmt); }

int DbStatement::ColumnCount() const noexcept { return sqlite3_column_count(FStmt); }

std::string DbStatement::ColumnName(int i) const {
  const char* name = sqlite3_column_name(FStmt, i);
  return name ? Utf8ToGbk(name) : std::string();
}

rtl::Variant DbStatement::Column(int i) const {
  const char* decl = sqlite3_column_decltype(FStmt, i);
  switch (sqlite3_column_type(FStmt, i)) {
    case SQLITE_NULL: return rtl::Null();
    case SQLITE_INTEGER: {
      int64_t v = sqlite3_column_int64(FStmt, i);
      if (DeclaredAs(decl, "BOOL")) return rtl::Variant(v != 0);
      if (DeclaredAs(decl, "DATETIME")) return rtl::Variant::FromDateTime(static_cast<double>(v));
      // An integer beyond 32 bits, such as 3000000000, stays a 64-bit Variant.
      if (v >= INT32_MIN && v <= INT32_MAX) return rtl::Variant(static_cast<int32_t>(v));
      return rtl::Variant(v);
    }
    case SQLITE_FLOAT: {
      double v = sqlite3_column_double(FStmt, i);
      if (DeclaredAs(decl, "DATETIME")) return rtl::Variant::FromDateTime(v);
      return rtl::Variant(v);
    }
    case SQLITE_BLOB: {
      // BLOB bytes come back unconverted; their length is asked after the pointer.
      const void* p = sqlite3_column_blob(FStmt, i);
      int n = sqlite3_column_bytes(FStmt, i);
      return rtl::Variant(std::string(static_cast<const char*>(p), static_cast<size_t>(n)));
    }
    default: {
      const unsigned char* p = sqlite3_column_text(FStmt, i);
      int n = sqlite3_column_bytes(FStmt, i);
      std::string_view text(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
      // A DATETIME text that does not parse comes back as a plain GBK string.
      if (DeclaredAs(decl, "DATETIME")) {
        double when;
        if (ParseDbDateTime(text, when)) return rtl::Variant::FromDateTime(when);
      }
      return rtl::Variant(Utf8ToGbk(text));
    }
  }
}

bool DatabaseFileIntact(const std::filesystem::path& file) {
  try {
    DbConnection db(file);
    DbStatement check(db, "PRAGMA integrity_check");
    // one row "ok", or the faults found, one a row
    return check.Step() && check.Column(0).AsString() == "ok" && !check.Step();
  } catch (const std::exception&) {
    return false;
  }
}

// --- transaction guard -------------------------------------------------------

DbTransaction::DbTransaction(DbConnection& db) : FDb(db) { FDb.Begin(); }

DbTransaction::~DbTransaction() {
  // InTransaction guards against a transaction SQLite has already ended, where ROLLBACK would
  // fail.
  if (FOpen && FDb.InTransaction()) {
    try {
      FDb.Rollback();
    } catch (...) {
      // a destructor must not throw; SQLite has already undone the work
    }
  }
}

void DbTransaction::Commit() {
  // FOpen is cleared only after Commit returns, so a failed commit is still rolled back.
  FDb.Commit();
  FOpen = false;
}

}  // namespace platform
