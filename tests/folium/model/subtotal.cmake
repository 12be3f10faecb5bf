levyra_test(folium_model_subtotal_test
  SOURCES urpClass_subtotal_test.cpp
  DEPS folium_model folium_calc folium_db platform_process
  QT)
target_compile_definitions(folium_model_subtotal_test PRIVATE LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample")
