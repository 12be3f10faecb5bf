/*
 * Hands out one function-local TRpProperty, made on first call and kept for the run.
 */
#include "folium/kit/uRpProperty.h"

namespace folium::kit {

TRpProperty& GetRpProperty() {
  static TRpProperty property;
  return property;
}

}  // namespace folium::kit
