// TRecordMap and its iterator.

#include "folium/base/uRecordMap.h"

#include "rtl/AnsiText.h"

namespace folium {

namespace {
// Index 5 gives "List index out of bounds (5)".
[[noreturn]] void IndexError(int32_t index) {
  throw rtl::EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}
}  // namespace

TRecordMap::TRecordMap(TRecordCopyFunc copyFunc, TRecordFreeFunc freeFunc, bool upperCase, bool sorted)
    : FCopyFunc(std::move(copyFunc)), FFreeFunc(std::move(freeFunc)), FUpperCase(upperCase), FSorted(sorted) {}

TRecordMap::~TRecordMap() { Clear(); }

std::string TRecordMap::Key(std::string_view name) const {
  return FUpperCase ? rtl::AnsiUpperCase(name) : std::string(name);
}

// Without sorting this is a linear scan, and an absent name returns -Count()-1, so it is appended.
// Sorted, it is a binary search. With names A and C and key B, i=0 gives l=1, then i=1 gives h=0,
// and -2 is returned: insert at 1.
int32_t TRecordMap::IndexOf(std::string_view key) const {
  if (!FSorted) {
    for (std::size_t i = 0; i < FItems.size(); ++i)
      if (rtl::AnsiSameText(FItems[i].first, key)) return static_cast<int32_t>(i);
    return -static_cast<int32_t>(FItems.size()) - 1;
  }
  int32_t l = 0;
  int32_t h = Count() - 1;
  while (l <= h) {
    // Written as l + (h - l) / 2 so that l + h cannot overflow.
    const int32_t i = l + (h - l) / 2;
    const int c = rtl::AnsiCompareText(FItems[static_cast<std::size_t>(i)].first, key);
    if (c == 0) return i;
    if (c < 0)
      l = i + 1;
    else
      h = i - 1;
  }
  return -l - 1;
}

void TRecordMap::Put(std::string_view name, const void* source) {
  std::string key = Key(name);
  const int32_t i = IndexOf(key);
  // Copy before freeing: the source may be the very record being replaced.
  void* record = FCopyFunc ? FCopyFunc(source) : const_cast<void*>(source);
  if (i >= 0) {
    void*& slot = FItems[static_cast<std::size_t>(i)].second;
    void* old = std::exchange(slot, record);
    // The same pointer stored again is not freed, since it is now the live record.
    if (FFreeFunc && old != record) FFreeFunc(old);
    return;
  }
  try {
    // -i - 1 turns IndexOf's negative answer back into the insertion point.
    FItems.emplace(FItems.begin() + (-i - 1), std::move(key), record);
  } catch (...) {
    // The copy was never stored, so it is freed here, or it would leak.
    if (FFreeFunc) FFreeFunc(record);
    throw;
  }
}

void* TRecordMap::Find(std::string_view name) const {
  // Normalised by Key exactly as Put did, so the same name finds its record.
  const int32_t i = IndexOf(Key(name));
  return i >= 0 ? FItems[static_cast<std::size_t>(i)].second : nullptr;
}

void TRecordMap::Clear() {
  // Emptied first so that a free function reaching back sees no stale record.
  auto items = std::move(FItems);
  // A moved-from vector is only valid, not surely empty, so it is cleared explicitly.
  FItems.clear();
  if (FFreeFunc)
    for (auto& item : items) FFreeFunc(item.second);
}

const std::string& TRecordMap::Names(int32_t index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return FItems[static_cast<std::size_t>(index)].first;
}

void* TRecordMap::Records(int32_t index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return FItems[static_cast<std::size_t>(index)].second;
}

IntfPtr<IIterator> TRecordMap::GetIterator() { return MakeIntf<TRecordMapIterator>(*this); }

bool TRecordMapIterator::HasNext() { return FPosition < FMap.Count(); }

void* TRecordMapIterator::Next() {
  // No bound check of its own: Next past the end throws from Records.
  void* record = FMap.Records(FPosition);
  ++FPosition;
  return record;
}

}  // namespace folium
