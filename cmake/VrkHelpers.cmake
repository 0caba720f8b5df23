# Adds each listed folder that already has a CMakeLists.txt.
function(vrk_add_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# vrk_add_test(NAME SOURCES a.cpp ... LIBS lib ... [LABELS unit|tsan|e2e])
# One GoogleTest program; its cases are registered with ctest one by one.
function(vrk_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The discovered tests' properties cannot carry lists, so each test has one label and one
  # variable: thread suites are labelled tsan (they also run in the plain pass), e2e suites e2e.
  set(label unit)
  if(T_LABELS)
    list(GET T_LABELS -1 label)
  endif()
  if(label STREQUAL "tsan")
    add_dependencies(tsan_tests ${name})
  endif()
  # The limits are wide: a sanitized build on a machine whose every core is busy runs a case
  # many times slower than an idle one.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 300
    PROPERTIES LABELS ${label} TIMEOUT 900 ENVIRONMENT "VRK_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# Adds every child folder that has a CMakeLists.txt, so areas plug in without editing the parent.
function(vrk_add_all_subdirectories)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vrk_add_test_folder(PREFIX LIBS lib ...): every *_test.cpp below this folder becomes one test
# program PREFIX_<subfolder>_<stem>, linked with LIBS, testsupport and the loopback fakes. Files
# named *_tsan_test.cpp are labelled tsan, files under e2e/ or named *_e2e_test.cpp e2e.
function(vrk_add_test_folder prefix)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${files})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    string(REGEX REPLACE "_test\\.cpp$" "" stem ${rel})
    string(REPLACE "/" "_" stem ${stem})
    set(label unit)
    if(rel MATCHES "_tsan_test\\.cpp$")
      set(label tsan)
    endif()
    if(rel MATCHES "(^|/)e2e/" OR rel MATCHES "_e2e_test\\.cpp$")
      set(label e2e)
    endif()
    vrk_add_test(${prefix}_${stem} SOURCES ${src} LIBS ${F_LIBS} testsupport fakes LABELS ${label})
  endforeach()
endfunction()

# vrk_add_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program in build/<tree>/bench (never a test).
function(vrk_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/support)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# vrk_add_fuzzer(NAME SOURCES ... LIBS ...): a libFuzzer program in build/<tree>/fuzzers (FUZZ=ON,
# clang), a folder that holds the programs and nothing else, so a glob over it finds only them.
function(vrk_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  set_property(GLOBAL APPEND PROPERTY VRK_FUZZERS ${name})
endfunction()
