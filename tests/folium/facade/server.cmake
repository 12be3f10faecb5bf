# The report server's client, against the loopback report server.
levyra_test(folium_facade_server_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uRpServer_test.cpp
  DEPS folium_facade levyra_peers
  QT)
