levyra_test(folium_model_sample_calc_test
  SOURCES sample_calc_test.cpp
  DEPS folium_model folium_calc folium_db folium_kit platform_process
  QT)
target_compile_definitions(folium_model_sample_calc_test PRIVATE LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample")
