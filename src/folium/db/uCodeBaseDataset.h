#pragma once
// The dataset over one xBase table of the engine in xbase.h, its factory and
// metadata, and the process-wide engine context.
//
// The context is made by the first CreateDataset while none exists and
// closed by CloseCodeBaseEngine (when the facade's task object goes) or at
// program end. Every failure is an exception with the engine layer's fixed
// texts ("db is not active!", "关键字冲突", "codebase return :" ...).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "folium/base/uListener.h"
#include "folium/db/uDataSet.h"
#include "folium/db/xbase.h"

namespace folium {

struct TCBTagInfo : TTagInfo {
  db::TAG4* TagHandle = nullptr;
  db::EXPR4* KeyExpr = nullptr;  // renders the current record's key
};
using TCBTAGArray = std::vector<TCBTagInfo>;

// The engine context, null while none is open.
db::CODE4* CodeBaseEngine();
// Closes every table and ends the context; datasets still open become closed
// ("db is not active!") instead of holding dead tables.
void CloseCodeBaseEngine();

class TCodeBaseDataFactory : public TMyInterfacedObject, public IDatasetFactory {
 public:
  using TMyInterfacedObject::TMyInterfacedObject;
  IntfPtr<IDataset> CreateDataset() override;
};

// Answers nothing: no fields, no tags.
class TMetaData : public TMyInterfacedObject, public IMetaData {
 public:
  using TMyInterfacedObject::TMyInterfacedObject;
  int32_t GetFieldCount() override { return 0; }
  void getFieldInfo(int32_t, TFieldInfo&) override {}
  bool GetFieldInfoByName(const std::string&, TFieldInfo*) override { return false; }
  int32_t getTagCount() override { return 0; }
  void getTagInfo(int32_t, TTagInfo&) override {}
  bool getTagInfoByName(const std::string&, TTagInfo*) override { return false; }
};

// The definitions being built; metadata handed out reads them live.
struct TCodeBaseDefs {
  std::vector<TFieldInfo> FieldDefs;
  std::vector<TTagInfo> TagDefs;
  bool HasFields = false;  // a BeginDefine started them
  bool HasTags = false;    // BeginDefine or BeginDefineTags started them
};

// Which table is open; cleared when it closes, so metadata handed out
// earlier cannot reach a closed table.
struct TCodeBaseTableRef {
  db::DATA4* Table = nullptr;
};

class TCodeBaseMetaData : public TMetaData {
 public:
  TCodeBaseMetaData(std::shared_ptr<TCodeBaseTableRef> table, TCBTAGArray tags);
  int32_t GetFieldCount() override;
  void getFieldInfo(int32_t index, TFieldInfo& info) override;
  bool GetFieldInfoByName(const std::string& name, TFieldInfo* info = nullptr) override;
  int32_t getTagCount() override;
  void getTagInfo(int32_t index, TTagInfo& info) override;
  bool getTagInfoByName(const std::string& name, TTagInfo* info = nullptr) override;

 private:
  db::DATA4* Table() const;
  std::shared_ptr<TCodeBaseTableRef> FTable;
  TCBTAGArray FTags;
};

class TDefineMetaData : public TMetaData {
 public:
  explicit TDefineMetaData(std::shared_ptr<TCodeBaseDefs> defs);
  int32_t GetFieldCount() override;
  void getFieldInfo(int32_t index, TFieldInfo& info) override;
  bool GetFieldInfoByName(const std::string& name, TFieldInfo* info = nullptr) override;
  int32_t getTagCount() override;
  void getTagInfo(int32_t index, TTagInfo& info) override;
  bool getTagInfoByName(const std::string& name, TTagInfo* info = nullptr) override;

 private:
  std::shared_ptr<TCodeBaseDefs> FDefs;
};

class TCodeBaseDataSet : public TMyInterfacedObject, public IDataset {
 public:
  explicit TCodeBaseDataSet(bool refCounted = true);
  ~TCodeBaseDataSet() override;

