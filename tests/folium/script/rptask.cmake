levyra_test(folium_script_rptask_test
  SOURCES rptask_units_test.cpp
  DEPS folium_script folium_model folium_calc folium_db platform_process levyra_peers
  QT)
target_compile_definitions(folium_script_rptask_test PRIVATE
  LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample")
