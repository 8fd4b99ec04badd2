# The font tests draw Direct2D's text beside the library's (d2d1), and load a Debian font
# (fonts-dejavu-core) as a plain file and from an archive packed at build time.
target_link_libraries(test_${name} PRIVATE d2d1 dwrite)
get_property(font_ovarc GLOBAL PROPERTY ORVEX_OVARC_PROGRAM)
get_property(font_ovarc_target GLOBAL PROPERTY ORVEX_OVARC_TARGET)
set(font_run ${CMAKE_BINARY_DIR}/testrun/${name})
set(font_ttf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set(font_packed /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf)
add_custom_command(OUTPUT ${font_run}/fontpack.ova
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fontpack-src/fontpack
  COMMAND ${CMAKE_COMMAND} -E copy ${font_packed} ${CMAKE_BINARY_DIR}/fontpack-src/fontpack/DejaVuSansMono.ttf
  COMMAND ${CMAKE_COMMAND} -E copy ${font_ttf} ${font_run}/DejaVuSans.ttf
  COMMAND ${font_ovarc} pack ${font_run}/fontpack.ova ${CMAKE_BINARY_DIR}/fontpack-src/fontpack
  DEPENDS ${font_ovarc_target} ${font_ttf} ${font_packed}
  COMMENT "Packing a Debian font for the font tests"
  VERBATIM)
add_custom_target(test_${name}_data DEPENDS ${font_run}/fontpack.ova)
add_dependencies(test_${name} test_${name}_data)
