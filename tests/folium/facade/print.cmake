# Report printing: page calculation, page painting, a real PDF.
find_package(Qt6 REQUIRED COMPONENTS Gui PrintSupport)
levyra_test(folium_facade_print_test
  SOURCES UPrintClassImpl_test.cpp
  DEPS folium_facade Qt6::Gui Qt6::PrintSupport
  QT)
