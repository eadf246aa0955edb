# cmake -DGROFF=groff -DPAGE=libknobwright.3 -DHEADER=knobwright.h -P CheckLibraryPage.cmake
#
# Fails when groff warns about the library's manual page (every warning enabled), when a
# call, version macro or error constant the header declares is missing from it or a call's
# line there is not its declaration, when it names a kw_ or KW_ name the header does not
# have, or when it does not point to api.md.
include(${CMAKE_CURRENT_LIST_DIR}/RenderPage.cmake)

# The rendered text, wide enough that no name is broken.
render_page(${PAGE} 400n text)

file(READ ${HEADER} header)
# The calls: every name declared after the export macro.
string(REGEX MATCHALL "KW_API[^;(]*[ *]kw_[a-z0-9_]+\\(" declarations "${header}")
set(declared "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*[ *](kw_[a-z0-9_]+)\\($" "\\1" name "${declaration}")
  list(APPEND declared ${name})
endforeach()
# The version macros and the constants of the codes and causes.
string(REGEX MATCHALL "(#define |\n[ ]+)KW_(VERSION|ERROR|CAUSE)_[A-Z_]+" constants "${header}")
foreach(constant IN LISTS constants)
  string(REGEX REPLACE ".*(KW_[A-Z_]+)$" "\\1" name "${constant}")
  list(APPEND declared ${name})
endforeach()
list(REMOVE_DUPLICATES declared)
if(declared STREQUAL "")
  message(FATAL_ERROR "${HEADER} declares no kw_ call")
endif()

set(problems "")
foreach(name IN LISTS declared)
  string(REGEX MATCH "(^|[^A-Za-z0-9_])${name}([^A-Za-z0-9_]|$)" found "${text}")
  if(NOT found)
    string(APPEND problems "\n  ${name}: in the header, missing from the page")
  elseif(name MATCHES "^kw_")
    # A call's line in the page is its declaration, blanks aside.
    string(REGEX MATCH "KW_API ([^;#/]*[ *]${name}\\([^;]*\\);)" found "${header}")
    string(REGEX REPLACE "[ \t\n]+" " " declaration "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\n *([^\n]*[ *]${name}\\([^\n]*\\);)" found "${text}")
    string(REGEX REPLACE "[ \t]+" " " line "${CMAKE_MATCH_1}")
    if(NOT line STREQUAL declaration)
      string(APPEND problems "\n  ${name}: the page gives \"${line}\", the header \"${declaration}\"")
    endif()
  endif()
endforeach()
# Every name the page gives must be the header's (a call, a type, an enumeration).
string(REGEX MATCHALL "[kK][wW]_[A-Za-z0-9_]+" named "${text}")
list(REMOVE_DUPLICATES named)
foreach(name IN LISTS named)
  string(REGEX MATCH "(^|[^A-Za-z0-9_])${name}([^A-Za-z0-9_]|$)" found "${header}")
  if(NOT found)
    string(APPEND problems "\n  ${name}: named in the page, not in the header")
  endif()
endforeach()
string(FIND "${text}" "/usr/share/doc/libknobwright-dev/api.md" at)
if(at EQUAL -1)
  string(APPEND problems "\n  the page does not point to /usr/share/doc/libknobwright-dev/api.md")
endif()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${PAGE} does not list the header's calls:${problems}")
endif()
list(LENGTH declared count)
message(STATUS "${PAGE}: no warnings; the header's ${count} calls and constants listed")
