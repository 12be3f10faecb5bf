# Task correspondence, the data upgrade and cells of other tasks.
levyra_test(folium_facade_corr_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/urpTaskCorresponding_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/uOutCell_test.cpp
  DEPS folium_facade
  QT)
target_compile_definitions(folium_facade_corr_test PRIVATE LEVYRA_SAMPLE_TASK="${PROJECT_SOURCE_DIR}/data/sample")
