# Whether this build runs in CI: the environment variable CI set to
# anything but "" or "false". CI has every dependency installed, so there
# a missing one fails the configuration; elsewhere what needs it is left
# out with a warning.
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  set(MELODY_IN_CI ON)
else()
  set(MELODY_IN_CI OFF)
endif()

# Says that `text` (what is missing, the Debian package that has it, what
# is left out) holds: an error in CI, a warning elsewhere.
function(melody_missing_dependency text)
  if(MELODY_IN_CI)
    message(FATAL_ERROR "${text}")
  endif()
  message(WARNING "${text}")
endfunction()
