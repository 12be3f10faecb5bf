#pragma once
// File names between the engine's stored paths and the streams that open
// native names.

#include <string>
#include <string_view>

namespace folium {

// The name rtl::TFileStream opens for a stored name (the resolved native
// path, in GBK).
std::string StreamFileName(std::string_view stored);

}  // namespace folium
