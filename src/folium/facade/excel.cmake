# Reports exported as .xlsx workbooks.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
list(APPEND FOLIUM_FACADE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/uRpExportExcel.cpp)
list(APPEND FOLIUM_FACADE_DEPS folium_kit platform_codec platform_fs PkgConfig::XLSXWRITER)
