# The task facade, its audit output, page ranges and print names.
levyra_test(folium_facade_task_test
  SOURCES uReportComponents_test.cpp uReportComponents_audit_test.cpp uPrintSelectInfo_test.cpp
  DEPS folium_facade
  QT)
target_compile_definitions(folium_facade_task_test PRIVATE LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample")
