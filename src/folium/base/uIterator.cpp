// IIterator is a pure interface; this unit only anchors it in the library.

#include "folium/base/uIterator.h"
