# Server connections, the code-group download, data packages and the
# facade's network object.
find_package(ZLIB REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
list(APPEND FOLIUM_FACADE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/netfiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uServerConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uServerCodeMgr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uFrmConnectionMgr2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uRpDataPackage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uReportComponents_net.cpp)
list(APPEND FOLIUM_FACADE_DEPS folium_kit platform_http platform_codec platform_qtext ZLIB::ZLIB Qt6::Widgets)
