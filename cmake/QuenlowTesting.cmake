# The test framework and the JSON library are most of a test file's compile time, so GoogleTest binaries
# share one precompiled header of them (one of its own each would take a hundred megabytes a binary). The
# compiler takes it only under the same code-generation options: Qt asks its users for -fPIC, so every
# GoogleTest binary is compiled with it, whether or not it uses Qt.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/quenlow_test_pch.cpp CONTENT "")
add_library(quenlow_test_pch OBJECT ${CMAKE_BINARY_DIR}/quenlow_test_pch.cpp)
target_link_libraries(quenlow_test_pch PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json)
target_compile_options(quenlow_test_pch PRIVATE -fPIC)
set_target_properties(quenlow_test_pch PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_precompile_headers(quenlow_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)

# quenlow_test_environment(<test> <folder>)
# Every test runs with its own temporary folder in QUENLOW_TEST_TMP; the test framework's and the
# system's temporary folders (TEST_TMPDIR, TMPDIR) point there too, so that nothing a test writes lands in
# the "/tmp" that test programs running at the same time share. Its home, caches, settings and data lie
# there as well (<folder>/home, where the tests that start programs put their homes too), and Mesa's
# shader cache, which would otherwise follow the account's entry in the user database, not HOME. The
# real-home check runs around every test (tests/support).
function(quenlow_test_environment test tmp)
  set(home ${tmp}/home)
  file(MAKE_DIRECTORY ${tmp}/xdg ${home}/.cache ${home}/.config ${home}/.local/share)
  file(CHMOD ${tmp}/xdg DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
    QUENLOW_TEST_TMP=${tmp} TEST_TMPDIR=${tmp} TMPDIR=${tmp} XDG_RUNTIME_DIR=${tmp}/xdg
    HOME=${home} XDG_CACHE_HOME=${home}/.cache XDG_CONFIG_HOME=${home}/.config XDG_DATA_HOME=${home}/.local/share
    MESA_SHADER_CACHE_DIR=${home}/.cache/mesa_shader_cache
    QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
    # Qt Test ends a test function whose rows together pass five minutes, which a table of program runs
    # does on a loaded machine: the test's own time limit is the hang guard.
    QTEST_FUNCTION_TIMEOUT=1800000)
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED quenlow_real_home)
endfunction()

# quenlow_add_test(<name> SOURCES ... [LIBS ...] [LABELS unit|e2e|ui] [QT] [PROPERTIES ...])
# One test binary per area. GoogleTest binaries get gtest_main unless QT is given (Qt Test has its own main).
# Every test gets the environment of quenlow_test_environment in <build folder>/<name>.tmp.
#
# ctest starts the tests of highest COST first. A fresh build has no record of earlier runs and would start
# them in the order they are declared, so a long test declared late would run on alone at the end of the
# suite: each test that takes a minute or more has a COST, its rough time in seconds in the build where it
# runs longest (the AddressSanitizer build but for the demonstration's walk, which runs only in the first).
function(quenlow_add_test name)
  cmake_parse_arguments(T "QT;NO_MAIN" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  quenlow_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Threads::Threads)
  # A program that can upload usage events stays on the machine: the guard refuses (and fails the program
  # for) any lookup or connection off it, and the application's uploads go to a loopback service.
  if(T_LIBS MATCHES "(^|;)(quenlow_app|fennix|telemetry_loopback|upload_route)(;|$)")
    target_link_libraries(${name} PRIVATE offmachine_guard)
  endif()
  if(T_LIBS MATCHES "(^|;)quenlow_app(;|$)")
    target_link_libraries(${name} PRIVATE upload_route_at_start)
  endif()
  if(NOT T_QT)
    if(T_NO_MAIN)
      target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    else()
      target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock)
    endif()
    target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json)
    target_compile_options(${name} PRIVATE -fPIC)
    target_precompile_headers(${name} REUSE_FROM quenlow_test_pch)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  quenlow_test_environment(${name} ${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp)
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT 600
    ${T_PROPERTIES})
endfunction()

# quenlow_add_bench(<name> SOURCES ... [LIBS ...])
function(quenlow_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  quenlow_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark_main Threads::Threads)
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
macro(quenlow_add_subfolders)
  file(GLOB _quenlow_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _quenlow_children)
  foreach(_child IN LISTS _quenlow_children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

# quenlow_in_sample_bundle(<target>)
# Lays a program out as the product in its bundle (<build>/bundle/Contents/MacOS), with the sample package
# (and its translations) in Contents/Resources beside it.
function(quenlow_in_sample_bundle target)
  set(contents ${CMAKE_CURRENT_BINARY_DIR}/bundle/Contents)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${contents}/MacOS)
  add_custom_command(OUTPUT ${contents}/Resources/data.rcc
    COMMAND ${CMAKE_COMMAND} -E copy ${QUENLOW_PACKAGES_DIR}/sample/data.rcc ${contents}/Resources/data.rcc
    DEPENDS ${QUENLOW_PACKAGES_DIR}/sample/data.rcc)
  add_custom_target(${target}_package DEPENDS ${contents}/Resources/data.rcc)
  add_dependencies(${target}_package quenlow_packages)
  add_dependencies(${target} ${target}_package)
endfunction()
