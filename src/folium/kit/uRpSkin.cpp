#include "folium/kit/uRpSkin.h"

#include "folium/base/filefunc.h"
#include "folium/base/strfunc.h"

namespace folium::kit {

std::string TSkinInfo::GetSetting(const std::string& name) const {
  std::string value;
  // An empty separator would split nothing: the whole text is one entry.
  if (!loadValue(FSettings, name, value, FEntrySep.empty() ? std::string_view(CRLF) : std::string_view(FEntrySep), "="))
    return {};
  return value;
}

std::string TSkinInfo::GetAuditPopupMenuFile() const {
  return ResolveRelativePath(FSkinDir, GetSetting("AuditPopupMenu"));
}

TSkinInfo& SkinInfo() {
  static TSkinInfo skin;
  return skin;
}

}  // namespace folium::kit
