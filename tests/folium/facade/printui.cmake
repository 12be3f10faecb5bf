# Print set-up sheet, report selection, page selection and the print preview,
# driven offscreen over the sample task.
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport Test)
levyra_test(folium_facade_printui_test
  SOURCES uPrintSelectPage_test.cpp uSelectRptDlg_test.cpp uRpPrintSet_test.cpp uPrintPreview_test.cpp
  DEPS folium_facade folium_script folium_model folium_calc folium_db Qt6::Widgets Qt6::PrintSupport Qt6::Test
  QT)
target_compile_definitions(folium_facade_printui_test PRIVATE
  LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample"
  LEVYRA_SUPPORTEVENT="${PROJECT_SOURCE_DIR}/data/program/_script/SUPPORTEVENT")
