#include "folium/script/uRpLoger.h"
