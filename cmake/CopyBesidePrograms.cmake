# pixelsieve_copy_beside_programs(TARGET): after TARGET is built, a copy of it beside each of
# the two programs in the build tree, where they look for their helper and module as they do
# once installed.
function(pixelsieve_copy_beside_programs target)
  foreach(program IN ITEMS pixelsieve-cli pixelsieve)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${program}>
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}>
              $<TARGET_FILE_DIR:${program}>
      VERBATIM)
  endforeach()
endfunction()
