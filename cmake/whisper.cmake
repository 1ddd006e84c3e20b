# whisper.cpp with ggml, CPU back-end, built from the source that scripts/setup.sh fetched into the
# cache. It is third-party code: static, no examples or tests, its processor back-end compiled for
# several instruction sets and picked for the processor at run time (cmake/engine_variants; the
# default -march=native makes binaries that crash on other machines), and never instrumented by
# the sanitizers, also in the sanitizer build. It is compiled at -O3 in every build type: the
# engine's speed is what users wait for, and at -O2 (RelWithDebInfo's level) its encoder runs
# about 1.6 times slower, while the sanitizer build's tests would crawl through an unoptimised one.
sorvik_cached_dependency(SORVIK_WHISPER_DIR whisper.cpp-1.9.1
                         "whisper.cpp 1.9.1 source folder (scripts/setup.sh fetches it)")
if(NOT EXISTS "${SORVIK_WHISPER_DIR}/include/whisper.h")
  message(FATAL_ERROR "whisper.cpp not found in ${SORVIK_WHISPER_DIR}: run scripts/setup.sh")
endif()

# ggml is compiled with OpenMP, but its parallel regions run on the runtime of src/parallel
# instead of GCC's libgomp (why: see parallel.hpp). The OpenMP targets exist before ggml looks for
# OpenMP, so its find_package fills these rather than making its own; once it has, they are
# pointed at our runtime: -fopenmp when compiling, sorvik_parallel instead of libgomp when linking.
# Linked whole: libgomp is in the process anyway (FFmpeg's libsoxr needs it), and the linker would
# take the engine's entry points from it rather than pull our archive's member.
foreach(lang C CXX)
  if(NOT TARGET OpenMP::OpenMP_${lang})
    add_library(OpenMP::OpenMP_${lang} INTERFACE IMPORTED GLOBAL)
  endif()
endforeach()

function(sorvik_use_our_openmp)
  # ggml-base's only parallel loops build the search tables of two quantisation types (IQ2, IQ3)
  # that this program never writes; it is built without OpenMP rather than our runtime offering
  # loop scheduling that nothing else would use.
  get_target_property(defs ggml-base COMPILE_DEFINITIONS)
  list(REMOVE_ITEM defs GGML_USE_OPENMP)
  set_target_properties(ggml-base PROPERTIES COMPILE_DEFINITIONS "${defs}")
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libs ggml-base ${prop})
    list(FILTER libs EXCLUDE REGEX "OpenMP::")
    set_target_properties(ggml-base PROPERTIES ${prop} "${libs}")
  endforeach()
  foreach(lang C CXX)
    set_target_properties(OpenMP::OpenMP_${lang} PROPERTIES
      INTERFACE_COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:${lang}>:-fopenmp>"
      INTERFACE_LINK_LIBRARIES "$<LINK_LIBRARY:WHOLE_ARCHIVE,sorvik_parallel>"
      INTERFACE_LINK_OPTIONS "")
  endforeach()
endfunction()

function(sorvik_add_whisper)
  foreach(opt WHISPER_BUILD_EXAMPLES WHISPER_BUILD_TESTS WHISPER_BUILD_SERVER WHISPER_CURL WHISPER_SDL2
              WHISPER_ALL_WARNINGS GGML_NATIVE GGML_CCACHE GGML_BUILD_TESTS GGML_BUILD_EXAMPLES)
    set(${opt} OFF CACHE BOOL "" FORCE)
  endforeach()
  # GGML_LLAMAFILE: matrix products of 16-bit weights in register tiles rather than one dot
  # product per row pair. whisper.cpp leaves it off; on one thread it takes a third off the
  # engine's time, which is what a busy machine leaves it.
  foreach(opt GGML_AVX GGML_AVX2 GGML_FMA GGML_F16C GGML_BMI2 GGML_SSE42 GGML_OPENMP GGML_LLAMAFILE)
    set(${opt} ON CACHE BOOL "" FORCE)
  endforeach()
  set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)

  # No sanitizer flags reach the engine: neither from the global flags nor from the options
  # this directory added. The directory options are restored once the subdirectory has copied them.
  foreach(v CMAKE_C_FLAGS CMAKE_CXX_FLAGS)
    string(REGEX REPLACE "-fsanitize[^ ]*|-fno-sanitize[^ ]*" "" ${v} "${${v}}")
  endforeach()
  # Directory options follow the build type's flags on the command line, so this -O3 is the one
  # that counts whatever the build type. NDEBUG too: the engine runs as users get it in every
  # build. Its matrix-tile kernel checks its arguments' strides with assert before it declines a
  # one-column product, whose stride can be anything; a single-token decode would abort the
  # sanitizer build's tests where the released program just goes on.
  get_directory_property(saved COMPILE_OPTIONS)
  set(clean ${saved})
  list(FILTER clean EXCLUDE REGEX "sanitize")
  list(APPEND clean -O3 -DNDEBUG)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${clean}")
  add_subdirectory(${SORVIK_WHISPER_DIR} ${CMAKE_BINARY_DIR}/third_party/whisper.cpp EXCLUDE_FROM_ALL SYSTEM)
  add_subdirectory(${PROJECT_SOURCE_DIR}/cmake/engine_variants ${CMAKE_BINARY_DIR}/third_party/engine-variants
                   EXCLUDE_FROM_ALL SYSTEM)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${saved}")
endfunction()
sorvik_add_whisper()
sorvik_use_our_openmp()
get_property(SORVIK_ENGINE_CPU_VARIANTS GLOBAL PROPERTY SORVIK_ENGINE_CPU_VARIANTS)

# ggml's registry reaches the processor back-end through `ggml_backend_cpu_reg`, which
# src/engine_cpu defines for the variant it picks (cmake/engine_variants); ggml's own single
# `ggml-cpu`, built for one instruction set, is left out of the program.
foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
  get_target_property(libs ggml ${prop})
  list(REMOVE_ITEM libs ggml-cpu)
  list(APPEND libs sorvik_engine_cpu)
  set_target_properties(ggml PROPERTIES ${prop} "${libs}")
endforeach()

# The build fails when the engine's objects (every processor variant's included) reference an
# OpenMP entry point that our runtime does not provide (after an engine upgrade, say): every
# program linking the engine waits for the check.
set(engine_archives "")
foreach(t IN LISTS SORVIK_ENGINE_CPU_VARIANTS ITEMS ggml-base ggml whisper)
  list(APPEND engine_archives "$<TARGET_FILE:${t}>")
endforeach()
list(JOIN engine_archives "$<SEMICOLON>" engine_archives)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/engine-openmp-check.stamp
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DRUNTIME=$<TARGET_FILE:sorvik_parallel>
          "-DENGINE=${engine_archives}"
          -DSTAMP=${CMAKE_BINARY_DIR}/engine-openmp-check.stamp -P ${PROJECT_SOURCE_DIR}/cmake/check_openmp_symbols.cmake
  DEPENDS sorvik_parallel ${SORVIK_ENGINE_CPU_VARIANTS} ggml-base ggml whisper
          ${PROJECT_SOURCE_DIR}/cmake/check_openmp_symbols.cmake
  COMMENT "Checking the engine's OpenMP calls against src/parallel"
  VERBATIM)
add_custom_target(engine_openmp_check DEPENDS ${CMAKE_BINARY_DIR}/engine-openmp-check.stamp)
