# Report printing: page calculation, page painting, a real PDF, live reports.
find_package(Qt6 REQUIRED COMPONENTS Gui PrintSupport)
levyra_test(folium_facade_print_test
  SOURCES UPrintClassImpl_test.cpp
  DEPS folium_facade folium_script folium_model folium_calc folium_db Qt6::Gui Qt6::PrintSupport
  QT)
target_compile_definitions(folium_facade_print_test PRIVATE
  LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample"
  LEVYRA_SUPPORTEVENT="${PROJECT_SOURCE_DIR}/data/program/_script/SUPPORTEVENT")
