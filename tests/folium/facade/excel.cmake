# Reports exported as .xlsx workbooks, read back from the package and, where
# it is installed, opened by LibreOffice.
levyra_test(folium_facade_excel_test
  SOURCES uRpExportExcel_test.cpp
  DEPS folium_facade folium_script folium_model platform_zip levyra_pugixml_static
  QT)
target_compile_definitions(folium_facade_excel_test PRIVATE
  LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample"
  LEVYRA_SUPPORTEVENT="${PROJECT_SOURCE_DIR}/data/program/_script/SUPPORTEVENT")
