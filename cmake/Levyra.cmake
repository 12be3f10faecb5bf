include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

# levyra_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   A static library of one layer; its headers are included as "folder/unit.h"
#   relative to src/. DEPS are what its headers need too, PRIVATE_DEPS what
#   only its sources use (Qt, say, behind a Qt-free header).
function(levyra_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  levyra_layer_of("${folder}" layer)
  if(NOT layer)
    message(FATAL_ERROR "${target}: src/${folder} is in no row of the layer table")
  endif()
  set_target_properties(${target} PROPERTIES LEVYRA_LAYER "${layer}")
  set_property(GLOBAL APPEND PROPERTY LEVYRA_LIBRARIES ${target})
endfunction()

# levyra_test(<target> SOURCES ... [DEPS ...] [QT])
#   A GoogleTest binary registered with CTest. QT gives it a main that creates
#   the Qt application object on the offscreen platform.
function(levyra_test target)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_QT)
    target_link_libraries(${target} PRIVATE levyra_test_qt_main)
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock ${ARG_DEPS})
  target_compile_definitions(${target} PRIVATE
    LEVYRA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
