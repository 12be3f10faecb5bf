/*
 * Keeps the engine's process-wide data in one function-local static made on first call; names are
 * held without regard to case, added once each and joined in insertion order.
 */
#include "folium/base/uFoliumGlobalData.h"

namespace folium {

TFoliumGlobalData::TFoliumGlobalData() { FNames.SetCaseSensitive(false); }

void TFoliumGlobalData::AddName(const std::string& name) {
  if (FNames.IndexOf(name) < 0) FNames.Add(name);
}

std::string TFoliumGlobalData::NamesText() const {
  std::string text;
  for (int32_t i = 0; i < FNames.Count(); ++i) {
    if (i > 0) text += "； ";
    text += FNames[i];
  }
  return text;
}

TFoliumGlobalData& GetGlobalData() {
  static TFoliumGlobalData data;
  return data;
}

}  // namespace folium
