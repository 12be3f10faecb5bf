# The report server's client over the HTTP session.
list(APPEND FOLIUM_FACADE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/uRpServer.cpp)
list(APPEND FOLIUM_FACADE_DEPS platform_http)
