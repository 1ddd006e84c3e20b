# ONNX Runtime 1.29 headers from the cache that scripts/setup.sh fills. Only the headers take part
# in the build: the library is loaded at run time (dlopen), so the program builds and runs where
# it is missing and then says that speaker separation is unavailable.
sorvik_cached_dependency(SORVIK_ORT_DIR onnxruntime-1.29.0
                         "ONNX Runtime 1.29.0 folder with include/ and lib/ (scripts/setup.sh fetches it)")
if(NOT EXISTS "${SORVIK_ORT_DIR}/include/onnxruntime_cxx_api.h")
  message(FATAL_ERROR "ONNX Runtime headers not found in ${SORVIK_ORT_DIR}: run scripts/setup.sh")
endif()

pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
