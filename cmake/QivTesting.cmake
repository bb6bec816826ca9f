# qiv_gtest_dir(LABEL <label> LIBS <libs...> [DEFINES <defs...>] [EXTRA_SOURCES <files...>] [EXCLUDE <regex>]
#               [QEMU_CPUS <models...>])
# One GoogleTest executable per test_*.cpp in the calling folder, each test case registered with ctest
# under the label. With QEMU_CPUS (cross builds run under qemu-user), every test case is registered once per
# emulated processor model, named "<case>.<model>" and run with QEMU_CPU set to it.
include(GoogleTest)

function(qiv_gtest_dir)
  cmake_parse_arguments(ARG "" "LABEL;EXCLUDE" "LIBS;DEFINES;EXTRA_SOURCES;QEMU_CPUS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER tests EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  list(SORT tests)
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    set(target ${ARG_LABEL}_${name})
    add_executable(${target} ${src} ${ARG_EXTRA_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} qiv_headers GTest::gmock GTest::gtest_main Threads::Threads)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    target_compile_definitions(${target} PRIVATE QIV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                               ${ARG_DEFINES})
    if(ARG_QEMU_CPUS)
      foreach(cpu IN LISTS ARG_QEMU_CPUS)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_SUFFIX ".${cpu}"
                             PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 600 ENVIRONMENT QEMU_CPU=${cpu})
      endforeach()
    else()
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                           PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 600)
    endif()
  endforeach()
endfunction()