  // IDataBrowse
  void First() override;
  void Last() override;
  int32_t MoveBy(int32_t n) override;
  int32_t Skip(int32_t n) override;
  void Next() override { MoveBy(1); }
  void Prior() override { MoveBy(-1); }
  bool Eof() override { return FEofFlag; }
  bool Bof() override { return FBofFlag; }
  void setFilter(const TDatasetFilter& filter) override {
    FFilter = filter;
    ++FWalkChanges;
  }
  void SetScope(const std::string& low, const std::string& high) override;
  int32_t GetRecNo() override;
  bool GotoRecNo(int32_t recNo) override;
  IntfPtr<IMetaData> GetMetaData() override;
  int32_t RecordCount() override;
  std::string GetString(int32_t index) override;
  std::string GetString(const std::string& name) override;
  int32_t GetInteger(int32_t index) override;
  int32_t GetInteger(const std::string& name) override;
  double GetFloat(int32_t index) override;
  double GetFloat(const std::string& name) override;
  bool GetBoolean(int32_t index) override;
  bool GetBoolean(const std::string& name) override;
  bool Seek(const std::string& key) override;
  bool SeekNext(const std::string& key) override;
  bool setTag(const std::string& name) override;
  std::string expValue(const std::string& text) override;
  void addListener(bool asynchronous, const TListenerProc& listener) override;
  void delListener(const TListenerProc& listener) override;

  // IDataset
  int32_t Lock() override;
  int32_t Unlock() override;
  void SetString(int32_t index, const std::string& value) override;
  void SetString(const std::string& name, const std::string& value) override;
  void SetInteger(int32_t index, int32_t value) override;
  void SetInteger(const std::string& name, int32_t value) override;
  void SetFloat(int32_t index, double value) override;
  void SetFloat(const std::string& name, double value) override;
  void SetBoolean(int32_t index, bool value) override;
  void SetBoolean(const std::string& name, bool value) override;
  void Delete() override;
  void Append() override;
  void Cancel() override;
  void Post() override;
  void BeginDefine() override;
  int32_t AddFieldDef(const std::string& name, char fieldType, int32_t length, uint8_t decimals,
                      bool nullable) override;
  int32_t AddTagDef(const std::string& name, const std::string& expression, bool unique,
                    bool descending) override;
  void CreateTable(const std::string& fileName) override;
  void BeginDefineTags() override;
  void CreateTags() override;
  void Open(const std::string& fileName) override;
  void Close() override;
  void DeleteAll() override;
  // Appends the records of another table file of the same structure, read
  // straight from its file; a file whose header does not describe this
  // table's fields is refused.
  void ImportDbfFile(const std::string& fileName) override;

  // The engine context went away under this dataset.
  void DetachTable();

  // Moves on whenever a walk may visit other records or in another order: a
  // change of the table through any handle, another scope, filter, tag or
  // file. A caller may keep where it found rows while it stays the same.
  uint64_t WalkStamp() const;
  // The selected tag's key of the current record.
  std::string CurrentKey();
  // Whether a walk visits the current record: not deleted, accepted by the
  // filter, within the scope.
  bool IsInWalk();

 private:
  db::DATA4* Table() const { return FTable->Table; }
  void RequireTable() const;
  db::FIELD4* FieldByIndex(int32_t index);
  db::FIELD4* FieldByName(const std::string& name);
  std::string ReadFieldText(db::FIELD4* field);
  void WriteFieldText(db::FIELD4* field, const std::string& text);
  void CheckResult(int code);
  void CheckEngineError();
  void CloseTable();
  void ReadTags();
  void BuildKeyFieldList();
  void SelectTag(db::TAG4* tag);
  void NotifyChange();
  void FillBlankKeyFields();
  bool IsAccepted();
  bool IsAboveScope();
  bool IsBelowScope();
  void SettleForward();
  void SettleBackward();
  // The first or the last record the filter and the scope accept.
  void MoveToEnd(bool last);
  void ResetError();
  void DropDefs();

  std::shared_ptr<TCodeBaseDefs> FDefs;
  std::shared_ptr<TCodeBaseTableRef> FTable;
  bool FEofFlag = false;
  bool FBofFlag = false;
  bool FAppending = false;
  IntfPtr<IMetaData> FMetaCache;
  std::unique_ptr<TAsynListenerMgr> FListeners;
  IntfPtr<IAsynNotifyInfo> FChangeInfo;
  TDatasetFilter FFilter;
  TCBTAGArray FTags;
  std::vector<std::string> FKeyFields;  // sorted
  uint64_t FWalkChanges = 0;
  bool FScopeActive = false;
  std::string FScopeLow;
  std::string FScopeHigh;
  db::TAG4* FCurrentTag = nullptr;
  db::EXPR4* FCurrentKeyExpr = nullptr;
};

}  // namespace folium
