# Read by cpack once for each kind of package it makes, with CPACK_GENERATOR naming it: the
# .debs are made of the components CPACK_COMPONENTS_ALL lists, without the licence text,
# which their copyright files name instead; an archive carries the licence as well.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  list(APPEND CPACK_COMPONENTS_ALL licence)
endif()
