# Task correspondence and data upgrade, cells of other tasks.
list(APPEND FOLIUM_FACADE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/urpTaskCorresponding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uOutCell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uReportComponents_upgrade.cpp)
list(APPEND FOLIUM_FACADE_DEPS folium_calc folium_db platform_fs)
