# Common settings for the project's own targets.

function(tbr_apply_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                           -Wnon-virtual-dtor -Wold-style-cast)
  # GCC 12 reports "literal" + std::string at -O3 as a -Wrestrict overlap (GCC bug
  # 105651, a false positive); as an error it would break the release build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12 AND
     CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(TBR_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tbr_library(name SOURCES ... DEPS ...): a static library of our code, included as
# "folder/file.h" from src/.
function(tbr_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  tbr_apply_warnings(${name})
endfunction()

# Cross-built tests run under the build machine's emulator (wine64), each through a
# runner that repeats a run Wine itself broke (tests/windows/retry_wine_errors.sh).
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(TBR_WINE_TEST_RUNNER ${PROJECT_SOURCE_DIR}/tests/windows/retry_wine_errors.sh)
endif()

# What every test program sees as the system bus: nothing there.
set(TBR_TEST_DEAD_SYSTEM_BUS "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent")

# tbr_test(name SOURCES ... DEPS ... [LABELS ...] [WRAPPER cmd...]): a GoogleTest
# program registered with ctest. Each test gets its own runtime directory so that
# parallel runs never see each other's single-instance marker.
function(tbr_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  tbr_apply_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(runtime_dir ${CMAKE_BINARY_DIR}/test-runtime/${name})
  file(MAKE_DIRECTORY ${runtime_dir})
  file(CHMOD ${runtime_dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  if(NOT ARG_WRAPPER AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(ARG_WRAPPER ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_test(NAME ${name} COMMAND ${TBR_WINE_TEST_RUNNER} ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
  # The update history of programs run by a test goes there as well, never into the
  # user's own state folder. The system bus is a dead address: no test holds off the
  # machine's sleep or reads its battery (the system guard tests start a bus of their own).
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "XDG_RUNTIME_DIR=${runtime_dir};XDG_STATE_HOME=${runtime_dir}/state;${TBR_TEST_DEAD_SYSTEM_BUS}"
    TIMEOUT 300)
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
