/*
 * Moves invoice-detail data between a TDataPacket, the in-memory TFpmxData and the
 * one-row-per-cell table B_ZZSFPMXDATA. FromPacket builds the structure, MergeFpmxData folds a
 * second instance into a main one, SaveFpmxData writes every set as a marker row, name rows and
 * value rows, and LoadFpmxData rebuilds the sets from rows read in SETNO, RECNO, FIELDNO order.
 * Field and set names are matched without regard to letter case. Saving deletes and then inserts,
 * so callers wrap it in a TFpmxTransaction, which rolls back unless Commit is reached.
 */
#include "tax/special/ZzsfpmxData.h"

#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DataRoot.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/ui/XmlDataSet.h"

#include <algorithm>
#include <string>

namespace tax {

namespace {

// Shared by load and delete; the parameters are bound in the order code, year, month.
constexpr const char* kKey = "REPORTCODE=? and SSQYEAR=? and SSQMONTH=?";

std::vector<std::string> NamesOf(const TDataPacket& packet) {
  std::vector<std::string> names;
  for (const TPacketField& f : packet.Fields) names.push_back(f.Name);
  return names;
}

// Linear search that returns the first case-insensitive match.
int IndexOf(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (rtl::SameText(names[i], name)) return static_cast<int>(i);
  return -1;
}

// Each source field must match the target's field at the same position. A source with fewer fields
// still passes, and the target's extra columns stay "" in the copied rows. On a mismatch both sets
// are left untouched. Copied rows are padded or cut to the target's width. The source rows are
// cleared afterwards, so merging the same source twice adds nothing the second time.
void AppendNested(TFpmxSet& target, TFpmxSet& source) {
  for (size_t i = 0; i < source.Fields.size(); ++i)
    if (i >= target.Fields.size() || !rtl::SameText(target.Fields[i], source.Fields[i])) {
      ShowMessageBox(nullptr, "数据结构不对应，数据操作终止！", 6);
      return;
    }
  for (auto& row : source.Rows) {
    std::vector<std::string> copied(target.Fields.size());
    for (size_t i = 0; i < row.size() && i < copied.size(); ++i) copied[i] = row[i];
    target.Rows.push_back(std::move(copied));
  }
  source.Rows.clear();
}

}  // namespace

// "a,,b" gives {"a", "", "b"}, ",x" gives {"", "x"} and "" gives {""}, so the result always has at
// least one piece.
std::vector<std::string> SplitAtChar(const std::string& text, char separator) {
  std::vector<std::string> pieces(1);
  for (char c : text)
    if (c == separator) pieces.emplace_back();
    else pieces.back() += c;
  return pieces;
}

// ",a.zip,b.zip" gives {"a.zip", "b.zip"}: the leading comma's empty first piece is dropped, and
// "" gives an empty list.
std::vector<std::string> ImportedFileNames(const std::string& impFile) {
  std::vector<std::string> names = SplitAtChar(impFile, ',');
  std::erase_if(names, [](const std::string& n) { return n.empty(); });
  return names;
}

int TFpmxSet::FieldIndex(const std::string& name) const { return IndexOf(Fields, name); }

// Only the packet's first row becomes the main record; it is padded or cut to the field count, and
// any further main rows are ignored. Nested packets keep all of their rows as given.
TFpmxData TFpmxData::FromPacket(const TDataPacket& packet) {
  TFpmxData data;
  data.Fields = NamesOf(packet);
  if (!packet.Rows.empty()) {
    data.Record = packet.Rows.front();
    data.Record.resize(data.Fields.size());
    data.FHasRecord = true;
  }
  for (const TNestedPacket& n : packet.Nested) data.Sets.push_back({n.Name, NamesOf(n.Packet), n.Packet.Rows});
  return data;
}

// Replaces any existing record with an empty one.
void TFpmxData::Append() {
  Record.assign(Fields.size(), std::string());
  FHasRecord = true;
}

std::string TFpmxData::Value(const std::string& field) const {
  const int i = IndexOf(Fields, field);
  // A missing record and an unknown field both yield "", which cannot be told apart from a stored
  // empty value.
  return FHasRecord && i >= 0 ? Record[i] : std::string();
}

void TFpmxData::SetValue(const std::string& field, const std::string& value) {
  if (!FHasRecord) return;
  int i = IndexOf(Fields, field);
  // Adding the field also grows Record, so Fields and Record keep the same length.
  if (i < 0) {
    Fields.push_back(field);
    Record.resize(Fields.size());
    i = static_cast<int>(Fields.size()) - 1;
  }
  Record[i] = value;
}

// The returned pointer points into Sets and becomes invalid once Sets grows.
TFpmxSet* TFpmxData::Set(const std::string& name) {
  for (TFpmxSet& s : Sets)
    if (rtl::SameText(s.Name, name)) return &s;
  return nullptr;
}

const TFpmxSet* TFpmxData::Set(const std::string& name) const { return const_cast<TFpmxData*>(this)->Set(name); }

// Every field list is kept, so a later Append or load fills the same structure.
void TFpmxData::Clear() {
  Record.clear();
  FHasRecord = false;
  for (TFpmxSet& s : Sets) s.Rows.clear();
}

void MergeFpmxData(TFpmxData& main, TFpmxData& source) {
  // Copies only fields that main already has, so SetValue never adds fields here. A source without
  // a record gives "" for each of them, which blanks those fields in main. Sets that exist on only
  // one side are skipped.
  if (!main.FHasRecord) main.Append();
  for (size_t i = 0; i < source.Fields.size(); ++i)
    if (IndexOf(main.Fields, source.Fields[i]) >= 0) main.SetValue(source.Fields[i], source.Value(source.Fields[i]));
  for (TFpmxSet& from : source.Sets)
    if (TFpmxSet* to = main.Set(from.Name)) AppendNested(*to, from);
}

TDBBase& FpmxDb() {
  if (!G_DBBase) throw rtl::Exception("数据库未打开");
  return *G_DBBase;
}

// Runs kFpmxDataTableSql on every call; each load, delete and save calls it first.
void EnsureFpmxDataTable(TDBBase& db) {
  db.ExecSQL(kFpmxDataTableSql);
}

// Builds into a local TFpmxData and moves it into `data` only at the end. The ordering RECNO -2,
// then -1, then 0 and up inside each SETNO means that a set's row count and field names are known
// before any of its values arrive.
bool LoadFpmxData(TDBBase& db, const std::string& code, const std::string& year, const std::string& month,
                  TFpmxData& data) {
  EnsureFpmxDataTable(db);
  TDBQuery q(db.Connection());
  q.Open(std::string("select SETNO, SETNAME, RECNO, FIELDNO, VALUE from B_ZZSFPMXDATA where ") + kKey +
             " order by SETNO, RECNO, FIELDNO",
         {code, year, month});
  if (q.IsEmpty()) return false;
  TFpmxData loaded;
  // Rows are ordered: a set's marker, then its names, then its records.
  TFpmxSet* set = nullptr;
  int current = -1;
  for (; !q.Eof(); q.Next()) {
    const int setNo = q.Fields(0).AsInteger();
    const int rec = q.Fields(2).AsInteger();
    const int field = q.Fields(3).AsInteger();
    const std::string value = q.Fields(4).AsString();
    // Each new SETNO starts a new nested set, named from that set's first row. SETNO 0, or any
    // value that is not positive, routes the rows to the main record.
    if (setNo != current) {
      current = setNo;
      if (setNo > 0) {
        loaded.Sets.push_back({q.Fields(1).AsString(), {}, {}});
        set = &loaded.Sets.back();
      } else {
        set = nullptr;
      }
    }
    std::vector<std::string>& fields = set ? set->Fields : loaded.Fields;
    if (rec == -2) {
      const int count = rtl::StrToIntDef(value, 0);
      // For a nested set the marker allocates that many empty rows, and a negative count becomes
      // zero; for example, "3" gives three rows. For the main set the marker only records whether
      // the record exists.
      if (set) set->Rows.assign(std::max(0, count), {});
      else loaded.FHasRecord = count > 0;
    } else if (rec == -1) {
      // Field numbers of 10000 and above are ignored, so a damaged FIELDNO cannot force a huge
      // resize; gaps get empty names.
      if (field >= 0 && field < 10000) {
        if (fields.size() <= static_cast<size_t>(field)) fields.resize(field + 1);
        fields[field] = value;
      }
    } else {
      std::vector<std::string>* row = nullptr;
      // A value is kept only if its record lies within the marker's count (for the main set, only
      // record 0 when the marker allowed it) and its field number has a name.
      if (set && rec < static_cast<int>(set->Rows.size())) row = &set->Rows[rec];
      else if (!set && rec == 0 && loaded.FHasRecord) row = &loaded.Record;
      if (!row || field < 0 || field >= static_cast<int>(fields.size())) continue;
      row->resize(fields.size());
      (*row)[field] = value;
    }
  }
  // Pads or cuts every row to exactly its set's field count, whatever cells were present.
  if (loaded.FHasRecord) loaded.Record.resize(loaded.Fields.size());
  for (TFpmxSet& s : loaded.Sets)
    for (auto& row : s.Rows) row.resize(s.Fields.size());
  data = std::move(loaded);
  return true;
}

void DeleteFpmxData(TDBBase& db, const std::string& code, const std::string& year, const std::string& month) {
  EnsureFpmxDataTable(db);
  db.ExecParams(std::string("delete from B_ZZSFPMXDATA where ") + kKey, {code, year, month});
}

// Writes the main data as set 0 with an empty name and 0 or 1 rows, and the nested sets as 1, 2, …
// in vector order. For example, a main set with three fields and one record writes 1 + 3 + 3 = 7
// rows. Values beyond a set's field count are not written.
void SaveFpmxData(TDBBase& db, const std::string& code, const std::string& year, const std::string& month,
                  const TFpmxData& data) {
  DeleteFpmxData(db, code, year, month);
  TDBQuery q(db.Connection());
  const std::string insert =
      "insert into B_ZZSFPMXDATA (REPORTCODE, SSQYEAR, SSQMONTH, SETNO, SETNAME, RECNO, FIELDNO, VALUE) "
      "values (?, ?, ?, ?, ?, ?, ?, ?)";
  auto put = [&](int setNo, const std::string& name, int rec, int field, const std::string& value) {
    q.ExecSQL(insert, {code, year, month, setNo, name, rec, field, value});
  };
  auto putSet = [&](int setNo, const std::string& name, const std::vector<std::string>& fields,
                    const std::vector<std::vector<std::string>>& rows) {
    put(setNo, name, -2, -1, std::to_string(rows.size()));
    for (size_t f = 0; f < fields.size(); ++f) put(setNo, name, -1, static_cast<int>(f), fields[f]);
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t f = 0; f < rows[r].size() && f < fields.size(); ++f)
        put(setNo, name, static_cast<int>(r), static_cast<int>(f), rows[r][f]);
  };
  std::vector<std::vector<std::string>> main;
  if (data.FHasRecord) main.push_back(data.Record);
  putSet(0, "", data.Fields, main);
  for (size_t s = 0; s < data.Sets.size(); ++s)
    putSet(static_cast<int>(s) + 1, data.Sets[s].Name, data.Sets[s].Fields, data.Sets[s].Rows);
}

std::string FpmxInstanceFolder(const std::string& code, const std::string& year, const std::string& month) {
  const std::string root = G_Global ? G_Global->FDataPath : std::string();
  // The root is concatenated directly, so FDataPath is expected to end in a separator; without
  // G_Global the result is a relative path.
  return root + "ZZSFPMX\\data\\" + year + "\\" + code + "_" + year + "_" + month + "\\";
}

std::string FpmxConfigFolder() {
  return (G_Global ? G_Global->FDataPath : std::string()) + "ZZSFPMX\\config\\";
}

// The transaction starts at construction, so the object's scope is the transaction's scope.
TFpmxTransaction::TFpmxTransaction(TDBBase& db) : FDb(db) { FDb.BeginTrans(); }

TFpmxTransaction::~TFpmxTransaction() {
  // FDone is set only after CommitTrans returns, so a failed commit still gets a rollback attempt.
  // Errors from that rollback are swallowed because a destructor must not throw.
  if (!FDone) {
    try {
      FDb.RollbackTrans();
    } catch (...) {
    }
  }
}

void TFpmxTransaction::Commit() {
  FDb.CommitTrans();
  FDone = true;
}

}  // namespace tax
