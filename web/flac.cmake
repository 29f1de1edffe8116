# libFLAC for the page: the reference library's own build, from its source
# (Debian's source package, which web/fetch_flac_source.sh unpacks), into a
# static library for wasm32. Only the library is built: its programs, tests
# and documents are left out, and nothing of it is installed.
foreach(melody_flac_off BUILD_CXXLIBS BUILD_PROGRAMS BUILD_EXAMPLES BUILD_TESTING BUILD_DOCS
                        INSTALL_MANPAGES INSTALL_PKGCONFIG_MODULES INSTALL_CMAKE_CONFIG_MODULE
                        WITH_OGG WITH_STACK_PROTECTOR BUILD_SHARED_LIBS)
  set(${melody_flac_off} OFF CACHE BOOL "Set by melody's web/flac.cmake" FORCE)
endforeach()
if(NOT EXISTS ${MELODY_WEB_FLAC_SOURCE}/include/FLAC/stream_encoder.h)
  message(FATAL_ERROR "MELODY_WEB_FLAC_SOURCE (${MELODY_WEB_FLAC_SOURCE}) holds no libFLAC "
    "source: web/fetch_flac_source.sh DIRECTORY unpacks Debian's")
endif()
add_subdirectory(${MELODY_WEB_FLAC_SOURCE} ${CMAKE_BINARY_DIR}/flac EXCLUDE_FROM_ALL)
