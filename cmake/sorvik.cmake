# sorvik_module(NAME [DEPS targets...])
# One static library per folder under src/, named sorvik_NAME; every .cpp in the folder (and in
# its detail/ subfolder) belongs to it, so adding a file needs no edit here.
function(sorvik_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp)
  add_library(sorvik_${name} STATIC ${srcs})
  target_include_directories(sorvik_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(sorvik_${name} PUBLIC ${M_DEPS})
endfunction()

# sorvik_test(NAME [NEEDS_PROGRAM] [DEPS targets...])
# One test program per folder under tests/, from every .cpp in it. NEEDS_PROGRAM: its tests run
# the built `sorvik` as a child, so it is built first.
function(sorvik_test name)
  cmake_parse_arguments(T "NEEDS_PROGRAM" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} sorvik_testing GTest::gtest GTest::gtest_main GTest::gmock)
  # Tests that run the real program as a child find it here.
  if(T_NEEDS_PROGRAM)
    add_dependencies(test_${name} sorvik)
  endif()
  target_compile_definitions(test_${name} PRIVATE SORVIK_EXE="$<TARGET_FILE:sorvik>")
  # The speech engine's OpenMP threads spin while they wait for work; a dozen test programs
  # running it at once (ctest -j) then starve each other, and a run of one second takes minutes.
  # Waiting threads that sleep keep the parallel suite as quick as its parts.
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ENVIRONMENT OMP_WAIT_POLICY=PASSIVE)
endfunction()

# sorvik_bench(NAME [DEPS targets...])
# One benchmark program per folder under bench/, from every .cpp in it; built with the ordinary
# build and run by hand (scripts/bench.sh), never by ctest.
function(sorvik_bench name)
  cmake_parse_arguments(B "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(bench_${name} ${srcs})
  target_link_libraries(bench_${name} PRIVATE ${B_DEPS} benchmark::benchmark)
endfunction()

# sorvik_cached_dependency(VAR FOLDER DOC)
# The cache variable VAR: FOLDER in the dependency cache that scripts/setup.sh fills
# (${XDG_CACHE_HOME:-$HOME/.cache}/sorvik-deps), unless it was set to another folder.
function(sorvik_cached_dependency var folder doc)
  set(home_default "$ENV{HOME}/.cache/sorvik-deps/${folder}")
  set(${var} "${home_default}" CACHE PATH "${doc}")
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "" AND ${var} STREQUAL "${home_default}")
    set(${var} "$ENV{XDG_CACHE_HOME}/sorvik-deps/${folder}" CACHE PATH "${doc}" FORCE)
  endif()
endfunction()
