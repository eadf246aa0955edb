# Install rules and CPack packages.
#
# Linux (and other Unix hosts): the GNU layout, packaged as a .deb and a .tar.gz.
#   bin/knobwright
#   share/man/man1/knobwright.1.gz
#   share/doc/knobwright/README.md, format.md, changelog.gz, copyright
#   share/doc/knobwright/examples/*.slo
#   share/doc/knobwright/LICENSE (the .tar.gz only: the .deb's copyright file names the
#   licence, whose text every Debian system holds, as Debian's policy asks)
# Windows (CMAKE_SYSTEM_NAME Windows, e.g. cross-compiled with mingw-w64): one flat folder,
# packaged as a .zip.
#   knobwright.exe
#   README.md, format.md, LICENSE
#   examples/*.slo
include(GNUInstallDirs)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(kw_install_bin ".")
  set(kw_install_doc ".")
else()
  set(kw_install_bin ${CMAKE_INSTALL_BINDIR})
  set(kw_install_doc ${CMAKE_INSTALL_DOCDIR})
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
  set(kw_changelog_gz ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(OUTPUT ${kw_manpage_gz}
                     COMMAND ${KNOBWRIGHT_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/knobwright.1
                             > ${kw_manpage_gz}
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/knobwright.1 VERBATIM)
  add_custom_command(OUTPUT ${kw_changelog_gz}
                     COMMAND ${KNOBWRIGHT_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/debian/changelog
                             > ${kw_changelog_gz}
                     DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
  add_custom_target(knobwright_compressed_docs ALL DEPENDS ${kw_manpage_gz} ${kw_changelog_gz})
  install(FILES ${kw_manpage_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  install(FILES ${kw_changelog_gz} ${PROJECT_BINARY_DIR}/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
endif()

install(TARGETS knobwright RUNTIME DESTINATION ${kw_install_bin} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/format.md
        DESTINATION ${kw_install_doc} COMPONENT program)
# A component of its own, which the .deb leaves out (cmake/PackagingPerGenerator.cmake).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${kw_install_doc} COMPONENT licence)
# Only the shader objects: the example run leaves dialog scripts beside them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${kw_install_doc}/examples
        COMPONENT program FILES_MATCHING PATTERN "*.slo")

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
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/out/" "\\\\.ds$")

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_PACKAGE_FILE_NAME "knobwright-${PROJECT_VERSION}-win32")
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
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, zlib1g")
  endif()
endif()

include(CPack)
