# The site, built with emscripten into MELODY_WEB_SITE_DIR: the pages, the
# examples and the renderer (melody_web.js and melody_web.wasm).
set(MELODY_WEB_SITE_DIR ${CMAKE_CURRENT_BINARY_DIR}/site CACHE PATH
  "Where the wasm32 build puts the static site")

add_executable(melody_web melody_web.cpp worker_render.cpp)
melody_warnings(melody_web)
target_link_libraries(melody_web PRIVATE melody_host_core melody::tonekit melody::scorebook)
set_target_properties(melody_web PROPERTIES
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${MELODY_WEB_SITE_DIR})
# A factory (createMelodyModule) for a Web Worker, which hands it the
# compiled module: no file system, no eval, memory that grows (a failed
# allocation throws std::bad_alloc, which the renderer reports).
set(melody_web_exports
  _malloc _free _melody_web_open _melody_web_next_window _melody_web_window_number
  _melody_web_pieces
  _melody_web_piece_samples _melody_web_take_peak _melody_web_mix_window
  _melody_web_distinct_samples _melody_web_may_divide _melody_web_final_samples
  _melody_web_stretch _melody_web_finish _melody_web_render_piece
  _melody_web_free _melody_web_wav_data _melody_web_wav_size
  _melody_web_error _melody_web_summary _melody_web_notices _melody_web_out_of_memory
  _melody_web_samples _melody_web_channels _melody_web_is_midi _melody_web_dropped_percussion
  _melody_web_dropped_out_of_range _melody_web_default_unit _melody_web_default_harmonics
  _melody_web_max_harmonics _melody_web_sample_rate _melody_web_min_sample_rate
  _melody_web_max_sample_rate _melody_web_wav_header_size _melody_web_whole_number_words
  _melody_web_positive_seconds_words _melody_web_has_flac _melody_web_encode_flac
  _melody_web_flac_data)
list(JOIN melody_web_exports "," melody_web_exports)
target_link_options(melody_web PRIVATE
  -sENVIRONMENT=worker
  -sMODULARIZE=1
  -sEXPORT_NAME=createMelodyModule
  -sFILESYSTEM=0
  -sDYNAMIC_EXECUTION=0
  -sALLOW_MEMORY_GROWTH=1
  -sEXPORTED_FUNCTIONS=${melody_web_exports}
  -O2)
# Linking at -O2 minifies the JavaScript with emscripten's optimiser, which
# needs Debian's acorn module (node-acorn, which emscripten depends on); a
# Node.js from outside Debian does not look for it there.
set_target_properties(melody_web PROPERTIES
  CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")

# The pages and the examples, copied at build time, and the list of the
# examples that the page offers.
list(TRANSFORM melody_web_site_files PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/site/
  OUTPUT_VARIABLE melody_web_site_sources)
list(TRANSFORM melody_web_examples PREPEND ${PROJECT_SOURCE_DIR}/examples/
  OUTPUT_VARIABLE melody_web_example_sources)
list(TRANSFORM melody_web_site_files PREPEND ${MELODY_WEB_SITE_DIR}/
  OUTPUT_VARIABLE melody_web_site_copies)
list(TRANSFORM melody_web_examples PREPEND ${MELODY_WEB_SITE_DIR}/examples/
  OUTPUT_VARIABLE melody_web_example_copies)
add_custom_command(OUTPUT ${melody_web_site_copies} ${melody_web_example_copies}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MELODY_WEB_SITE_DIR}/examples
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${melody_web_site_sources} ${MELODY_WEB_SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${melody_web_example_sources} ${MELODY_WEB_SITE_DIR}/examples
  DEPENDS ${melody_web_site_sources} ${melody_web_example_sources}
  COMMENT "Copying the page and the examples to ${MELODY_WEB_SITE_DIR}"
  VERBATIM)
list(JOIN melody_web_examples "\", \"" melody_web_example_list)
file(GENERATE OUTPUT ${MELODY_WEB_SITE_DIR}/examples/list.json
  CONTENT "[\"${melody_web_example_list}\"]\n")
add_custom_target(melody_web_site ALL DEPENDS ${melody_web_site_copies} ${melody_web_example_copies})
