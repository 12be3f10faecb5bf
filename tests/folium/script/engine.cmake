levyra_test(folium_script_engine_test
  SOURCES uScriptUnit_test.cpp uScriptEngine_test.cpp uRpLoger_test.cpp script_test_unit.cpp
  DEPS folium_script)
