# Read by cpack once for each package it makes, with CPACK_GENERATOR naming that package's
# kind: the .deb is installed without the licence text (its own component), which its
# copyright file names instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(TRANSFORM CPACK_INSTALL_CMAKE_PROJECTS REPLACE "^ALL$" "Unspecified")
endif()
