# The shared design folder (fixtures that are never committed here): a setting, else beside the checkout.
set(TOLVEX_SHARED_DIR "$ENV{TOLVEX_SHARED_DIR}" CACHE PATH "Folder of the shared design files")
if(NOT TOLVEX_SHARED_DIR)
  foreach(candidate ${CMAKE_SOURCE_DIR}/../shared /work/shared)
    if(EXISTS ${candidate}/design)
      get_filename_component(TOLVEX_SHARED_DIR ${candidate} ABSOLUTE)
      break()
    endif()
  endforeach()
endif()

# tolvex_library(<area> [DEPS <targets>...])
#   One static library per area, tolvex_<area>, from every .cpp under src/<area>/.
function(tolvex_library area)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${area}/*.cpp ${CMAKE_SOURCE_DIR}/src/${area}/*.c)
  if(NOT sources)
    add_library(tolvex_${area} INTERFACE)
    target_include_directories(tolvex_${area} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(tolvex_${area} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(tolvex_${area} STATIC ${sources})
  target_include_directories(tolvex_${area} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(tolvex_${area} PUBLIC ${ARG_DEPS})
endfunction()

# tolvex_test_library(<target> [OBJECT] SOURCES <files>... [LIBS <targets>...])
#   A static library of test helpers (peers, fakes, fixtures) that several test programs link, compiled
#   once with the definitions test programs get. OBJECT links every object into each program that links
#   the target directly (for files that register something at start-up). Sources are relative to the
#   calling .cmake file's folder.
function(tolvex_test_library target)
  cmake_parse_arguments(ARG "OBJECT" "" "SOURCES;LIBS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/ REGEX "^[^/]")
  if(ARG_OBJECT)
    add_library(${target} OBJECT ${ARG_SOURCES})
  else()
    add_library(${target} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  target_compile_definitions(${target} PRIVATE
    TOLVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TOLVEX_SHARED_DIR="${TOLVEX_SHARED_DIR}"
    TOLVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# tolvex_test(<name> SOURCES <files>... [LIBS <targets>...] [LABELS <labels>...] [TIMEOUT <s>])
#   A GoogleTest executable <name>_test whose cases are registered with CTest as "<name>.<Suite>.<Case>",
#   so that `ctest -R <name>` selects them. Sources are relative to the calling .cmake file's folder.
function(tolvex_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/ REGEX "^[^/]")
  add_executable(${name}_test ${ARG_SOURCES})
  target_include_directories(${name}_test PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name}_test PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test programs carry no debug information (about 100 MB each for the window app's); a failure names
  # its test, and the program is rebuilt with it in a Debug tree when needed.
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_link_options(${name}_test PRIVATE -Wl,--strip-debug)
  endif()
  target_compile_definitions(${name}_test PRIVATE
    TOLVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TOLVEX_SHARED_DIR="${TOLVEX_SHARED_DIR}"
    TOLVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if("unit" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY TOLVEX_UNIT_TESTS ${name}_test)
  endif()
  gtest_discover_tests(${name}_test
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    # Listing the cases of a large program can take seconds on a loaded machine.
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # Discovery cannot carry a list of labels; set them on the discovered cases once they are known.
  set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_test_labels.cmake)
  file(WRITE ${labels_script}
    "if(${name}_test_TESTS)\n"
    "  set_tests_properties(\${${name}_test_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
endfunction()
