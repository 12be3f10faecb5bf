#include "folium/script/uScriptUnit.h"
