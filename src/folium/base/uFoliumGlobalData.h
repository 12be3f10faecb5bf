#pragma once
// The engine's process-wide data shared by the facade, the page painting and
// the report audits: two print texts, the names of failed audits of
// variable-length reports and whether the sheet being audited is one.

#include <string>

#include "rtl/Classes.h"

namespace folium {

class TFoliumGlobalData {
 public:
  TFoliumGlobalData();

  std::string FirstPrintText;
  std::string SecondPrintText;
  // Set by the facade while it audits a variable-length editor; the per-record
  // audit by kinds then reports every failed rule.
  bool PlanarAudit = false;

  // Unless already there (compared without regard to case).
  void AddName(const std::string& name);
  void ClearNames() { FNames.Clear(); }
  const rtl::TStringList& Names() const { return FNames; }
  // In insertion order, joined with "； ".
  std::string NamesText() const;

 private:
  rtl::TStringList FNames;
};

// Made on first use; lives until the program ends.
TFoliumGlobalData& GetGlobalData();

}  // namespace folium
