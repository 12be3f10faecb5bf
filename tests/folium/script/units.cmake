levyra_test(folium_script_units_test
  SOURCES script_units_test.cpp
  DEPS folium_script levyra_peers
  QT)
