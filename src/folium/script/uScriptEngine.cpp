#include "folium/script/uScriptEngine.h"
