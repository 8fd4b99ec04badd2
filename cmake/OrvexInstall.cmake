# cmake --install: what a game needs and nothing more. include/Orvex.h (the only public
# header), lib/liborvex.a, bin/ovarc.exe and the build machine's bin/ovarc, and in
# lib/cmake/Orvex the package configuration (Orvex::Orvex, orvex_add_archive, the version)
# with the MinGW toolchain file the library was built with.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
option(ORVEX_INSTALL "Install rules for Orvex" ${ORVEX_TOP_LEVEL})
if(NOT ORVEX_INSTALL)
  return()
endif()

set(ORVEX_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvex)
install(TARGETS orvex_lib EXPORT OrvexTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${Orvex_SOURCE_DIR}/Source/Library/Include/Orvex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET ovarc)
  install(TARGETS ovarc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
get_property(ORVEX_INSTALL_NATIVE_OVARC GLOBAL PROPERTY ORVEX_OVARC_PROGRAM)
install(PROGRAMS ${ORVEX_INSTALL_NATIVE_OVARC} DESTINATION ${CMAKE_INSTALL_BINDIR})

# The licence of stb_vorbis, built into the library: the text at the end of its header.
file(READ ${ORVEX_STB_INCLUDE_DIR}/stb_vorbis.h ORVEX_STB_VORBIS_TEXT)
string(FIND "${ORVEX_STB_VORBIS_TEXT}" "This software is available under 2 licenses" ORVEX_STB_LICENCE_AT)
string(SUBSTRING "${ORVEX_STB_VORBIS_TEXT}" ${ORVEX_STB_LICENCE_AT} -1 ORVEX_STB_LICENCE)
file(WRITE ${Orvex_BINARY_DIR}/stb_vorbis-LICENSE.txt "stb_vorbis (Ogg Vorbis decoder, built into liborvex.a)\n\n${ORVEX_STB_LICENCE}")
install(FILES ${Orvex_BINARY_DIR}/stb_vorbis-LICENSE.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/Orvex)

install(EXPORT OrvexTargets NAMESPACE Orvex:: FILE OrvexTargets.cmake DESTINATION ${ORVEX_CONFIG_DIR})
configure_package_config_file(${Orvex_SOURCE_DIR}/cmake/OrvexConfig.cmake.in
  ${Orvex_BINARY_DIR}/OrvexConfig.cmake
  INSTALL_DESTINATION ${ORVEX_CONFIG_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${Orvex_BINARY_DIR}/OrvexConfigVersion.cmake
  VERSION ${Orvex_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${Orvex_BINARY_DIR}/OrvexConfig.cmake ${Orvex_BINARY_DIR}/OrvexConfigVersion.cmake
              ${Orvex_SOURCE_DIR}/cmake/OrvexArchive.cmake ${Orvex_SOURCE_DIR}/cmake/toolchain-mingw64.cmake
        DESTINATION ${ORVEX_CONFIG_DIR})
