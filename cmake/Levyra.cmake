include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

# levyra_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   A static library of one layer; its headers are included as "folder/unit.h"
#   relative to src/. DEPS are what its headers need too, PRIVATE_DEPS what
#   only its sources use (Qt, say, behind a Qt-free header).
function(levyra_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(LEVYRA_SHARED_LIBS)
    add_library(${target} SHARED ${ARG_SOURCES})
    # Beside the static archives, not among the program files.
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  else()
    add_library(${target} STATIC ${ARG_SOURCES})
  endif()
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

# levyra_private_archives(<name> <library>...)
#   Static archives <name>_<library> of the given layer libraries' sources,
#   for a shared library that must carry its own copies (then hidden with
#   --exclude-libs); <name> is an interface target linking them in order.
function(levyra_private_archives name)
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
  foreach(lib IN LISTS ARGN)
    get_target_property(sources ${lib} SOURCES)
    get_target_property(dir ${lib} SOURCE_DIR)
    list(TRANSFORM sources PREPEND ${dir}/ REGEX "^[^/]")
    add_library(${name}_${lib} STATIC EXCLUDE_FROM_ALL ${sources})
    target_include_directories(${name}_${lib} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${name}_${lib})
  endforeach()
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
    target_link_libraries(${target} PRIVATE levyra_test_main)
  endif()
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock ${ARG_DEPS})
  target_compile_definitions(${target} PRIVATE
    LEVYRA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  # One process per binary: starting a process per test cost more than the
  # tests. --gtest_brief keeps the output to the failures and the totals.
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  # A data root of the tests' own: what a test keeps there (the data root's
  # key) stays out of the user's home.
  set_tests_properties(${target} PROPERTIES
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LEVYRA_DATA=${CMAKE_BINARY_DIR}/tests/data-root")
endfunction()

# Runs a test binary as `count` tests side by side, the k-th with `env`
# (where @K@ stands for k) added to its environment; the first keeps the
# binary's name, the others are <target>_<suffix>k.
function(levyra_test_split target count suffix env)
  get_test_property(${target} ENVIRONMENT base)
  get_test_property(${target} WORKING_DIRECTORY dir)
  string(REPLACE "@K@" "0" first "${env}")
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "${base};${first}")
  math(EXPR last "${count} - 1")
  foreach(k RANGE 1 ${last})
    string(REPLACE "@K@" "${k}" this "${env}")
    add_test(NAME ${target}_${suffix}${k} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target}_${suffix}${k} PROPERTIES WORKING_DIRECTORY ${dir} ENVIRONMENT "${base};${this}")
  endforeach()
endfunction()

# A binary that would otherwise come near the test bound on a loaded
# machine, run as `count` tests: each a share of the crash points its tests
# run (LEVYRA_CRASH_SHARE, tests/support/CrashPoints.h) ...
function(levyra_test_shares target count)
  levyra_test_split(${target} ${count} share "LEVYRA_CRASH_SHARE=@K@/${count}")
endfunction()

# ... or each one of GoogleTest's shards of its tests.
function(levyra_test_gtest_shards target count)
  levyra_test_split(${target} ${count} shard "GTEST_TOTAL_SHARDS=${count};GTEST_SHARD_INDEX=@K@")
endfunction()
