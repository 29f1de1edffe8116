# wasm32 with Debian's emscripten (3.1.6), static libraries only; tests run
# under Node.js. Debian: emscripten nodejs.
#
# What that emscripten needs here:
# - Its forced compiler settings know no C++20, so CMake detects em++ as the
#   Clang it is.
# - Its JavaScript optimiser, which linking at -O2 and above (and -Os) runs,
#   needs Node.js's acorn module, which a Node.js from outside Debian does
#   not find: code is compiled at the build type's level (-O3 for Release)
#   and linked at -O1, which runs no JavaScript optimiser.
# - Its loader reads the .wasm file with fetch() wherever fetch() exists
#   (Node.js 18 and later), which fails on a file path: node runs with
#   --no-experimental-fetch, so the loader reads the file directly.
# - C++ exceptions are off by default, and the libraries throw: -fexceptions.
# - Vector instructions (SIMD128, in every current browser and in Node.js
#   16.4 on) are off by default; the portable vector kernel lowers to them
#   with -msimd128.
# - Tests read and write files of the build machine (NODERAWFS) and need
#   memory that grows, where a failed allocation throws std::bad_alloc.
execute_process(COMMAND em-config EMSCRIPTEN_ROOT
  OUTPUT_VARIABLE melody_emscripten_root OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
find_program(melody_node NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${melody_node} --no-experimental-fetch)
set(EMSCRIPTEN_FORCE_COMPILERS OFF)
include(${melody_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)

set(CMAKE_C_FLAGS_INIT "-fexceptions -msimd128")
set(CMAKE_CXX_FLAGS_INIT "-fexceptions -msimd128")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1")
foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
  set(CMAKE_EXE_LINKER_FLAGS_${config}_INIT -O1)
endforeach()
