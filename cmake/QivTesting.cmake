# qiv_gtest_dir(LABEL <label> LIBS <libs...> [PRIVATE_INCLUDES <folders...>] [DEFINES <defs...>]
#               [EXTRA_SOURCES <files...>] [EXCLUDE <regex>] [QEMU_CPUS <models...>] [THREADED <files...>])
# One GoogleTest executable per test_*.cpp in the calling folder, each test case registered with ctest under the
# label. The tests see the public headers of LIBS; a test of an internal unit names the library's private header
# folders it reads in PRIVATE_INCLUDES (relative to the top of the tree). With QEMU_CPUS (cross builds run under
# qemu-user), every test case is registered once per emulated processor model, named "<case>.<model>" and run
# with QEMU_CPU set to it. THREADED names the files (e.g. test_concurrency.cpp) whose tests run the library on
# several threads: their cases are labelled "<label>-threads" instead (ctest -L threads selects them), and the
# thread sanitizer build (QIV_TSAN) has only them.
#
# With QIV_TEST_OWN_CORE, every test process (and its listing at discovery) runs through scripts/one_core.sh, on a
# processor of its own (under qemu-user, the emulator runs there): the engine pins the thread that creates a model
# to the last processor it may run on, and a parallel run's processes that keep their pin then share it.
include(GoogleTest)

# qiv_test_launcher(<target>): with QIV_TEST_OWN_CORE, the test executable runs through scripts/one_core.sh (and
# the cross build's emulator).
function(qiv_test_launcher target)
  if(NOT QIV_TEST_OWN_CORE)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/one_core.sh
                                                                 ${CMAKE_CROSSCOMPILING_EMULATOR})
endfunction()

function(qiv_gtest_dir)
  cmake_parse_arguments(ARG "" "LABEL;EXCLUDE" "LIBS;PRIVATE_INCLUDES;DEFINES;EXTRA_SOURCES;QEMU_CPUS;THREADED"
                        ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "qiv_gtest_dir: LABEL is required")
  endif()
  set(private_includes "")
  foreach(dir IN LISTS ARG_PRIVATE_INCLUDES)
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE abs)
    if(NOT IS_DIRECTORY ${abs})
      message(FATAL_ERROR "qiv_gtest_dir(${ARG_LABEL}): no folder ${dir}")
    endif()
    list(APPEND private_includes ${abs})
  endforeach()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER tests EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  list(SORT tests)
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(file ${src} NAME)
    # One label (gtest_discover_tests splits a list of them): "<label>-threads" still matches ctest -L <label>.
    set(labels ${ARG_LABEL})
    if(file IN_LIST ARG_THREADED)
      set(labels ${ARG_LABEL}-threads)
    elseif(QIV_TSAN)
      continue()
    endif()
    set(target ${ARG_LABEL}_${name})
    add_executable(${target} ${src} ${ARG_EXTRA_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common ${private_includes})
    target_compile_definitions(${target} PRIVATE QIV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                               ${ARG_DEFINES})
    qiv_test_launcher(${target})
    if(ARG_QEMU_CPUS)
      foreach(cpu IN LISTS ARG_QEMU_CPUS)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_SUFFIX ".${cpu}"
                             PROPERTIES LABELS ${labels} TIMEOUT 600 ENVIRONMENT QEMU_CPU=${cpu})
      endforeach()
    else()
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                           PROPERTIES LABELS ${labels} TIMEOUT 600)
    endif()
  endforeach()
endfunction()

# qiv_arm_gtest_dir(LIBS <libs...> [...]): the ARM tests of a family, in its arm/ folder (tests/<area>/arm, added in
# aarch64 builds only): qiv_gtest_dir's arguments without LABEL and QEMU_CPUS, the tests labelled arm and every case
# run on three emulated processors (a plain ARMv8 core; an ARMv8.2 core with half-precision arithmetic and dot
# products; one with the int8 matrix multiply as well).
function(qiv_arm_gtest_dir)
  qiv_gtest_dir(LABEL arm QEMU_CPUS cortex-a53 cortex-a76 max ${ARGN})
endfunction()

# qiv_arm_kernel_tests(): the ARM tests of a family's arm/ folder that call the ARM kernels, packers and helpers of
# the matrix library and the CPU operator layer directly, and compare with the portable kernels.
function(qiv_arm_kernel_tests)
  qiv_arm_gtest_dir(LIBS qiv_compute
                    PRIVATE_INCLUDES compute/blas_enhance/src compute/tensor/src/cpu compute/tensor/src/cpu/general
                    compute/image/src/cpu compute/image/src/cpu/general)
endfunction()
