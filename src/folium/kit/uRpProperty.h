#pragma once
// Settings the engine's windows keep for the rest of the run (the preview
// zoom "preview.viewrate", "dockAuditForm" ...): one locked name=value map
// for the process, never loaded from or saved to a file.

#include "folium/base/strfunc.h"

namespace folium::kit {

class TRpProperty : public TStringMap {
 public:
  TRpProperty() : TStringMap(CRLF, "=", true) {}
};

// The process-wide map; usable from any thread.
TRpProperty& GetRpProperty();

}  // namespace folium::kit
