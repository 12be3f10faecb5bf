// Text, date and conversion functions, and the Chinese number words
// (RMBDX, NUMUPPER, DXDATE). Their rows stay without a method, and so give
// the error value, until they are filled in here.

#include "folium/calc/uRpCalcExp_internal.h"

namespace folium {

void FillTextMethods(TCalcMethodTable& /*table*/) {}

}  // namespace folium
