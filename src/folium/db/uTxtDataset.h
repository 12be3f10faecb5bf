#pragma once
// A read-only cursor over lines of separated text, offered as a table so
// that data fetched as text reads like one: columns column1, column2 ...
// of type "C" named after the first line's columns. Everything a text cannot
// answer raises "not surported method :" and the operation's name.

#include <cstdint>
#include <string>
#include <vector>

#include "folium/db/uDataSet.h"

namespace folium {

class TTxtDataset : public TMyInterfacedObject, public IMetaData, public IDataBrowse {
 public:
  TTxtDataset(const std::string& text, const std::string& rowSeparator, const std::string& columnSeparator,
              bool refCounted = true);

  // IMetaData
  int32_t GetFieldCount() override;  // columns of the current line
  void getFieldInfo(int32_t index, TFieldInfo& info) override;
  bool GetFieldInfoByName(const std::string& name, TFieldInfo* info = nullptr) override;
  int32_t getTagCount() override;
  void getTagInfo(int32_t index, TTagInfo& info) override;
  bool getTagInfoByName(const std::string& name, TTagInfo* info = nullptr) override;

  // IDataBrowse
  void First() override { GotoLine(0); }
  void Last() override { GotoLine(RecordCount() - 1); }
  int32_t MoveBy(int32_t n) override;
  int32_t Skip(int32_t n) override { return MoveBy(n); }
  void Next() override { MoveBy(1); }
  void Prior() override { MoveBy(-1); }
  bool Eof() override { return FPosition > RecordCount() - 1; }
  bool Bof() override { return FPosition < 0; }
  void setFilter(const TDatasetFilter& filter) override;
  void SetScope(const std::string& low, const std::string& high) override;
  int32_t GetRecNo() override { return FPosition; }  // from 0
  bool GotoRecNo(int32_t recNo) override;
  IntfPtr<IMetaData> GetMetaData() override { return IntfPtr<IMetaData>(this); }
  int32_t RecordCount() override { return static_cast<int32_t>(FLines.size()); }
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

 private:
  // Past either end the last loaded line's values stay readable.
  void GotoLine(int32_t line);
  const std::string& Value(int32_t index) const;

  int32_t FPosition = 0;
  std::vector<std::string> FLines;
  std::string FSeparator;
  std::vector<std::string> FValues;
  std::vector<TFieldInfo> FFieldInfos;
};

}  // namespace folium
