# Compares the dynamic symbols a library defines with the expected list;
# NM is the target's nm.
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
list(SORT expected)
if(NOT symbols STREQUAL expected)
  string(REPLACE ";" "\n  " symbols "${symbols}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "${LIBRARY} exports\n  ${symbols}\nexpected\n  ${expected}")
endif()
