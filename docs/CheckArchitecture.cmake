# cmake -DPAGE=architecture.md -DSOURCES=src -P CheckArchitecture.cmake
#
# Fails when the architecture page names a src/ folder that does not exist, or when a
# folder of src/ is missing from it: the map must neither point at nothing nor leave a
# subsystem out.
cmake_minimum_required(VERSION 3.25)

get_filename_component(SOURCES ${SOURCES} ABSOLUTE)
file(READ ${PAGE} text)

# "src/NAME" followed by anything but a dot; "src/CMakeLists.txt" is a file, not a folder.
string(REGEX MATCHALL "src/[A-Za-z0-9_]+[.]?" mentions "${text}")
set(named "")
foreach(mention IN LISTS mentions)
  if(NOT mention MATCHES "[.]$")
    string(REGEX REPLACE "^src/" "" folder "${mention}")
    list(APPEND named ${folder})
  endif()
endforeach()
list(REMOVE_DUPLICATES named)
if(named STREQUAL "")
  message(FATAL_ERROR "${PAGE} names no src/ folder")
endif()

set(problems "")
foreach(folder IN LISTS named)
  if(NOT IS_DIRECTORY ${SOURCES}/${folder})
    string(APPEND problems "\n  src/${folder}: named in the page, but there is no such folder")
  endif()
endforeach()

file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCES} ${SOURCES}/*)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${SOURCES}/${entry} AND NOT entry IN_LIST named)
    string(APPEND problems "\n  src/${entry}: a folder of the tree that the page does not name")
  endif()
endforeach()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${PAGE}:${problems}")
endif()
