#pragma once
// TRecordMap: names (without regard to case) mapped to records that the map
// owns; the owner says how a record is copied in and freed.
// TRecordMapIterator walks the live map: it must not outlive the map nor be
// used across changes of it.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folium/base/uInterface.h"
#include "folium/base/uIterator.h"
#include "rtl/Classes.h"

namespace folium {

// Makes the map's own record from the pointer given to Put.
using TRecordCopyFunc = std::function<void*(const void* source)>;
// Frees one record made by the copy function.
using TRecordFreeFunc = std::function<void(void* record)>;

class TRecordMap : public rtl::TObject {
 public:
  TRecordMap(TRecordCopyFunc copyFunc, TRecordFreeFunc freeFunc, bool upperCase, bool sorted);
  TRecordMap(const TRecordMap&) = delete;
  TRecordMap& operator=(const TRecordMap&) = delete;
  ~TRecordMap() override;

  // A name already present gets a fresh copy; its old record is freed.
  void Put(std::string_view name, const void* source);
  // Null when absent.
  void* Find(std::string_view name) const;
  void Clear();

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const std::string& Names(int32_t index) const;
  void* Records(int32_t index) const;

  IntfPtr<IIterator> GetIterator();

 private:
  // Index of the name, or -(insertion point) - 1 when absent.
  int32_t IndexOf(std::string_view key) const;
  std::string Key(std::string_view name) const;

  TRecordCopyFunc FCopyFunc;
  TRecordFreeFunc FFreeFunc;
  std::vector<std::pair<std::string, void*>> FItems;
  bool FUpperCase;
  bool FSorted;
};

class TRecordMapIterator : public TMyInterfacedObject, public IIterator {
 public:
  explicit TRecordMapIterator(const TRecordMap& map) : FMap(map) {}

  bool HasNext() override;
  void* Next() override;
  void Remove() override {}

 private:
  const TRecordMap& FMap;
  int32_t FPosition = 0;
};

}  // namespace folium
