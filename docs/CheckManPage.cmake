# cmake -DGROFF=groff -DPAGE=knobwright.1 -DSOURCES=src -P CheckManPage.cmake
#
# Fails when groff warns about the page (every warning enabled), or when a name the program
# reads (an environment variable passed to getenv, a "/files/" key) is missing from it.
if(NOT GROFF)
  message(FATAL_ERROR "groff not found; install it (Debian: groff-base) to check the manual page")
endif()

execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "groff -man -Tutf8 -ww -z ${PAGE} (status ${status}):\n${output}")
endif()

# The rendered text, so that names split by font changes or \% still match.
execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u -rLL=200n ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff -Tascii ${PAGE} (status ${status}):\n${errors}")
endif()

# The ENVIRONMENT section, up to the next section heading.
string(FIND "${text}" "\nENVIRONMENT\n" env_start)
string(FIND "${text}" "\nEXIT STATUS\n" env_end)
if(env_start EQUAL -1 OR env_end LESS env_start)
  message(FATAL_ERROR "${PAGE}: no ENVIRONMENT section before EXIT STATUS")
endif()
math(EXPR env_length "${env_end} - ${env_start}")
string(SUBSTRING "${text}" ${env_start} ${env_length} environment)

file(GLOB_RECURSE sources ${SOURCES}/*.cpp ${SOURCES}/*.h)
set(variables "")
set(keys "")
foreach(source IN LISTS sources)
  file(READ ${source} code)
  string(REGEX MATCHALL "getenv\\(\"[A-Za-z_][A-Za-z0-9_]*\"\\)" calls "${code}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "getenv\\(\"(.*)\"\\)" "\\1" name "${call}")
    list(APPEND variables ${name})
  endforeach()
  string(REGEX MATCHALL "\"/files/[a-z/]+\"" found "${code}")
  foreach(key IN LISTS found)
    string(REPLACE "\"" "" key "${key}")
    list(APPEND keys ${key})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES variables)
list(REMOVE_DUPLICATES keys)

set(missing "")
foreach(name IN LISTS variables)
  string(FIND "${environment}" "\n       ${name}" at)
  if(at EQUAL -1)
    list(APPEND missing "environment variable ${name} (no entry under ENVIRONMENT)")
  endif()
endforeach()
foreach(key IN LISTS keys)
  string(FIND "${text}" "${key}" at)
  if(at EQUAL -1)
    list(APPEND missing "key ${key}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "${PAGE} does not describe what the program reads:\n  ${missing}")
endif()
list(LENGTH variables variable_count)
list(LENGTH keys key_count)
message(STATUS "${PAGE}: no warnings; ${variable_count} environment variables and "
               "${key_count} /files/ keys described")
