#pragma once
// The script unit "RpTask": the task model seen by report scripts through
// the wrappers of uRpTaskWraper, uRpCellWraper and uRpDataWraper.

#include <memory>
#include <string>

#include "folium/script/uScriptUnit.h"
#include "rtl/Classes.h"

namespace folium {

std::unique_ptr<TScriptUnit> CreateRpTaskScriptUnit();
// The script class a wrapper object goes under ('' for any other object).
std::string RpTaskScriptClassOf(rtl::TObject* obj);

}  // namespace folium
