#pragma once
// A planar report's sort and visibility settings, as its "sort." option keys
// hold them; the sorted dataset orders and filters its rows by them.

#include <cstdint>
#include <string>
#include <vector>

namespace folium {

struct TSortFieldInfo {
  std::string FieldName;
  uint8_t Direction = 0;  // 0 ascending, 1 descending
  friend bool operator==(const TSortFieldInfo&, const TSortFieldInfo&) = default;
};
using TSortFieldInfoArray = std::vector<TSortFieldInfo>;

struct TReport2SortInfo {
  bool SortByCodeCell = false;
  bool SortInCodeCell = false;
  std::string VisibleConditionZz;
  std::string VisibleConditionHz;
  bool OnlyShowAudited = false;
  bool OnlyShowUnAudited = false;
  std::string Reserved1;  // left alone by ParseSortInfo
  std::string Reserved2;
  std::string IndexCell;
  TSortFieldInfoArray Fields;
};

}  // namespace folium
