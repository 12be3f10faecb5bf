find_package(Qt6 REQUIRED COMPONENTS Test)
levyra_test(folium_script_gui_test
  SOURCES uScriptForm_test.cpp uScriptUnit_Gui_test.cpp
  DEPS folium_script Qt6::Test
  QT)
