#pragma once
// The script unit "Gui": script forms built from form texts, plain forms,
// standard controls, and the ready-made dialogs (messages, an input box,
// file and folder choosers) for report scripts.

#include <memory>
#include <string>
#include <string_view>

#include "folium/script/uScriptUnit.h"

namespace folium {

std::unique_ptr<TScriptUnit> CreateGuiScriptUnit();

namespace gui {

// "Text files|*.txt|All|*.*" as the open dialog's filter: every piece
// followed by a NUL, and one more NUL at the end.
std::string OpenFileFilter(std::string_view exts);

}  // namespace gui
}  // namespace folium
