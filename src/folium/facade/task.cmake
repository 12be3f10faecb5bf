# The task facade: TFoliumTask, its audit output, page ranges and print names.
list(APPEND FOLIUM_FACADE_SOURCES
  uReportComponents.cpp
  uReportComponents_audit.cpp
  uPrintSelectInfo.cpp)
list(APPEND FOLIUM_FACADE_DEPS folium_kit folium_db folium_calc)
