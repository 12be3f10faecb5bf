# Server connections, code groups from the loopback report server, data
# packages of the sample task and their upload.
levyra_test(folium_facade_net_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uServerConnection_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/uServerCodeMgr_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/uFrmConnectionMgr2_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/uReportComponents_net_test.cpp
  DEPS folium_facade levyra_peers
  QT)
target_compile_definitions(folium_facade_net_test PRIVATE LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample")
