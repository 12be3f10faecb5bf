#pragma once
// Base of the in-memory record stand-ins of planar reports: owned by the test
// (not reference counted), with the editing, locking and option calls doing
// nothing. Descendants give the values and the cursor.

#include <string>

#include "folium/base/uInterface.h"
#include "folium/model/uRpData.h"

namespace folium::model::test {

class TRecordsStub : public TMyInterfacedObject, public IRpData2 {
 public:
  TRecordsStub() : TMyInterfacedObject(false) {}
  void Clear() override {}
  std::string GetOption() override { return {}; }
  void SetOption(const std::string&) override {}
  IntfPtr<IDataset> SetDataset(IntfPtr<IDataset>) override { return nullptr; }
  void Reserved18() override {}
  bool IsOptionFlagSet() override { return false; }
  bool SeekCodeRow(const std::string&, bool) override { return false; }
  void Delete() override {}
  void AppendRow() override {}
  void InsertRow() override {}
  void Cancel() override {}
  void Post() override {}
  void Lock() override {}
  void Unlock() override {}
};

}  // namespace folium::model::test
