levyra_test(folium_model_builder_test
  SOURCES uRpBuilder_test.cpp
  DEPS folium_model folium_kit folium_db platform_process
  QT)
target_compile_definitions(folium_model_builder_test PRIVATE LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample")
