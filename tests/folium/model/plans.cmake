levyra_test(folium_model_plans_test
  SOURCES uinitPlaData_test.cpp
  DEPS folium_model folium_db folium_kit
  QT)
target_compile_definitions(folium_model_plans_test PRIVATE LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample")
