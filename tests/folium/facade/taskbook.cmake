# The component's task book over the sample task, driven offscreen, with the
# shown report printed and previewed into PDF files.
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport Test)
levyra_test(folium_facade_taskbook_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uFoliumTaskBook_test.cpp
  DEPS folium_facade folium_script folium_view folium_model folium_db Qt6::Widgets Qt6::PrintSupport Qt6::Test
  QT)
target_compile_definitions(folium_facade_taskbook_test PRIVATE
  LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample"
  LEVYRA_SUPPORTEVENT="${PROJECT_SOURCE_DIR}/data/program/_script/SUPPORTEVENT")
