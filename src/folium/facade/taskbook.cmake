# The component's task book: one report instance in the engine's task book
# inside a window of the application, with printing, preview and Excel.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
list(APPEND FOLIUM_FACADE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/uFoliumTaskBook.cpp)
list(APPEND FOLIUM_FACADE_DEPS folium_view folium_kit Qt6::Widgets)
