#pragma once
// The skin settings from which the audit list takes the file of its popup
// menu. Nothing in the engine fills them yet, so every setting reads as ''.

#include <string>

namespace folium::kit {

class TSkinInfo {
 public:
  // The value of name in the settings text; '' when missing.
  std::string GetSetting(const std::string& name) const;
  // "AuditPopupMenu" resolved against the skin folder.
  std::string GetAuditPopupMenuFile() const;

  void SetSettings(std::string text, std::string entrySep) {
    FSettings = std::move(text);
    FEntrySep = std::move(entrySep);
  }
  void SetSkinDir(std::string dir) { FSkinDir = std::move(dir); }

 private:
  std::string FSettings;
  std::string FEntrySep;
  std::string FSkinDir;
};

// The process-wide skin, made on first call (GUI thread only).
TSkinInfo& SkinInfo();

}  // namespace folium::kit
