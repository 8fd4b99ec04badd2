# orvex_add_archive: packs a game's data folder into an archive beside its executable.
#
#   orvex_add_archive(TARGET game FOLDER data [OPTIONS ovarc-pack-option...])
#
# At build time, ovarc packs FOLDER (relative to the calling CMakeLists.txt) into
# <name of FOLDER>.ova in the folder of TARGET's executable, where the library finds it:
# the game then reads data/img/a.png from data.ova by that plain path. A change to any file
# of the folder packs again; a file added or removed is seen at the next build as well.
# OPTIONS are ovarc's pack options (--no-cipher, --key KEY, --no-lz, ...).
# Shipped in the installed package and used from a build tree alike: the ovarc to run is the
# global property ORVEX_OVARC_PROGRAM, built first by ORVEX_OVARC_TARGET when that is set.
include_guard(GLOBAL)

function(orvex_add_archive)
  cmake_parse_arguments(PARSE_ARGV 0 ARC "" "TARGET;FOLDER" "OPTIONS")
  if(ARC_UNPARSED_ARGUMENTS OR NOT ARC_TARGET OR NOT ARC_FOLDER)
    message(FATAL_ERROR "orvex_add_archive: usage: orvex_add_archive(TARGET name FOLDER dir [OPTIONS ...])")
  endif()
  if(NOT TARGET ${ARC_TARGET})
    message(FATAL_ERROR "orvex_add_archive: ${ARC_TARGET} is not a target of this project")
  endif()
  get_filename_component(folder "${ARC_FOLDER}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "orvex_add_archive: the data folder ${folder} does not exist")
  endif()
  get_property(ovarc GLOBAL PROPERTY ORVEX_OVARC_PROGRAM)
  get_property(ovarc_target GLOBAL PROPERTY ORVEX_OVARC_TARGET)
  if(NOT ovarc)
    message(FATAL_ERROR "orvex_add_archive: no ovarc (find_package(Orvex) or add_subdirectory of Orvex first)")
  endif()

  get_filename_component(name "${folder}" NAME)
  # The archive is made in this build folder and then copied beside the executable: the
  # executable's folder is known only at generation time, too late for a rule's output.
  set(packed "${CMAKE_CURRENT_BINARY_DIR}/orvex-archives/${ARC_TARGET}/${name}.ova")
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${folder}/*")
  set(depends "${folder}" ${files})
  if(ovarc_target)
    list(APPEND depends ${ovarc_target})
  endif()
  get_filename_component(packed_dir "${packed}" DIRECTORY)
  add_custom_command(OUTPUT "${packed}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${packed_dir}"
    COMMAND "${ovarc}" pack "${packed}" "${folder}" ${ARC_OPTIONS}
    DEPENDS "${ovarc}" ${depends}
    COMMENT "Packing ${folder} into ${name}.ova"
    VERBATIM)
  add_custom_target(${ARC_TARGET}_${name}_archive ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${ARC_TARGET}>"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${packed}" "$<TARGET_FILE_DIR:${ARC_TARGET}>/${name}.ova"
    DEPENDS "${packed}"
    VERBATIM)
  add_dependencies(${ARC_TARGET} ${ARC_TARGET}_${name}_archive)
endfunction()
