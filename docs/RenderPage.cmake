# include(RenderPage.cmake) from a check run with -P: render_page(PAGE WIDTH TEXT_VAR)
#
# Fails when groff is missing or warns about PAGE (every warning enabled); otherwise sets
# TEXT_VAR to the page rendered as plain text WIDTH wide, so that names split by font changes
# or \% still match and none is broken across lines.
function(render_page page width text_var)
  if(NOT GROFF)
    message(FATAL_ERROR "groff not found; install it (Debian: groff-base) to check the manual page")
  endif()
  execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${page}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "groff -man -Tutf8 -ww -z ${page} (status ${status}):\n${output}")
  endif()
  execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u -rLL=${width} ${page}
                  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff -Tascii ${page} (status ${status}):\n${errors}")
  endif()
  set(${text_var} "${text}" PARENT_SCOPE)
endfunction()
