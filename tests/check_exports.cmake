# Compares the dynamic symbols a library defines with the expected list;
# NM is the target's nm.
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${NM} -D --defined-only --demangle --format=just-symbols ${LIBRARY}
  OUTPUT_VARIABLE symbols
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
list(FILTER symbols EXCLUDE REGEX "^$")
list(SORT symbols)
file(STRINGS ${EXPECTED} expected)
# The lists spell std::size_t and std::int64_t as 64-bit Linux does
# (unsigned long, long); SIZE_TYPE and INT64_TYPE give the target's.
if(DEFINED SIZE_TYPE)
  list(TRANSFORM expected REPLACE "unsigned long" "@size@")
  list(TRANSFORM expected REPLACE "long" "${INT64_TYPE}")
  list(TRANSFORM expected REPLACE "@size@" "${SIZE_TYPE}")
endif()
list(SORT expected)
if(NOT symbols STREQUAL expected)
  string(REPLACE ";" "\n  " symbols "${symbols}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "${LIBRARY} exports\n  ${symbols}\nexpected\n  ${expected}")
endif()
