#pragma once
// TIntList: a growable list of 32-bit integers, optionally kept sorted, with
// the duplicate rules of the string list. Scripts see Add, Get, Put,
// SetCount, Count and Items.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"

namespace folium {

class TIntList : public rtl::TObject {
 public:
  static constexpr int32_t MaxListSize = 134217727;  // 2^27 - 1

  // Change kinds passed to Changed.
  static constexpr int32_t ickAdded = 0;
  static constexpr int32_t ickDeleted = 2;

  using TIntListChange = std::function<void(TIntList* list)>;

  TIntList() = default;
  TIntList(const TIntList&) = delete;
  TIntList& operator=(const TIntList&) = delete;
  ~TIntList() override;

  // Sorted lists: binary search for the place; duplicates by Duplicates().
  // Does not call Changed.
  int32_t Add(int32_t item);
  void AddList(const TIntList& other);
  void Insert(int32_t index, int32_t item);
  void Delete(int32_t index);
  int32_t Get(int32_t index) const;
  void Put(int32_t index, int32_t item);
  int32_t IndexOf(int32_t item) const;
  // Binary search: the first of equal items when duplicates are accepted,
  // else the insertion point and false.
  bool Find(int32_t item, int32_t& index) const;
  void Sort();
  virtual void Clear();

  int32_t Count() const { return FCount; }
  // Growing fills with 0; shrinking deletes from the end one by one.
  void SetCount(int32_t newCount);
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t newCapacity);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);
  rtl::TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(rtl::TDuplicates value) { FDuplicates = value; }
  const TIntListChange& OnChange() const { return FOnChange; }
  void SetOnChange(TIntListChange handler) { FOnChange = std::move(handler); }

  // Raises EListError with the message, value in place of %d.
  [[noreturn]] static void Error(std::string_view message, int32_t value);

 protected:
  virtual void Grow();
  virtual void Changed(int32_t item, int32_t kind);
  virtual int CompareItems(int32_t a, int32_t b) const;

 private:
  void InsertItem(int32_t index, int32_t item);

  std::vector<int32_t> FItems;  // FCapacity places
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  rtl::TDuplicates FDuplicates = rtl::TDuplicates::dupIgnore;
  bool FSorted = false;
  TIntListChange FOnChange;
};

}  // namespace folium
