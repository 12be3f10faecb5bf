#pragma once
// The script unit "Event": the task dialogs (registering a reporting unit,
// adding a reporting unit, adding a report period) for scripts handed one.

#include <memory>

#include "folium/script/uScriptUnit.h"

namespace folium {

std::unique_ptr<TScriptUnit> CreateEventScriptUnit();

}  // namespace folium
