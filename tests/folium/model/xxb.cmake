levyra_test(folium_model_xxb_test
  SOURCES uRpTask_xxb_test.cpp
  DEPS folium_model folium_db platform_process
  QT)
target_compile_definitions(folium_model_xxb_test PRIVATE LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample")
