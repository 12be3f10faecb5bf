# Print set-up sheet, report selection, page selection and the print preview.
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport)
list(APPEND FOLIUM_FACADE_SOURCES
  uPrintSelectPage.cpp uSelectRptDlg.cpp uRpPrintSet.cpp uPrintPreview.cpp)
list(APPEND FOLIUM_FACADE_DEPS folium_kit Qt6::Widgets Qt6::PrintSupport)
