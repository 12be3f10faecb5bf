#pragma once

#include "folium/base/wintypes.h"

namespace folium::kit {

// The data value of an item of the list named by its handle; 0 when the
// handle names no list or the index is out of range.
intptr_t ListItemData(HWND listWnd, int32_t index);

}  // namespace folium::kit
