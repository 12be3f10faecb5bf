#pragma once
// The engine reads and writes all table data through these interfaces:
// IMetaData (fields and index tags of a table), IDataBrowse (a cursor:
// navigation, typed reading, seeking, filter and key range) and IDataset (a
// cursor that also writes, defines and creates tables and tags). New datasets
// come from the one process-wide factory.
//
// The interfaces have no identifier: they are obtained from the factory or
// by construction, never by asking another interface for them.

#include <cstdint>
#include <functional>
#include <string>

#include "folium/base/uInterface.h"
#include "folium/base/uListener.h"

namespace folium {

struct TFieldInfo {
  int32_t Number = 0;  // position in the table, from 0
  std::string Name;
  char FieldType = 'C';
  int32_t Length = 0;
  uint8_t Decimals = 0;
  bool Nullable = false;
};

struct TTagInfo {
  std::string Name;
  std::string Expression;  // xBase key expression, such as BBQ+USERID+BTYPE
  bool Unique = false;
  bool Descending = false;
};

class IDataset;

// Called with Accept true; leaving it false skips the record.
using TDatasetFilter = std::function<void(IDataset* dataset, bool& accept)>;

class IMetaData : public virtual IInterface {
 public:
  virtual int32_t GetFieldCount() = 0;
  virtual void getFieldInfo(int32_t index, TFieldInfo& info) = 0;
  virtual bool GetFieldInfoByName(const std::string& name, TFieldInfo* info = nullptr) = 0;
  virtual int32_t getTagCount() = 0;
  virtual void getTagInfo(int32_t index, TTagInfo& info) = 0;
  // Tag names compare exactly, letter case included.
  virtual bool getTagInfoByName(const std::string& name, TTagInfo* info = nullptr) = 0;
};

class IDataBrowse : public virtual IInterface {
 public:
  virtual void First() = 0;
  virtual void Last() = 0;
  // Counts only records that pass the filter; answers the records moved,
  // signed like n. 0 re-reads the current record.
  virtual int32_t MoveBy(int32_t n) = 0;
  // In the selected order without key range or filter; the engine's result.
  virtual int32_t Skip(int32_t n) = 0;
  virtual void Next() = 0;
  virtual void Prior() = 0;
  virtual bool Eof() = 0;
  virtual bool Bof() = 0;
  virtual void setFilter(const TDatasetFilter& filter) = 0;
  // Keys of the selected tag between low and high (prefix comparison); two
  // empty texts remove the range.
  virtual void SetScope(const std::string& low, const std::string& high) = 0;
  virtual int32_t GetRecNo() = 0;
  virtual bool GotoRecNo(int32_t recNo) = 0;
  virtual IntfPtr<IMetaData> GetMetaData() = 0;
  virtual int32_t RecordCount() = 0;
  virtual std::string GetString(int32_t index) = 0;
  virtual std::string GetString(const std::string& name) = 0;
  virtual int32_t GetInteger(int32_t index) = 0;
  virtual int32_t GetInteger(const std::string& name) = 0;
  virtual double GetFloat(int32_t index) = 0;
  virtual double GetFloat(const std::string& name) = 0;
  virtual bool GetBoolean(int32_t index) = 0;
  virtual bool GetBoolean(const std::string& name) = 0;
  virtual bool Seek(const std::string& key) = 0;
  virtual bool SeekNext(const std::string& key) = 0;
  virtual bool setTag(const std::string& name) = 0;
  // A field's value, or the text as an xBase expression over the record.
  virtual std::string expValue(const std::string& text) = 0;
  virtual void addListener(bool asynchronous, const TListenerProc& listener) = 0;
  virtual void delListener(const TListenerProc& listener) = 0;
};

class IDataset : public IDataBrowse {
 public:
  virtual int32_t Lock() = 0;
  virtual int32_t Unlock() = 0;
  // A blank text writes null into a field that is not of a character type.
  virtual void SetString(int32_t index, const std::string& value) = 0;
  virtual void SetString(const std::string& name, const std::string& value) = 0;
  virtual void SetInteger(int32_t index, int32_t value) = 0;
  virtual void SetInteger(const std::string& name, int32_t value) = 0;
  virtual void SetFloat(int32_t index, double value) = 0;
  virtual void SetFloat(const std::string& name, double value) = 0;
  virtual void SetBoolean(int32_t index, bool value) = 0;
  virtual void SetBoolean(const std::string& name, bool value) = 0;
  virtual void Delete() = 0;
  virtual void Append() = 0;
  virtual void Cancel() = 0;
  virtual void Post() = 0;
  virtual void BeginDefine() = 0;
  virtual int32_t AddFieldDef(const std::string& name, char fieldType, int32_t length, uint8_t decimals,
                              bool nullable) = 0;
  virtual int32_t AddTagDef(const std::string& name, const std::string& expression, bool unique,
                            bool descending) = 0;
  virtual void CreateTable(const std::string& fileName) = 0;
  virtual void BeginDefineTags() = 0;
  virtual void CreateTags() = 0;
  virtual void Open(const std::string& fileName) = 0;
  virtual void Close() = 0;
  virtual void DeleteAll() = 0;
  virtual void ImportDbfFile(const std::string& fileName) = 0;
};

class IDatasetFactory : public virtual IInterface {
 public:
  // A new, closed dataset.
  virtual IntfPtr<IDataset> CreateDataset() = 0;
};

// The process-wide factory. Until a program sets another one, the DBF
// dataset's factory serves; SetDatasetFactory(nullptr) leaves none.
void SetDatasetFactory(IntfPtr<IDatasetFactory> factory);
IntfPtr<IDatasetFactory> GetDatasetFactory();

// Structure checks of a report's expected table against the open one; the
// message names the first difference for the user.
bool CheckFieldsMatch(IMetaData* reportMeta, IMetaData* databaseMeta, std::string& message);
bool CheckTagsMatch(IMetaData* reportMeta, IMetaData* databaseMeta, std::string& message);
std::string DescribeFieldInfo(const TFieldInfo& info);
std::string DescribeTagInfo(const TTagInfo& info);

// Restores a table's record position on every way out.
class TPositionGuard {
 public:
  explicit TPositionGuard(IDataset* table) : FTable(table), FRecNo(table ? table->GetRecNo() : 0) {}
  ~TPositionGuard() {
    if (FTable) FTable->GotoRecNo(FRecNo);
  }
  TPositionGuard(const TPositionGuard&) = delete;
  TPositionGuard& operator=(const TPositionGuard&) = delete;

 private:
  IDataset* FTable;
  int32_t FRecNo;
};

}  // namespace folium
