/*
 * Checks at compile time that the engine operation tables end in a non-empty name, finds an engine
 * interface entry by GUID, and notifies a wrapper link that its model is gone.
 */
#include "folium/model/uRpAbstractTask.h"

#include "rtl/AnsiText.h"

namespace folium {

// A table shorter than its declared count would be padded with empty names.
static_assert(!ITaskOperations.back().empty());
static_assert(!IReportOperations.back().empty());
static_assert(!IReportDataOperations.back().empty());
static_assert(!IReportData2Operations.back().empty());
static_assert(!ICellOperations.back().empty());
static_assert(!IContextCellOperations.back().empty());
static_assert(!IReportDrawOperations.back().empty());
static_assert(!IReportDraw2Operations.back().empty());

// Scans EngineInterfaces in order, so the first entry SameText matches wins; nullptr when none
// does.
const TEngineInterfaceInfo* FindEngineInterface(std::string_view guid) {
  for (const auto& i : EngineInterfaces)
    if (rtl::SameText(i.Guid, guid)) return &i;
  return nullptr;
}

// A null pointer, or one that is not an IWrapperLink, is left untouched.
void DetachWrapper(IInterface* intf) {
  if (auto* link = dynamic_cast<IWrapperLink*>(intf)) link->ModelGone();
}

}  // namespace folium
