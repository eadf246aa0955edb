# Install rules and CPack packages.
#
# Linux (and other Unix hosts): the GNU layout, packaged as a .tar.gz of everything and as the
# four .deb packages Debian would make, one per install component:
#   knobwright (program)          bin/knobwright, share/man/man1/knobwright.1.gz,
#                                 share/doc/knobwright/README.md, format.md, changelog.gz,
#                                 copyright,
#                                 share/doc/knobwright/examples/*.slo,
#                                 share/knobwright/json-listing-2.schema.json,
#                                 share/bash-completion/completions/knobwright,
#                                 share/zsh/vendor-completions/_knobwright
#   libknobwright0 (runtime)      LIBDIR/libknobwright.so.0 and the file it names
#   libknobwright-dev (dev)       the header, LIBDIR/libknobwright.so and .a, knobwright.pc,
#                                 the CMake package, share/man/man3/libknobwright.3.gz,
#                                 share/doc/libknobwright-dev/api.md
#   python3-knobwright (python)   SITEDIR/knobwright/ (see src/python), byte-compiled by
#                                 its postinst and cleaned by its prerm
# Each package but the program's gets share/doc/PACKAGE/changelog.gz and copyright, in the
# .deb alone (EXCLUDE_FROM_ALL keeps them out of the tarball and of a plain cmake --install).
# The program links the library's objects statically, so it needs no libknobwright0.
# The tarball also carries share/doc/knobwright/LICENSE (its own component): the .debs'
# copyright files name the licence, whose text every Debian system holds.
# Windows (CMAKE_SYSTEM_NAME Windows, e.g. cross-compiled with mingw-w64): a folder packaged
# as a .zip (knobwright-VERSION-win32.zip or -win64.zip), which a CMake consumer names in
# CMAKE_PREFIX_PATH:
#   knobwright.exe, knobwright.dll
#   README.md, format.md, LICENSE, json-listing-2.schema.json, knobwright.txt (the manual
#   page as text), libknobwright.txt (the library's manual page as text), api.md
#   include/knobwright/knobwright.h
#   lib/libknobwright.dll.a (import library), lib/knobwright.def, lib/libknobwright.a (static)
#   lib/cmake/knobwright/ (the CMake package)
#   examples/*.slo
include(GNUInstallDirs)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(kw_install_bin ".")
  set(kw_install_doc ".")
  set(kw_install_data ".")
  # The manual page as plain text, for a system without a manual-page reader.
  find_program(KNOBWRIGHT_GROFF groff REQUIRED)
  mark_as_advanced(KNOBWRIGHT_GROFF)
  set(kw_manpage_text ${PROJECT_BINARY_DIR}/knobwright.txt)
  set(kw_library_manpage_text ${PROJECT_BINARY_DIR}/libknobwright.txt)
  add_custom_command(OUTPUT ${kw_manpage_text}
                     COMMAND ${CMAKE_COMMAND} -E env GROFF_NO_SGR=1
                             ${KNOBWRIGHT_GROFF} -t -man -Tutf8 -P-cbou
                             ${PROJECT_SOURCE_DIR}/docs/knobwright.1 > ${kw_manpage_text}
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/knobwright.1 VERBATIM)
  add_custom_command(OUTPUT ${kw_library_manpage_text}
                     COMMAND ${CMAKE_COMMAND} -E env GROFF_NO_SGR=1
                             ${KNOBWRIGHT_GROFF} -t -man -Tutf8 -P-cbou
                             ${PROJECT_SOURCE_DIR}/docs/libknobwright.3 > ${kw_library_manpage_text}
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/libknobwright.3 VERBATIM)
  add_custom_target(knobwright_manpage_text ALL
                    DEPENDS ${kw_manpage_text} ${kw_library_manpage_text})
  install(FILES ${kw_manpage_text} DESTINATION . COMPONENT program)
  # The library's page and its interface described call by call, beside the header's folder.
  install(FILES ${kw_library_manpage_text} ${PROJECT_SOURCE_DIR}/docs/api.md DESTINATION .
          COMPONENT dev)
