# wasm32 for the browser: the project's emscripten toolchain, but linked
# for a Web Worker rather than for Node.js (no NODERAWFS, which needs
# Node.js's file system).
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/toolchains/wasm32-emscripten.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT -fexceptions)
