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

# sorvik_test(NAME [NEEDS_PROGRAM] [X_TESTS filter] [TIMEOUT seconds] [DEPS targets...])
# One test program per folder under tests/, from every .cpp in it. NEEDS_PROGRAM: its tests run
# the built `sorvik` as a child, so it is built first. X_TESTS: the tests (a gtest filter such as
# "WindowProgram.*:TrayBusTest.*") that start an X server and drive a real window; they run one at
# a time (the x_display lock), so that a window under test never waits for the processor behind
# another one. TIMEOUT: how long one of its tests may take (120 seconds when not given), for the
# programs whose tests walk the whole window.
function(sorvik_test name)
  cmake_parse_arguments(T "NEEDS_PROGRAM" "X_TESTS;TIMEOUT" "DEPS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} sorvik_testing GTest::gtest GTest::gmock)
  # Tests that run the real program as a child find it here.
  if(T_NEEDS_PROGRAM)
    add_dependencies(test_${name} sorvik)
  endif()
  # Every test program loads the speaker-separation runtime from beside the program.
  if(TARGET sorvik_onnxruntime)
    add_dependencies(test_${name} sorvik_onnxruntime)
  endif()
  target_compile_definitions(test_${name} PRIVATE SORVIK_EXE="$<TARGET_FILE:sorvik>")
  # The speech engine's OpenMP threads spin while they wait for work; a dozen test programs
  # running it at once (ctest -j) then starve each other, and a run of one second takes minutes.
  # Waiting threads that sleep keep the parallel suite as quick as its parts.
  if(T_X_TESTS)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_X_TESTS}"
                         PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT OMP_WAIT_POLICY=PASSIVE)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_X_TESTS}"
                         PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT OMP_WAIT_POLICY=PASSIVE RESOURCE_LOCK x_display LABELS x)
  else()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT OMP_WAIT_POLICY=PASSIVE)
  endif()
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

# sorvik_use_test_models(TARGET DEFINE)
# The models the tests and benchmarks run on (no weights can be downloaded here), written once
# per build into ${CMAKE_BINARY_DIR}/test-models by our own generators in scripts/:
# "tiny-random.bin" (a Whisper model with random weights), "vad-speech.bin" and
# "vad-silence.bin" (speech detectors that hear speech everywhere and nowhere),
# "speaker-test.onnx" and "speaker-no-embs.onnx" (speaker models of fixed operations, the second
# without its "embs" output). TARGET is built after them and gets their folder as the compile
# definition DEFINE; SORVIK_TEST_MODELS_DIR names it for the caller.
function(sorvik_use_test_models target define)
  set(models ${CMAKE_BINARY_DIR}/test-models)
  if(NOT TARGET sorvik_test_models)
    set(gen ${PROJECT_SOURCE_DIR}/scripts/make_test_models.py)
    set(speaker_gen ${PROJECT_SOURCE_DIR}/scripts/make_speaker_test_model.py)
    set(files ${models}/tiny-random.bin ${models}/vad-speech.bin ${models}/vad-silence.bin
              ${models}/speaker-test.onnx ${models}/speaker-no-embs.onnx)
    add_custom_command(
      OUTPUT ${files}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${models}
      COMMAND /usr/bin/python3 ${gen} whisper ${models}/tiny-random.bin
      COMMAND /usr/bin/python3 ${gen} vad ${models}/vad-speech.bin --bias 10
      COMMAND /usr/bin/python3 ${gen} vad ${models}/vad-silence.bin --bias -10
      COMMAND /usr/bin/python3 ${speaker_gen} ${models}/speaker-test.onnx
      COMMAND /usr/bin/python3 ${speaker_gen} ${models}/speaker-no-embs.onnx --no-embs
      DEPENDS ${gen} ${speaker_gen}
      COMMENT "Generating the test models")
    add_custom_target(sorvik_test_models DEPENDS ${files})
  endif()
  add_dependencies(${target} sorvik_test_models)
  target_compile_definitions(${target} PRIVATE ${define}="${models}")
  set(SORVIK_TEST_MODELS_DIR ${models} PARENT_SCOPE)
endfunction()
