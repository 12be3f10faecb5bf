#pragma once
// The script unit "COM": automation objects of other programs. There is no
// automation here: the unit declares its types and functions so scripts
// written for it compile, and creating an object fails at run time.

#include <memory>

#include "folium/script/uScriptUnit.h"

namespace folium {

std::unique_ptr<TScriptUnit> CreateComScriptUnit();

}  // namespace folium
