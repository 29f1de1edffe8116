# Installs the libraries, the header and the program, with a CMake package
# (find_package(melody CONFIG): melody::tonekit, melody::scorebook) and
# pkg-config files.
include(CMakePackageConfigHelpers)

set(MELODY_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/melody")

install(TARGETS tonekit scorebook
  EXPORT melodyTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/melody.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(MELODY_BUILD_PROGRAM)
  install(TARGETS melody RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT melodyTargets
  NAMESPACE melody::
  DESTINATION ${MELODY_CMAKE_DIR})
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/melodyConfig.cmake.in
  ${PROJECT_BINARY_DIR}/melodyConfig.cmake
  INSTALL_DESTINATION ${MELODY_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/melodyConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/melodyConfig.cmake
  ${PROJECT_BINARY_DIR}/melodyConfigVersion.cmake
  DESTINATION ${MELODY_CMAKE_DIR})

# Relocatable: the prefix is found from where the .pc file lies.
file(RELATIVE_PATH MELODY_PC_PREFIX_FROM_PCFILEDIR
  "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
foreach(library tonekit scorebook)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in
    ${PROJECT_BINARY_DIR}/${library}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${library}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
