# On the build machine: the site through a wasm32 sub-build with Debian's
# emscripten, into <build>/site, and the browser tests against the program.
include(ExternalProject)

set(melody_web_site_dir ${CMAKE_BINARY_DIR}/site)
ExternalProject_Add(melody_web_wasm32
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/wasm32
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_SOURCE_DIR}/wasm32-browser.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DMELODY_BUILD_WEB=ON
    -DMELODY_BUILD_TESTS=OFF
    -DMELODY_WARNINGS_AS_ERRORS=${MELODY_WARNINGS_AS_ERRORS}
    -DMELODY_WEB_SITE_DIR=${melody_web_site_dir}
    -DMELODY_WEB_FLAC_SOURCE=${MELODY_WEB_FLAC_SOURCE}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

if(NOT MELODY_WEB_BROWSER_TESTS)
  return()
endif()
if(NOT MELODY_BUILD_PROGRAM)
  message(FATAL_ERROR "The browser tests compare the page with the melody program: "
    "MELODY_BUILD_PROGRAM=ON, or MELODY_WEB_BROWSER_TESTS=OFF")
endif()
# Debian's Python, which imports Debian's Selenium (python3-selenium); a
# python3 earlier on PATH may be another one.
find_program(MELODY_WEB_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(MELODY_WEB_CHROMIUM NAMES chromium chromium-browser)
find_program(MELODY_WEB_CHROMEDRIVER chromedriver)
if(MELODY_WEB_PYTHON)
  execute_process(COMMAND ${MELODY_WEB_PYTHON} -c "import selenium"
    RESULT_VARIABLE melody_web_no_selenium OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT MELODY_WEB_PYTHON OR melody_web_no_selenium OR NOT MELODY_WEB_CHROMIUM
   OR NOT MELODY_WEB_CHROMEDRIVER)
  message(FATAL_ERROR "The browser tests need Chromium, ChromeDriver and Selenium for "
    "/usr/bin/python3 (Debian: chromium chromium-driver python3-selenium), or "
    "MELODY_WEB_BROWSER_TESTS=OFF")
endif()

add_test(NAME web.page
  COMMAND ${MELODY_WEB_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_page.py
    --site ${melody_web_site_dir}
    --melody $<TARGET_FILE:melody>
    --examples ${PROJECT_SOURCE_DIR}/examples
    --chromium ${MELODY_WEB_CHROMIUM}
    --chromedriver ${MELODY_WEB_CHROMEDRIVER}
    --artifacts ${CMAKE_BINARY_DIR}/web-artifacts
    $<$<BOOL:${MELODY_WEB_FLAC_SOURCE}>:--flac>
  # Without FLAC the option is no argument at all, not an empty one.
  COMMAND_EXPAND_LISTS)
