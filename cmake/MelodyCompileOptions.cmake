include(CheckCXXSourceCompiles)

# Every sample is the same bits on every target only where float and double
# are IEEE single and double precision and each operation rounds to its own
# type.
check_cxx_source_compiles([=[
#include <limits>
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);
int main() {}
]=] MELODY_TARGET_HAS_IEEE_FLOATS)
if(NOT MELODY_TARGET_HAS_IEEE_FLOATS)
  message(FATAL_ERROR "melody needs IEEE single and double precision floats, which this target lacks")
endif()

# 32-bit x86: x87 arithmetic keeps extended precision and would change the
# last bits of samples, so every target of the project computes float and
# double in SSE2 registers.
check_cxx_source_compiles([=[
#if !defined(__i386__)
#error not 32-bit x86
#endif
int main() {}
]=] MELODY_TARGET_IS_X86_32)
if(MELODY_TARGET_IS_X86_32)
  set(CMAKE_REQUIRED_FLAGS "-msse2 -mfpmath=sse")
  check_cxx_source_compiles([=[
#include <cfloat>
#if !defined(__SSE2_MATH__) || FLT_EVAL_METHOD != 0
#error no SSE2 arithmetic
#endif
int main() {}
]=] MELODY_HAS_SSE2_ARITHMETIC)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT MELODY_HAS_SSE2_ARITHMETIC)
    message(FATAL_ERROR "32-bit x86: ${CMAKE_CXX_COMPILER} cannot compile with SSE2 arithmetic "
      "(-msse2 -mfpmath=sse); x87 arithmetic would give other samples")
  endif()
  message(STATUS "32-bit x86: float and double arithmetic in SSE2 registers (-msse2 -mfpmath=sse)")
  add_compile_options(-msse2 -mfpmath=sse)
else()
  check_cxx_source_compiles([=[
#include <cfloat>
#if FLT_EVAL_METHOD != 0
#error excess precision
#endif
int main() {}
]=] MELODY_TARGET_ROUNDS_TO_EACH_TYPE)
  if(NOT MELODY_TARGET_ROUNDS_TO_EACH_TYPE)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} evaluates float arithmetic in excess precision "
      "(FLT_EVAL_METHOD is not 0), which would give other samples")
  endif()
endif()

# Warnings for every target of the project: the common set, plus the ones
# that catch silent narrowing, sign changes, shadowed names, C casts,
# undefined macros in #if and casts that drop const.
function(melody_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast -Wundef -Wcast-qual)
  if(MELODY_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Library code: samples are exact to the bit in single precision, so no
# contraction into fused multiply-add and no fast-math.
function(melody_library_options target)
  melody_warnings(${target})
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>)
endfunction()

# Platforms without shared libraries (wasm32) get static ones.
# Shared where the target has shared libraries, unless BUILD_SHARED_LIBS
# asks for static ones.
get_property(MELODY_SHARED_LIBRARIES GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS)
if(DEFINED BUILD_SHARED_LIBS AND NOT BUILD_SHARED_LIBS)
  set(MELODY_SHARED_LIBRARIES OFF)
endif()

# A shared library made of an object library's code.
function(melody_shared_library name objects)
  if(NOT MELODY_SHARED_LIBRARIES)
    add_library(${name} STATIC $<TARGET_OBJECTS:${objects}>)
  else()
    add_library(${name} SHARED $<TARGET_OBJECTS:${objects}>)
  endif()
  add_library(melody::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${name} PUBLIC cxx_std_20)
  if(NOT MELODY_SHARED_LIBRARIES)
    return()
  endif()
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map)
  # Sanitizer runtimes are linked into the executable only, so a sanitized
  # library legitimately has undefined symbols.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
endfunction()
