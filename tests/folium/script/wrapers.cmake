levyra_test(folium_script_wrapers_test
  SOURCES wrapers_test.cpp
  DEPS folium_script folium_model folium_calc folium_db platform_process
  QT)
target_compile_definitions(folium_script_wrapers_test PRIVATE
  LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample"
  LEVYRA_SUPPORTEVENT="${PROJECT_SOURCE_DIR}/data/program/_script/SUPPORTEVENT")
