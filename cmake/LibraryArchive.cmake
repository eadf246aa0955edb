# The ELF static library's names: the list of the kw_ calls, and the one object the archive
# holds, in which every other name is local (Windows makes its own: src/lib/windows.cmake).
#
#   kw_export_list(HEADER MAP FILE)
#       Writes FILE, the kw_ calls HEADER declares, one a line; each must match a global
#       pattern of the version script MAP, or configuring stops. CMake runs again when
#       either changes.
#   kw_archive_object(OUTPUT EXPORTS OBJECTS...)
#       A rule that links OBJECTS into the one object OUTPUT beforehand (ld -r) and keeps the
#       names of the list EXPORTS alone global (objcopy).
#
# Hidden visibility does nothing inside an archive: a program with a global of an inner name
# (shaderPath, fsSettings, ...) would clash with it. The hidden names are made local
# (--localize-hidden), and every name but the list (--keep-global-symbols), for the weak
# names the compiler makes of its own (the sanitizers' type information of each function
# type). The COMDAT groups of inline functions are dissolved: the link beforehand has kept
# one copy of each, and a program with an inline function of the same name would otherwise
# have the linker drop the library's copy, which its local names still refer to.

function(kw_export_list header map file)
  file(READ ${header} text)
  string(REGEX MATCHALL "kw_[a-z0-9_]+\\(" calls "${text}")
  string(REPLACE "(" "" calls "${calls}")
  list(REMOVE_DUPLICATES calls)
  list(SORT calls)
  file(READ ${map} text)
  string(REGEX REPLACE ".*global:([^}]*)local:.*" "\\1" global "${text}")
  string(REGEX MATCHALL "[A-Za-z0-9_*]+" patterns "${global}")
  foreach(call IN LISTS calls)
    set(matched FALSE)
    foreach(pattern IN LISTS patterns)
      string(REPLACE "*" ".*" pattern "${pattern}")
      if(call MATCHES "^${pattern}$")
        set(matched TRUE)
      endif()
    endforeach()
    if(NOT matched)
      message(FATAL_ERROR "${call} of ${header} is not exported by ${map}")
    endif()
  endforeach()
  list(JOIN calls "\n" text)
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}\n" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header} ${map})
endfunction()

function(kw_archive_object output exports)
  set(localize --localize-hidden --remove-section=.group --keep-global-symbols=${exports})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_LINKER} -r -o ${output}.all ${ARGN}
    COMMAND ${CMAKE_OBJCOPY} ${localize} ${output}.all ${output}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${output}.all
    DEPENDS ${ARGN} ${exports}
    COMMAND_EXPAND_LISTS VERBATIM
    COMMENT "Linking the static library's objects into one whose only global names are kw_ calls")
  set_source_files_properties(${output} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
endfunction()
