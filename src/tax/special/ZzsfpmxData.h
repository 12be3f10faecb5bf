#pragma once
// The data of one invoice-detail instance (one report of one month): a main
// record and nested detail sets, kept in the taxpayer's database.
//
// Table B_ZZSFPMXDATA, one row per cell, keyed by the instance
// (REPORTCODE, SSQYEAR, SSQMONTH):
//
//   SETNO  SETNAME   RECNO  FIELDNO  VALUE
//   0      ''        -2     -1       record count of the main set (0 or 1)
//   0      ''        -1     f        name of main field f
//   0      ''        0      f        value of main field f
//   n>0    set name  -2     -1       record count of nested set n
//   n>0    set name  -1     f        name of its field f
//   n>0    set name  r      f        value of field f in its record r
//
// The marker row (RECNO -2) is there for every set, so an instance without
// any record still keeps its structure; an instance without any row has no
// data yet.

#include <string>
#include <vector>

namespace tax {

class TDBBase;
struct TDataPacket;

struct TFpmxSet {
  std::string Name;
  std::vector<std::string> Fields;
  std::vector<std::vector<std::string>> Rows;  // one value per field
  // -1 when missing (letter case ignored).
  int FieldIndex(const std::string& name) const;
};

class TFpmxData {
 public:
  // The structure of the packet's skeleton (records of a packet too: its
  // first row becomes the main record).
  static TFpmxData FromPacket(const TDataPacket& packet);

  bool IsEmpty() const { return !FHasRecord; }
  // Adds the main record, every field empty.
  void Append();
  // Both ignore a missing main record; setting a field the set lacks adds it.
  std::string Value(const std::string& field) const;
  void SetValue(const std::string& field, const std::string& value);
  TFpmxSet* Set(const std::string& name);
  const TFpmxSet* Set(const std::string& name) const;
  // Records of every set dropped, the structure kept.
  void Clear();

  std::vector<std::string> Fields;
  std::vector<std::string> Record;
  std::vector<TFpmxSet> Sets;
  bool FHasRecord = false;
};

// Merges the source's record into the main record: each source field the
// main data also has is copied, and each nested set present in both moves
// its records over (appended to the target, the source emptied). A nested
// set whose fields differ by position is left alone with the box
// "数据结构不对应，数据操作终止！".
void MergeFpmxData(TFpmxData& main, TFpmxData& source);

// The pieces of `text` between the separators, empty ones kept.
std::vector<std::string> SplitAtChar(const std::string& text, char separator);
// The file names of an IMPFILE text: each preceded by a comma, empty entries
// dropped. Blanks belong to the names.
std::vector<std::string> ImportedFileNames(const std::string& impFile);

// The taxpayer's database; raises when it is not open.
TDBBase& FpmxDb();

// Creates the table when the database lacks it.
void EnsureFpmxDataTable(TDBBase& db);
// False when the instance has no data yet (`data` untouched).
bool LoadFpmxData(TDBBase& db, const std::string& code, const std::string& year, const std::string& month,
                  TFpmxData& data);
// Replaces the instance's rows; the caller holds the transaction.
void SaveFpmxData(TDBBase& db, const std::string& code, const std::string& year, const std::string& month,
                  const TFpmxData& data);
void DeleteFpmxData(TDBBase& db, const std::string& code, const std::string& year, const std::string& month);

// The work folder's "ZZSFPMX\data\" + year + "\" + code_year_month + "\",
// and its "ZZSFPMX\config\".
std::string FpmxInstanceFolder(const std::string& code, const std::string& year, const std::string& month);
std::string FpmxConfigFolder();

// Rolls back unless committed.
class TFpmxTransaction {
 public:
  explicit TFpmxTransaction(TDBBase& db);
  ~TFpmxTransaction();
  void Commit();

 private:
  TDBBase& FDb;
  bool FDone = false;
};

}  // namespace tax
