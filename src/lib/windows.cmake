# libknobwright on Windows (mingw-w64): knobwright.dll with its import library
# libknobwright.dll.a and the knobwright.def it exports (for other toolchains' own import
# libraries), and the static library libknobwright.a. Included by CMakeLists.txt, which has
# made kw_library_api and kw_library_objects.
#
# The DLL is linked -static: the C++ runtime, libgcc, winpthread and zlib are inside, so it
# imports only Windows' own DLLs. It exports the calls that the header marks dllexport
# (KW_SHARED_BUILD), nothing else.
#
# The static library is one object: the library's objects and the zlib members they need,
# linked into one (ld -r), every global but the kw_ calls made local (objcopy
# --keep-global-symbols, merge-static.cmake), so that neither its own names nor zlib's meet a program's. Its
# interface is compiled with KW_STATIC, which consumers get from knobwright::knobwright_static.

# The calls of the header, as the object files name them (i686 puts '_' in front of C names).
set(kw_header ${PROJECT_SOURCE_DIR}/include/knobwright/knobwright.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kw_header})
file(STRINGS ${kw_header} kw_header_lines REGEX "^KW_API ")
set(kw_calls "")
foreach(line IN LISTS kw_header_lines)
  if(line MATCHES "(kw_[a-z0-9_]+)\\(")
    list(APPEND kw_calls ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES kw_calls)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(TRANSFORM kw_calls PREPEND "_" OUTPUT_VARIABLE kw_object_names)
else()
  set(kw_object_names ${kw_calls})
endif()
list(JOIN kw_object_names "\n" kw_object_names_text)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/kw_globals.txt "${kw_object_names_text}\n")

target_compile_definitions(kw_library_api PRIVATE KW_SHARED_BUILD)

# The interface once more, without dllexport, for the static library.
get_target_property(kw_api_sources kw_library_api SOURCES)
get_target_property(kw_api_definitions kw_library_api COMPILE_DEFINITIONS)
list(REMOVE_ITEM kw_api_definitions KW_SHARED_BUILD)
add_library(kw_library_api_static OBJECT ${kw_api_sources})
target_include_directories(kw_library_api_static PRIVATE ${PROJECT_SOURCE_DIR}/include
                                                         ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(kw_library_api_static PRIVATE ${kw_api_definitions} KW_STATIC)
target_link_libraries(kw_library_api_static PRIVATE knobwright_options)

add_library(kw_library_shared SHARED ${kw_library_objects})
target_include_directories(kw_library_shared PUBLIC ${kw_library_includes})
target_link_libraries(kw_library_shared PRIVATE ZLIB::ZLIB Threads::Threads)
set(kw_def_file ${CMAKE_CURRENT_BINARY_DIR}/knobwright.def)
set_target_properties(kw_library_shared PROPERTIES
  OUTPUT_NAME knobwright PREFIX "" EXPORT_NAME knobwright)
target_link_options(kw_library_shared PRIVATE -static -Wl,--output-def,${kw_def_file}
                    -Wl,--exclude-libs,ALL -Wl,--no-undefined)

# The static library's one object.
set(kw_static_parts $<TARGET_OBJECTS:kw_library_api_static>)
foreach(part kw_query kw_slo kw_stream kw_filesys kw_defaults kw_platform)
  list(APPEND kw_static_parts $<TARGET_OBJECTS:${part}>)
endforeach()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/kw_static_parts.rsp
     CONTENT "$<JOIN:${kw_static_parts},\n>\n")
get_target_property(kw_zlib_archive ZLIB::ZLIB IMPORTED_LOCATION_RELEASE)
if(NOT kw_zlib_archive)
  get_target_property(kw_zlib_archive ZLIB::ZLIB IMPORTED_LOCATION)
endif()
set(kw_static_object ${CMAKE_CURRENT_BINARY_DIR}/knobwright-static.o)
add_custom_command(
  OUTPUT ${kw_static_object}
  COMMAND ${CMAKE_COMMAND} -DLINKER=${CMAKE_LINKER} -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY}
          -DPARTS=${CMAKE_CURRENT_BINARY_DIR}/kw_static_parts.rsp -DZLIB=${kw_zlib_archive}
          -DGLOBALS=${CMAKE_CURRENT_BINARY_DIR}/kw_globals.txt -DOUTPUT=${kw_static_object}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/merge-static.cmake
  DEPENDS ${kw_static_parts} ${CMAKE_CURRENT_BINARY_DIR}/kw_globals.txt
          ${CMAKE_CURRENT_SOURCE_DIR}/merge-static.cmake
  COMMAND_EXPAND_LISTS VERBATIM)
set_source_files_properties(${kw_static_object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
add_library(kw_library_static STATIC ${kw_static_object})
set_target_properties(kw_library_static PROPERTIES
  OUTPUT_NAME knobwright EXPORT_NAME knobwright_static LINKER_LANGUAGE CXX)
target_include_directories(kw_library_static PUBLIC ${kw_library_includes})
target_compile_definitions(kw_library_static INTERFACE KW_STATIC)
target_link_libraries(kw_library_static INTERFACE Threads::Threads)

# Installed in the zip's layout: the DLL beside the program, the import library, the .def
# file and the static library in lib/, the header in include/, the CMake package in
# lib/cmake/knobwright.
include(CMakePackageConfigHelpers)
set(kw_cmake_dir lib/cmake/knobwright)
install(TARGETS kw_library_shared EXPORT knobwright-targets
        RUNTIME DESTINATION . COMPONENT runtime
        ARCHIVE DESTINATION lib COMPONENT dev)
install(TARGETS kw_library_static EXPORT knobwright-targets ARCHIVE DESTINATION lib COMPONENT dev)
install(FILES ${kw_def_file} DESTINATION lib COMPONENT dev)
install(FILES ${kw_header} DESTINATION include/knobwright COMPONENT dev)
install(EXPORT knobwright-targets NAMESPACE knobwright:: DESTINATION ${kw_cmake_dir}
        FILE knobwright-targets.cmake COMPONENT dev)
configure_package_config_file(knobwright-config-windows.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/knobwright-config.cmake
                              INSTALL_DESTINATION ${kw_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/knobwright-config-version.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/knobwright-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/knobwright-config-version.cmake
        DESTINATION ${kw_cmake_dir} COMPONENT dev)
