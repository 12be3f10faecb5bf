levyra_test(folium_script_supportevent_test
  SOURCES uSupportEvent_test.cpp
  DEPS folium_script)
target_compile_definitions(folium_script_supportevent_test PRIVATE
  LEVYRA_SUPPORTEVENT="${PROJECT_SOURCE_DIR}/data/program/_script/SUPPORTEVENT")

levyra_test(folium_script_mgr_test
  SOURCES uScriptMgr_test.cpp
  DEPS folium_script
  QT)
target_compile_definitions(folium_script_mgr_test PRIVATE
  LEVYRA_SUPPORTEVENT="${PROJECT_SOURCE_DIR}/data/program/_script/SUPPORTEVENT")

levyra_test(folium_script_sample_test
  SOURCES sample_scripts_test.cpp
  DEPS folium_script folium_model folium_calc folium_db platform_process
  QT)
target_compile_definitions(folium_script_sample_test PRIVATE
  LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample"
  LEVYRA_SUPPORTEVENT="${PROJECT_SOURCE_DIR}/data/program/_script/SUPPORTEVENT")
