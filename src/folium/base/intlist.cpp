// TIntList: errors leave the list as it was.

#include "folium/base/intlist.h"

#include <algorithm>
#include <utility>

#include "rtl/QuickSort.h"
#include "rtl/SysUtils.h"

namespace folium {

namespace {
// Each message takes the offending value in place of %d when Error formats it through rtl::Format.
constexpr std::string_view kIndexError = "List index out of bounds (%d)";
constexpr std::string_view kCapacityError = "List capacity out of bounds (%d)";
constexpr std::string_view kCountError = "List count out of bounds (%d)";
constexpr std::string_view kDuplicateError = "list does not allow duplicates";
}  // namespace

TIntList::~TIntList() = default;

void TIntList::Error(std::string_view message, int32_t value) {
  throw rtl::EListError(rtl::Format(message, value));
}

// Capacity grows by 4 places up to 8, by 16 up to 64, then by a quarter: from 0 it goes 4, 8, 12,
// 28, 44, 60, 76, 95.
void TIntList::Grow() {
  int32_t delta = 4;
  if (FCapacity > 64)
    delta = FCapacity / 4;
  else if (FCapacity > 8)
    delta = 16;
  SetCapacity(FCapacity + delta);
}

void TIntList::Changed(int32_t /*item*/, int32_t /*kind*/) {
  if (FOnChange) FOnChange(this);
}

int TIntList::CompareItems(int32_t a, int32_t b) const {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Raises before anything changes when the count would no longer fit or MaxListSize is passed.
// FItems is resized so that its size always equals FCapacity, which is what lets InsertItem shift
// into p[FCount] after Grow.
void TIntList::SetCapacity(int32_t newCapacity) {
  if (newCapacity < FCount || newCapacity > MaxListSize) Error(kCapacityError, newCapacity);
  if (newCapacity == FCapacity) return;
  FItems.resize(static_cast<std::size_t>(newCapacity));
  FItems.shrink_to_fit();
  FCapacity = newCapacity;
}

// Precondition: index lies in 0..FCount. Grows first when full, then shifts the tail one place
// right. It does not notify; the callers decide whether to.
void TIntList::InsertItem(int32_t index, int32_t item) {
  if (FCount == FCapacity) Grow();
  auto* p = FItems.data();
  std::move_backward(p + index, p + FCount, p + FCount + 1);
  p[index] = item;
  ++FCount;
}

// For an unsorted list, or a sorted one without an equal item, index ends at the end or at Find's
// insertion point. With dupAccept and 1,3,3,5, adding 3 goes in at 1, ahead of the equal items.
// dupIgnore gives back the existing index.
int32_t TIntList::Add(int32_t item) {
  int32_t index = FCount;
  if (FSorted && Find(item, index)) {
    switch (FDuplicates) {
      case rtl::TDuplicates::dupIgnore:
        return index;
      case rtl::TDuplicates::dupError:
        throw rtl::EListError(std::string(kDuplicateError));
      case rtl::TDuplicates::dupAccept:
        break;
    }
  }
  InsertItem(index, item);
  return index;
}

void TIntList::AddList(const TIntList& other) {
  // A copy: adding a sorted list to itself moves items while they are read.
  const std::vector<int32_t> items(other.FItems.begin(), other.FItems.begin() + other.FCount);
  for (int32_t item : items) Add(item);
}

void TIntList::Insert(int32_t index, int32_t item) {
  if (index < 0 || index > FCount) Error(kIndexError, index);
  InsertItem(index, item);
  Changed(item, ickAdded);
}

// The tail moves one place down. The last place keeps its old value but lies beyond FCount.
void TIntList::Delete(int32_t index) {
  if (index < 0 || index >= FCount) Error(kIndexError, index);
  auto* p = FItems.data();
  const int32_t item = p[index];
  std::move(p + index + 1, p + FCount, p + index);
  --FCount;
  Changed(item, ickDeleted);
}

int32_t TIntList::Get(int32_t index) const {
  if (index < 0 || index >= FCount) Error(kIndexError, index);
  return FItems[static_cast<std::size_t>(index)];
}

// A replacement is reported as the deletion of the old value followed by the addition of the new
// one, so FOnChange runs twice.
void TIntList::Put(int32_t index, int32_t item) {
  if (index < 0 || index >= FCount) Error(kIndexError, index);
  int32_t& slot = FItems[static_cast<std::size_t>(index)];
  const int32_t old = slot;
  slot = item;
  Changed(old, ickDeleted);
  Changed(item, ickAdded);
}

// For 1,3,3,5 and item 3: i=1 matches, h=0; i=0 is smaller, l=1; the index is 1. For item 4: l
// moves to 2 and then 3, h drops to 2, and the index is 3 with false.
bool TIntList::Find(int32_t item, int32_t& index) const {
  bool found = false;
  int32_t l = 0;
  int32_t h = FCount - 1;
  while (l <= h) {
    const int32_t i = l + (h - l) / 2;
    const int c = CompareItems(FItems[static_cast<std::size_t>(i)], item);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        found = true;
        if (FDuplicates != rtl::TDuplicates::dupAccept) l = i;
      }
    }
  }
  index = l;
  return found;
}

int32_t TIntList::IndexOf(int32_t item) const {
  if (FSorted) {
    int32_t index = -1;
    return Find(item, index) ? index : -1;
  }
  for (int32_t i = 0; i < FCount; ++i)
    if (FItems[static_cast<std::size_t>(i)] == item) return i;
  return -1;
}

void TIntList::Sort() {
  if (FCount <= 1) return;
  auto* a = FItems.data();
  auto places = [&](int32_t x, int32_t y) { return CompareItems(a[x], a[y]); };
  auto swap = [&](int32_t x, int32_t y) { std::swap(a[x], a[y]); };
  rtl::QuickSortPlaces(0, FCount - 1, places, swap);
}

// Switching to sorted sorts the items in place. Switching back keeps their present order.
void TIntList::SetSorted(bool value) {
  if (FSorted == value) return;
  if (value) Sort();
  FSorted = value;
}

// Shrinking goes through Delete so that each removed item is reported. Growing fills the new
// places with 0 and reports nothing.
void TIntList::SetCount(int32_t newCount) {
  if (newCount < 0 || newCount > MaxListSize) Error(kCountError, newCount);
  if (newCount > FCapacity) SetCapacity(newCount);
  if (newCount > FCount) {
    std::fill(FItems.begin() + FCount, FItems.begin() + newCount, 0);
    FCount = newCount;
  } else {
    for (int32_t i = FCount - 1; i >= newCount; --i) Delete(i);
  }
}

// The capacity can only be set to 0 once the count is 0, hence this order.
void TIntList::Clear() {
  SetCount(0);
  SetCapacity(0);
}

}  // namespace folium
