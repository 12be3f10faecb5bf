#pragma once
// The sorted view of a planar report's rows over any IDataset: an in-memory
// list of sort keys, each with its record's physical number, in key order
// (or insertion order when unsorted); the cursor follows the list and moves
// the dataset to the record of the current entry.
//
// TrpSortDataset builds the keys from a report's sort settings; the report
// data's subclass answers the field lookup, the code table and visibility.

#include <cstdint>
#include <string>
#include <vector>

#include "folium/db/uDataSet.h"
#include "folium/db/urpSortInfo.h"
#include "rtl/Classes.h"

namespace folium {

// Sort-key pieces: letters and hexadecimal digits that order as the values
// under a case-insensitive text comparison.
std::string EncodeInt(int32_t value, bool descending);
std::string EncodeFloat(double value, bool descending);
std::string EncodeText(const std::string& text, bool descending);

class TSortDataset : public rtl::TObject {
 public:
  explicit TSortDataset(IntfPtr<IDataset> dataset);
  ~TSortDataset() override;

  void SetDataset(IntfPtr<IDataset> dataset);
  IDataset* Dataset() const { return FDataset.get(); }
  bool Active() const { return FActive; }
  void SetActive(bool value) { FActive = value; }
  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);
  void SetScope(const std::string& low, const std::string& high, bool force);
  void MarkDirty(bool now);

  void First();
  void Last();
  int32_t MoveBy(int32_t n);
  // Steps through the key list like MoveBy(1); past the last entry Eof.
  void Next();
  void Prior();
  bool Eof();
  bool Bof();
  int32_t GetRecNo();
  bool GotoRecNo(int32_t recNo);
  bool Seek(const std::string& key);
  void Append();
  void InsertRow();
  void Post();
  void Cancel();
  void Delete();
  int32_t Lock();
  int32_t Unlock();

  virtual std::string GetString(int32_t index);
  virtual std::string GetString(const std::string& name);
  virtual void SetString(int32_t index, const std::string& value);
  virtual void SetString(const std::string& name, const std::string& value);

  // The key list, for the row numbers and for tests.
  int32_t KeyCount() const { return static_cast<int32_t>(FKeys.size()); }
  const std::string& KeyAt(int32_t index) const { return FKeys[static_cast<size_t>(index)].Key; }
  int32_t KeyRecNo(int32_t index) const { return FKeys[static_cast<size_t>(index)].RecNo; }
  int32_t Position() const { return FPosition; }

 protected:
  virtual void GetSortKey(std::string& key) { key.clear(); }
  virtual bool IsVisible() { return true; }
  virtual void Rebuild();

  // Index of the entry of a record number, -1 when it has none.
  int32_t IndexOfRecNo(int32_t recNo) const;

 private:
  struct TKeyEntry {
    std::string Key;
    int32_t RecNo;
  };

  void FlushEdit();
  void RebuildIfDirty();
  void GotoEntry(int32_t index);
  void AddCurrentKey();
  bool IsTotalRow();
  void SortKeys();
  int32_t AddKey(std::string key, int32_t recNo);

  int32_t FPosition = -1;
  int32_t FInsertAt = -1;
  bool FAppending = false;
  bool FEdited = false;
  bool FDirty = false;
  bool FSorted = false;
  bool FActive = false;
  IntfPtr<IDataset> FDataset;
  std::vector<TKeyEntry> FKeys;
  std::string FScopeLow;
  std::string FScopeHigh;
};

struct TRpSortField {
  std::string Name;
  bool Descending = false;
  int32_t FieldIndex = -1;
  int32_t Length = 0;
  char FieldType = 'C';
};

// What the view asks of the code table of the code-input cell; the report
// data hands its code table through this.
class ISortCodeTable {
 public:
  virtual ~ISortCodeTable() = default;
  virtual int32_t indexOf(const std::string& code) = 0;  // -1 when absent
  virtual int32_t getFirstChild(int32_t index) = 0;      // -1 when none
  virtual int32_t getParent(int32_t index) = 0;          // -1 for a root
};

class TrpSortDataset : public TSortDataset {
 public:
  using TSortDataset::TSortDataset;

  void SetSortInfo(const TReport2SortInfo& info);
  const TReport2SortInfo& SortInfo() const { return FSortInfo; }
  const std::vector<TRpSortField>& SortFields() const { return FSortFields; }
  int32_t RowNoFieldIndex() const { return FRowNoFieldIndex; }

  std::string GetString(int32_t index) override;
  std::string GetString(const std::string& name) override;
  using TSortDataset::SetString;

 protected:
  void GetSortKey(std::string& key) override;
  virtual bool FindField(const std::string& name, int32_t& fieldIndex, int32_t& decimals, int32_t& length,
                         char& fieldType);
  virtual bool UseSortField(const std::string& name);
  virtual void GetCodeField(std::string& fieldName, ISortCodeTable*& codeTable);

 private:
  std::string RowNoText();

  std::vector<TRpSortField> FSortFields;
  ISortCodeTable* FCodeTable = nullptr;
  std::string FCodeFieldName;
  int32_t FCodeFieldIndex = -1;
  int32_t FRowNoFieldIndex = -1;
  TReport2SortInfo FSortInfo;
};

}  // namespace folium
