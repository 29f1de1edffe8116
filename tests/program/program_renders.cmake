# The melody program's renders of a few bundled examples, by file, by
# standard output and as a batch with a manifest, against the SHA-256 of
# the WAV files recorded on x86-64 in data/program_renders.txt; and a bad
# line's message. The cross builds run it under their emulator, so the
# program itself, threads included, is checked on the target.
#
# MIDI as it was played (tests/data/played.mid: the pedal, volume,
# expression, bends, pans and every key) is rendered in stereo and mono at
# two rates, with its labels, and its labels with instruments.
#
#   cmake -DPROGRAM=... -DEMULATOR=... -DEXAMPLES=... -DDATA=... -DEXPECTED=... -DWORK=...
#     -P program_renders.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(STRINGS "${EXPECTED}" recorded REGEX "^[^#]")
set(failures "")

# Runs the program with `ARGN`; its status in `status_var`.
function(run_melody status_var)
  execute_process(COMMAND ${EMULATOR} "${PROGRAM}" ${ARGN}
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status ERROR_VARIABLE errors
    OUTPUT_FILE "${WORK}/stdout")
  set(${status_var} "${status}" PARENT_SCOPE)
  set(last_errors "${errors}" PARENT_SCOPE)
endfunction()

# Compares the SHA-256 of `file` with the one recorded for `name`.
function(check_render name file)
  set(expected "")
  foreach(line IN LISTS recorded)
    if(line MATCHES "^${name} ([0-9a-f]+)$")
      set(expected "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT EXISTS "${file}")
    set(failures "${failures}\n${name}: no file written" PARENT_SCOPE)
    return()
  endif()
  file(SHA256 "${file}" got)
  if(NOT got STREQUAL expected)
    set(failures "${failures}\n${name}: SHA-256 ${got}, recorded ${expected}" PARENT_SCOPE)
  endif()
endfunction()

run_melody(status --quiet --jobs 4 "${EXAMPLES}/ode_to_joy.txt" ode_to_joy.wav)
check_render(ode_to_joy "${WORK}/ode_to_joy.wav")
run_melody(status --quiet --jobs 4 --rate 22050 "${EXAMPLES}/ode_to_joy_band.mid" band.wav)
check_render(ode_to_joy_band_22050 "${WORK}/band.wav")
run_melody(status --quiet --jobs 2 "${EXAMPLES}/twinkle_chords.txt" -)
check_render(twinkle_chords "${WORK}/stdout")
run_melody(status --quiet --jobs 3 --out-dir batch --manifest batch/manifest.jsonl
  "${EXAMPLES}/accidentals.txt" "${EXAMPLES}/c_major_scale.txt")
check_render(accidentals "${WORK}/batch/accidentals.wav")
check_render(c_major_scale "${WORK}/batch/c_major_scale.wav")
file(STRINGS "${WORK}/batch/manifest.jsonl" records)
list(LENGTH records count)
if(NOT count EQUAL 2)
  string(APPEND failures "\nthe manifest holds ${count} records, not 2")
endif()

run_melody(status --quiet --jobs 3 --performance --channels 2 --rate 22050 --labels
  "${DATA}/played.mid" played_22050.wav)
check_render(played_22050_stereo "${WORK}/played_22050.wav")
check_render(played_22050_labels "${WORK}/played_22050.notes.csv")
run_melody(status --quiet --jobs 2 --instruments --rate 22050 --labels "${DATA}/played.mid"
  played_instruments.wav)
check_render(played_instruments_22050_labels "${WORK}/played_instruments.notes.csv")
run_melody(status --quiet --jobs 4 --performance --channels 2 "${DATA}/played.mid" -)
check_render(played_44100_stereo "${WORK}/stdout")
run_melody(status --quiet --jobs 2 --performance "${DATA}/played.mid" played_44100.wav)
check_render(played_44100_mono "${WORK}/played_44100.wav")

file(WRITE "${WORK}/bad.txt" "C 4 1\nE 4 0\n")
run_melody(status bad.txt bad.wav)
if(NOT status EQUAL 1 OR NOT last_errors STREQUAL
   "melody: bad.txt: Line 2: duration must be positive, got 0\n")
  string(APPEND failures "\nbad.txt: status ${status}, message: ${last_errors}")
endif()

if(failures)
  message(FATAL_ERROR "the program's renders differ:${failures}")
endif()
