#pragma once
// The runtime lists' sort: the classic partitioning, so items that compare
// equal end up in the same order as they always did. The smaller part
// recurses and the larger loops, so the stack stays logarithmic whatever the
// data.

#include <cstdint>

namespace rtl {

// Sorts places l..r; compare(a, b) compares the items at places a and b,
// swap(a, b) exchanges them.
template <typename Compare, typename Swap>
void QuickSortPlaces(int32_t l, int32_t r, Compare& compare, Swap& swap) {
  while (l < r) {
    int32_t i = l;
    int32_t j = r;
    int32_t p = l + (r - l) / 2;
    do {
      while (i < r && compare(i, p) < 0) ++i;
      while (j > l && compare(j, p) > 0) --j;
      if (i <= j) {
        swap(i, j);
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - l < r - i) {
      if (l < j) QuickSortPlaces(l, j, compare, swap);
      l = i;
    } else {
      if (i < r) QuickSortPlaces(i, r, compare, swap);
      r = j;
    }
  }
}

}  // namespace rtl