else()
  set(kw_install_bin ${CMAKE_INSTALL_BINDIR})
  set(kw_install_doc ${CMAKE_INSTALL_DOCDIR})
  set(kw_install_data ${CMAKE_INSTALL_DATADIR}/knobwright)
  # The manual page and the package's change log are installed compressed, as Debian's
  # policy has them; -n keeps the name and time out of the gzip header, so the same text
  # gives the same bytes.
  find_program(KNOBWRIGHT_GZIP gzip REQUIRED)
  mark_as_advanced(KNOBWRIGHT_GZIP)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
                 ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in
                 ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
  set(kw_manpage_gz ${PROJECT_BINARY_DIR}/debian/knobwright.1.gz)
  set(kw_library_manpage_gz ${PROJECT_BINARY_DIR}/debian/libknobwright.3.gz)
  set(kw_changelog_gz ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(OUTPUT ${kw_manpage_gz}
                     COMMAND ${KNOBWRIGHT_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/knobwright.1
                             > ${kw_manpage_gz}
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/knobwright.1 VERBATIM)
  add_custom_command(OUTPUT ${kw_library_manpage_gz}
                     COMMAND ${KNOBWRIGHT_GZIP} -9 -n -c
                             ${PROJECT_SOURCE_DIR}/docs/libknobwright.3 > ${kw_library_manpage_gz}
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/libknobwright.3 VERBATIM)
  add_custom_command(OUTPUT ${kw_changelog_gz}
                     COMMAND ${KNOBWRIGHT_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/debian/changelog
                             > ${kw_changelog_gz}
                     DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
  add_custom_target(knobwright_compressed_docs ALL
                    DEPENDS ${kw_manpage_gz} ${kw_library_manpage_gz} ${kw_changelog_gz})
  install(FILES ${kw_manpage_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  # The library's manual page points to api.md where the -dev package has it, in any prefix.
  install(FILES ${kw_library_manpage_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dev)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/api.md
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libknobwright-dev COMPONENT dev)
  # Where Debian's bash-completion and zsh look for a command's completion.
  install(FILES ${PROJECT_SOURCE_DIR}/completions/knobwright.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME knobwright
          COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/completions/_knobwright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions COMPONENT program)
  install(FILES ${kw_changelog_gz} ${PROJECT_BINARY_DIR}/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
  set(kw_doc_components runtime dev)
  set(kw_doc_packages libknobwright0 libknobwright-dev)
  if(KNOBWRIGHT_PYTHON)
    list(APPEND kw_doc_components python)
    list(APPEND kw_doc_packages python3-knobwright)
  endif()
  foreach(component package IN ZIP_LISTS kw_doc_components kw_doc_packages)
    install(FILES ${kw_changelog_gz} ${PROJECT_BINARY_DIR}/debian/copyright
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}
            EXCLUDE_FROM_ALL)
  endforeach()
endif()

install(TARGETS knobwright RUNTIME DESTINATION ${kw_install_bin} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/format.md
        DESTINATION ${kw_install_doc} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/docs/json-listing-2.schema.json
        DESTINATION ${kw_install_data} COMPONENT program)
# A component of its own, which the .debs leave out (cmake/PackagingPerGenerator.cmake).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${kw_install_doc} COMPONENT licence)
# Only the shader objects: the example run leaves dialog scripts beside them, and the
# library's example (examples/api) is not the program's.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${kw_install_doc}/examples
        COMPONENT program FILES_MATCHING PATTERN "*.slo" PATTERN api EXCLUDE)

set(CPACK_PACKAGE_NAME knobwright)
set(CPACK_PACKAGE_VENDOR "knobwright")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KNOBWRIGHT_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Converts compiled VazeroZor shader objects into Houdini dialog scripts")
# Lines as they appear in the package's description.
set(CPACK_PACKAGE_DESCRIPTION
    "knobwright reads compiled VazeroZor shaders (.slo files, plain or
gzip-compressed), found along a configurable shader search path, and
writes one Houdini dialog-script command block per surface, light,
displacement and volume shader, listing each parameter's name, type
and default value.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackagingPerGenerator.cmake)
set(CPACK_STRIP_FILES ON)
# The source tarball (the package workflow's last step), which `pip install` also takes. It
# leaves out the tree's own build folders and the dialog scripts a run of the examples
# writes, not the test cases' folders and files of those names. Two cases' links to devices
# stay out too: pip refuses a tarball with a link to an absolute path, so those two cases
# run from a checkout alone.
set(CPACK_SOURCE_GENERATOR TGZ)
string(REGEX REPLACE "([][+.*?^$()|\\\\])" "\\\\\\\\\\1" kw_source_root "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "^${kw_source_root}/(build|out)/"
    "/__pycache__/" "/\\\\.mypy_cache/" "^${kw_source_root}/examples/[^/]*\\\\.ds$"
    "/driver-output-links/input/RMatmosphere\\\\.ds$" "/driver-write-error/input/RMlight\\\\.ds$")

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CPACK_GENERATOR ZIP)
  # win32 or win64 by the width of a pointer, as Windows names its two platforms.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_PACKAGE_FILE_NAME "knobwright-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
else()
  set(CPACK_GENERATOR DEB TGZ)

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "knobwright maintainers <${KNOBWRIGHT_CONTACT}>")
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # dpkg-shlibdeps (from dpkg-dev) works out the exact libc6/zlib1g versions; without it the
  # package names the libraries the program links against (the C++ runtime is linked in).
  find_program(KNOBWRIGHT_DPKG_SHLIBDEPS dpkg-shlibdeps)
  mark_as_advanced(KNOBWRIGHT_DPKG_SHLIBDEPS)
  if(KNOBWRIGHT_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Where dpkg-shlibdeps finds libknobwright.so.0 for the Python module; the dependency on
    # libknobwright0 is the components' own (below).
    get_target_property(kw_library_dir kw_library_shared BINARY_DIR)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${kw_library_dir})
  else()
    set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libc6, zlib1g")
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, zlib1g")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()

  # One package per component, named as Debian names them.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_COMPONENTS_ALL program runtime dev)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME knobwright)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libknobwright0)
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libknobwright-dev)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-knobwright)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_COMPONENT_DEV_DEPENDS runtime)
  # knobwright.pc requires zlib's, and the CMake package finds zlib for the static library.
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS zlib1g-dev)
  set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
  # The shlibs file names libknobwright0 for programs linked against libknobwright.so.0, and
  # the ldconfig trigger updates the linker's cache when the library comes or goes.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
  # The module is byte-compiled for the installed Python when it is configured, and its
  # __pycache__ removed before it goes, as Debian's Python packages do.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/python/postinst
                                                ${PROJECT_SOURCE_DIR}/cmake/debian/python/prerm)
  if(KNOBWRIGHT_PYTHON)
    list(APPEND CPACK_COMPONENTS_ALL python)
    # The extension module is built for one Python version.
    math(EXPR kw_python_next "${KNOBWRIGHT_PYTHON_MINOR} + 1")
    set(kw_python_depends ${CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS}
        "python3 (>= ${KNOBWRIGHT_PYTHON_MAJOR}.${KNOBWRIGHT_PYTHON_MINOR}~)"
        "python3 (<< ${KNOBWRIGHT_PYTHON_MAJOR}.${kw_python_next})")
    list(JOIN kw_python_depends ", " CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS)
  endif()

  # Each description's first line is its package's summary. CPackDeb puts the project's
  # summary in front of every component's description unless it is CPack's default text.
  set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
      "Reads the parameters of compiled VazeroZor shader objects (library)
libknobwright reads compiled VazeroZor shaders (.slo files, plain or
gzip-compressed), by name along the shader search path or from bytes in
memory, and gives each shader's kind, roles, methods and parameters with
their types and whole default values, through a small C interface.
.
This package holds the shared library.")
  set(CPACK_COMPONENT_DEV_DESCRIPTION
      "Reads the parameters of compiled VazeroZor shader objects (development files)
libknobwright reads compiled VazeroZor shaders (.slo files) and gives each
shader's parameters and their default values through a small C interface.
.
This package holds the header, the static library, the pkg-config file,
the CMake package, the manual page libknobwright(3) and the interface's
documentation (api.md).")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
      "Reads the parameters of compiled VazeroZor shader objects (Python 3)
The module knobwright loads compiled VazeroZor shaders (.slo files) by
name or from bytes and gives each shader and its parameters, with their
whole default values, as Python's own types.
.
This package holds the module for Python 3.")
endif()

include(CPack)
