# Packing a folder into the executable: orvex_embed_folder.
#
#   orvex_embed_folder(FOLDER OUTPUT_CPP SYMBOL [DEPENDS file...] [OPTIONS ovarc-option...])
#
# At build time, the build machine's ovarc packs FOLDER into an archive, LZ-codes the archive
# and writes OUTPUT_CPP, a source that defines
#     char SYMBOL[];                          the embedded-data text, zero-terminated, writable
#     const unsigned int SYMBOL_TextLength;   its length without the terminator
# Declare both extern where they are used and add OUTPUT_CPP to the target's sources.
# The archive keeps its files uncompressed (image + offset is the file), takes ASCII names
# only (memory archives read names as code page 932) and has no cipher unless OPTIONS gives
# --cipher or --key KEY; OPTIONS may also give --raw-header.
# At run time:
#     EmbeddedTextDecode(SYMBOL, SYMBOL_TextLength, SYMBOL, SYMBOL_TextLength) -> LZ stream size n
#     LzDecode(SYMBOL, n, nullptr, 0) -> archive size m; LzDecode(SYMBOL, n, image, m) -> image
# and the archive reader opens the image from memory (OvArchive_.h: Archive_View_Open with
# name format 932, then Archive_View_LocateFile).
# DEPENDS lists the files whose change repacks; by default every file of FOLDER found when
# CMake runs. ovarc itself is built from tools/native into <build>/native-tools on first use.
include_guard(GLOBAL)

set(ORVEX_NATIVE_TOOLS_DIR ${Orvex_BINARY_DIR}/native-tools)
set(ORVEX_NATIVE_OVARC ${ORVEX_NATIVE_TOOLS_DIR}/ovarc)

# One rule builds the build machine's ovarc for every packing step, and for orvex_add_archive
# (OrvexArchive.cmake) through the global properties. The cross compiler must not leak into
# the native project, hence the cleared CC and CXX.
file(GLOB ORVEX_NATIVE_OVARC_SOURCES CONFIGURE_DEPENDS ${Orvex_SOURCE_DIR}/tools/ovarc/*.cpp ${Orvex_SOURCE_DIR}/tools/ovarc/*.h
     ${Orvex_SOURCE_DIR}/tools/native/*.cpp ${Orvex_SOURCE_DIR}/tools/native/*.h ${Orvex_SOURCE_DIR}/tools/native/CMakeLists.txt
     ${Orvex_SOURCE_DIR}/Source/Library/Main/OvArchive*.cpp ${Orvex_SOURCE_DIR}/Source/Library/Main/OvArchive*.h)
add_custom_command(OUTPUT ${ORVEX_NATIVE_OVARC}
  COMMAND ${CMAKE_COMMAND} -E env --unset=CC --unset=CXX
          ${CMAKE_COMMAND} -S ${Orvex_SOURCE_DIR}/tools/native -B ${ORVEX_NATIVE_TOOLS_DIR} -DCMAKE_BUILD_TYPE=Release
  # Its own two jobs: make's job server does not reach a build started from a rule, and the
  # library waits for this tool (the shader package) before any of its files compile.
  COMMAND ${CMAKE_COMMAND} --build ${ORVEX_NATIVE_TOOLS_DIR} --target ovarc --parallel 2
  DEPENDS ${ORVEX_NATIVE_OVARC_SOURCES}
  COMMENT "Building ovarc for the build machine"
  VERBATIM)
# Every step that runs ovarc depends on this target too, so that two targets built at once
# never run the rule twice.
add_custom_target(orvex_native_ovarc DEPENDS ${ORVEX_NATIVE_OVARC})
set_property(GLOBAL PROPERTY ORVEX_OVARC_PROGRAM ${ORVEX_NATIVE_OVARC})
set_property(GLOBAL PROPERTY ORVEX_OVARC_TARGET orvex_native_ovarc)

function(orvex_embed_folder folder output symbol)
  cmake_parse_arguments(PARSE_ARGV 3 EMBED "" "" "DEPENDS;OPTIONS")
  if(NOT EMBED_DEPENDS)
    file(GLOB_RECURSE EMBED_DEPENDS CONFIGURE_DEPENDS ${folder}/*)
  endif()
  get_filename_component(output_dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND ${ORVEX_NATIVE_OVARC} embed ${folder} ${output} ${symbol} ${EMBED_OPTIONS}
    DEPENDS ${ORVEX_NATIVE_OVARC} orvex_native_ovarc ${EMBED_DEPENDS}
    COMMENT "Packing ${folder} into ${symbol}"
    VERBATIM)
endfunction()
